/*
 * Runs zlib over a whole in-memory buffer, in either direction, moving the output through a 64 KiB
 * chunk into a growing string. Unpacking reports bad data as an absent result, while a failed
 * set-up or lack of memory ends the process.
 */
#include "Normavel/fst/driver/Gzip.hpp"

#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace normavel::fst::driver {

std::optional<std::string> gunzip_member(std::string_view member) {
    z_stream stream{};
    // 16 + window bits: a gzip wrapper only, whose trailer zlib checks.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) std::abort();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) std::abort();
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
        // No progress with input left means the data stops in the middle.
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    // Both parts are needed: the stream end shows that the trailer was checked, and no input left
    // shows that nothing follows the member. Empty input fails the first.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

std::string gzip_member(std::string_view content, const std::string& file_name) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    gz_header header{};
    std::vector<Bytef> name(file_name.begin(), file_name.end());
    // zlib reads the name up to a zero byte and keeps only pointers to it and to the header, so
    // both must outlive the deflate calls.
    name.push_back(0);
    header.name = name.data();
    header.os = 3;
    header.time = 0;
    deflateSetHeader(&stream, &header);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    int status = Z_OK;
    // With Z_FINISH a full chunk just means that more output is pending, so deflate is called
    // again until the trailer is out.
    while (status != Z_STREAM_END) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = deflate(&stream, Z_FINISH);
        if (status == Z_STREAM_ERROR) std::abort();
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace normavel::fst::driver

/*
 * Both public overloads reduce their input to a byte buffer and pass it to one helper, which
 * divides the input size by its DEFLATE size. The compressed bytes are thrown away; only their
 * count matters. Failures come back as infinity, which exceeds every finite threshold.
 */
#include "Ostrivox/Utilities/TextUtilities.hpp"

#include <limits>
#include <optional>

#include <zlib.h>

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox::TextUtilities {
namespace {

// The size of the raw DEFLATE stream of the bytes; none (after a debug line) when zlib fails.
std::optional<std::size_t> rawDeflateSize(const unsigned char* bytes, std::size_t count) {
    z_stream stream{};
    // Negative window bits select a raw stream with a 32 KB window, so no zlib header or checksum
    // inflates the size of short inputs.
    int status = deflateInit2(&stream, compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        quorbel::Logging::debug(std::string("Compression error: ") + zError(status));
        return std::nullopt;
    }
    // With room for the worst case, one Z_FINISH call can consume everything; any status but
    // Z_STREAM_END afterwards counts as failure.
    std::vector<unsigned char> output(deflateBound(&stream, static_cast<uLong>(count)) + 16);
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        quorbel::Logging::debug(std::string("Compression error: ") + zError(status));
        return std::nullopt;
    }
    return written;
}

float ratioOf(const unsigned char* bytes, std::size_t count) {
    const auto compressed = rawDeflateSize(bytes, count);
    if (!compressed) return std::numeric_limits<float>::infinity();
    return static_cast<float>(count) / static_cast<float>(*compressed);
}

} // namespace

float compressionRatio(const std::string& text) {
    if (text.empty()) return std::numeric_limits<float>::infinity();
    if (!platform::isWellFormedUtf8(text)) {
        quorbel::Logging::debug("String encoding error");
        return std::numeric_limits<float>::infinity();
    }
    return ratioOf(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

float compressionRatio(const std::vector<std::int64_t>& tokens) {
    std::vector<unsigned char> bytes;
    bytes.reserve(tokens.size() * 4);
    for (auto token : tokens) {
        // Narrowing to 32 bits fixes four bytes per token, lowest first: 50257 (0xC451) becomes 51
        // C4 00 00.
        const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(token));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    // An empty list still yields a nonempty DEFLATE stream, so its ratio is 0, unlike the infinity
    // for empty text.
    return ratioOf(bytes.data(), bytes.size());
}

} // namespace ostrivox::TextUtilities

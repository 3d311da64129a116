/*
 * Builds, reads and mends 16-bit WAV headers and adds mono tracks together into one file. The
 * header builder serves new files, the writer's checkpoints and files too short to hold a header.
 * layout and repair both rest on the chunk scan, which finds where the audio starts; repair then
 * takes the sizes from the file's length instead of the stored fields. mix looks up each track's
 * layout, sums the samples pass by pass and sends them through a StreamingWavWriter into a
 * temporary file, which a rename puts in the output's place.
 */
#include "VellacordCore/Recording/WavFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {
namespace {

constexpr std::uint32_t uint32Max = std::numeric_limits<std::uint32_t>::max();

// Out-of-range values stick to the nearest end instead of wrapping: -1 becomes 0 and 5000000000
// becomes 4294967295.
std::uint32_t clamp32(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, uint32Max));
}
std::uint16_t clamp16(std::int64_t value) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535)); }

// Lowest byte first, as WAV stores numbers, whatever the machine's own order: 32000 is written as
// 00 7D 00 00.
void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
std::uint32_t get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t get16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// An open file descriptor closed when it goes out of scope; close errors are of no interest here.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // The source gives up its descriptor; otherwise its destructor would close the file that the
    // new handle now owns.
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until `size` bytes arrived or the file ended; -1 on an error (errno set).
ssize_t readFully(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (count == 0) break;
        done += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

// Continues after a short write at the offset it reached, and throws on an error other than an
// interruption.
void writeFullyAt(int fd, const void* data, size_t size, off_t offset, const std::filesystem::path& path) {
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pwrite(fd, static_cast<const char*>(data) + done, size - done,
                                       offset + static_cast<off_t>(done));
        if (count < 0) {
            if (errno == EINTR) continue;
            throw platform::FileError(path, errno, "repair");
        }
        done += static_cast<size_t>(count);
    }
}

} // namespace

std::array<std::uint8_t, 44> WavFile::header(std::int64_t frames, std::int64_t sampleRate, std::int64_t channels) {
    frames = std::max<std::int64_t>(frames, 0);
    const std::int64_t blockAlign = std::max<std::int64_t>(channels, 1) * 2;
    // 16000 mono frames take 32000 bytes, and the RIFF size below becomes 32036: the 44 header
    // bytes less the 8 of the RIFF tag and the size field itself.
    const std::uint32_t dataSize = clamp32(frames * blockAlign);
    std::array<std::uint8_t, 44> bytes{};
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(bytes.data() + 4, dataSize + 36u); // wraps around in 32 bits, as the field does
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(bytes.data() + 16, 16);
    put16(bytes.data() + 20, 1);
    put16(bytes.data() + 22, clamp16(channels));
    put32(bytes.data() + 24, clamp32(sampleRate));
    put32(bytes.data() + 28, clamp32(sampleRate * blockAlign));
    put16(bytes.data() + 32, clamp16(blockAlign));
    put16(bytes.data() + 34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(bytes.data() + 40, dataSize);
    return bytes;
}

// Not-a-number and both infinities become silence, since they have no sample value to convert to.
// The rest is limited to -1 to 1 and cut toward zero: 0.5 gives 16383 and -1 gives -32767, so
// -32768 is not produced.
std::int16_t WavFile::pcm16(float value) {
    if (!std::isfinite(value)) return 0;
    if (value >= 1.0f) return 32767;
    return static_cast<std::int16_t>(std::trunc(std::max(value, -1.0f) * 32767.0f));
}

namespace {

// A layout and where its (last) format chunk's body begins, so repair can mend the format fields.
struct WavScan {
    WavLayout layout;
    std::uint64_t formatOffset = 0;
};

// Empty when the file cannot be opened, is shorter than a header or has no usable format and data
// chunk. Only the first 4096 bytes are searched, so the data chunk's header must lie within them.
std::optional<WavScan> scanWavHeader(const std::filesystem::path& file) {
    FileHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (handle.get() < 0) return std::nullopt;
    std::uint8_t bytes[4096];
    const ssize_t read = readFully(handle.get(), bytes, sizeof bytes);
    if (read < WavFile::headerSize) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(read);
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return std::nullopt;

    std::int64_t channels = 0, sampleRate = 0, bits = 0;
    std::uint64_t formatOffset = 0;
    std::optional<std::uint64_t> dataOffset;
    // Starts behind the RIFF tag, its size and the WAVE tag. The offset has 64 bits, so adding a
    // chunk size near the 32-bit limit ends the loop instead of wrapping back.
    for (std::uint64_t offset = 12; offset + 8 <= size;) {
        const std::string_view id(reinterpret_cast<const char*>(bytes + offset), 4);
        const std::uint32_t chunkSize = get32(bytes + offset + 4);
        // The last field read, the bits per sample, ends 24 bytes after the chunk's start, so the
        // whole range must have been read.
        if (id == "fmt " && offset + 24 <= size) {
            formatOffset = offset + 8;
            channels = get16(bytes + offset + 10);
            sampleRate = get32(bytes + offset + 12);
            bits = get16(bytes + offset + 22);
        } else if (id == "data") {
            // Only the position is kept. The stored data size may lag behind the audio after an
            // interruption, so it is not used.
            dataOffset = offset + 8;
            break;
        }
        // Chunks of odd length are followed by a padding byte: one of 5 bytes at offset 12 puts
        // the next at 12 + 8 + 5 + 1 = 26.
        offset += 8 + static_cast<std::uint64_t>(chunkSize) + chunkSize % 2;
    }
    if (!dataOffset || bits != 16 || channels < 1 || sampleRate < 1) return std::nullopt;
    return WavScan{WavLayout{*dataOffset, sampleRate, channels}, formatOffset};
}

} // namespace

std::optional<WavLayout> WavFile::layout(const std::filesystem::path& file) {
    if (auto scan = scanWavHeader(file)) return scan->layout;
    return std::nullopt;
}

// Makes the header agree with the file's length and returns the whole frames found. Everything
// from the data offset to the end of the file counts as audio, so the data chunk has to be the
// last one.
std::int64_t WavFile::repair(const std::filesystem::path& file, std::int64_t sampleRate, std::int64_t channels) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw platform::FileError(file, errno, "repair");
    const auto size = static_cast<std::int64_t>(info.st_size);
    FileHandle handle(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (handle.get() < 0) throw platform::FileError(file, errno, "repair");
    const int fd = handle.get();

    const auto scan = scanWavHeader(file);
    if (!scan) {
        // Long enough for a header yet not readable as one: it is refused before a byte is
        // changed. A shorter file was cut off before its audio began and is rewritten below as an
        // empty recording.
        if (size >= headerSize) throw RecordingFailure::unreadable(file.filename().string());
        if (::ftruncate(fd, 0) != 0) throw platform::FileError(file, errno, "repair");
        const auto fresh = header(0, sampleRate, channels);
        writeFullyAt(fd, fresh.data(), fresh.size(), 0, file);
        if (::fsync(fd) != 0) throw platform::FileError(file, errno, "repair");
        return 0;
    }
    const auto dataOffset = static_cast<std::int64_t>(scan->layout.dataOffset);
    // The journal knows how many channels the recorder wrote; a damaged header may claim anything
    // (65535 channels would round a mono recording down to no frames at all). A journal value
    // out of the field's range says nothing, and then the header's count stands.
    const bool journalKnows = channels >= 1 && channels <= 65535;
    const std::int64_t frameChannels = journalKnows ? channels : scan->layout.channels;
    const std::int64_t blockAlign = frameChannels * 2;
    if (frameChannels != scan->layout.channels) {
        // The channel count, byte rate and block align, from the header's own rate.
        std::uint8_t format[8];
        put16(format, clamp16(frameChannels));
        put32(format + 2, clamp32(scan->layout.sampleRate * blockAlign));
        put16(format + 6, clamp16(blockAlign));
        // Two writes, because the sample rate lies between the fields: the channel count is at
        // byte 2 of the format body, the rate at 4 to 7 stays, and byte rate and block align
        // follow at 8.
        writeFullyAt(fd, format, 2, static_cast<off_t>(scan->formatOffset + 2), file);
        writeFullyAt(fd, format + 2, 6, static_cast<off_t>(scan->formatOffset + 8), file);
    }
    // A mono file of 32047 bytes with audio from 44 has 32003 bytes, which is 16001 frames; the
    // end becomes 32046 and the odd last byte is cut off.
    const std::int64_t frames = std::max<std::int64_t>(size - dataOffset, 0) / blockAlign;
    const std::int64_t dataSize = frames * blockAlign;
    const std::int64_t end = dataOffset + dataSize;
    if (size != end && ::ftruncate(fd, end) != 0) throw platform::FileError(file, errno, "repair");

    std::uint8_t field[4];
    // With the audio at 44 this adds 36 to the data size, the same sum as in header; extra chunks
    // before the audio make it larger.
    const std::uint64_t riff = std::min<std::uint64_t>(static_cast<std::uint64_t>(dataSize), uint32Max) +
                               clamp32(dataOffset - 8);
    put32(field, static_cast<std::uint32_t>(riff)); // modulo 2^32
    writeFullyAt(fd, field, 4, 4, file);
    put32(field, clamp32(dataSize));
    // The size field is the last four bytes of the data chunk's header, directly before the audio.
    writeFullyAt(fd, field, 4, static_cast<off_t>(dataOffset - 4), file);
    if (::fsync(fd) != 0) throw platform::FileError(file, errno, "repair");
    return frames;
}

std::int64_t WavFile::mix(const std::vector<std::filesystem::path>& tracks, const std::filesystem::path& output,
                          std::int64_t sampleRate) {
    // Every track is opened and checked before the temporary file is touched, so an unreadable
    // track stops the mix while an earlier output is still in place.
    std::vector<FileHandle> inputs;
    inputs.reserve(tracks.size());
    for (const auto& track : tracks) {
        const auto found = layout(track);
        // The sums below add sample k of each track, which lines up only when a frame is one
        // sample.
        if (!found || found->channels != 1) throw RecordingFailure::unreadable(track.filename().string());
        FileHandle input(::open(track.c_str(), O_RDONLY | O_CLOEXEC));
        if (input.get() < 0) throw platform::FileError(track, errno, "read");
        // Later reads go on from the file position, so each track starts at its first sample and
        // header bytes are not mixed in.
        if (::lseek(input.get(), static_cast<off_t>(found->dataOffset), SEEK_SET) < 0)
            throw platform::FileError(track, errno, "read");
        inputs.push_back(std::move(input));
    }

    // In the output's own folder, so the rename at the end stays within that folder and does not
    // have to copy.
    const auto temporary = output.parent_path() / ("." + output.filename().string() + ".mixing");
    // Only a mix makes this name: one still there was left by a mix that was cut short.
    ::unlink(temporary.c_str());
    try {
        // The writer's ring only buffers here (every append blocks until stored), so it holds a
        // few seconds of ordinary audio at most: a header claiming a rate of millions of frames a
        // second must not size it.
        constexpr double bufferFrames = 4.0 * 48000;
        // At 16000 frames per second this is 4 seconds or 64000 frames; at 96000 it falls to 2
        // seconds, which keeps the ring at 192000 frames.
        const double bufferSeconds = sampleRate > 48000 ? bufferFrames / static_cast<double>(sampleRate) : 4.0;
        StreamingWavWriter writer(temporary, sampleRate, bufferSeconds);
        constexpr size_t samplesPerPass = 32768;
        // Wide enough to add before limiting: 30000 + 10000 - 20000 comes out as 20000, where
        // limiting after each track would give 12767.
        std::vector<std::int32_t> sums(samplesPerPass);
        std::vector<std::int16_t> mixed(samplesPerPass);
        std::vector<std::uint8_t> bytes(samplesPerPass * 2);
        while (!inputs.empty()) {
            // Without this the previous pass would sound again. It also means a track that has
            // ended adds silence while longer ones go on.
            std::fill(sums.begin(), sums.end(), 0);
            size_t length = 0;
            for (size_t i = 0; i < inputs.size(); ++i) {
                // Must fill the buffer unless the track ends: a short read taken as it came would
                // shift this track against the others for the rest of the mix.
                const ssize_t read = readFully(inputs[i].get(), bytes.data(), bytes.size());
                if (read < 0) throw platform::FileError(tracks[i], errno, "read");
                const size_t samples = static_cast<size_t>(read) / 2;
                for (size_t k = 0; k < samples; ++k)
                    sums[k] += static_cast<std::int16_t>(get16(bytes.data() + 2 * k));
                // The longest track decides, so the mix runs until the last one ends.
                length = std::max(length, samples);
            }
            if (length == 0) break;
            for (size_t k = 0; k < length; ++k)
                mixed[k] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sums[k], -32768, 32767));
            writer.appendBlocking(std::span<const std::int16_t>(mixed.data(), length));
        }
        // Finished before the rename: header and audio are on their way to disk first, and a
        // failed write throws here, so the output's name does not come to stand for a partial mix.
        const std::int64_t frames = writer.finish();
        if (::rename(temporary.c_str(), output.c_str()) != 0) throw platform::FileError(output, errno, "write");
        FilePermissions::tighten(output);
        return frames;
    } catch (const RecordingFileError&) {
        throw; // the temporary file was never made, or removed by the writer
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace vellacord

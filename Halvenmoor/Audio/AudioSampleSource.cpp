/*
 * Gives random access to mono float samples held either in memory or in a memory-mapped file.
 * AudioSourceFactory makes the second kind: it reads an audio file block by block, mixes each
 * block to mono, converts the rate if needed and appends the result to a temporary file, which it
 * then maps. Long recordings therefore never have to sit in memory as a whole. The temporary file
 * is deleted on any failure, and after success it stays until cleanup is called.
 */
#include "Halvenmoor/Audio/AudioSampleSource.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvenmoor {
namespace {

// Clips the request to the samples that exist: with 100 available, offset 90 and count 20 copy 10
// values, and the rest of `into` is left untouched. A negative offset is read as 0 without
// shortening the count.
void copyFrom(const float* source, std::int64_t available, float* into, std::int64_t offset, std::int64_t count) {
    if (count <= 0 || available <= 0) return;
    offset = std::max<std::int64_t>(offset, 0);
    if (offset >= available) return;
    const std::int64_t n = std::min(available - offset, count);
    // Source and destination may be the same memory or overlap, hence this test and memmove
    // instead of memcpy.
    if (into == source + offset) return;
    std::memmove(into, source + offset, static_cast<std::size_t>(n) * sizeof(float));
}

std::string newUUID() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char bytes[16];
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(device));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string systemError(int number) { return std::strerror(number); }

/// The temporary file while it is being made: removed unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    // Runs on every way out of the factory, exceptions included. Errors are ignored because a
    // destructor must not throw.
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    bool create() {
        // O_EXCL makes the call fail if the name already exists instead of writing into another
        // file, and the mode lets just the owner read and write.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        return fd_ >= 0;
    }
    void write(const float* samples, std::size_t count) {
        const auto* data = reinterpret_cast<const char*>(samples);
        std::size_t left = count * sizeof(float);
        while (left > 0) {
            // write may accept fewer bytes than asked for, so the loop goes on from where it
            // stopped. An interruption by a signal is not an error and is retried.
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("Could not write the temporary audio buffer: " + systemError(errno));
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    void close() {
        const int fd = fd_;
        // Cleared before closing, so that the destructor does not close the same descriptor again
        // if this method throws.
        fd_ = -1;
        if (::close(fd) != 0) throw std::runtime_error("Could not close the temporary audio buffer: " + systemError(errno));
    }
    void keep() { kept_ = true; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

const char* audioSourceName(AudioSource source) {
    return source == AudioSource::microphone ? "microphone" : "system";
}

void ArrayAudioSampleSource::copySamples(float* into, std::int64_t offset, std::int64_t count) const {
    copyFrom(samples.data(), sampleCount(), into, offset, count);
}

// Maps the whole file read-only. The descriptor is closed on every path, since a mapping stays
// valid without it.
std::shared_ptr<const MappedData> MappedData::map(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Could not open " + path.string() + ": " + systemError(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("Could not read the size of " + path.string() + ": " + systemError(error));
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::uint8_t* bytes = nullptr;
    // mmap rejects a length of zero, so an empty file becomes an object with null bytes and size
    // 0, which the destructor knows not to unmap.
    if (size > 0) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("Could not map " + path.string() + ": " + systemError(error));
        }
        bytes = static_cast<const std::uint8_t*>(address);
    }
    ::close(fd);
    return std::shared_ptr<const MappedData>(new MappedData(bytes, size));
}

MappedData::~MappedData() {
    if (bytes_) ::munmap(const_cast<std::uint8_t*>(bytes_), size_);
}

// The count is taken from the member, as the parameter of the same name has been moved from by
// then; this needs mappedData to be declared before count in the class. Bytes left over after the
// last whole sample are not counted.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<const MappedData> mappedData,
                                                         std::filesystem::path fileURL)
    : mappedData(std::move(mappedData)), fileURL(std::move(fileURL)),
      count(static_cast<std::int64_t>(this->mappedData ? this->mappedData->size() / floatStride : 0)) {}

void DiskBackedAudioSampleSource::copySamples(float* into, std::int64_t offset, std::int64_t count) const {
    if (!mappedData || mappedData->size() < static_cast<std::size_t>(floatStride)) return;
    // this->count is the number of samples in the mapping, while plain count is the number
    // requested.
    copyFrom(reinterpret_cast<const float*>(mappedData->bytes()), this->count, into, offset, count);
}

// Removes the file but not the mapping: on POSIX systems mapped pages stay readable after the name
// is gone. A file that is already missing is no error.
void DiskBackedAudioSampleSource::cleanup() const {
    std::error_code ignored;
    std::filesystem::remove(fileURL, ignored);
}

AudioSourceError AudioSourceError::processingFailed(const std::string& message) {
    return {Kind::processingFailed, message, "Processing failed: " + message};
}

std::filesystem::path AudioSourceFactory::temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

AudioSourceFactory::Result AudioSourceFactory::makeDiskBackedSource(const std::filesystem::path& from,
                                                                    int targetSampleRate,
                                                                    const platform::CancellationToken& cancel) const {
    const auto start = std::chrono::steady_clock::now();
    // Filled only once the input has been opened, so an unreadable input creates no temporary
    // file.
    std::optional<TemporaryFile> temporary;
    try {
        platform::AudioFile file(from);
        const auto& input = file.processingFormat();
        const double outputRate = targetSampleRate;

        temporary.emplace(temporaryFolder() / ("halvenmoor-streaming-" + newUUID() + ".raw"));
        if (!temporary->create())
            throw AudioSourceError::processingFailed("Failed to create temporary audio buffer at " +
                                                     temporary->path().string());

        std::unique_ptr<platform::SampleRateConverter> converter;
        // At equal rates the converter stays null, and the mono samples are written without
        // conversion.
        if (input.sampleRate != outputRate) {
            converter = platform::SampleRateConverter::make(input.sampleRate, outputRate);
            if (!converter)
                throw AudioSourceError::processingFailed("Unsupported audio format " + input.description() +
                                                         "; failed to create converter");
        }
        logger_.debug("Streaming conversion " + decimalText(input.sampleRate) + "Hz×" +
                      std::to_string(input.channelCount) + "ch → " + decimalText(outputRate) + "Hz×1ch");

        constexpr std::uint32_t inputFrames = 16384;
        auto inputBuffer = platform::PCMBuffer::make(input, inputFrames);
        if (!inputBuffer)
            throw AudioSourceError::processingFailed("Failed to allocate input buffer (16384 frames)");
        std::vector<float> output;
        // Room for one converted block, to spare the loop reallocations: 48000 to 16000 Hz gives
        // ceil(5461.33) + 64 = 5526 samples.
        output.reserve(std::max<std::size_t>(
            1024, static_cast<std::size_t>(std::ceil(outputRate * inputFrames / input.sampleRate)) + 64));

        std::int64_t written = 0;
        try {
            for (;;) {
                // Checked once per block, so a cancelled conversion stops after at most one more
                // block of 16384 frames.
                cancel.checkCancellation();
                try {
                    file.read(*inputBuffer, inputFrames);
                } catch (const platform::AudioFileError& error) {
                    throw AudioSourceError::processingFailed(std::string("Failed while reading audio: ") + error.what());
                }
                // A read of zero frames marks the end. That last turn calls finish on the
                // converter and writes whatever it leaves in output, so the loop must not break
                // before the write below.
                const bool atEnd = inputBuffer->frameLength() == 0;
                output.clear();
                if (!atEnd) {
                    if (!inputBuffer->floatChannelData(0))
                        throw AudioSourceError::processingFailed("Missing channel data during conversion");
                    const auto mono = AudioConverter::monoSamples(*inputBuffer);
                    if (converter) {
                        if (!converter->convert(mono.data(), mono.size(), output))
                            throw AudioSourceError::processingFailed("Audio conversion failed: the converter failed");
                    } else {
                        output.assign(mono.begin(), mono.end());
                    }
                } else if (converter && !converter->finish(output)) {
                    throw AudioSourceError::processingFailed("Audio conversion failed: the converter failed");
                }
                temporary->write(output.data(), output.size());
                written += static_cast<std::int64_t>(output.size());
                if (atEnd) break;
            }
        } catch (const platform::CancellationError&) {
            // Cancellation is passed on without being logged as an error.
            throw;
        } catch (const std::exception& error) {
            // Reading, converting and writing the temporary file alike.
            logger_.error(std::string("Streaming conversion failed before file mapping: ") + error.what());
            throw;
        }

        // Closed before measuring and mapping, so that a late write error surfaces here and not as
        // a short file.
        temporary->close();
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(temporary->path(), sizeError);
        if (!sizeError) logger_.debug("Streaming audio temp file size=" + std::to_string(size) + " bytes");
        logger_.debug("Streaming audio total samples=" + std::to_string(written));

        DiskBackedAudioSampleSource source(MappedData::map(temporary->path()), temporary->path());
        // A difference is only logged; the source goes on reporting the count taken from the
        // mapping.
        if (source.sampleCount() != written)
            logger_.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                            ", tracked=" + std::to_string(written) + "); continuing");
        // Only now, with the mapping in place, does the file outlive this function. If map throws,
        // the destructor still deletes it, and from here on removal is up to the caller through
        // cleanup.
        temporary->keep();
        const double loadDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {std::move(source), loadDuration};
    } catch (const AudioSourceError&) {
        // Already carries its final message, so it is not wrapped a second time.
        throw;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        logger_.error(std::string("Streaming audio source creation failed: ") + error.what());
        // Other failures, such as a failed write, close or map, reach the caller as the same error
        // type, with the cause kept in the text.
        throw AudioSourceError::processingFailed(std::string("Streaming audio source creation failed: ") + error.what());
    }
}

} // namespace halvenmoor

#pragma once
// Long audio for window-by-window consumers: samples held in memory, or in a memory-mapped
// temporary file of raw 32-bit floats made by streaming an audio file through rate conversion.

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    /// Copies min(sampleCount − offset, count) samples from `offset` (a negative offset counts as
    /// 0) to `into`; the rest of the destination is left untouched.
    virtual void copySamples(float* into, std::int64_t offset, std::int64_t count) const = 0;
};

struct ArrayAudioSampleSource final : AudioSampleSource {
    std::vector<float> samples;

    explicit ArrayAudioSampleSource(std::vector<float> samples) : samples(std::move(samples)) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples.size()); }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override;
};

/// Read-only memory mapping of a whole file; unmapped when the last holder lets go.
class MappedData {
public:
    static std::shared_ptr<const MappedData> map(const std::filesystem::path& path);
    ~MappedData();
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;
    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    MappedData(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    const std::uint8_t* bytes_;
    std::size_t size_;
};

/// Copies share the one file and the one mapping.
struct DiskBackedAudioSampleSource final : AudioSampleSource {
    std::shared_ptr<const MappedData> mappedData;
    static constexpr int floatStride = 4;
    std::filesystem::path fileURL;
    std::int64_t count = 0;

    DiskBackedAudioSampleSource(std::shared_ptr<const MappedData> mappedData, std::filesystem::path fileURL);
    std::int64_t sampleCount() const override { return count; }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override;
    /// Deletes the temporary file; the mapping stays readable while copies of the source exist.
    void cleanup() const;
};

/// Its user-facing text is "Processing failed: " + the message.
class AudioSourceError : public std::runtime_error {
public:
    enum class Kind { processingFailed };
    static AudioSourceError processingFailed(const std::string& message);
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    AudioSourceError(Kind kind, std::string message, const std::string& text)
        : std::runtime_error(text), kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

/// Which live input a streaming recognizer listens to.
enum class AudioSource { microphone, system };
/// The source's case name as messages write it: "microphone" or "system".
const char* audioSourceName(AudioSource source);

class AudioSourceFactory {
public:
    struct Result {
        DiskBackedAudioSampleSource source;
        double loadDuration;
    };

    AudioSourceFactory() = default;
    const AppLogger& logger() const { return logger_; }

    /// Streams the file's first channel, converted to `targetSampleRate`, into an owner-only
    /// temporary file "halvenmoor-streaming-<UUID>.raw" in the temporary folder and maps it.
    /// The file is removed when creation fails or is cancelled through `cancel` (which throws
    /// platform::CancellationError); on success the caller removes it with cleanup().
    Result makeDiskBackedSource(const std::filesystem::path& from, int targetSampleRate,
                                const platform::CancellationToken& cancel = {}) const;

    /// Where temporary sample files go: $TMPDIR, or /tmp.
    static std::filesystem::path temporaryFolder();

private:
    AppLogger logger_{"AudioSourceFactory"};
};

} // namespace halvenmoor

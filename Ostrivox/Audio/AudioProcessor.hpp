#pragma once
// The audio front end: any audio file to 16 kHz mono samples (whole or a time span, in the chosen
// channel mode), mono mixing and rate conversion of buffers, the fixed-length model window,
// loudness measures and the voice checks built on them (energy is the root-mean-square
// amplitude, peaks are magnitudes), and the waveform image; and, per instance, live capture of an
// input device of the sound server into a growing 16 kHz mono sample store with one energy
// measure per captured buffer.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Ostrivox/Audio/AudioInputOptions.hpp"
#include "Ostrivox/Audio/VoiceActivityDetector.hpp"
#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

namespace platform {
class CaptureBackend;
}

namespace ostrivox {

class IncrementalChunkStream;
class LiveSampleStream;

/// The measures of one captured buffer: relative energy, RMS, largest and smallest magnitude.
struct BufferEnergy {
    float rel = 0;
    float avg = 0;
    float max = 0;
    float min = 0;
    bool operator==(const BufferEnergy&) const = default;
};

/// What the transcription pipeline needs of its audio processor; a pipeline may supply its own.
class AudioProcessing {
public:
    using BufferCallback = std::function<void(const std::vector<float>&)>;
    /// An input device: the sound server's index of a source.
    using DeviceID = std::uint32_t;

    virtual ~AudioProcessing() = default;
    /// The window handed to the feature extractor: `length` samples from `startIndex`,
    /// zero-padded; nothing when it cannot be cut.
    virtual MultiArrayRef padOrTrim(const std::vector<float>& samples, std::int64_t startIndex, std::int64_t length) = 0;

    /// Every captured sample since the last start (16 kHz mono, oldest first) less what purges
    /// removed; a copy taken at one instant.
    virtual std::vector<float> audioSamples() const = 0;
    /// One entry per captured buffer, oldest first.
    virtual std::vector<BufferEnergy> audioEnergy() const = 0;
    /// The `rel` values of audioEnergy().
    virtual std::vector<float> relativeEnergy() const = 0;
    /// Keeps only the newest `keepingLast` samples (at least 0).
    virtual void purgeAudioSamples(std::int64_t keepingLast) = 0;
    /// Starts capturing the device (none: the default input), emptying the store first; the
    /// callback gets each buffer's samples on the capture thread. Throws platform::CaptureError
    /// when the device cannot be opened.
    virtual void startRecordingLive(std::optional<DeviceID> inputDeviceID = std::nullopt, BufferCallback callback = {}) = 0;
    /// Goes on capturing after a pause: the same device resumes its stream, another one opens a
    /// new stream; a given callback replaces the current one. Throws as startRecordingLive.
    virtual void resumeRecordingLive(std::optional<DeviceID> inputDeviceID = std::nullopt, BufferCallback callback = {}) = 0;
    virtual void pauseRecording() = 0;
    /// Releases the device at once; the store is kept.
    virtual void stopRecording() = 0;
    /// Why the recording ended by itself (its device went away), or null while it is well.
    virtual std::exception_ptr captureFailure() const = 0;
};

class AudioProcessor : public AudioProcessing {
public:
    /// Captures through `captureBackend` (none: the PulseAudio server, reached at the first start).
    explicit AudioProcessor(std::shared_ptr<platform::CaptureBackend> captureBackend = nullptr);
    ~AudioProcessor() override;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    /// padOrTrimAudio with the same values.
    MultiArrayRef padOrTrim(const std::vector<float>& samples, std::int64_t startIndex, std::int64_t length) override {
        return padOrTrimAudio(samples, startIndex, length);
    }

    // Live capture.
    std::vector<float> audioSamples() const override;
    std::vector<BufferEnergy> audioEnergy() const override;
    std::vector<float> relativeEnergy() const override;
    void purgeAudioSamples(std::int64_t keepingLast) override;
    void startRecordingLive(std::optional<DeviceID> inputDeviceID = std::nullopt, BufferCallback callback = {}) override;
    void resumeRecordingLive(std::optional<DeviceID> inputDeviceID = std::nullopt, BufferCallback callback = {}) override;
    void pauseRecording() override;
    void stopRecording() override;
    std::exception_ptr captureFailure() const override;
    /// Starts capturing and hands the buffers out through a stream that a consumer pulls; a
    /// start failure ends the stream with that error. Cancelling or dropping the stream clears
    /// the buffer callback and stops the recording.
    std::unique_ptr<LiveSampleStream> startStreamingRecordingLive(std::optional<DeviceID> inputDeviceID = std::nullopt);
    /// Appends a buffer of 16 kHz mono samples to the store, measures it against the quietest
    /// of the last 20 buffers and hands it to the callback.
    void processBuffer(const std::vector<float>& samples);

    /// Whether recording is under way (started and not paused or stopped).
    bool isRecording() const;
    std::optional<DeviceID> lastInputDevice() const;
    BufferCallback audioBufferCallback() const;
    void setAudioBufferCallback(BufferCallback callback);
    /// Frames a captured buffer holds, at the device's rate (1 … 2^32 − 1; others throw
    /// std::invalid_argument). Taken at the next start.
    std::size_t minBufferLength() const;
    void setMinBufferLength(std::size_t frames);
    /// The energy window consumers use; here it only sets the period of the size log line
    /// (at least 1; others throw std::invalid_argument).
    std::size_t relativeEnergyWindow() const;
    void setRelativeEnergyWindow(std::size_t buffers);
    bool isInputSuppressed() const;
    /// While set, captured samples are stored, measured and handed on as zeros.
    void setInputSuppressed(bool suppressed);
    void suppressInputIfNeeded(std::vector<float>& samples) const;

    /// Linux lets any program read the sound server: always true.
    static bool requestRecordPermission();
    /// No audio session to set up on Linux: does nothing.
    static void setupAudioSessionForDevice() {}
    /// The sound server's sources with at least one input channel (index and description); empty,
    /// after an error line, when the server cannot be reached.
    static std::vector<AudioDevice> getAudioDevices();

    static constexpr double targetSampleRate = 16000;
    /// Frames read from a file per step when the caller gives no read size (30 s at 44.1 kHz).
    static constexpr std::uint32_t defaultReadFrameSize = 1323000;
    /// A whole file is converted in pieces of this many seconds.
    static constexpr double loadPieceSeconds = 600;

    using ChannelMode = AudioInputOptions::ChannelMode;
    using LoadOutcome = std::variant<std::vector<float>, std::exception_ptr>;

    /// The file at `path` (or the span from `startTime` to `endTime`, seconds) as a 16 kHz mono
    /// float buffer. Without an end the file is read to its real end, however long the container
    /// says it is. Throws WhisperError.loadAudioFailed: "Resource path does not exist " + path,
    /// or "Failed to read audio file: " + the cause (naming the file and how far it got);
    /// platform::AudioFileError when the file cannot be opened.
    static platform::PCMBuffer loadAudio(const std::string& path, const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                         std::optional<double> startTime = 0, std::optional<double> endTime = std::nullopt,
                                         std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);
    /// The same from an open file, whose position it sets from the start time and moves.
    static platform::PCMBuffer loadAudio(platform::AudioFile& file, const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                         std::optional<double> startTime = 0, std::optional<double> endTime = std::nullopt,
                                         std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);
    /// The file's 16 kHz mono samples, converted in 600-second pieces.
    static std::vector<float> loadAudioAsFloatArray(const std::string& path, const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                                    std::optional<double> startTime = 0, std::optional<double> endTime = std::nullopt);
    /// The whole file, all channels summed, loaded on a thread of its own: the future gives the
    /// buffer or rethrows loadAudio's errors.
    static std::future<platform::PCMBuffer> loadAudioAsync(const std::string& path);
    /// Every file at once (one task each); one outcome per path, in path order.
    static std::vector<LoadOutcome> loadAudio(const std::vector<std::string>& paths,
                                              const ChannelMode& channelMode = ChannelMode::sumChannels());

    /// Starts reading `path` in sections of `chunkDurationSeconds` into chunks of at most
    /// `maxChunkLength` samples, cut at pauses found by `vad` (the default energy detector when
    /// null); see IncrementalLoading.hpp. Throws WhisperError.loadAudioFailed at once for a
    /// duration that is not a finite number above 0 ("Incremental chunk duration must be greater
    /// than 0"), a buffer size below 1 ("Incremental chunk buffer size must be greater than 0"),
    /// or a missing file ("Audio file not found at path: " + path). Audio after the last chunk of
    /// at most the chunker's padding (1 s) is not handed out.
    static std::unique_ptr<IncrementalChunkStream> incrementalChunkStream(
        const std::string& path, const ChannelMode& channelMode, double chunkDurationSeconds, std::int64_t maxBufferedChunks,
        std::int64_t maxChunkLength, std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    /// The buffer's channels mixed to mono: one channel copied (channel 0 for an index outside the
    /// buffer), or the listed (default: all) valid channels summed and rescaled so that the mix's
    /// peak equals the loudest source channel's peak. A mono buffer comes back as it is.
    static std::optional<platform::PCMBuffer> convertToMono(const platform::PCMBuffer& buffer, const ChannelMode& mode);
    /// A mono float buffer at `sampleRate` (only one output channel is offered); none (after an
    /// error line) when the rates are not whole positive hertz or conversion fails.
    static std::optional<platform::PCMBuffer> resampleAudio(const platform::PCMBuffer& buffer, double sampleRate,
                                                            std::uint32_t channelCount = 1);
    /// The first channel's samples, copied `chunkSize` frames at a time; the buffer's first
    /// channel reads as silence afterwards.
    static std::vector<float> convertBufferToArray(platform::PCMBuffer& buffer, std::size_t chunkSize = 1024);
    /// A [length] float32 array: samples from `startIndex`, zero-padded or cut to `length`. None
    /// (after an error line) when the start lies outside the samples or the length is below 1.
    static MultiArrayRef padOrTrimAudio(const std::vector<float>& samples, std::int64_t startIndex = 0,
                                        std::int64_t length = 480000);

    struct Energy {
        float avg = 0;
        float max = 0;
        float min = 0;
        bool operator==(const Energy&) const = default;
    };

    /// RMS of `count` samples; 0 for none.
    static float rootMeanSquare(const float* samples, std::size_t count);
    static float calculateAverageEnergy(const std::vector<float>& samples);
    /// RMS, largest and smallest magnitude.
    static Energy calculateEnergy(const std::vector<float>& samples);
    /// The RMS on a decibel scale from the reference (default 0.001, at least 1e-8) to full
    /// scale, limited to 0 ... 1; silence and NaN give 0.
    static float calculateRelativeEnergy(const std::vector<float>& samples, std::optional<float> reference = std::nullopt);
    /// Whether the relative energies (one per 0.1 s, oldest first) of the newest
    /// `nextBufferInSeconds` hold a value above the threshold, leaving out the last second when
    /// more than two seconds are new. Non-finite or negative seconds count as none.
    static bool isVoiceDetected(const std::vector<float>& relativeEnergies, float nextBufferInSeconds, float silenceThreshold);
    /// The speech stretches the default energy detector finds.
    static std::vector<SampleRange> calculateNonSilentChunks(const std::vector<float>& samples);
    /// For each chunk i, whether the RMS of samples i·L ..< min(i·L + L + O, n) is strictly above
    /// the threshold. A negative count gives no chunks; a chunk starting at or past the end is
    /// silence.
    static std::vector<bool> calculateVoiceActivityInChunks(const std::vector<float>& samples, std::int64_t chunkCount,
                                                            std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
                                                            float energyThreshold);
    /// The same over `count` samples read in place.
    static std::vector<bool> calculateVoiceActivityInChunks(const float* samples, std::size_t count, std::int64_t chunkCount,
                                                            std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
                                                            float energyThreshold);

    /// The samples' bytes as a w × h image of 32-bit pixels (8 bits a component, premultiplied
    /// alpha first in little-endian words), w × 4 bytes per row: one sample per pixel.
    struct WaveformImage {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> pixels{};
    };
    /// None when the truncated size is not positive and finite, or fewer than w × h samples exist.
    static std::optional<WaveformImage> createWaveformImage(const std::vector<float>& samples, double width, double height);

private:
    struct Live;
    // Opens a stream on the device (the engine set-up of other platforms); throws CaptureError.
    void setupEngine(std::optional<DeviceID> inputDeviceID);
    std::unique_ptr<Live> live_;
};

/// Appends `count` frames of `source` from frame `start` to `destination`'s first channel-data
/// block, shortened to the room left; false (logged) when the formats differ, the source is too
/// short or either lacks float data.
bool appendFrames(platform::PCMBuffer& destination, const platform::PCMBuffer& source, std::int64_t start, std::uint32_t count);

/// Captured buffers in arrival order, pulled by one consumer (see
/// AudioProcessor::startStreamingRecordingLive). Unbounded: the consumer keeps up or purges.
class LiveSampleStream {
public:
    virtual ~LiveSampleStream() = default;
    /// The next buffer, waiting for it; none once the stream has ended or was cancelled. Throws
    /// the error that ended the stream (after the buffers before it).
    virtual std::optional<std::vector<float>> next() = 0;
    /// Ends the stream from the consumer's side: the recording stops.
    virtual void cancel() = 0;
};

} // namespace ostrivox

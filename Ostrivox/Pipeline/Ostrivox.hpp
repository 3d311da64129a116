#pragma once
// The Whisper pipeline: the one object through which the rest of the system uses Whisper models.
// It owns the chain of components that turn audio into text (audio processor, mel feature
// extractor, audio encoder, key-value-cached text decoder, segment seeker, an optional voice
// activity detector and the tokenizer), finds or downloads its model set, loads, prewarms and
// unloads it, tracks the model set's state, and runs transcriptions.
//
// Make one with Ostrivox::make(config). Operations block their caller; the owner serialises the
// ones that change the pipeline's set-up (set-up, loading, unloading, property writes), while
// several transcriptions may run at once: they share the progress object and the timings, which
// sit behind the pipeline's own lock, and models are loaded once when a run finds them unloaded.
// Every operation is virtual, so a subclass can replace any step; the pipeline itself calls its
// own operations through that dispatch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ostrivox/Audio/IncrementalLoading.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/LanguageDetection.hpp"
#include "Ostrivox/Models/ModelSupport.hpp"
#include "Ostrivox/Pipeline/OstrivoxConfig.hpp"
#include "Ostrivox/Pipeline/TranscribeTask.hpp"
#include "Ostrivox/Utilities/TranscriptionUtilities.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/Progress.hpp"
#include "QuorbelCore/Models/ModelState.hpp"

namespace ostrivox {

class Ostrivox : public std::enable_shared_from_this<Ostrivox> {
public:
    using Results = std::vector<std::shared_ptr<TranscriptionResult>>;
    /// One entry per input: its results, or none when it failed.
    using OptionalResults = std::vector<std::optional<Results>>;
    using ModelStateCallback = std::function<void(std::optional<quorbel::ModelState> oldState, quorbel::ModelState newState)>;
    using TranscriptionStateCallback = std::function<void(TranscriptionState state)>;
    using SegmentDiscoveryCallback = TranscribeTask::SegmentDiscoveryCallback;
    using DownloadProgressCallback = std::function<void(const platform::Progress& progress)>;

    /// Samples per second of all model input.
    static constexpr std::int64_t sampleRate = 16000;
    /// Samples per mel frame.
    static constexpr std::int64_t hopLength = 160;
    static constexpr float secondsPerTimeToken = 0.02f;
    static constexpr const char* defaultModelRepo = "quorbelinc/ostrivox-coreml";

    /// Whether this runs in a device simulator; never on Linux.
    static constexpr bool isRunningOnSimulator = false;

    /// This computer's hardware model name (the DMI product name on Linux).
    static std::string deviceName();

    /// Builds the pipeline (components, folders, log level), sets up its model folder (taking the
    /// configuration's folder, or downloading when allowed), prewarms when asked and loads when
    /// asked (or, with `load` unset, when the configuration names a model folder). Throws the
    /// errors of those steps; a failed set-up yields no pipeline.
    template <class Pipeline = Ostrivox>
    static std::shared_ptr<Pipeline> make(const OstrivoxConfig& config) {
        auto pipeline = std::make_shared<Pipeline>(config);
        pipeline->setUp(config);
        return pipeline;
    }

    /// The steps of `make` that read the configuration only; use `make`.
    explicit Ostrivox(const OstrivoxConfig& config);
    /// Stops a running microphone recording; the models go with their components.
    virtual ~Ostrivox();
    Ostrivox(const Ostrivox&) = delete;
    Ostrivox& operator=(const Ostrivox&) = delete;

    // Properties. Each read and write is atomic on its own.
    virtual ModelVariant modelVariant() const;
    virtual quorbel::ModelState modelState() const;
    virtual ModelComputeOptions modelCompute() const;
    virtual void setModelCompute(ModelComputeOptions options);
    virtual AudioInputOptions audioInputOptions() const;
    virtual void setAudioInputOptions(AudioInputOptions options);
    /// A second name for audioInputOptions.
    AudioInputOptions audioInputConfig() const { return audioInputOptions(); }
    void setAudioInputConfig(AudioInputOptions options) { setAudioInputOptions(std::move(options)); }
    virtual std::shared_ptr<WhisperTokenizer> tokenizer() const;
    /// Also gives the text decoder this tokenizer.
    virtual void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer);
    virtual std::shared_ptr<AudioProcessing> audioProcessor() const;
    virtual void setAudioProcessor(std::shared_ptr<AudioProcessing> processor);
    virtual std::shared_ptr<FeatureExtracting> featureExtractor() const;
    virtual void setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor);
    virtual std::shared_ptr<AudioEncoding> audioEncoder() const;
    virtual void setAudioEncoder(std::shared_ptr<AudioEncoding> encoder);
    virtual std::shared_ptr<TextDecoding> textDecoder() const;
    virtual void setTextDecoder(std::shared_ptr<TextDecoding> decoder);
    virtual std::shared_ptr<SegmentSeeking> segmentSeeker() const;
    virtual void setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker);
    virtual std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector() const;
    virtual void setVoiceActivityDetector(std::shared_ptr<const VoiceActivityDetector> detector);
    virtual TranscriptionTimings currentTimings() const;
    /// The progress of the running transcriptions. Replaced by a new object when a run finds it
    /// finished or is cancelled: read it again after a transcription.
    virtual std::shared_ptr<platform::Progress> progress() const;
    virtual std::optional<std::filesystem::path> modelFolder() const;
    virtual void setModelFolder(std::optional<std::filesystem::path> folder);
    virtual std::optional<std::filesystem::path> tokenizerFolder() const;
    virtual void setTokenizerFolder(std::optional<std::filesystem::path> folder);
    virtual bool useBackgroundDownloadSession() const;
    virtual SegmentDiscoveryCallback segmentDiscoveryCallback() const;
    virtual void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback);
    virtual ModelStateCallback modelStateCallback() const;
    /// Told about every later assignment of the model state, equal values included.
    virtual void setModelStateCallback(ModelStateCallback callback);
    virtual TranscriptionStateCallback transcriptionStateCallback() const;
    virtual void setTranscriptionStateCallback(TranscriptionStateCallback callback);

    // Model discovery and download (no pipeline needed; every call makes its own hub client).

    /// The built-in table's support for this computer; no network.
    static ModelSupport recommendedModels();
    /// The support for this computer from the repository's support file, else the built-in table.
    static ModelSupport recommendedRemoteModels(const std::string& repo = defaultModelRepo,
                                                const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                                const std::optional<std::string>& token = std::nullopt,
                                                const std::string& remoteConfigName = Constants::defaultRemoteConfigName,
                                                const std::optional<std::string>& endpoint = std::nullopt);
    /// The repository's support file ("config.json" at its top level) read as a support table;
    /// the built-in table when there is none or it cannot be fetched or read. Never throws.
    static ModelSupportConfig fetchModelSupportConfig(const std::string& repo = defaultModelRepo,
                                                      const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                                      const std::optional<std::string>& token = std::nullopt,
                                                      const std::string& remoteConfigName = Constants::defaultRemoteConfigName,
                                                      const std::optional<std::string>& endpoint = std::nullopt);
    /// The model folder names supported on this computer that match any of the glob patterns,
    /// once each, in presentation order.
    static std::vector<std::string> fetchAvailableModels(const std::string& repo = defaultModelRepo,
                                                         const std::vector<std::string>& matching = {"*"},
                                                         const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                                         const std::optional<std::string>& token = std::nullopt,
                                                         const std::string& remoteConfigName = Constants::defaultRemoteConfigName,
                                                         const std::optional<std::string>& endpoint = std::nullopt);
    /// Downloads the one top-level folder whose name ends with `variant` (narrowed to folders
    /// containing "openai" when several or none match) and returns its local folder,
    /// <base>/models/<repo>/<folder>. Throws WhisperError.modelsUnavailable ("No …"/"Multiple …
    /// models found matching …", or a listing that names a folder outside the repository) and
    /// the hub client's errors.
    static std::filesystem::path download(const std::string& variant,
                                          const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                          bool useBackgroundSession = false, const std::string& repo = defaultModelRepo,
                                          const std::optional<std::string>& token = std::nullopt,
                                          const std::optional<std::string>& endpoint = std::nullopt,
                                          const DownloadProgressCallback& progressCallback = {});

    /// Sets `modelFolder`: the given folder as it is (nothing downloaded), else, when `download`
    /// is true, the downloaded folder of `model` (or the recommended model). A failed download
    /// throws WhisperError.modelsUnavailable "Model not found. …" and leaves the folder as it was.
    virtual void setupModels(const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
                             const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
                             const std::optional<std::string>& modelFolder, bool download,
                             const std::string& remoteConfigName = Constants::defaultRemoteConfigName,
                             const std::optional<std::string>& endpoint = std::nullopt);

    // Loading.

    /// loadModels(true).
    virtual void prewarmModels();
    /// Loads (or prewarms: loads and releases at once) the mel model, the text decoder and the
    /// audio encoder from `modelFolder`, then (not prewarming) the tokenizer. Throws
    /// WhisperError.modelsUnavailable ("Model folder is not set.", "Model file not found at …",
    /// checked for all three files before any loads), the model layer's and the tokenizer
    /// loading's errors; after a failure the three models are unloaded and the state is unloaded.
    virtual void loadModels(bool prewarmMode = false);
    /// Sets the model variant, the decoder's multilingual flag and the tokenizer, unless a
    /// tokenizer is set. Throws WhisperError.tokenizerUnavailable when the loaded models' sizes
    /// cannot be read, and the tokenizer download's error.
    virtual void loadTokenizerIfNeeded();
    /// Drops the three models; tokenizer, variant, folders and timings stay.
    virtual void unloadModels();
    /// Stops a microphone recording and starts fresh timings.
    virtual void clearState();
    /// Sets (or, with an empty function, clears) the process-wide log callback.
    virtual void loggingCallback(quorbel::Logging::LoggingCallback callback);

    // One transcription.

    /// A new task over exactly these values, with no segment callback.
    virtual std::unique_ptr<TranscribeTask> setupTranscribeTask(
        const TranscriptionTimings& currentTimings, const std::shared_ptr<platform::Progress>& progress,
        const std::shared_ptr<AudioProcessing>& audioProcessor, const std::shared_ptr<AudioEncoding>& audioEncoder,
        const std::shared_ptr<FeatureExtracting>& featureExtractor, const std::shared_ptr<SegmentSeeking>& segmentSeeker,
        const std::shared_ptr<TextDecoding>& textDecoder, const std::shared_ptr<WhisperTokenizer>& tokenizer);
    /// Transcribes the samples (16 kHz mono) with one task and returns its one result. Loads the
    /// models first when they are not loaded (once, however many runs ask at the same time).
    /// Throws WhisperError.tokenizerUnavailable without a tokenizer, platform::CancellationError
    /// when cancelled (the progress object is then replaced), and the task's errors.
    virtual std::vector<std::shared_ptr<TranscriptionResult>> runTranscribeTask(
        std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions,
        const DecodingCallback& callback = {}, const SegmentDiscoveryCallback& segmentCallback = {},
        const platform::CancellationToken& cancellation = {});

    // Language detection: the first 30 seconds only.

    /// Reads the file's first 30 seconds (all channels summed, whatever audioInputOptions say)
    /// and detects their language. Throws WhisperError.loadAudioFailed ("Resource path does not
    /// exist " + path) before anything else, the audio front end's errors, and those of
    /// detectLangauge.
    virtual LanguageDetection detectLanguage(const std::string& audioPath);
    /// The language of the first window of the samples. Loads the models when needed; throws
    /// WhisperError: decodingFailed ("Language detection not supported for this model" for an
    /// English-only model, "Language detection failed" for any failure of the decoder's language
    /// step), tokenizerUnavailable, transcriptionFailed ("Audio samples are nil", "Mel output is
    /// nil", "Encoder output is nil"), and the other components' errors unchanged.
    virtual LanguageDetection detectLangauge(const std::vector<float>& audioArray);

    // Transcription of one audio.

    /// The file, read whole (convertingAudio, transcribing, finished to the state callback) or
    /// piece by piece (transcribing, finished) as `audioInputOptions` (else the pipeline's)
    /// say. Results are on the file's timeline. Throws the read's, the chunk stream's and the
    /// transcription's errors; the state callback hears finished before any error that follows
    /// transcribing or a failed read.
    virtual Results transcribe(const std::string& audioPath, const std::optional<AudioInputOptions>& audioInputOptions = std::nullopt,
                               const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
                               const DecodingCallback& callback = {}, const platform::CancellationToken& cancellation = {});
    /// transcribe(audioArray, 0, …).
    Results transcribe(const std::vector<float>& audioArray, const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
                       const DecodingCallback& callback = {}, const SegmentDiscoveryCallback& segmentCallback = {},
                       const platform::CancellationToken& cancellation = {}) {
        return transcribe(audioArray, std::int64_t{0}, decodeOptions, callback, segmentCallback, cancellation);
    }
    /// The samples (16 kHz mono), whose first sample lies `audioArrayOffset` samples into a
    /// longer recording: only what the segment callback (else segmentDiscoveryCallback) sees is
    /// moved by the offset. More than one window with the vad strategy is cut at pauses and the
    /// chunks transcribed at once, one result per chunk on the array's timeline.
    virtual Results transcribe(std::span<const float> audioArray, std::int64_t audioArrayOffset,
                               const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback = {},
                               const SegmentDiscoveryCallback& segmentCallback = {},
                               const platform::CancellationToken& cancellation = {});

    // Transcription of several inputs: batches of concurrentWorkerCount inputs (0: all at once)
    // run one after another on the worker pool; one entry per input, in input order; failures
    // stay with their input.

    virtual OptionalResults transcribe(const std::vector<std::string>& audioPaths,
                                       const std::optional<AudioInputOptions>& audioInputOptions = std::nullopt,
                                       const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
                                       const DecodingCallback& callback = {}, const platform::CancellationToken& cancellation = {});
    virtual std::vector<TranscriptionOutcome> transcribeWithResults(
        const std::vector<std::string>& audioPaths, const std::optional<AudioInputOptions>& audioInputOptions = std::nullopt,
        const std::optional<DecodingOptions>& decodeOptions = std::nullopt, const DecodingCallback& callback = {},
        const platform::CancellationToken& cancellation = {});
    virtual OptionalResults transcribe(const std::vector<std::vector<float>>& audioArrays,
                                       const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
                                       const DecodingCallback& callback = {}, const platform::CancellationToken& cancellation = {});
    virtual std::vector<TranscriptionOutcome> transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                                                                    const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
                                                                    const DecodingCallback& callback = {},
                                                                    const platform::CancellationToken& cancellation = {});
    /// One options entry per array and, when given, one seek offset per array (moving what the
    /// segment discovery callback sees, not the results). Unbalanced lists give a single failure
    /// (WhisperError.transcriptionFailed). Progress reports carry the array's position as window id.
    virtual std::vector<TranscriptionOutcome> transcribeWithOptions(
        const std::vector<std::vector<float>>& audioArrays, const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
        const std::optional<std::vector<std::int64_t>>& seekOffsets = std::nullopt, const DecodingCallback& callback = {},
        const platform::CancellationToken& cancellation = {});
    /// The same over samples kept elsewhere (the chunks of a longer recording), which stay valid
    /// until it returns.
    virtual std::vector<TranscriptionOutcome> transcribeWithOptions(
        const std::vector<std::span<const float>>& audioArrays, const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
        const std::optional<std::vector<std::int64_t>>& seekOffsets = std::nullopt, const DecodingCallback& callback = {},
        const platform::CancellationToken& cancellation = {});

    /// The steps of `make` after construction: set-up, prewarm, load.
    virtual void setUp(const OstrivoxConfig& config);

protected:
    /// Transcribes the chunks of a file as they arrive, one after another, each chunk's results
    /// moved onto the file's timeline and the chunk signalled done; the results sorted by seek
    /// time. Clip timestamps are refused (WhisperError.transcriptionFailed) before anything is
    /// read. With `reportsState`, transcribing and finished go to the state callback.
    virtual Results transcribeChunkStream(IncrementalChunkStream& stream, const std::optional<DecodingOptions>& decodeOptions,
                                          const DecodingCallback& callback, bool reportsState,
                                          const platform::CancellationToken& cancellation = {});
    /// The segments as a recording sees them when they start `offset` samples into it.
    static std::vector<TranscriptionSegment> segmentsMovedBy(const std::vector<TranscriptionSegment>& segments, std::int64_t offset);
    /// The feature extractor's window, else 480000 samples.
    std::int64_t windowSamples() const;
    /// The pipeline's detector, else a new default energy detector.
    std::shared_ptr<const VoiceActivityDetector> chunkingDetector() const;
    void reportTranscriptionState(TranscriptionState state) const;

    /// Assigns the state and tells the callback (outside the lock).
    void setModelState(quorbel::ModelState state);
    void setModelVariant(ModelVariant variant);
    void setProgress(std::shared_ptr<platform::Progress> progress);
    /// Changes the timings under the pipeline's lock.
    void modifyCurrentTimings(const std::function<void(TranscriptionTimings&)>& change);
    void setCurrentTimings(TranscriptionTimings timings);

private:
    Results transcribeInVoiceChunks(std::span<const float> audioArray, std::int64_t audioArrayOffset,
                                    const DecodingOptions& decodeOptions, const DecodingCallback& callback,
                                    const platform::CancellationToken& cancellation);
    std::vector<TranscriptionOutcome> transcribeFilesIncrementally(const std::vector<std::string>& audioPaths,
                                                                   const AudioInputOptions& options,
                                                                   const std::optional<DecodingOptions>& decodeOptions,
                                                                   const DecodingCallback& callback,
                                                                   const platform::CancellationToken& cancellation);
    /// Loads the models unless they are loaded; one caller at a time.
    void ensureModelsLoaded();

    mutable std::mutex stateLock_;
    /// Held while a run loads the models, so concurrent runs load them once.
    std::mutex loadLock_;
    ModelVariant modelVariant_ = ModelVariant::tiny;
    quorbel::ModelState modelState_ = quorbel::ModelState::unloaded;
    ModelComputeOptions modelCompute_;
    AudioInputOptions audioInputOptions_;
    std::shared_ptr<WhisperTokenizer> tokenizer_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector_;
    TranscriptionTimings currentTimings_;
    std::shared_ptr<platform::Progress> progress_;
    std::optional<std::filesystem::path> modelFolder_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    bool useBackgroundDownloadSession_ = false;
    /// The configuration's download progress callback, for setupModels.
    DownloadProgressCallback downloadProgressCallback_;
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
    ModelStateCallback modelStateCallback_;
    TranscriptionStateCallback transcriptionStateCallback_;
};

} // namespace ostrivox

#pragma once
// The multilingual cache-aware Nemotron streaming recognizer. One instance is one recognition
// stream: the models it decodes with, the encoder caches and decoder state carried from chunk
// to chunk, the stream's audio and tokens, the language prompt and the counters of how the
// decode went. Models come from a folder (loadModels) and are chosen per chunk among the decode
// paths the folder offers: the fused decoder-joint with the projected encoder frame (B3+B1),
// the fused arg-max decoder-joint (B2), the fused decoder-joint (B1), the bare decoder and
// joint, and the speculative blank skip over a batched joint.
//
// Processing calls (audio, finish, reset, loading, settings) take turns through the stream's own
// queue, one at a time, like an actor's; a call made from inside one (by the partial-transcript
// callback, which runs inside a chunk's processing) goes on at once. Status reads never wait for
// a turn: the fields are guarded by a lock that processing releases around every prediction and
// around the callback, so a read waits at most for a few field updates, and a callback may wait
// for another thread that reads the stream.

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronFrames.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronVocabularyBias.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace halvenmoor {

struct ResolvedCompiledModel;

/// A multilingual model set loaded once and shared by any number of streams: the models, the
/// configuration and the tokenizer exist once; each attached stream keeps its own caches, model
/// state, mel extractors, output backings and step buffers. Only the preload makes one.
class SharedNemotronMultilingualModels {
public:
    using Model = std::shared_ptr<platform::MLModel>;
    const Model& encoder() const { return encoder_; }
    const Model& decoder() const { return decoder_; }
    const Model& joint() const { return joint_; }
    const Model& decoderJoint() const { return decoderJoint_; }
    const Model& decoderJointArgmax() const { return decoderJointArgmax_; }
    const Model& decoderJointNoEncProj() const { return decoderJointNoEncProj_; }
    const Model& jointNoEncProjBatched() const { return jointNoEncProjBatched_; }
    bool encoderIsStateful() const { return encoderIsStateful_; }
    const NemotronMultilingualStreamingConfig& config() const { return config_; }
    const std::shared_ptr<NemotronMultilingualTokenizer>& tokenizer() const { return tokenizer_; }
    const platform::MLModelConfiguration& mlConfiguration() const { return mlConfiguration_; }

private:
    friend class StreamingNemotronMultilingualAsrManager;
    SharedNemotronMultilingualModels() = default;
    Model encoder_, decoder_, joint_, decoderJoint_, decoderJointArgmax_, decoderJointNoEncProj_,
        jointNoEncProjBatched_;
    bool encoderIsStateful_ = false;
    NemotronMultilingualStreamingConfig config_;
    std::shared_ptr<NemotronMultilingualTokenizer> tokenizer_;
    platform::MLModelConfiguration mlConfiguration_;
};

class StreamingNemotronMultilingualAsrManager {
public:
    using PartialCallback = std::function<void(const std::string& text)>;
    using Model = std::shared_ptr<platform::MLModel>;
    using Options = std::optional<platform::MLPredictionOptions>;

    /// No configuration: CPU and Neural Engine with low-precision accumulation allowed.
    explicit StreamingNemotronMultilingualAsrManager(
        std::optional<platform::MLModelConfiguration> configuration = std::nullopt);
    virtual ~StreamingNemotronMultilingualAsrManager();
    StreamingNemotronMultilingualAsrManager(const StreamingNemotronMultilingualAsrManager&) = delete;
    StreamingNemotronMultilingualAsrManager& operator=(const StreamingNemotronMultilingualAsrManager&) = delete;

    // Configuration and controls.
    NemotronMultilingualStreamingConfig config() const;
    platform::MLModelConfiguration mlConfiguration() const;
    bool appendTerminalPunctuation() const;
    void setAppendTerminalPunctuation(bool append);
    void setPartialCallback(PartialCallback callback);
    /// An id that does not fit 32 bits is refused with a warning and changes nothing.
    void setPromptId(std::int64_t promptId);
    std::int64_t promptId() const;
    std::optional<std::string> detectedLanguage() const;

    // Statistics; they count from creation.
    std::uint64_t prepNanos() const;
    std::uint64_t encNanos() const;
    std::uint64_t decNanos() const;
    std::int64_t chunkCount() const;
    std::int64_t vadSkipCount() const;
    std::int64_t specWindowsTotal() const;
    std::int64_t specWindowsAllBlank() const;
    std::int64_t specWindowsHitNonBlank() const;
    std::int64_t detectedBlankSpanCount() const;
    std::int64_t blankRescueCount() const;

    // Language and the forced language-tag prefix.
    void setLanguage(const std::optional<std::string>& language);
    void setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const;
    /// Feeds the chosen language's tag through the bare decoder once; see the class comment.
    void seedForcedPrefix();

    // Models.
    /// Loads the models of one variant folder. A reload starts from an empty model set. Throws
    /// ASRError.processingFailed when "metadata.json" is missing or unusable, when the encoder
    /// is missing, or when no decode path results; model and tokenizer errors pass unchanged.
    void loadModels(const std::filesystem::path& folder);
    /// Loads a folder's models once for many streams. Throws ASRError.processingFailed when
    /// "metadata.json" or the encoder is missing, when no decode path results, or when the
    /// batched joint comes without both bare models; model and tokenizer errors pass unchanged.
    static std::shared_ptr<const SharedNemotronMultilingualModels> preloadShared(
        const std::filesystem::path& folder, std::optional<platform::MLModelConfiguration> configuration = std::nullopt);
    /// "latin" for codes starting (in lower case) with en, es, fr, it, pt or de; else
    /// "multilingual".
    static std::string languageDirectory(const std::string& languageCode);
    /// The local folder of a language group and chunk size (base folder, default the user's
    /// models folder, then "nemotron-multilingual/<group>/<ms>ms"), downloaded without model
    /// packages unless "metadata.json" is already there. A cached "tokenizer.json" holding
    /// "<blank>" at a second id is fetched again (the cached copy is put back when that fails).
    /// Downloads and repairs of one variant take turns under the variant folder's lock.
    static std::filesystem::path downloadVariant(const std::string& languageCode, std::int64_t chunkMs,
                                                 const std::optional<std::filesystem::path>& to = std::nullopt,
                                                 const DownloadProgressHandler& progressHandler = nullptr);
    static std::shared_ptr<const SharedNemotronMultilingualModels> downloadAndPreloadShared(
        const std::string& languageCode, std::int64_t chunkMs, const std::optional<std::filesystem::path>& to = std::nullopt,
        std::optional<platform::MLModelConfiguration> configuration = std::nullopt,
        const DownloadProgressHandler& progressHandler = nullptr);
    /// True when the tokenizer file maps "<blank>" to an id other than the metadata's blank id;
    /// any read or format failure answers false.
    static bool tokenizerHasDuplicateBlank(const std::filesystem::path& tokenizerFile,
                                           const std::filesystem::path& metadataFile);
    /// Attaches a shared model set to this stream, with states of its own.
    void loadFromShared(const std::shared_ptr<const SharedNemotronMultilingualModels>& shared);
    /// Runs each loaded stage once on zero inputs; never fails.
    void warmUpModels();
    /// The compiled model for a pair of names in `folder`, compiled once beside its package.
    ResolvedCompiledModel compiledModelURL(const std::filesystem::path& folder, const std::string& compiledName,
                                           const std::string& packageName) const;
    /// Fresh encoder caches, decoder state and model state, and rescue tracking cleared.
    void resetStates();
    void resetModelStates();
    void resetBlankRescueTracking();

    // Custom vocabulary.
    void setCustomVocabulary(std::vector<CustomVocabularyTerm> terms);
    /// The token picked from float "logits": the best one, unless the vocabulary bias lifts a
    /// candidate strictly above it.
    std::int64_t biasedBestToken(const platform::MLMultiArray& logits);
    bool hasVocabularyBias() const;

    // One chunk of 16 kHz mono samples; `lookahead` holds the next chunk when it is known whole.
    void processChunk(std::span<const float> chunk, std::optional<std::span<const float>> lookahead);

    // The audio road. Buffers of any format are converted to 16 kHz mono; the processing calls
    // decode every whole chunk pending and return "" (the text arrives through the partial
    // callback and finish()).
    void appendAudio(const platform::PCMBuffer& buffer);
    std::string process(const platform::PCMBuffer& buffer);
    std::string process(std::span<const float> samples);
    /// Decodes everything pending (whole chunks, then the rest padded with zeros), closes an open
    /// rescue span and returns the text, closed with "." or "。" when appendTerminalPunctuation.
    std::string finish();
    struct FinishedText {
        std::string text;
        std::vector<TokenTiming> timings;
    };
    FinishedText finishWithTokenTimings();
    std::string getPartialTranscript();
    std::vector<TokenTiming> getTokenTimings() const;
    struct DecodeStats {
        std::int64_t tokenCount = 0;
        std::optional<std::string> detectedLanguage;
        std::int64_t processedChunks = 0;
        bool operator==(const DecodeStats&) const = default;
    };
    DecodeStats lastDecodeStats() const;
    /// A new stream on the same models: audio, tokens and state cleared, the prefix re-seeded.
    void reset();
    /// reset() and the models released.
    void cleanup();
    /// Trimmed, first letter upper-cased, "." (or "。" for a language starting "zh" or "ja")
    /// unless the text already ends a sentence; an empty text comes back unchanged.
    static std::string appendingTerminalPunctuation(const std::string& text,
                                                    const std::optional<std::string>& language);

    // The blank-span rescue's settings, read once per process.
    static bool blankRescueEnabled();
    static float blankRescueRmsThreshold();
    static bool blankRescueEnabledFrom(const EnvironmentReader& environment);
    static float blankRescueRmsThresholdFrom(const EnvironmentReader& environment);
    /// Where tokens whose first timing goes to index `timingIndex` of the timings land among
    /// `ids`: after as many untimed language tags as stand there, since tags have no timing.
    static std::size_t rescueInsertionIndex(const std::vector<int>& ids, const std::set<std::int64_t>& languageTags,
                                            std::size_t timingIndex);
    /// True when the text holds a letter, mark or number of any script.
    static bool hasLexicalContent(const std::string& text);

    // What the stream decoded so far.
    std::vector<int> accumulatedTokenIds() const;
    std::vector<TokenTiming> tokenTimings() const;
    std::int64_t absoluteFrameBase() const;
    std::int64_t processedChunks() const;
    std::int64_t jointNoEncProjBatchedK() const;
    /// Which models are loaded, for diagnostics and tests.
    struct LoadedModels {
        bool encoder = false, decoder = false, joint = false, decoderJoint = false, decoderJointArgmax = false,
             decoderJointNoEncProj = false, jointNoEncProjBatched = false, statefulEncoder = false;
        bool operator==(const LoadedModels&) const = default;
    };
    LoadedModels loadedModels() const;
    /// The decoder state that the next step consumes.
    struct DecoderState {
        std::int32_t lastToken = 0;
        NemotronArray h;
        NemotronArray c;
    };
    DecoderState decoderState() const;

    /// Clocks the nanosecond statistics; tests and benchmarks may replace it.
    static std::uint64_t monotonicNanos();

protected:
    const AppLogger& logger() const { return logger_; }

private:
    struct ChunkLocals;

    /// The state lock, counted so that it can be let go whole around a prediction.
    class StateLock {
    public:
        explicit StateLock(const StreamingNemotronMultilingualAsrManager& stream) : stream_(stream) {
            stream_.mutex_.lock();
            ++stream_.stateDepth_;
        }
        ~StateLock() {
            --stream_.stateDepth_;
            stream_.mutex_.unlock();
        }
        StateLock(const StateLock&) = delete;
        StateLock& operator=(const StateLock&) = delete;

    private:
        const StreamingNemotronMultilingualAsrManager& stream_;
    };
    /// The stream's queue: waits for the turn (at once when this thread holds it), then takes the
    /// state lock.
    class ProcessingTurn {
    public:
        explicit ProcessingTurn(StreamingNemotronMultilingualAsrManager& stream);
        ~ProcessingTurn();
        ProcessingTurn(const ProcessingTurn&) = delete;
        ProcessingTurn& operator=(const ProcessingTurn&) = delete;

    private:
        StreamingNemotronMultilingualAsrManager& stream_;
        std::optional<StateLock> state_;
    };
    /// Runs `work` (a prediction, the partial callback, a wait) with the state lock let go; the
    /// calling processing turn holds it, and has it again when `work` ends or throws.
    template <class Work>
    auto outsideStateLock(Work&& work) {
        const int depth = stateDepth_;
        stateDepth_ = 0;
        for (int i = 0; i < depth; ++i) mutex_.unlock();
        struct Relock {
            StreamingNemotronMultilingualAsrManager& stream;
            int depth;
            ~Relock() {
                for (int i = 0; i < depth; ++i) stream.mutex_.lock();
                stream.stateDepth_ = depth;
            }
        } relock{*this, depth};
        return work();
    }
    template <class... Arguments>
    platform::MLDictionaryFeatureProvider predictOutsideLock(const Model& model, Arguments&&... arguments) {
        return outsideStateLock([&] { return model->prediction(std::forward<Arguments>(arguments)...); });
    }

    void loadModelsLocked(const std::filesystem::path& folder);
    void clearModelsLocked();
    Model loadPairLocked(const std::filesystem::path& folder, const std::string& stem,
                         const platform::MLModelConfiguration& configuration);
    /// The stream's own prediction options (one per model) and reusable step buffers.
    void makeStreamResourcesLocked();
    void rebuildVocabularyBiasLocked();
    void loadDecoderJointForBiasLocked();
    void seedForcedPrefixLocked();
    void resetModelStatesLocked();
    void resetBlankRescueTrackingLocked();
    std::int64_t biasedBestTokenLocked(const float* logits, std::size_t count);
    std::string tokenName(std::int64_t tokenId, bool blankAsName) const;

    void processChunkLocked(std::span<const float> chunk, std::optional<std::span<const float>> lookahead);
    bool readyForAudio() const;
    bool spanTrackingOn() const;
    /// One chunk through the decoder and, when tracking is on, the rescue's span tracker.
    void decodeTrackedChunk(std::span<const float> chunk, std::optional<std::span<const float>> lookahead);
    void resetLocked();
    void trackBlankRescueSpan(std::span<const float> samples, std::int64_t firstFrame);
    void closeBlankRescueSpan();
    void rescueBlankSpan(std::vector<float> audio, std::int64_t startFrame, std::int64_t endFrame);
    void recordTokenTiming(std::int64_t tokenId, std::int64_t frame);
    std::optional<std::string> displayPiece(std::int64_t tokenId) const;
    void emitToken(ChunkLocals& locals, std::int64_t tokenId, std::int64_t frame, NemotronArray h, NemotronArray c);
    void decodeFrames(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                      std::int64_t frames);
    void decodeSpeculative(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                           std::int64_t frames);
    void decodeFrame(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                     std::int64_t frame, bool speculativeDrain);

    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    std::thread::id turnOwner_;
    int turnDepth_ = 0;
    mutable std::recursive_mutex mutex_;
    /// How often the thread that holds `mutex_` holds it; touched only by that thread.
    mutable int stateDepth_ = 0;
    const AppLogger logger_{"NemotronMultilingualStreaming"};

    std::optional<NemotronMelExtractor> melExtractor_;
    std::optional<NemotronMelExtractor> prefetchMelExtractor_;
    Model encoder_;
    Model decoder_;
    Model joint_;
    Model decoderJoint_;
    Model decoderJointArgmax_;
    Model decoderJointNoEncProj_;
    Model jointNoEncProjBatched_;
    std::int64_t jointNoEncProjBatchedK_ = 8;
    AudioConverter audioConverter_;
    std::shared_ptr<NemotronMultilingualTokenizer> tokenizer_;
    NemotronMultilingualStreamingConfig config_;
    bool appendTerminalPunctuation_ = false;
    std::vector<float> audioBuffer_;
    std::int64_t audioBufferOffset_ = 0;
    std::vector<int> accumulatedTokenIds_;
    std::vector<CustomVocabularyTerm> vocabularyTerms_;
    std::unique_ptr<NemotronVocabularyBias> vocabularyBias_;
    std::optional<std::filesystem::path> modelDirectory_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::int64_t absoluteFrameBase_ = 0;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    std::optional<std::string> firstDetectedLanguage_;
    NemotronArray cacheChannel_;
    NemotronArray cacheTime_;
    NemotronArray cacheLen_;
    std::unique_ptr<platform::MLState> encoderState_;
    NemotronArray melCache_;
    Options encoderPredictionOptions_;
    Options decoderPredictionOptions_;
    Options jointPredictionOptions_;
    Options decoderJointPredictionOptions_;
    Options decoderJointArgmaxPredictionOptions_;
    Options decoderJointNoEncProjPredictionOptions_;
    Options jointNoEncProjBatchedPredictionOptions_;
    NemotronArray encoderStepBuf_;
    NemotronArray encoderProjStepBuf_;
    NemotronArray encProjBatchReusable_;
    NemotronArray tokenInputBuf_;
    NemotronArray tokenLenBuf_;
    NemotronArray prefetchedEncoded_;
    NemotronArray prefetchedEncoderProj_;
    NemotronArray prefetchedMel_;
    std::uint64_t prepNanos_ = 0;
    std::uint64_t encNanos_ = 0;
    std::uint64_t decNanos_ = 0;
    std::int64_t chunkCount_ = 0;
    std::int64_t vadSkipCount_ = 0;
    std::int64_t specWindowsTotal_ = 0;
    std::int64_t specWindowsAllBlank_ = 0;
    std::int64_t specWindowsHitNonBlank_ = 0;
    std::int64_t vadConsecutiveLowChunks_ = 0;
    std::int64_t rescueFrameCursor_ = 0;
    bool rescueSpanOpen_ = false;
    std::int64_t rescueSpanStartFrame_ = 0;
    std::int64_t rescueSpanLastSpeechFrame_ = 0;
    std::int64_t rescueSpanSpeechWindows_ = 0;
    std::int64_t rescueSpanPreRollFrames_ = 0;
    std::int64_t rescueSilentWindowRun_ = 0;
    std::vector<float> rescueSpanAudio_;
    bool rescueSpanOverflowed_ = false;
    std::vector<float> rescuePreRollTail_;
    bool inBlankRescue_ = false;
    std::int64_t detectedBlankSpanCount_ = 0;
    std::int64_t blankRescueCount_ = 0;
    NemotronArray hState_;
    NemotronArray cState_;
    std::int32_t lastToken_;
    std::int32_t currentPromptId_;
    std::optional<std::string> currentLanguageCode_;
    bool useForcedPrefix_ = false;
    PartialCallback partialCallback_;
    std::int64_t processedChunks_ = 0;
    std::int64_t lastFinishTokenCount_ = 0;
    std::optional<std::string> lastFinishDetectedLanguage_;
    std::int64_t lastFinishProcessedChunks_ = 0;
    platform::MLModelConfiguration mlConfiguration_;
};

} // namespace halvenmoor

#pragma once
// The multilingual cache-aware Nemotron streaming recognizer. One instance is one recognition
// stream: the models it decodes with, the encoder caches and decoder state carried from chunk
// to chunk, the stream's audio and tokens, the language prompt and the counters of how the
// decode went. Models come from a folder (loadModels) and are chosen per chunk among the decode
// paths the folder offers: the fused decoder-joint with the projected encoder frame (B3+B1),
// the fused arg-max decoder-joint (B2), the fused decoder-joint (B1), the bare decoder and
// joint, and the speculative blank skip over a batched joint.
//
// Every public operation runs under the stream's lock, one at a time, like an actor's; the
// partial-transcript callback is called from inside a chunk's processing and may call back into
// the same stream.

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronFrames.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronVocabularyBias.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvenmoor {

struct ResolvedCompiledModel;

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

    void loadModelsLocked(const std::filesystem::path& folder);
    void clearModelsLocked();
    Model loadPairLocked(const std::filesystem::path& folder, const std::string& stem,
                         const platform::MLModelConfiguration& configuration);
    void makeStepBuffersLocked();
    void rebuildVocabularyBiasLocked();
    void loadDecoderJointForBiasLocked();
    void seedForcedPrefixLocked();
    void resetModelStatesLocked();
    void resetBlankRescueTrackingLocked();
    std::int64_t biasedBestTokenLocked(const float* logits, std::size_t count);
    std::string tokenName(std::int64_t tokenId, bool blankAsName) const;

    void processChunkLocked(std::span<const float> chunk, std::optional<std::span<const float>> lookahead);
    void recordTokenTiming(std::int64_t tokenId, std::int64_t frame);
    std::optional<std::string> displayPiece(std::int64_t tokenId) const;
    void emitToken(ChunkLocals& locals, std::int64_t tokenId, std::int64_t frame, NemotronArray h, NemotronArray c);
    void decodeFrames(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                      std::int64_t frames);
    void decodeSpeculative(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                           std::int64_t frames);
    void decodeFrame(ChunkLocals& locals, const NemotronArray& encoded, const NemotronArray& encoderProj,
                     std::int64_t frame, bool speculativeDrain);

    mutable std::recursive_mutex mutex_;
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

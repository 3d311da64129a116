#pragma once
// Speech recognised as it arrives with the English Nemotron cache-aware streaming transducer.
// Buffers of any format become 16 kHz mono samples; every whole chunk becomes log-mel features,
// runs through the encoder with the caches the previous chunk left, and its encoder frames are
// decoded greedily (at most ten tokens a frame) with the decoder state carried over. Token times
// count encoder frames (80 ms each) from the last reset, across finishes.
//
// An actor: model work runs one operation at a time; appending audio and reading the text never
// wait for a model call. Callbacks run after the operation that produced them has released the
// recognizer, in order, so they may call back into it.

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrUtils.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class Tokenizer;

class StreamingNemotronAsrManager final : public StreamingAsrManager {
public:
    struct FinishResult {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    /// Without a configuration the models run with the CPU and Neural Engine and low-precision
    /// accumulation allowed. The chunk size only chooses the download (none: 2240 ms); the chunk
    /// length used follows the loaded "metadata.json".
    explicit StreamingNemotronAsrManager(std::optional<platform::MLModelConfiguration> configuration = std::nullopt,
                                         std::optional<NemotronChunkSize> requestedChunkSize = std::nullopt);
    ~StreamingNemotronAsrManager() override;

    NemotronStreamingConfig config() const;
    platform::MLModelConfiguration mlConfiguration() const;
    std::optional<NemotronChunkSize> requestedChunkSize() const { return requestedChunkSize_; }

    /// Called with the whole text since the last finish after every chunk that produced tokens.
    void setPartialCallback(StreamingTranscriptCallback callback);

    /// Loads a model folder: "metadata.json" (optional), "encoder/encoder_int8.mlmodelc",
    /// "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc" (optional) and
    /// "tokenizer.json"; starts a fresh stream and refuses an encoder that only returns zeros.
    void loadModels(const std::filesystem::path& from);
    /// Downloads the requested chunk size's folder below `to` (default: the models root) when
    /// needed, then loads it, recovering once by downloading again. A given configuration
    /// replaces the current one, even when the download then fails.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::MLModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);

    /// Appends and decodes every whole chunk; always returns "" (the text comes through the
    /// callback, getPartialTranscript and finish).
    std::string process(const platform::PCMBuffer& audioBuffer);
    /// finish(), with the timings of the tokens of its text.
    FinishResult finishWithTokenTimings();
    /// The timings of the tokens since the last finish or reset.
    std::vector<TokenTiming> getTokenTimings();

    // StreamingAsrManager
    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::PCMBuffer& buffer) override;
    void processBufferedAudio() override;
    /// Decodes every whole chunk, then the rest padded with zeros to one chunk, and returns the
    /// text since the previous finish. The stream goes on: token times keep counting.
    std::string finish() override;
    void reset() override;
    void cleanup() override;
    void setPartialTranscriptCallback(StreamingTranscriptCallback callback) override;
    std::string getPartialTranscript() override;

    // The arrays of one chunk step, exposed for tests.
    /// [1, M, totalMelFrames]: the kept frames of the previous chunk (if any) in front, then the
    /// chunk's frames from column preEncodeCache on, as many as fit; zeros elsewhere.
    static std::shared_ptr<platform::MLMultiArray> buildMelInput(const platform::MLMultiArray* melCache,
                                                                 const platform::MLMultiArray& mel,
                                                                 const NemotronStreamingConfig& config);
    /// [1, M, min(T, preEncodeCache)]: the last frames of the chunk's mel features.
    static std::shared_ptr<platform::MLMultiArray> extractMelCache(const platform::MLMultiArray& mel,
                                                                   std::int64_t preEncodeCache);

private:
    using Notifications = OrderedNotifier::Notifications;
    void requireModels(bool tokenizerToo) const;
    void processWholeChunks(Notifications& notifications);
    void processChunk(std::span<const float> samples, Notifications& notifications);
    void resetStatesLocked();
    bool probeEncoder();
    std::string decodedTextLocked() const;

    AppLogger logger_{"NemotronStreaming"};
    const std::optional<NemotronChunkSize> requestedChunkSize_;
    AudioConverter audioConverter_;
    OrderedNotifier notifier_;

    // Models and stream state, under operationMutex_.
    mutable std::mutex operationMutex_;
    std::optional<NemotronMelExtractor> melExtractor_;
    std::shared_ptr<platform::MLModel> encoder_;
    std::shared_ptr<platform::MLModel> decoder_;
    std::shared_ptr<platform::MLModel> joint_;
    std::shared_ptr<platform::MLModel> decoderJoint_;
    std::shared_ptr<platform::MLMultiArray> cacheChannel_;
    std::shared_ptr<platform::MLMultiArray> cacheTime_;
    std::shared_ptr<platform::MLMultiArray> cacheLen_;
    std::shared_ptr<platform::MLMultiArray> melCache_;
    std::shared_ptr<platform::MLMultiArray> hState_;
    std::shared_ptr<platform::MLMultiArray> cState_;
    std::int32_t lastToken_ = 1024;
    std::int64_t absoluteFrameBase_ = 0;
    std::int64_t processedChunks_ = 0;

    // Buffers and text, under stateMutex_ (taken after operationMutex_ when both are held).
    mutable std::mutex stateMutex_;
    NemotronStreamingConfig config_;
    platform::MLModelConfiguration configuration_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    std::vector<float> audioBuffer_;
    std::vector<int> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    StreamingTranscriptCallback partialCallback_;
};

} // namespace halvenmoor

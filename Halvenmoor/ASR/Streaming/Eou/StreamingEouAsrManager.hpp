#pragma once
// Speech recognised as it arrives with the Parakeet end-of-utterance streaming model, a
// cache-aware transducer whose vocabulary holds an end-of-utterance token. Buffers of any format
// become 16 kHz mono samples; every full chunk becomes log-mel features, runs through the encoder
// with the caches the previous chunk left, and is decoded with the decoder state carried over.
// The recognizer keeps the stream's tokens, their times and pieces, reports the growing text, and
// confirms an end of utterance once the model has signalled one and no token has come for the
// debounce time.
//
// An actor: operations run one at a time (model work is serialised; appending audio and reading
// the text never wait for a model call). Callbacks run after the operation that produced them has
// released the recognizer, in order, so they may call back into it.

#include "Halvenmoor/ASR/Streaming/Eou/RnntDecoder.hpp"
#include "Halvenmoor/ASR/Streaming/Eou/StreamingChunkSize.hpp"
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

class AudioMelSpectrogram;
class Tokenizer;

class StreamingEouAsrManager final : public StreamingAsrManager,
                                     public StreamingAsrTokenTimestampProvider,
                                     public StreamingAsrRawTokenProvider,
                                     public StreamingAsrEouProvider {
public:
    /// Logs "Initialized with chunk size: …ms, EOU debounce: …ms". Without a configuration the
    /// models run with the CPU and Neural Engine and low-precision accumulation allowed.
    explicit StreamingEouAsrManager(std::optional<platform::MLModelConfiguration> configuration = std::nullopt,
                                    StreamingChunkSize chunkSize = StreamingChunkSize::ms160,
                                    std::int64_t eouDebounceMs = 1280, bool debugFeatures = false);
    ~StreamingEouAsrManager() override;

    bool eouDetected() const;
    std::int64_t eouDebounceMs() const;
    void setEouDebounceMs(std::int64_t milliseconds);
    platform::MLModelConfiguration configuration() const;
    StreamingChunkSize chunkSize() const { return chunkSize_; }
    bool debugFeatures() const { return debugFeatures_; }

    /// Called with the stream's text when an end of utterance is confirmed.
    void setEouCallback(StreamingTranscriptCallback callback);
    /// Called with the stream's text after every chunk that produced tokens.
    void setPartialCallback(StreamingTranscriptCallback callback);

    std::vector<std::int64_t> getTokenTimestampsMs() override;
    std::vector<std::string> getRawTokenStrings() override;
    std::vector<std::int64_t> getEouTimestampsMs() override;

    /// Loads "streaming_encoder", "decoder", "joint_decision" (and, with HALVEN_EOU_FUSED=1, the
    /// fused step model when present) and "vocab.json" from a model folder.
    void loadModels(const std::filesystem::path& from);
    /// Downloads the chunk size's models below `to` (default: the models root + "parakeet-eou-streaming")
    /// when needed, then loads them. A given configuration replaces the current one.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::MLModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);

    void resetEncoderCaches();
    /// Appends and decodes every full chunk; always returns "" (text comes through the
    /// callbacks, getPartialTranscript and finish).
    std::string process(const platform::PCMBuffer& audioBuffer);
    /// Appends `seconds` of silence (truncated to whole samples). Throws std::invalid_argument for
    /// a negative duration of one sample or more, a non-finite one, or one too long to count.
    void injectSilence(double seconds);
    /// Writes {"mel_features": [...], "count": n} (collected when debugFeatures is on).
    void saveDebugFeatures(const std::filesystem::path& file);

    // StreamingAsrManager
    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::PCMBuffer& buffer) override;
    void processBufferedAudio() override;
    std::string finish() override;
    void reset() override;
    void cleanup() override;
    void setPartialTranscriptCallback(StreamingTranscriptCallback callback) override;
    std::string getPartialTranscript() override;

private:
    using Notifications = OrderedNotifier::Notifications;
    void processChunk(std::span<const float> samples, Notifications& notifications);
    /// Decodes every whole chunk in the buffer (caller holds operationMutex_).
    void processWholeChunks(Notifications& notifications);
    void resetEncoderCachesLocked();
    std::string decodedTextLocked() const;

    AppLogger logger_{"StreamingEOU"};
    const StreamingChunkSize chunkSize_;
    const bool debugFeatures_;
    AudioConverter audioConverter_;
    OrderedNotifier notifier_;

    // Model work, under operationMutex_.
    mutable std::mutex operationMutex_;
    std::shared_ptr<platform::MLModel> streamingEncoder_;
    std::shared_ptr<platform::MLModel> decoder_;
    std::shared_ptr<platform::MLModel> joint_;
    std::unique_ptr<RnntDecoder> rnntDecoder_;
    std::unique_ptr<AudioMelSpectrogram> melProcessor_;
    std::shared_ptr<platform::MLMultiArray> preCache_;
    std::shared_ptr<platform::MLMultiArray> cacheLastChannel_;
    std::shared_ptr<platform::MLMultiArray> cacheLastTime_;
    std::shared_ptr<platform::MLMultiArray> cacheLastChannelLen_;

    // Stream state, under stateMutex_ (taken after operationMutex_ when both are held).
    mutable std::mutex stateMutex_;
    platform::MLModelConfiguration configuration_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    std::int64_t processedChunks_ = 0;
    std::vector<float> audioBuffer_;
    std::vector<int> accumulatedTokenIds_;
    std::vector<std::int64_t> accumulatedTokenTimestampsMs_;
    std::vector<std::string> accumulatedRawTokenStrings_;
    std::vector<std::int64_t> accumulatedEouTimestampsMs_;
    bool eouDetected_ = false;
    StreamingTranscriptCallback eouCallback_;
    StreamingTranscriptCallback partialCallback_;
    std::int64_t eouDebounceMs_;
    std::optional<std::int64_t> eouFirstDetectedAt_;
    std::int64_t totalSamplesProcessed_ = 0;
    std::vector<float> debugFeatureBuffer_;
};

} // namespace halvenmoor

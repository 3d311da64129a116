#pragma once
// A live stream recognised with the Parakeet Unified streaming models: the stream is cut into
// fixed windows (left context, a chunk of new frames, a right look-ahead), the encoder runs on
// each window and only the chunk's new frames are decoded, with the decoder state running through
// the whole stream. Keeps the transcript, timed tokens for the caller to take, and an optional
// vocabulary-boosting session that rescores the transcript in segments of about 15 s.
//
// An actor: model work is serialised, while appending audio and reading the text never wait for
// a model call. The partial callback runs after the recognizer has released its locks, in order.

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrUtils.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedModels.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

struct CustomVocabularyContext;
struct CtcModels;
class VocabularyBoostingSession;

class StreamingUnifiedAsrManager final : public StreamingAsrManager {
public:
    /// Without a configuration the encoder runs with the CPU and Neural Engine and low-precision
    /// accumulation allowed. Throws ASRError for a configuration that cannot be planned.
    StreamingUnifiedAsrManager(std::optional<platform::MLModelConfiguration> configuration, UnifiedConfig config,
                               UnifiedEncoderPrecision encoderPrecision);
    ~StreamingUnifiedAsrManager() override;

    platform::MLModelConfiguration mlConfiguration() const;
    const UnifiedConfig& config() const { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const { return encoderPrecision_; }
    /// The loaded encoder (null before loading), for its configuration.
    std::shared_ptr<platform::MLModel> encoder() const;

    void loadModels(const std::filesystem::path& from);
    /// Downloads what is missing below `to` (default: the models root) and loads it.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::MLModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    /// Installs a boosting session built elsewhere (one session can serve several recognizers).
    void configureVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session);

    /// The timed tokens decoded since the last call.
    std::vector<TokenTiming> consumeTokenTimings();
    std::vector<WordTiming> consumeWordTimings();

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
    void process(bool isFinal, Notifications& notifications);
    void processWindow(const UnifiedStreamingWindower::Window& window, Notifications& notifications);
    std::string currentTranscriptLocked() const;
    void flushVocabularySegment(bool isFinal, Notifications& notifications);
    void dropVocabAudioLocked(std::int64_t count);
    void trimConsumedSamples();

    AppLogger logger_{"UnifiedStreaming"};
    const UnifiedConfig config_;
    const UnifiedEncoderPrecision encoderPrecision_;
    AudioConverter audioConverter_;
    OrderedNotifier notifier_;
    static constexpr std::int64_t vocabSegmentSeconds = 15;
    static constexpr std::int64_t vocabPreRollSeconds = 1;

    // Model work, under operationMutex_.
    mutable std::mutex operationMutex_;
    UnifiedModels models_;
    UnifiedStreamingWindower windower_;

    // Stream state, under stateMutex_ (taken after operationMutex_ when both are held).
    mutable std::mutex stateMutex_;
    platform::MLModelConfiguration mlConfiguration_;
    std::vector<float> samples_;
    std::int64_t samplesGlobalStart_ = 0;
    std::string transcriptCache_;
    std::vector<TokenTiming> pendingTokenTimings_;
    StreamingTranscriptCallback partialCallback_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    std::string rescoredTranscript_;
    std::vector<TokenTiming> vocabTimings_;
    std::vector<float> vocabAudio_;
    std::int64_t vocabAudioGlobalStart_ = 0;
};

} // namespace halvenmoor

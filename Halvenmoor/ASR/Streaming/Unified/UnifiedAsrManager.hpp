#pragma once
// Whole recordings transcribed with the Parakeet Unified model: the samples are cut into windows
// of just under 15 s overlapping by 2 s, each window is encoded and decoded on its own (decoder
// reset), and the windows' tokens are joined at their seams. As a streaming recognizer it buffers
// everything it is given and transcribes the buffer when the stream finishes.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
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

class UnifiedAsrManager final : public StreamingAsrManager {
public:
    struct TranscriptionWithTimings {
        std::string text;
        std::vector<TokenTiming> tokenTimings;
        bool operator==(const TranscriptionWithTimings&) const = default;
    };

    /// Without a configuration the encoder runs with the CPU and Neural Engine and low-precision
    /// accumulation allowed. Throws ASRError for a configuration whose windows cannot be planned.
    UnifiedAsrManager(std::optional<platform::MLModelConfiguration> configuration, UnifiedConfig config,
                      UnifiedEncoderPrecision encoderPrecision);
    ~UnifiedAsrManager() override;

    platform::MLModelConfiguration mlConfiguration() const;
    void setMlConfiguration(platform::MLModelConfiguration configuration);
    const UnifiedConfig& config() const { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const { return encoderPrecision_; }
    const UnifiedBatchLayout& layout() const { return layout_; }
    std::shared_ptr<platform::MLModel> encoder() const;

    void loadModels(const std::filesystem::path& from);
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::MLModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    /// Installs a boosting session built elsewhere (one session can serve several recognizers).
    void configureVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session);

    /// 16 kHz mono samples → text. A failing window fails the whole call.
    std::string transcribe(const std::vector<float>& samples);
    TranscriptionWithTimings transcribeWithTimings(const std::vector<float>& samples);
    std::string transcribe(const platform::PCMBuffer& buffer);

    /// Token timings of a merged token list: pieces with "▁" as spaces, 80 ms each, overlaps cut,
    /// the last one ending no later than the audio (unless it starts later).
    static std::vector<TokenTiming> buildTokenTimings(const std::vector<TokenTuple>& tokens,
                                                      const ChunkProcessor::Vocabulary& vocabulary,
                                                      double audioDuration, double frameSeconds);

    // StreamingAsrManager
    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::PCMBuffer& buffer) override;
    void processBufferedAudio() override {}
    std::string finish() override;
    void reset() override;
    void cleanup() override;
    void setPartialTranscriptCallback(StreamingTranscriptCallback callback) override;
    std::string getPartialTranscript() override;

private:
    std::string applyVocabularyBoosting(const std::string& text, const std::vector<TokenTuple>& tokens,
                                        const std::vector<float>& samples, const Tokenizer& tokenizer);
    std::vector<TokenTuple> decodeWindows(const std::vector<float>& samples, const Tokenizer& tokenizer);
    std::vector<TokenTuple> decodeWindow(const std::vector<float>& samples, std::int64_t start, std::int64_t end);
    std::string transcribeLocked(const std::vector<float>& samples);

    AppLogger logger_{"UnifiedOffline"};
    const UnifiedConfig config_;
    const UnifiedEncoderPrecision encoderPrecision_;
    const UnifiedBatchLayout layout_;
    AudioConverter audioConverter_;
    OrderedNotifier notifier_;

    // Model work, under operationMutex_.
    mutable std::mutex operationMutex_;
    UnifiedModels models_;

    // Under stateMutex_ (taken after operationMutex_ when both are held).
    mutable std::mutex stateMutex_;
    platform::MLModelConfiguration mlConfiguration_;
    std::vector<float> bufferedSamples_;
    std::string lastTranscript_;
    StreamingTranscriptCallback partialCallback_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
};

} // namespace halvenmoor

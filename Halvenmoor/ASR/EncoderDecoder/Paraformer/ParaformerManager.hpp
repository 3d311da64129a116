#pragma once
// Mandarin speech to text with the Paraformer models: the preprocessor turns the waveform into
// feature frames, the encoder and the alpha model give each frame a state and a weight,
// integrate-and-fire turns the weights into one embedding per token, and the decoder predicts
// every token at once. The models take at most 512 frames and 128 tokens at a time, so longer
// audio, or a stretch that fires more tokens, is recognised in consecutive windows that fit and
// joined. One transcription of a manager runs at a time.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerModels.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerTimestamps.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

class ParaformerManager {
public:
    explicit ParaformerManager(ParaformerModels models);

    /// A manager on the downloaded (fetched and recovered as needed) model set.
    static std::unique_ptr<ParaformerManager> load(ParaformerPrecision precision,
                                                   const DownloadProgressHandler& progressHandler = nullptr,
                                                   const platform::CancellationToken& token = {});

    /// Converts the file to 16 kHz mono samples and transcribes them.
    std::string transcribe(const std::filesystem::path& audioURL);
    /// 16 kHz mono samples to text. Throws ASRError (processingFailed) for missing or too small
    /// model outputs; model errors pass through.
    std::string transcribe(const std::vector<float>& audio);
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::filesystem::path& audioURL);
    /// One segment per token or sub-word group, in seconds from the start of the audio.
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::vector<float>& audio);

    const ParaformerModels& models() const { return models_; }

    /// The vocabulary text of the ids (ids below 3 and unknown ids skipped) joined, "▁" as a
    /// space, horizontal white space trimmed; "@@" stays.
    static std::string decodeText(const std::vector<int>& ids, const CtcVocabulary& vocabulary);

private:
    /// What one window of feature frames decoded to.
    struct WindowTokens {
        std::vector<int> ids;
        std::vector<float> alphas;
        int firstFrame = 0;
        int frames = 0;
    };
    using WindowSink = std::function<void(const WindowTokens&)>;

    void recognize(const std::vector<float>& audio, const WindowSink& sink);
    void recognizeWindow(const std::vector<float>& features, int firstFrame, int frames, const WindowSink& sink);

    ParaformerModels models_;
    std::mutex mutex_;
};

} // namespace halvenmoor

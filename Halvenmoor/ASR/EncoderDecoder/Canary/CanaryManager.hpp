#pragma once
// Speech to text with the Canary encoder-decoder models. Each window of at most 15 s goes
// through the preprocessor and the encoder; the decoder then sees the whole token sequence
// (a fixed prompt, then what it produced) at every step and the projection scores its last
// position; the best token is appended until the end token. Longer audio is cut into windows
// 12 s apart whose token sequences are joined where they overlap. One transcription of a
// manager runs at a time.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/EncoderDecoder/Canary/CanaryModels.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

namespace CanaryConfig {
inline constexpr int sampleRate = 16000;
/// Samples of one window (15 s).
inline constexpr int maxSamples = 240000;
inline constexpr double chunkOverlapSeconds = 3.0;
inline constexpr int chunkOverlapSamples = 48000;
inline constexpr int melDim = 128;
inline constexpr int melFrames = 1501;
inline constexpr int encoderHidden = 1024;
inline constexpr int encoderFrames = 188;
/// The decoder sequence length when the decoder declares none.
inline constexpr int maxDecoderSteps = 128;
inline constexpr int vocabSize = 16384;
inline constexpr int eosId = 3;
inline constexpr int padId = 2;
inline constexpr int bosId = 4;
/// English transcription with punctuation.
inline constexpr std::array<std::int32_t, 10> promptEnTranscribePnc = {16053, 7, 4, 16, 64, 64, 5, 9, 11, 13};
/// Window seams: ids searched at each end, and the shortest shared run that counts.
inline constexpr int mergeSearchLength = 32;
inline constexpr int mergeMinimumOverlap = 4;
} // namespace CanaryConfig

class CanaryManager {
public:
    CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt);

    /// A manager on the downloaded (and if needed fetched) set, with the English prompt.
    static std::unique_ptr<CanaryManager> load(CanaryPrecision precision,
                                               const DownloadProgressHandler& progressHandler = nullptr,
                                               const platform::CancellationToken& token = {});

    /// Converts the file to 16 kHz mono samples and transcribes them.
    std::string transcribe(const std::filesystem::path& audioURL);
    /// 16 kHz mono samples to text. Throws ASRError (processingFailed) for missing or too small
    /// model outputs; model errors pass through. No partial text is returned.
    std::string transcribe(const std::vector<float>& audio);

    const CanaryModels& models() const { return models_; }
    const std::vector<std::int32_t>& prompt() const { return prompt_; }

    /// The decoder's "encoder_embeddings" [1, 188, 1024] (frame-major, from the encoder's
    /// [1, 1024, T] read through its strides) and "encoder_mask" [1, 188] (1 for the first
    /// max(1, min(length, 188)) frames). Throws ASRError when the encoder output is smaller.
    struct EncoderContext {
        std::shared_ptr<platform::MLMultiArray> embeddings;
        std::shared_ptr<platform::MLMultiArray> mask;
    };
    static EncoderContext prepareEncoderContext(const platform::MLMultiArray& encoded, std::int64_t encoderLength);
    /// The index of the first largest element in storage order; NaN never wins, 0 when none beats
    /// the lowest float.
    static int indexOfMaximum(const platform::MLMultiArray& scores);
    /// The tokenizer's text with every "<|…|>" marker removed and spaces and tabs trimmed.
    std::string decodeText(const std::vector<int>& ids) const;

private:
    std::vector<int> transcribeWindow(const float* samples, std::size_t count);
    std::vector<int> greedyDecode(const EncoderContext& context);
    int decoderSequenceLength() const;

    CanaryModels models_;
    std::vector<std::int32_t> prompt_;
    std::mutex mutex_;
};

} // namespace halvenmoor

#pragma once
// Batch recognition with SenseVoice Small: features from the preprocessor, CTC logits from the
// encoder over a bucket-sized input, a greedy CTC decode, and the inline tags ("<|en|>" and the
// like) the model writes taken out of the text and returned on their own. One transcription of
// a manager runs at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/SenseVoice/SenseVoiceModels.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

struct SenseVoiceTranscription {
    /// The recognised text without tags.
    std::string text;
    /// The first tag that names a language (or "nospeech"), else the first tag; none without tags.
    std::optional<std::string> language;
    /// Every tag of the raw output, in order.
    std::vector<std::string> tags;
    bool operator==(const SenseVoiceTranscription&) const = default;
};

class SenseVoiceManager {
public:
    SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm);

    /// A manager on the downloaded (and if needed fetched) models, with the default language
    /// and text-normalisation codes.
    static std::unique_ptr<SenseVoiceManager> load(SenseVoiceEncoderPrecision precision,
                                                   const DownloadProgressHandler& progressHandler = nullptr,
                                                   const platform::CancellationToken& token = {});

    /// Converts the file to 16 kHz mono samples and returns the recognised text.
    std::string transcribe(const std::filesystem::path& audioURL);
    std::string transcribe(const std::vector<float>& audio);
    SenseVoiceTranscription transcribeDetailed(const std::vector<float>& audio);

    const SenseVoiceModels& models() const { return models_; }
    std::int32_t language() const { return language_; }
    std::int32_t textNorm() const { return textNorm_; }

    /// The best token per frame over the first `validFrames` frames, repeats and blanks collapsed.
    static std::vector<int> collapsedTokenIds(const platform::MLMultiArray& logits, int validFrames);
    /// Takes the tags out of decoded text.
    static SenseVoiceTranscription parseTags(const std::string& decoded);

private:
    std::shared_ptr<platform::MLMultiArray> preprocess(const std::vector<float>& audio);
    std::pair<std::shared_ptr<platform::MLMultiArray>, int> encode(const platform::MLMultiArray& features);

    SenseVoiceModels models_;
    std::int32_t language_;
    std::int32_t textNorm_;
    std::mutex mutex_;
};

} // namespace halvenmoor

#pragma once
// The Whisper engine: transcribes a file with the Whisper pipeline it borrows from the model
// cache, with an optional separate language detection, the user's vocabulary as a prompt, and
// timed words.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/Engines/SpeechModels.hpp"

namespace vellacord {

struct OstrivoxTranscriber {
    enum class Variant { baseEnglish, largeV3Turbo };

    /// The folder name of the large model.
    static constexpr const char* model = "openai_whisper-large-v3-v20240930_turbo_632MB";

    Variant variant;
    std::optional<std::string> language;
    std::vector<std::string> vocabulary;
    /// Runs a separate language detection even when a language was asked for.
    bool checksLanguage = true;

    OstrivoxTranscriber(Variant variant, std::optional<std::string> language, std::vector<std::string> vocabulary)
        : variant(variant), language(std::move(language)), vocabulary(std::move(vocabulary)) {}

    static LanguageCapabilities capabilities(Variant variant);
    /// The folder of the variant's model and of its tokenizer under the download root.
    static std::filesystem::path modelFolder(Variant variant);
    static std::filesystem::path tokenizerFolder(Variant variant);
    static std::string engineLabel(Variant variant);

    /// The decoding options before the language and prompt are settled.
    static ostrivox::DecodingOptions baseOptions();

    Transcript transcribe(const std::filesystem::path& file, const std::optional<std::vector<float>>& samples = {},
                          const ProgressReporter& progress = {}, const platform::CancellationToken& token = {}) const;
};

} // namespace vellacord

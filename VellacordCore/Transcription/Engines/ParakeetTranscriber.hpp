#pragma once
// The Parakeet engine: transcribes a file, whole or speaker turn by speaker turn, with the
// Parakeet TDT 0.6B v2 recognizer it borrows from the model cache.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/Speakers/TrackAttribution.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"

namespace vellacord {

struct ParakeetTranscriber {
    /// The model version this engine runs.
    static constexpr halvenmoor::AsrModelVersion version = halvenmoor::AsrModelVersion::v2;
    static constexpr const char* downloadSizeDescription = "about 470 MB";
    static constexpr const char* wholeFileLabel = "NVIDIA Parakeet TDT 0.6B v2 via Halvenmoor (on device)";
    static constexpr const char* perTurnLabel =
        "NVIDIA Parakeet TDT 0.6B v2 per speaker turn via Halvenmoor (on device)";

    /// The language asked for; only a hint, and only for versions that take one.
    std::optional<std::string> language;

    explicit ParakeetTranscriber(std::optional<std::string> language = std::nullopt) : language(std::move(language)) {}

    static bool isInstalled();
    /// The model cache's key: the model folder, with "#download" while it is not installed.
    static std::string cacheKey();
    static std::optional<halvenmoor::Language> hint(const std::optional<std::string>& language,
                                                    halvenmoor::AsrModelVersion version);

    Transcript transcribe(const std::filesystem::path& file, const std::optional<std::vector<float>>& samples = {},
                          const ProgressReporter& progress = {}, const platform::CancellationToken& token = {}) const;
    Transcript transcribe(const std::filesystem::path& file, const std::vector<SpeakerTurn>& turns,
                          const std::optional<std::vector<float>>& samples = {}, const ProgressReporter& progress = {},
                          const platform::CancellationToken& token = {}) const;

    /// One word per run of tokens (a token beginning with "▁" or a space starts one); without
    /// token timings the text's words are spread evenly over the duration.
    static std::vector<Segment> words(const std::vector<halvenmoor::TokenTiming>& tokens, const std::string& text,
                                      double duration);
};

} // namespace vellacord

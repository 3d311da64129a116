#include "VellacordCore/Speakers/ModelStore.hpp"

#include <array>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Platform/Foundation/StandardFolders.hpp"

namespace vellacord {
namespace {

constexpr std::array<std::string_view, 5> modelRawValues = {"whisperBaseEnglish", "speakersStandard", "parakeetV2",
                                                             "whisperLargeTurbo", "nemotron3"};

bool itemExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool whisperInstalled(std::string_view modelFolder, std::string_view tokenizerFolder) {
    const auto root = ModelStore::downloadRoot();
    return itemExists(root / "models/quorbelinc/ostrivox-coreml" / modelFolder / "AudioEncoder.mlmodelc") &&
           itemExists(root / "models/openai" / tokenizerFolder / "tokenizer.json");
}

} // namespace

std::string_view rawValue(ModelID id) { return modelRawValues[static_cast<std::size_t>(id)]; }

template <> std::optional<ModelID> fromRawValue<ModelID>(std::string_view text) {
    for (std::size_t i = 0; i < modelRawValues.size(); ++i) {
        if (modelRawValues[i] == text) return static_cast<ModelID>(i);
    }
    return std::nullopt;
}

const std::vector<ModelInfo>& ModelStore::catalog() {
    static const std::vector<ModelInfo> rows = [] {
        using Kind = ModelInfo::Kind;
        return std::vector<ModelInfo>{
            {ModelID::whisperBaseEnglish, Kind::speech, "Whisper base, English",
             "A small download. Fast; best on clear speech, weaker on noisy or overlapping talk. Apple's engine did "
             "better on our test meetings.",
             false, 150000000, "OpenAI Whisper, MIT", LanguageCapabilities::whisper(false)},
            {ModelID::speakersStandard, Kind::speakers, "Standard speaker separation",
             "Built in. Finds who is speaking and takes a voice print for speaker memory.", true, 13000000,
             "pyannote segmentation (MIT) and WeSpeaker (Apache 2.0), converted by Dravenholt", std::nullopt},
            {ModelID::parakeetV2, Kind::speech, "NVIDIA Parakeet, English",
             "About 2 fewer mistakes per 100 words than Apple's engine on our test meetings, and faster. English only.",
             false, 470000000, "NVIDIA Parakeet TDT 0.6B v2, CC BY 4.0", LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::v2)},
            {ModelID::whisperLargeTurbo, Kind::speech, "Whisper large v3 turbo, many languages",
             "The most accurate choice for languages other than English. Slower and larger.", false, 650000000,
             "OpenAI Whisper, MIT", LanguageCapabilities::whisper(true)},
            {ModelID::nemotron3, Kind::speakers, "NVIDIA Nemotron 3 speaker separation (recommended)",
             "Up to 8 speakers. On five real two-person recordings it missed 1.9% of the speech against 11% for the "
             "standard model; on two AMI meetings it matched it.",
             false, 193000000, "NVIDIA Nemotron 3 Diarization, OpenMDW 1.1", std::nullopt},
        };
    }();
    return rows;
}

const ModelInfo& ModelStore::info(ModelID id) {
    for (const auto& row : catalog()) {
        if (row.id == id) return row;
    }
    return catalog().front(); // every id has a row
}

bool ModelStore::isInstalled(ModelID id) {
    switch (id) {
    case ModelID::whisperBaseEnglish: return whisperInstalled("openai_whisper-base.en", "whisper-base.en");
    case ModelID::whisperLargeTurbo:
        return whisperInstalled("openai_whisper-large-v3-v20240930_turbo_632MB", "whisper-large-v3");
    case ModelID::parakeetV2: {
        std::error_code error;
        for (std::filesystem::directory_iterator it(parakeetFolder(), error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename().string().ends_with(".mlmodelc")) return true;
        }
        return false;
    }
    case ModelID::speakersStandard:
    case ModelID::nemotron3: return false;
    }
    return false;
}

std::filesystem::path ModelStore::downloadRoot() {
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Models";
}

std::filesystem::path ModelStore::sharedRoot() {
    return platform::StandardFolders::applicationSupport() / "Halvenmoor" / "Models";
}

std::filesystem::path ModelStore::parakeetFolder() {
    const auto downloaded = downloadRoot() / "Halvenmoor" / "parakeet-tdt-0.6b-v2";
    if (itemExists(downloaded)) return downloaded;
    const auto shared = sharedRoot() / "parakeet-tdt-0.6b-v2";
    if (itemExists(shared)) return shared;
    return downloaded;
}

} // namespace vellacord

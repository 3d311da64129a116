#include "VellacordCore/Speakers/ModelStore.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"

namespace vellacord {
namespace {

constexpr std::array<std::string_view, 5> modelRawValues = {"whisper-base-en", "speakers-standard", "parakeet-v2",
                                                             "whisper-large-v3-turbo", "nemotron-3"};
constexpr std::string_view nemotronFolderName = "nemotron-3-diarization";

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<std::filesystem::path>& overrideFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::optional<std::filesystem::path> runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

/// Logs where preinstalled models come from whenever that place changes.
void noteBundledRoot(const std::optional<std::filesystem::path>& root) {
    static std::mutex mutex;
    static std::optional<std::optional<std::filesystem::path>> logged;
    std::lock_guard lock(mutex);
    if (logged && *logged == root) return;
    logged = root;
    static const platform::Logger logger("llc.kestravine.vellacord", "ModelStore");
    if (root) {
        logger.write(platform::LogLevel::info, "Preinstalled models come from " + root->string());
    } else {
        logger.write(platform::LogLevel::info, "No folder of preinstalled models was found");
    }
}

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

std::optional<ModelID> caseForRawValue(std::type_identity<ModelID>, std::string_view text) {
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

void ModelStore::setDownloadRootOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(overrideMutex());
    overrideFolder() = std::move(folder);
}

std::optional<std::filesystem::path> ModelStore::downloadRootOverride() {
    std::lock_guard lock(overrideMutex());
    return overrideFolder();
}

std::filesystem::path ModelStore::downloadRoot() {
    if (auto folder = downloadRootOverride()) return *folder;
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Models";
}

std::optional<std::filesystem::path> ModelStore::findBundledRoot(const std::optional<std::string>& environmentValue,
                                                                 const std::optional<std::filesystem::path>& resourceFolder,
                                                                 const std::optional<std::filesystem::path>& executable) {
    if (environmentValue && !environmentValue->empty() && itemExists(*environmentValue))
        return std::filesystem::path(*environmentValue);
    if (resourceFolder && itemExists(*resourceFolder / "Models")) return *resourceFolder / "Models";
    if (!executable) return std::nullopt;
    auto folder = executable->parent_path();
    for (int level = 0; level < 6; ++level) {
        if (itemExists(folder / "assets" / "models")) return folder / "assets" / "models";
        if (!folder.has_relative_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ModelStore::bundledRoot() {
    std::optional<std::string> environmentValue;
    if (const char* value = std::getenv("VELLACORD_MODELS_DIR")) environmentValue = value;
    auto root = findBundledRoot(environmentValue, std::filesystem::path(VELLACORD_RESOURCES_DIR), runningExecutable());
    noteBundledRoot(root);
    return root;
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

std::filesystem::path ModelStore::nemotronRoot() {
    const auto own = downloadRoot() / "Halvenmoor";
    if (itemExists(own / nemotronFolderName)) return own;
    const auto shared = sharedRoot();
    if (itemExists(shared / nemotronFolderName)) return shared;
    return own;
}

std::optional<std::filesystem::path> ModelStore::sharedFolder(ModelID id) {
    switch (id) {
    case ModelID::parakeetV2: {
        const auto shared = sharedRoot() / "parakeet-tdt-0.6b-v2";
        if (parakeetFolder().string() == shared.string()) return shared;
        return std::nullopt;
    }
    case ModelID::nemotron3:
        if (nemotronRoot().string() == sharedRoot().string()) return sharedRoot() / nemotronFolderName;
        return std::nullopt;
    case ModelID::whisperBaseEnglish:
    case ModelID::speakersStandard:
    case ModelID::whisperLargeTurbo: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vellacord

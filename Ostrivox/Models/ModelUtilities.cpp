/*
 * Works out which model size a loaded decoder and encoder belong to, finds or downloads the
 * matching tokenizer, and orders the model folders of a repository listing. loadTokenizer drives
 * the tokenizer side: it names the repository, asks the hub client where that repository lives on
 * disk, has findLocalTokenizerFolder search there and in the caller's folders, and downloads only
 * when that yields no loadable copy. The folder ordering stands apart and rests on the sequence
 * and spelling of the variant list. Nothing here keeps state between calls.
 */
#include "Ostrivox/Models/ModelUtilities.hpp"

#include <algorithm>
#include <set>

#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Tokenizers/TokenizerWrapper.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox::ModelUtilities {
namespace {

constexpr const char* tokenizerFileName = "tokenizer.json";

/// The index of the first size description the folder name contains; 11 for none.
std::size_t modelFolderSizeRank(const std::string& name) {
    // Plain sizes precede their .en forms in the list, and "small" is part of "small.en", so both
    // names give 4 and index 5 is not returned. In the same way "large-v3" already stops at
    // "large", index 8.
    const auto& variants = allModelVariants();
    for (std::size_t index = 0; index < variants.size(); ++index)
        if (name.find(description(variants[index])) != std::string::npos) return index;
    return variants.size();
}

} // namespace

std::string tokenizerRepositoryName(ModelVariant variant) { return "openai/whisper-" + description(variant); }

ModelVariant inferVariant(std::int64_t vocabularySize, std::int64_t encoderWidth) {
    // The vocabulary is tested first and the width only splits the sizes within it: width 1280
    // gives largev2 with 51865 but baseEn with 51864. For 51866 the width is ignored.
    switch (vocabularySize) {
    case 51864:
        switch (encoderWidth) {
        case 384: return ModelVariant::tinyEn;
        case 512: return ModelVariant::baseEn;
        case 768: return ModelVariant::smallEn;
        case 1024: return ModelVariant::mediumEn;
        default: return ModelVariant::baseEn;
        }
    case 51865:
        switch (encoderWidth) {
        case 384: return ModelVariant::tiny;
        case 512: return ModelVariant::base;
        case 768: return ModelVariant::small;
        case 1024: return ModelVariant::medium;
        case 1280: return ModelVariant::largev2;
        default: return ModelVariant::base;
        }
    case 51866: return ModelVariant::largev3;
    default:
        quorbel::Logging::error("Unrecognized vocabulary size: " + std::to_string(vocabularySize) + ", defaulting to base variant");
        return ModelVariant::base;
    }
}

std::vector<std::string> formatModelFiles(const std::vector<std::string>& files) {
    std::vector<std::string> markers;
    for (const auto variant : allModelVariants()) {
        const auto text = description(variant);
        // The slash makes every size but the large ones match only at the end of a folder name:
        // "whisper-tiny/" contains "tiny/", while "whisper-tiny_x/" does not and is left out.
        // "whisper-large-v3_x/" is kept, since "large" may stand anywhere.
        markers.push_back(text.find("large") == std::string::npos ? text + "/" : text);
    }
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const auto& file : files) {
        // The slash is put back so that the markers above can match the end of the name; it is cut
        // off again when the folder is stored.
        const std::string folder = file.substr(0, file.find('/')) + "/";
        const bool named = std::any_of(markers.begin(), markers.end(),
                                       [&](const std::string& marker) { return folder.find(marker) != std::string::npos; });
        // insert reports true only for the first sighting, so many files in one folder give one
        // entry.
        if (named && seen.insert(folder).second) folders.push_back(folder.substr(0, folder.size() - 1));
    }
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        const auto rankA = modelFolderSizeRank(a);
        const auto rankB = modelFolderSizeRank(b);
        // Equal ranks fall back to the name: "whisper-base" comes before "whisper-base.en", both
        // of rank 2.
        return rankA != rankB ? rankA < rankB : a < b;
    });
    return folders;
}

std::optional<std::filesystem::path> findLocalTokenizerFolder(const std::filesystem::path& hubTokenizerFolder,
                                                              const std::optional<std::filesystem::path>& tokenizerFolder,
                                                              const std::vector<std::filesystem::path>& additionalSearchPaths) {
    std::vector<std::filesystem::path> searchPaths{hubTokenizerFolder};
    if (tokenizerFolder) searchPaths.push_back(*tokenizerFolder);
    searchPaths.insert(searchPaths.end(), additionalSearchPaths.begin(), additionalSearchPaths.end());
    for (const auto& folder : searchPaths) {
        const auto file = folder / tokenizerFileName;
        std::error_code error;
        // With the error_code overload a path that cannot be examined counts as not found instead
        // of throwing, and the search moves on. Only presence is tested, so an unreadable
        // tokenizer file still ends the search at its folder.
        const bool found = std::filesystem::exists(file, error);
        quorbel::Logging::debug("Checking for local tokenizer at " + file.string() + " - " + (found ? "found" : "not found"));
        if (found) {
            quorbel::Logging::debug("Found local tokenizer at " + folder.string());
            return folder;
        }
    }
    quorbel::Logging::debug("No tokenizer found in any local search paths");
    return std::nullopt;
}

std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder,
                                                const std::vector<std::filesystem::path>& additionalSearchPaths,
                                                bool useBackgroundSession) {
    const std::string repositoryId = tokenizerRepositoryName(variant);
    const quorbel::HubApiWrapper hubApi(tokenizerFolder, std::nullopt, std::nullopt, useBackgroundSession);
    const auto hubTokenizerFolder =
        hubApi.localRepoLocation(quorbel::HubApiWrapper::Repo{repositoryId, quorbel::HubApiWrapper::RepoType::models});

    if (const auto local = findLocalTokenizerFolder(hubTokenizerFolder, tokenizerFolder, additionalSearchPaths)) {
        quorbel::Logging::debug("Loading tokenizer from " + local->string());
        // Only the first folder found is tried. If loading it throws, the remaining search folders
        // are not visited and control drops to the download.
        try {
            auto loaded = quorbel::AutoTokenizerWrapper::fromModelFolder(*local, hubApi, true);
            return std::make_shared<WhisperTokenizerWrapper>(std::move(loaded), *local);
        } catch (const std::exception& error) {
            quorbel::Logging::debug(std::string("Error loading local tokenizer: ") + error.what());
        }
    }
    quorbel::Logging::debug("Downloading tokenizer from Hub at file://" + hubTokenizerFolder.string());
    // This stands outside the try block, so a failed download reaches the caller.
    auto downloaded = quorbel::AutoTokenizerWrapper::fromPretrained(repositoryId, hubApi, true);
    return std::make_shared<WhisperTokenizerWrapper>(std::move(downloaded), hubTokenizerFolder);
}

} // namespace ostrivox::ModelUtilities

/*
 * Joins token runs, finds and loads model bundles, drives the download of a model folder and reads
 * model outputs by stride. The functions share no state. requireModelBundle builds on
 * loadModelBundle and turns its null into an exception, so its callers can use the model at once.
 */
#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Platform/DSP/Vector.hpp"

namespace halvenmoor {

std::vector<int> mergeWindowTokens(const std::vector<int>& merged, const std::vector<int>& next, int searchLength,
                                   int minimumOverlap) {
    if (merged.empty()) return next;
    if (next.empty()) return merged;
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned count.
    const auto length = static_cast<std::size_t>(std::max(searchLength, 0));
    const std::size_t tailCount = std::min(length, merged.size());
    const std::size_t headCount = std::min(length, next.size());
    const auto tail = merged.end() - static_cast<std::ptrdiff_t>(tailCount);
    // Two rows of a longest-common-run table: entry j + 1 is the length of the equal run ending at
    // the current tail id and next[j]. Entry 0 stays 0, so a run can start at the first id without
    // a special case.
    std::vector<int> previous(headCount + 1, 0);
    std::vector<int> current(headCount + 1, 0);
    int bestLength = 0;
    std::size_t bestEnd = 0;
    for (std::size_t i = 0; i < tailCount; ++i) {
        for (std::size_t j = 0; j < headCount; ++j) {
            current[j + 1] = tail[static_cast<std::ptrdiff_t>(i)] == next[j] ? previous[j] + 1 : 0;
            // Strictly greater, so a later run of equal length does not displace the first.
            if (current[j + 1] > bestLength) {
                bestLength = current[j + 1];
                bestEnd = j + 1;
            }
        }
        std::swap(previous, current);
    }
    std::vector<int> result = merged;
    // With merged 5 6 7 8, next 7 8 9, a search length of 4 and a minimum of 2, the run 7 8 gives
    // bestEnd 2 and only 9 is appended. Ids of next before the run are dropped with it.
    const std::size_t from = bestLength >= minimumOverlap ? bestEnd : 0;
    result.insert(result.end(), next.begin() + static_cast<std::ptrdiff_t>(from), next.end());
    return result;
}

std::shared_ptr<platform::MLModel> loadModelBundle(const std::filesystem::path& folder, std::string_view baseName,
                                                   const platform::MLModelConfiguration& configuration) {
    std::error_code error;
    const auto compiled = folder / (std::string(baseName) + ".mlmodelc");
    // With the error code, a failed lookup counts as absent instead of throwing.
    if (std::filesystem::exists(compiled, error)) return platform::MLModel::load(compiled, configuration);
    const auto package = folder / (std::string(baseName) + ".mlpackage");
    if (std::filesystem::exists(package, error)) return platform::MLModel::load(package, configuration);
    return nullptr;
}

std::shared_ptr<platform::MLModel> requireModelBundle(const std::filesystem::path& folder, std::string_view baseName,
                                                      platform::MLComputeUnits units, std::string_view family) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = units;
    auto model = loadModelBundle(folder, baseName, configuration);
    if (!model) throw ASRError::processingFailed(std::string(family) + " model not found: " + std::string(baseName));
    return model;
}

std::filesystem::path fetchModelFolder(const std::filesystem::path& folder, bool force, const std::function<bool()>& present,
                                       const AppLogger& logger, std::string_view family, std::string_view note,
                                       const std::function<void()>& fetch) {
    const std::string models = std::string(family) + " models";
    if (force) {
        // A failed removal is ignored, and the fetch runs either way.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else if (present()) {
        logger.info(models + " already present at: " + folder.string());
        return folder;
    }
    logger.info("Downloading " + models + std::string(note) + " from HuggingFace...");
    fetch();
    logger.info("Successfully downloaded " + models);
    return folder;
}

// Needs rank 3 or more, since the strides and shape are indexed unchecked. The array is held by
// reference and must outlive the reader.
RankThreeReader::RankThreeReader(const platform::MLMultiArray& array) : array_(array) {
    const auto& shape = array.shape();
    secondStride_ = array.strides()[1];
    thirdStride_ = array.strides()[2];
    std::size_t trailing = 1;
    for (std::size_t axis = 3; axis < shape.size(); ++axis) trailing *= static_cast<std::size_t>(shape[axis]);
    linearThird_ = trailing;
    linearSecond_ = trailing * static_cast<std::size_t>(shape[2]);
}

float RankThreeReader::operator()(std::int64_t a, std::int64_t b) const {
    // Strides count elements, not bytes: with strides 16 and 1, element (2, 3) lies at offset 35.
    const auto offset = static_cast<std::size_t>(a * secondStride_ + b * thirdStride_);
    switch (array_.dataType()) {
    case platform::MLMultiArrayDataType::float32: return array_.data<float>()[offset];
    case platform::MLMultiArrayDataType::float16: return platform::dsp::halfToFloat(array_.data<std::uint16_t>()[offset]);
    default:
        return array_.value<float>(static_cast<std::size_t>(a) * linearSecond_ + static_cast<std::size_t>(b) * linearThird_);
    }
}

} // namespace halvenmoor

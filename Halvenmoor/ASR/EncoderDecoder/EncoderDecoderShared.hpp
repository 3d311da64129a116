#pragma once
// Pieces the encoder-decoder recognizers share: the join of two overlapping windows' token
// sequences and the lookup of a model by its base name in a model folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

/// Joins the tokens of the next window onto the tokens so far. The longest run of equal
/// consecutive ids shared by the last `searchLength` ids of `merged` and the first
/// `searchLength` ids of `next` (the first such run met, scanning the tail outer and the head
/// inner) marks the seam: when it is at least `minimumOverlap` long, `next` is appended from just
/// after the run; otherwise all of `next` is appended. `merged` itself is never shortened.
std::vector<int> mergeWindowTokens(const std::vector<int>& merged, const std::vector<int>& next, int searchLength,
                                   int minimumOverlap);

/// The model `baseName` of `folder`: the compiled bundle "<baseName>.mlmodelc" when present,
/// else the package "<baseName>.mlpackage", which runs as it is (nothing is compiled into the
/// folder or left behind); null when neither exists. Load errors pass through.
std::shared_ptr<platform::MLModel> loadModelBundle(const std::filesystem::path& folder, std::string_view baseName,
                                                   const platform::MLModelConfiguration& configuration);

/// `loadModelBundle` with the given compute units; throws ASRError.processingFailed
/// ("<family> model not found: <baseName>") when the folder holds neither form.
std::shared_ptr<platform::MLModel> requireModelBundle(const std::filesystem::path& folder, std::string_view baseName,
                                                      platform::MLComputeUnits units, std::string_view family);

/// How an encoder-decoder family fetches its model folder: removed first when `force`, else
/// returned as it is when `present()` says its models are there ("<family> models already
/// present at: …"); otherwise `fetch` runs between "Downloading <family> models<note> from
/// HuggingFace..." and "Successfully downloaded <family> models".
std::filesystem::path fetchModelFolder(const std::filesystem::path& folder, bool force, const std::function<bool()>& present,
                                       const AppLogger& logger, std::string_view family, std::string_view note,
                                       const std::function<void()>& fetch);

/// Reads element [0, a, b, 0, …] of a model output of rank 3 or more through its strides:
/// float32 and float16 straight from the storage, any other type through the converting
/// element access. The caller makes sure the indices lie inside the shape.
class RankThreeReader {
public:
    explicit RankThreeReader(const platform::MLMultiArray& array);
    float operator()(std::int64_t a, std::int64_t b) const;

private:
    const platform::MLMultiArray& array_;
    std::int64_t secondStride_ = 0;
    std::int64_t thirdStride_ = 0;
    std::size_t linearSecond_ = 0;
    std::size_t linearThird_ = 0;
};

} // namespace halvenmoor

#pragma once
// Pieces the encoder-decoder recognizers share: the join of two overlapping windows' token
// sequences and the lookup of a model by its base name in a model folder.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/ML/MLModel.hpp"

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

} // namespace halvenmoor

#pragma once
// Continuous integrate-and-fire: walks the encoder frames in order adding up their weights
// (alphas); each time the sum reaches the threshold it closes one token whose acoustic
// embedding is the weighted sum of the frames that made up that unit of weight. After the last
// frame a tail weight is added, which may fire one more token.

#include <vector>

namespace halvenmoor {

/// The token embeddings fired over `frames` (each at least as wide as the first) with one
/// weight per frame from `alphas` (at least as many as frames), threshold 1.0, tail 0.45.
std::vector<std::vector<float>> integrateAndFire(const std::vector<std::vector<float>>& frames,
                                                 const std::vector<float>& alphas);

} // namespace halvenmoor

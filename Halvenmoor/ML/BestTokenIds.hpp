#pragma once
// The best token of each output frame of a recognizer's logits.

#include <vector>

#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

/// For each of the first `rows` rows of logits shaped [1, rows, V] (at most as many rows as the
/// array has), the index of the row's largest value; the lowest index wins ties and NaN never
/// wins (0 for a row without a number). float32 rows are read in place, float16 ones widened,
/// any other type element by element. Nothing for an array of rank below 3.
std::vector<int> bestTokenIdsPerFrame(const platform::MLMultiArray& logits, int rows);

} // namespace halvenmoor

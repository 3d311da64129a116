#pragma once
// Plain arrays to and from model arrays for the StyleTTS2 stages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class MLMultiArray;
} // namespace platform

namespace halvenmoor::StyleTTS2MultiArray {

/// A dense float32 array of `shape` holding `values` in order; their count must be the product
/// of the shape (std::invalid_argument otherwise).
std::shared_ptr<platform::MLMultiArray> makeFloat32(const std::vector<float>& values, const std::vector<int>& shape);
std::shared_ptr<platform::MLMultiArray> makeInt32(const std::vector<std::int32_t>& values, const std::vector<int>& shape);
/// Every element as a float, in row-major order over the shape (strides followed).
std::vector<float> extractFloats(const platform::MLMultiArray& array);
std::vector<int> shape(const platform::MLMultiArray& array);
/// The shape written as "[1, 64]".
std::string shapeText(const std::vector<int>& shape);

} // namespace halvenmoor::StyleTTS2MultiArray

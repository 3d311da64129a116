/*
 * Copies plain vectors into newly allocated model arrays and reads model arrays back as plain
 * vectors for the stages of the pipeline. Both makers share one template that checks the element
 * count before it copies raw bytes, and element reading is left to the shared dense-value helper.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

namespace {

// The bytes are copied unconverted, so T must match `type`: the callers pair float with float32
// and std::int32_t with int32.
template <typename T>
std::shared_ptr<platform::MLMultiArray> makeStyleTtsArray(const std::vector<T>& values, const std::vector<int>& shape,
                                                         platform::MLMultiArrayDataType type) {
    std::vector<std::int64_t> dimensions(shape.begin(), shape.end());
    auto array = std::make_shared<platform::MLMultiArray>(dimensions, type);
    // Checked before the copy, which trusts values.size(): six values for shape {1, 4} throw here
    // instead of running past four elements.
    if (array->count() != values.size())
        throw std::invalid_argument("StyleTTS2 array of " + std::to_string(values.size()) + " values for shape " +
                                    platform::MLMultiArray::shapeDescription(dimensions));
    // An empty vector may hand out a null data(), which memcpy must not receive even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(T));
    return array;
}

} // namespace

std::shared_ptr<platform::MLMultiArray> StyleTTS2MultiArray::makeFloat32(const std::vector<float>& values,
                                                                        const std::vector<int>& shape) {
    return makeStyleTtsArray(values, shape, platform::MLMultiArrayDataType::float32);
}

std::shared_ptr<platform::MLMultiArray> StyleTTS2MultiArray::makeInt32(const std::vector<std::int32_t>& values,
                                                                      const std::vector<int>& shape) {
    return makeStyleTtsArray(values, shape, platform::MLMultiArrayDataType::int32);
}

std::vector<float> StyleTTS2MultiArray::extractFloats(const platform::MLMultiArray& array) {
    return denseFloatValues(array);
}

std::vector<int> StyleTTS2MultiArray::shape(const platform::MLMultiArray& array) {
    // Iterators are not ints, so the braces pick the range constructor and convert each dimension.
    return {array.shape().begin(), array.shape().end()};
}

std::string StyleTTS2MultiArray::shapeText(const std::vector<int>& shape) {
    return platform::MLMultiArray::shapeDescription({shape.begin(), shape.end()});
}

} // namespace halvenmoor

/*
 * Converts between plain vectors, tensors and multi-arrays, and writes chosen array elements. Two
 * kinds of position must be kept apart: the row-major position, which counts elements by shape,
 * and the storage offset, which follows the strides. Index lists are checked and turned into
 * row-major positions first; setValue takes those directly, while writes through a raw pointer
 * need the storage offset. Tensor reads choose their path by scalar type and throw for a type they
 * do not handle.
 */
#include "QuorbelCore/Models/MLTensorExtensions.hpp"

#include <cstring>
#include <limits>

#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModelError.hpp"

namespace quorbel {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLTensor;
using platform::MLTensorScalarType;

std::string description(platform::MLComputeUnits units) {
    switch (units) {
    case platform::MLComputeUnits::cpuOnly: return "cpuOnly";
    case platform::MLComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case platform::MLComputeUnits::all: return "all";
    case platform::MLComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    // Reached only by a value that matches none of the cases, such as an integer cast to the enum.
    return "unknown";
}

std::string displayName(platform::MLComputeUnits units) {
    switch (units) {
    case platform::MLComputeUnits::cpuOnly: return "CPU";
    case platform::MLComputeUnits::cpuAndGPU: return "GPU";
    case platform::MLComputeUnits::all: return "All";
    case platform::MLComputeUnits::cpuAndNeuralEngine: return "Neural Engine";
    }
    return "Unknown";
}

platform::MLDictionaryFeatureProvider asyncPrediction(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                      const platform::MLPredictionOptions& options) {
    return model.prediction(input, options);
}

platform::MLDictionaryFeatureProvider asyncPrediction(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                      platform::MLState& state, const platform::MLPredictionOptions& options) {
    return model.prediction(input, state, options);
}

std::optional<PixelBufferSize> pixelBuffer(const std::vector<std::int64_t>& shape) {
    if (shape.empty()) return std::nullopt;
    std::int64_t height = 1;
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        if (shape[axis] < 0) return std::nullopt;
        // The last dimension stays out of the product because it is the width: [2, 3, 8] gives
        // height 2 * 3 = 6 and width 8, and [8] gives height 1.
        if (axis + 1 < shape.size() && __builtin_mul_overflow(height, shape[axis], &height)) return std::nullopt;
    }
    return PixelBufferSize{shape.back(), height};
}

namespace detail {

std::shared_ptr<MLMultiArray> makeMultiArray(const std::vector<std::int64_t>& shape, MLMultiArrayDataType dataType) {
    if (dataType == MLMultiArrayDataType::float16) {
        const auto plane = pixelBuffer(shape);
        std::int64_t elements = 0;
        // Width times height is the element count. Capping it at half the 64-bit maximum leaves
        // room for the byte size, at two bytes per element.
        if (!plane || __builtin_mul_overflow(plane->width, plane->height, &elements) ||
            elements > std::numeric_limits<std::int64_t>::max() / 2) {
            throw MLMultiArrayCreationError::pixelBufferFailed();
        }
        try {
            return std::make_shared<MLMultiArray>(shape, dataType);
        } catch (const platform::MLModelError&) {
            // Replaces the model layer's error, so a 16-bit float array reports a refused shape
            // and a failed creation in the same way.
            throw MLMultiArrayCreationError::pixelBufferFailed();
        }
    }
    return std::make_shared<MLMultiArray>(shape, dataType);
}

void fillWithStartValue(MLMultiArray& array, MLMultiArrayDataType valueType, const void* value) {
    // Copying bytes of another type would store a wrong number, or read past the value if the
    // element were wider, so a mismatch leaves the array as it was.
    if (valueType != array.dataType()) return;
    const std::size_t size = platform::elementSize(valueType);
    auto* storage = static_cast<std::byte*>(array.dataPointer());
    for (std::size_t i = 0; i < array.count(); ++i) {
        // Going through storageOffset keeps this right when rows are padded: with shape [2, 3] and
        // strides [4, 1], position 3 is row 1, column 0, at element offset 4, and the padding is
        // not written.
        std::memcpy(storage + array.storageOffset(i) * size, value, size);
    }
}

} // namespace detail

std::shared_ptr<MLMultiArray> multiArrayFrom(const std::vector<std::int64_t>& values, std::int64_t dims) {
    // Must come before the vector is built: a rank of 0 would make shape.back() undefined, and a
    // negative one would turn into a huge size.
    if (dims < 1) {
        throw platform::MLModelError::invalidArgument("An integer array needs a rank of at least 1, not " +
                                                      std::to_string(dims) + ".");
    }
    std::vector<std::int64_t> shape(static_cast<std::size_t>(dims), 1);
    // Three values with dims 2 give the shape [1, 3].
    shape.back() = static_cast<std::int64_t>(values.size());
    auto array = std::make_shared<MLMultiArray>(shape, MLMultiArrayDataType::int32);
    auto* storage = array->data<std::int32_t>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Checked while filling. A throw midway releases the partly filled array, so the caller
        // gets either all the values or none.
        if (values[i] < std::numeric_limits<std::int32_t>::min() || values[i] > std::numeric_limits<std::int32_t>::max()) {
            throw platform::MLModelError::invalidArgument("The value " + std::to_string(values[i]) +
                                                          " does not fit in a 32-bit integer array.");
        }
        storage[i] = static_cast<std::int32_t>(values[i]);
    }
    return array;
}

namespace {

// With index [1, 2, 3] and strides [12, 4, 1] the offset is 12 + 8 + 3 = 23. Components are not
// compared with the shape, unlike in elementPosition, so a caller must know the index is in range
// before using the result to reach memory.
template <class Component>
std::int64_t offsetThroughStrides(const MLMultiArray& array, const std::vector<Component>& index,
                                  const std::optional<std::vector<std::int64_t>>& strides) {
    const std::vector<std::int64_t>& used = strides ? *strides : array.strides();
    const std::size_t positions = std::min(index.size(), used.size());
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < positions; ++i) offset += static_cast<std::int64_t>(index[i]) * used[i];
    return offset;
}

/// The row-major position of `index` in the array's shape, or nothing when it does not address an
/// element.
template <class Component>
std::optional<std::size_t> elementPosition(const MLMultiArray& array, const std::vector<Component>& index) {
    const auto& shape = array.shape();
    if (index.size() != shape.size()) return std::nullopt;
    std::size_t position = 0;
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        const auto component = static_cast<std::int64_t>(index[axis]);
        if (component < 0 || component >= shape[axis]) return std::nullopt;
        // Each step scales the position so far by the next dimension. For shape [2, 3, 4] and
        // index [1, 2, 3] it goes 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23, the last of 24
        // elements. The strides play no part here.
        position = position * static_cast<std::size_t>(shape[axis]) + static_cast<std::size_t>(component);
    }
    return position;
}

template <class Component>
void fillIndexes(MLMultiArray& array, const std::vector<std::vector<Component>>& indexes, double value) {
    for (const auto& index : indexes) {
        // An index listed twice is harmless, as the same value is written again.
        if (const auto position = elementPosition(array, index)) array.setValue(*position, value);
    }
}

} // namespace

std::int64_t linearOffset(const MLMultiArray& array, const std::vector<std::int64_t>& index,
                          const std::optional<std::vector<std::int64_t>>& strides) {
    return offsetThroughStrides(array, index, strides);
}

std::int64_t linearOffset(const MLMultiArray& array, const std::vector<int>& index,
                          const std::optional<std::vector<std::int64_t>>& strides) {
    return offsetThroughStrides(array, index, strides);
}

void fillLastDimension(MLMultiArray& array, std::int64_t lower, std::int64_t upper, Float16 value) {
    const auto& shape = array.shape();
    if (array.dataType() != MLMultiArrayDataType::float16 || shape.size() != 3 || shape[0] != 1 || shape[1] != 1) return;
    // Clamping both ends keeps the writes inside the dimension: -2 to 10 on a length of 6 becomes
    // 0 to 6. A lower bound at or above the upper one writes nothing.
    const std::int64_t first = std::max<std::int64_t>(lower, 0);
    const std::int64_t end = std::min(upper, shape[2]);
    const std::int64_t stride = array.strides()[2];
    auto* storage = array.data<std::uint16_t>();
    // The first two dimensions are 1, so their indexes are 0 and only the last stride counts
    // towards the offset.
    for (std::int64_t p = first; p < end; ++p) storage[p * stride] = value.bits;
}

void fill(MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, double value) {
    fillIndexes(array, indexes, value);
}

void fill(MLMultiArray& array, const std::vector<std::vector<int>>& indexes, double value) {
    fillIndexes(array, indexes, value);
}

void fill(MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, Float16 value) {
    // The raw 16-bit writes below suit only an array of that type; for others the value is widened
    // and setValue does the conversion.
    if (array.dataType() != MLMultiArrayDataType::float16) {
        fillIndexes(array, indexes, value.toFloat());
        return;
    }
    // The bits as given: a conversion through float could change a NaN's payload.
    auto* storage = array.data<std::uint16_t>();
    for (const auto& index : indexes) {
        // A raw pointer knows nothing of strides, so the row-major position is first mapped to its
        // storage offset.
        if (const auto position = elementPosition(array, index)) storage[array.storageOffset(*position)] = value.bits;
    }
}

std::vector<std::int64_t> toIntArray(const MLTensor& tensor) {
    if (tensor.scalarType() != MLTensorScalarType::int32) throw MLTensorConversionError(tensor.scalarType());
    std::vector<std::int64_t> values(tensor.scalarCount());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t scalar = 0;
        // memcpy reads the scalar from the byte buffer without relying on its alignment or
        // breaking the aliasing rules.
        std::memcpy(&scalar, tensor.bytes() + i * sizeof scalar, sizeof scalar);
        values[i] = scalar;
    }
    return values;
}

std::vector<float> toFloatArray(const MLTensor& tensor) {
    std::vector<float> values(tensor.scalarCount());
    switch (tensor.scalarType()) {
    case MLTensorScalarType::float32:
        // The guard matters because data() of an empty vector may be null, which memcpy does not
        // allow even for zero bytes.
        if (!values.empty()) std::memcpy(values.data(), tensor.bytes(), values.size() * sizeof(float));
        return values;
    case MLTensorScalarType::float16: {
        // The half-precision bits are copied into a 16-bit buffer first, so the conversion reads
        // properly typed and aligned input.
        std::vector<std::uint16_t> bits(values.size());
        if (!bits.empty()) std::memcpy(bits.data(), tensor.bytes(), bits.size() * sizeof(std::uint16_t));
        platform::dsp::convertFromHalf(bits.data(), values.data(), values.size());
        return values;
    }
    case MLTensorScalarType::int32: {
        const auto integers = toIntArray(tensor);
        // Floats hold integers exactly only up to 2^24 in magnitude; beyond that they round, so
        // 16777217 becomes 16777216.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(integers[i]);
        return values;
    }
    default: throw MLTensorConversionError(tensor.scalarType());
    }
}

std::shared_ptr<MLMultiArray> toMLMultiArray(const MLTensor& tensor) {
    MLMultiArrayDataType dataType;
    // The element type is settled before the array is made, so an unsupported tensor throws
    // without allocating anything.
    switch (tensor.scalarType()) {
    case MLTensorScalarType::float32: dataType = MLMultiArrayDataType::float32; break;
    case MLTensorScalarType::float16: dataType = MLMultiArrayDataType::float16; break;
    case MLTensorScalarType::int32: dataType = MLMultiArrayDataType::int32; break;
    default: throw MLTensorConversionError(tensor.scalarType());
    }
    auto array = std::make_shared<MLMultiArray>(tensor.shape(), dataType);
    // scalarCount counts elements while memcpy wants bytes: 10 scalars of a 16-bit type make 20.
    const std::size_t bytes = tensor.scalarCount() * platform::elementSize(dataType);
    if (bytes > 0) std::memcpy(array->dataPointer(), tensor.bytes(), bytes);
    return array;
}

} // namespace quorbel

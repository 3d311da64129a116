#pragma once
// Helpers over the model layer that the Whisper decoder uses on every step: predictions, arrays
// made with a start value, element addressing through an array's strides, fills of chosen
// elements, tensors read back as plain lists, and readable names of the compute-unit choices.
//
// Every write here stays inside its array: an index of the wrong length or outside a dimension
// is skipped, and so is an array of the wrong shape or type for a last-dimension fill.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLTensor.hpp"
#include "QuorbelCore/Utilities/Float16.hpp"

namespace quorbel {

/// A 16-bit float array could not get its storage (an empty shape, or one too large to address).
class MLMultiArrayCreationError : public std::runtime_error {
public:
    enum class Kind { pixelBufferFailed };
    static MLMultiArrayCreationError pixelBufferFailed() { return MLMultiArrayCreationError(); }
    Kind kind() const { return Kind::pixelBufferFailed; }
    /// All values are equal.
    bool operator==(const MLMultiArrayCreationError&) const { return true; }

private:
    MLMultiArrayCreationError()
        : std::runtime_error("Failed to create IOSurface-backed pixel buffer for MLMultiArray") {}
};

/// A tensor whose scalars are of a type the conversion does not read: "Unsupported scalar type: "
/// followed by the type's name.
class MLTensorConversionError : public std::runtime_error {
public:
    explicit MLTensorConversionError(platform::MLTensorScalarType scalarType)
        : std::runtime_error("Unsupported scalar type: " + platform::description(scalarType)), scalarType_(scalarType) {}
    platform::MLTensorScalarType scalarType() const { return scalarType_; }

private:
    platform::MLTensorScalarType scalarType_;
};

/// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"; "unknown" for any other value.
std::string description(platform::MLComputeUnits units);
/// "CPU", "GPU", "All", "Neural Engine"; "Unknown" for any other value.
std::string displayName(platform::MLComputeUnits units);

/// The prediction, run on the caller's thread (a worker, never the UI thread); its errors pass on.
platform::MLDictionaryFeatureProvider asyncPrediction(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                      const platform::MLPredictionOptions& options = {});
/// The same for a stateful model, feeding and replacing the state's tensors.
platform::MLDictionaryFeatureProvider asyncPrediction(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                      platform::MLState& state,
                                                      const platform::MLPredictionOptions& options = {});

/// The plane a 16-bit float array of a shape is laid out in: the last dimension across, the
/// product of the others down (1 without others).
struct PixelBufferSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelBufferSize&) const = default;
};

/// Nothing for an empty shape, a negative dimension, or sizes that do not fit in 64 bits.
std::optional<PixelBufferSize> pixelBuffer(const std::vector<std::int64_t>& shape);

namespace detail {
std::shared_ptr<platform::MLMultiArray> makeMultiArray(const std::vector<std::int64_t>& shape,
                                                       platform::MLMultiArrayDataType dataType);
/// Writes the value's bytes into every element when `valueType` is the array's own type.
void fillWithStartValue(platform::MLMultiArray& array, platform::MLMultiArrayDataType valueType, const void* value);

template <class Value>
constexpr std::optional<platform::MLMultiArrayDataType> startValueType() {
    if constexpr (std::is_same_v<Value, Float16>) return platform::MLMultiArrayDataType::float16;
    else if constexpr (std::is_same_v<Value, float>) return platform::MLMultiArrayDataType::float32;
    else if constexpr (std::is_same_v<Value, double>) return platform::MLMultiArrayDataType::float64;
    else if constexpr (std::is_same_v<Value, std::int32_t>) return platform::MLMultiArrayDataType::int32;
    else if constexpr (std::is_same_v<Value, std::int8_t>) return platform::MLMultiArrayDataType::int8;
    else return std::nullopt;
}
} // namespace detail

/// A new array of the shape and type. Every element holds `initialValue` when its type is exactly
/// the element type (Float16, float, double, int32_t or int8_t); any other start value leaves the
/// array zeroed, which is no error. A 16-bit float array with no storage for its shape throws
/// MLMultiArrayCreationError; other arrays throw the model layer's errors.
template <class Value>
std::shared_ptr<platform::MLMultiArray> makeMultiArray(const std::vector<std::int64_t>& shape,
                                                       platform::MLMultiArrayDataType dataType, const Value& initialValue) {
    auto array = detail::makeMultiArray(shape, dataType);
    if constexpr (constexpr auto valueType = detail::startValueType<Value>(); valueType.has_value()) {
        detail::fillWithStartValue(*array, *valueType, &initialValue);
    }
    return array;
}

/// A 32-bit integer array of rank `dims` whose last dimension holds the values in order and every
/// other dimension is 1. Throws MLModelError (invalidArgument) for a rank below 1 or a value
/// outside 32 bits.
std::shared_ptr<platform::MLMultiArray> multiArrayFrom(const std::vector<std::int64_t>& values, std::int64_t dims);

/// The element offset of `index`: the sum of component times stride over as many positions as
/// the shorter list has; the array's own strides when none are given.
std::int64_t linearOffset(const platform::MLMultiArray& array, const std::vector<std::int64_t>& index,
                          const std::optional<std::vector<std::int64_t>>& strides = std::nullopt);
std::int64_t linearOffset(const platform::MLMultiArray& array, const std::vector<int>& index,
                          const std::optional<std::vector<std::int64_t>>& strides = std::nullopt);

/// Writes `value` at positions [lower, upper) of the last dimension of a [1, 1, n] 16-bit float
/// array. Positions outside the dimension, and arrays of another shape or type, are skipped.
void fillLastDimension(platform::MLMultiArray& array, std::int64_t lower, std::int64_t upper, Float16 value);

/// Writes `value` (converted to the element type) at every index that has one component per
/// dimension, each within its dimension; other indexes are skipped.
void fill(platform::MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, double value);
void fill(platform::MLMultiArray& array, const std::vector<std::vector<int>>& indexes, double value);
void fill(platform::MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, Float16 value);

/// The scalars of a 32-bit integer tensor, widened. Throws MLTensorConversionError for any other
/// scalar type (bytes are never reinterpreted).
std::vector<std::int64_t> toIntArray(const platform::MLTensor& tensor);
/// The scalars of a 32-bit or 16-bit float or 32-bit integer tensor as floats, in storage order.
/// Throws MLTensorConversionError for any other scalar type.
std::vector<float> toFloatArray(const platform::MLTensor& tensor);
/// An array with the tensor's shape, element type and scalars (the same three types).
std::shared_ptr<platform::MLMultiArray> toMLMultiArray(const platform::MLTensor& tensor);

} // namespace quorbel

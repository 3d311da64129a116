/*
 * Moves numbers in and out of model arrays, using block operations where the memory layout allows
 * and access by linear index where it does not. Filling and copying rely on a shared density test,
 * while reading out as floats looks at strides and shape. The last functions fetch an array from a
 * feature provider and run a model.
 */
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"

#include "Halvenmoor/ML/ANEMemoryUtils.hpp"

#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

// Dense means no padding: 12 float32 elements must take exactly 48 bytes. Only then may a block
// write run over the whole buffer.
bool isDense(const MLMultiArray& array) {
    return array.dataPointer() != nullptr &&
           array.byteCount() == ANEMemoryUtils::getElementSize(array.dataType()) * array.count();
}

bool isInteger(MLMultiArrayDataType type) {
    return type == MLMultiArrayDataType::int32 || type == MLMultiArrayDataType::int64;
}

} // namespace

std::vector<float> denseFloatValues(const MLMultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    std::vector<float> values(array.count());
    if (values.empty()) return values;
    const auto elementwise = [&] {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = array.value<float>(i);
        return values;
    };
    const auto type = array.dataType();
    // A block copy needs neighbours along the last axis to be adjacent in memory, and only these
    // two types have a block path.
    if (strides.back() != 1 || (type != MLMultiArrayDataType::float32 && type != MLMultiArrayDataType::float16))
        return elementwise();
    // Copies `count` consecutive stored elements from storage offset `offset` to values[at].
    const auto copyRun = [&](std::size_t offset, std::size_t count, std::size_t at) {
        if (type == MLMultiArrayDataType::float32) {
            std::memcpy(values.data() + at, array.data<float>() + offset, count * sizeof(float));
        } else {
            platform::dsp::convertFromHalf(array.data<std::uint16_t>() + offset, values.data() + at, count);
        }
    };
    const auto rank = shape.size();
    // Dimensions of size 1 have only index 0, so their strides add nothing to an offset. For rank
    // 2 the tested range is empty and the result is true.
    const bool leadingOnes =
        rank >= 2 && std::all_of(shape.begin(), shape.end() - 2, [](std::int64_t size) { return size == 1; });
    if (leadingOnes) {
        const auto rows = static_cast<std::size_t>(shape[rank - 2]);
        const auto columns = static_cast<std::size_t>(shape[rank - 1]);
        const auto rowStride = static_cast<std::size_t>(strides[rank - 2]);
        // With shape [1, 3, 4] and a row stride of 16, row 2 is read from offset 32 and written to
        // values[8]; the 12 padding elements between rows are skipped.
        for (std::size_t row = 0; row < rows; ++row) copyRun(row * rowStride, columns, row * columns);
        return values;
    }
    if (array.isContiguous()) {
        copyRun(0, values.size(), 0);
        return values;
    }
    return elementwise();
}

void fill(MLMultiArray& array, double value) {
    if (isDense(array)) {
        // Zero is all bits clear in both the integer and the IEEE floating-point types, so one
        // memset serves them all.
        if (value == 0) {
            std::memset(array.dataPointer(), 0, array.byteCount());
            return;
        }
        switch (array.dataType()) {
        case MLMultiArrayDataType::int32:
            std::fill_n(array.data<std::int32_t>(), array.count(), static_cast<std::int32_t>(value));
            return;
        case MLMultiArrayDataType::float64:
            std::fill_n(array.data<double>(), array.count(), value);
            return;
        case MLMultiArrayDataType::float32:
            std::fill_n(array.data<float>(), array.count(), static_cast<float>(value));
            return;
        default:
            break;
        }
    }
    // Reached for padded storage, and for dense types without a case above, such as float16 with a
    // nonzero value.
    for (std::size_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
}

void copyValues(MLMultiArray& destination, const MLMultiArray& source) {
    if (source.dataType() == destination.dataType() && source.shape() == destination.shape() &&
        source.strides() == destination.strides() && isDense(destination)) {
        // memmove stays correct even if both arrays share storage.
        std::memmove(destination.dataPointer(), source.dataPointer(), destination.byteCount());
        return;
    }
    const std::size_t count = std::min(destination.count(), source.count());
    // Going through int64 keeps large integers exact; through double, 9007199254740993 would
    // arrive as 9007199254740992.
    const bool integers = isInteger(source.dataType()) && isInteger(destination.dataType());
    for (std::size_t i = 0; i < count; ++i) {
        if (integers) {
            destination.setValue(i, source.value<std::int64_t>(i));
        } else {
            destination.setValue(i, source.value<double>(i));
        }
    }
}

void prefetchToNeuralEngine(const MLMultiArray& array) {
    if (array.count() == 0) {
        return;
    }
    // volatile keeps the compiler from dropping reads whose results are unused. The check above
    // also keeps count() - 1 from wrapping around.
    [[maybe_unused]] volatile double first = array.value<double>(0);
    [[maybe_unused]] volatile double last = array.value<double>(array.count() - 1);
}

std::shared_ptr<MLMultiArray> multiArrayFeature(const platform::MLFeatureProvider& provider, const std::string& name) {
    const auto value = provider.featureValue(name);
    // The type is checked first, so multiArrayValue() is called only on a value that holds a
    // multi-array.
    if (!value || value->type() != platform::MLFeatureType::multiArray) {
        return nullptr;
    }
    return value->multiArrayValue();
}

platform::MLDictionaryFeatureProvider compatPrediction(const platform::MLModel& model,
                                                       const platform::MLFeatureProvider& input,
                                                       const platform::MLPredictionOptions& options) {
    return model.prediction(input, options);
}

} // namespace halvenmoor

/*
 * Builds multi-arrays and feature providers from plain values, reads arrays back as doubles, and
 * turns a thrown model error into a value a test can inspect. Arrays are filled and read by the
 * same linear element index, so a list written by one helper comes back in the same order from the
 * other.
 */
#pragma once
// Small helpers of the model layer's tests: arrays from values and back, and the error an
// action throws.

#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mltest {

inline std::shared_ptr<platform::MLMultiArray> arrayOf(std::vector<std::int64_t> shape,
                                                       platform::MLMultiArrayDataType type,
                                                       const std::vector<double>& values) {
    auto array = std::make_shared<platform::MLMultiArray>(std::move(shape), type);
    // The shape must have room for the whole list, since the loop is bounded by the values and not
    // by the array's count.
    for (std::size_t i = 0; i < values.size(); ++i) {
        array->setValue(i, values[i]);
    }
    return array;
}

inline std::shared_ptr<platform::MLMultiArray> floats(std::vector<std::int64_t> shape, const std::vector<double>& values) {
    return arrayOf(std::move(shape), platform::MLMultiArrayDataType::float32, values);
}

inline std::vector<double> valuesOf(const platform::MLMultiArray& array) {
    std::vector<double> values;
    for (std::size_t i = 0; i < array.count(); ++i) {
        // Reading as double lets one comparison serve several element types, though int64 values
        // beyond 2^53 may lose precision.
        values.push_back(array.value<double>(i));
    }
    return values;
}

inline platform::MLDictionaryFeatureProvider features(
    const std::map<std::string, std::shared_ptr<platform::MLMultiArray>>& arrays) {
    platform::MLDictionaryFeatureProvider provider;
    for (const auto& [name, array] : arrays) {
        provider.set(name, platform::MLFeatureValue(array));
    }
    return provider;
}

/// The MLModelError that `action` throws, or none.
template <typename F> std::optional<platform::MLModelError> errorOf(F&& action) {
    // An exception of another type passes through to the caller, so an unexpected failure is not
    // mistaken for the absence of an error.
    try {
        action();
    } catch (const platform::MLModelError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace mltest

#pragma once
// Small array and feature helpers shared by the multilingual Nemotron recognizer's sources.

#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronFrames.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace halvenmoor::nemotronml {

/// A new int32 array of `shape` whose first element is `value`.
inline NemotronArray int32Array(std::vector<std::int64_t> shape, std::int32_t value) {
    auto array = std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

inline NemotronArray float32Zeros(std::vector<std::int64_t> shape) {
    return std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::float32);
}

/// A provider of the named arrays.
inline platform::MLDictionaryFeatureProvider features(
    std::initializer_list<std::pair<const char*, NemotronArray>> items) {
    platform::MLDictionaryFeatureProvider provider;
    for (const auto& [name, array] : items) provider.set(name, platform::MLFeatureValue(array));
    return provider;
}

/// The stored options, or defaults.
inline const platform::MLPredictionOptions& optionsOrDefault(const std::optional<platform::MLPredictionOptions>& options) {
    static const platform::MLPredictionOptions defaults;
    return options ? *options : defaults;
}

/// True when the model's input `name` exists.
inline bool hasInput(const platform::MLModel& model, const std::string& name) {
    for (const auto& input : model.modelDescription().inputs)
        if (input.name == name) return true;
    return false;
}

} // namespace halvenmoor::nemotronml

#pragma once
// Shared by the tests and the benchmark: Silero VAD v5 run over audio window by window (spoken
// audio comes from TestSupport/SpokenAudio.hpp).

#include "Platform/ML/MLModel.hpp"
#include "TestSupport/SpokenAudio.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mltest {

inline std::filesystem::path sileroModelPath() {
    const char* deps = std::getenv("VELLACORD_DEPS_DIR");
    return std::filesystem::path(deps != nullptr ? deps : VELLACORD_TEST_DEPS_DIR) / "models" / "silero" /
           "silero_vad_v5.onnx";
}

/// Speech probabilities of Silero VAD v5 over 512-sample windows, each preceded by the last 64
/// samples of the window before (the model's context), with its state carried along.
inline std::vector<float> sileroProbabilities(const platform::MLModel& model, const std::vector<float>& samples) {
    using platform::MLMultiArray;
    using platform::MLMultiArrayDataType;
    constexpr std::size_t window = 512;
    constexpr std::size_t context = 64;
    auto state = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 1, 128}, MLMultiArrayDataType::float32);
    auto input = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, context + window},
                                                MLMultiArrayDataType::float32);
    std::vector<float> probabilities;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        float* data = input->data<float>();
        std::copy(data + window, data + window + context, data); // the previous window's tail
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(start),
                  samples.begin() + static_cast<std::ptrdiff_t>(start + window), data + context);
        platform::MLDictionaryFeatureProvider features;
        features.set("input", platform::MLFeatureValue(input));
        features.set("state", platform::MLFeatureValue(state));
        features.set("sr", platform::MLFeatureValue::featureValueWithInt64(16000));
        const auto output = model.prediction(features);
        probabilities.push_back(output.multiArray("output")->value<float>(0));
        state = output.multiArray("stateN");
    }
    return probabilities;
}

} // namespace mltest

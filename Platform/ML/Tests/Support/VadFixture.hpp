#pragma once
// Shared by the tests and the benchmark: spoken audio made with espeak-ng (resampled by sox to
// 16 kHz mono), and Silero VAD v5 run over audio window by window.

#include "Platform/ML/MLModel.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mltest {

/// Runs a program (looked up on PATH) without a shell; throws unless it exits with 0.
inline void runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error(arguments[0] + " could not be started (run scripts/setup)");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
}

/// `sentence` spoken by espeak-ng, as 16 kHz mono samples in [-1, 1] (no dither, so the same every
/// time); `folder` holds the files.
inline std::vector<float> spokenSamples(const std::filesystem::path& folder, const std::string& sentence) {
    const auto wav = folder / "speech.wav";
    const auto raw = folder / "speech.raw";
    runTool({"espeak-ng", "-w", wav.string(), sentence});
    runTool({"sox", "-D", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
             raw.string()});
    std::ifstream file(raw, std::ios::binary);
    std::vector<float> samples;
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    }
    return samples;
}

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

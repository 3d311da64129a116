// The Silero voice activity detector over one hour of audio with the real model (Silero v5 from
// the setup step), side by side with onnxruntime-node running the same model over the same
// windows (vad_node_bench.js), one thread each.
//
// Counters: ms (our pass), node_ms (the Node pass), ratio (ours ÷ Node; at most 1 is the
// target), sum and node_sum (the chunk probabilities added up, which should agree).

#include "Halvenmoor/VAD/VadManager.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/ProjectPaths.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/SpokenAudio.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vad_bench {

/// One hour of 16 kHz audio: spoken sentences with pauses, repeated.
std::vector<float> oneHourOfInterview(const std::filesystem::path& folder) {
    const auto sentences = testsupport::spokenSamples(
        folder, "Thank you for agreeing to take part. Could you tell me how the project started? "
                "We met every Tuesday for three months, and the notes were kept in a shared folder.");
    std::vector<float> audio;
    audio.reserve(3600 * 16000);
    // Each round adds the sentences and 24000 zero samples, a pause of 1.5 seconds at 16 kHz. The
    // last round normally runs past 57,600,000 samples, so the resize below cuts the audio to
    // exactly one hour, even in the middle of a word.
    while (audio.size() < 3600 * 16000) {
        audio.insert(audio.end(), sentences.begin(), sentences.end());
        audio.insert(audio.end(), 24000, 0.0f);
    }
    audio.resize(3600 * 16000);
    return audio;
}

void VadManagerOneHourAgainstNode(benchmark::State& state) {
    // The process id in the folder name keeps two benchmark processes running at once from
    // overwriting each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("vad-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto modelPath = testsupport::depsDirectory() / "models" / "silero" / "silero_vad_v5.onnx";
    std::vector<float> audio;
    std::shared_ptr<platform::MLModel> model;
    try {
        audio = oneHourOfInterview(folder);
        platform::MLModelConfiguration configuration;
        // One CPU thread within and between operators, so that the ratio compares like with like.
        configuration.computeUnits = platform::MLComputeUnits::cpuOnly;
        configuration.intraOpThreads = 1;
        configuration.interOpThreads = 1;
        model = platform::MLModel::load(modelPath, configuration);
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("run scripts/setup: ") + error.what()).c_str());
        return;
    }
    halvenmoor::VadManager vad(halvenmoor::VadConfig{}, model);
    double sum = 0;
    double milliseconds = 0;
    for (auto _ : state) {
        // The clock covers the call to process alone. Making the audio, loading the model and
        // adding up the probabilities stay out of the ms counter.
        const auto start = std::chrono::steady_clock::now();
        const auto results = vad.process(std::span<const float>(audio));
        milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        sum = 0;
        for (const auto& result : results) sum += result.probability;
        benchmark::DoNotOptimize(sum);
    }

    const auto audioPath = folder / "audio.f32";
    const auto resultPath = folder / "node.txt";
    {
        // The inner scope closes the file, and so flushes it, before Node opens it. The samples go
        // out as raw floats with no header.
        std::ofstream file(audioPath, std::ios::binary);
        file.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size() * sizeof(float)));
    }
    audio = {};
    // Node looks in NODE_PATH for modules it does not find beside the script. It must be set
    // before the command starts.
    setenv("NODE_PATH", (testsupport::depsDirectory() / "node_modules").c_str(), 1);
    const auto script = testsupport::sourceDirectory() / "Halvenmoor" / "bench" / "vad_node_bench.js";
    // The script takes its arguments by position: model, audio, result file. The run may last up
    // to 30 minutes.
    const auto ran = testsupport::runCommand({"node", script.string(), modelPath.string(), audioPath.string(), resultPath.string()},
                                             testsupport::CommandOptions{std::nullopt, "", std::chrono::minutes(30)});
    if (!ran.succeeded()) {
        state.SkipWithError(("onnxruntime-node could not be run: " + ran.summary()).c_str());
    } else {
        std::ifstream file(resultPath);
        double nodeMilliseconds = 0, nodeSum = 0;
        std::string version;
        // The result file holds three values separated by white space, in this order:
        // milliseconds, sum, version.
        file >> nodeMilliseconds >> nodeSum >> version;
        state.SetLabel("onnxruntime-node " + version);
        state.counters["ms"] = milliseconds;
        state.counters["node_ms"] = nodeMilliseconds;
        // For example, 900 ms against 1200 ms gives 0.75.
        state.counters["ratio"] = milliseconds / nodeMilliseconds;
        state.counters["sum"] = sum;
        state.counters["node_sum"] = nodeSum;
    }
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, so a failed clean-up
    // leaves the result standing.
    std::filesystem::remove_all(folder, ignored);
}
// One pass over the hour is the whole measurement, so the loop above runs once.
BENCHMARK(VadManagerOneHourAgainstNode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace vad_bench

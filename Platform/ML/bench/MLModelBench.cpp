// Cost of the model layer: the overhead of one prediction on a tiny model, and Silero VAD over
// 60 s of speech in 512-sample windows. After our own runs the same models and the same audio
// are run by onnxruntime-node (bench/ort_node_bench.js, Node and .deps/node_modules from
// scripts/setup) and both are printed side by side; the aim is a ratio of at most 1.0.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/Tests/Support/VadFixture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLModelConfiguration;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

// Holds what the benchmarks and the later Node run share. The paths are kept beside the loaded
// models because the Node process has to open the same files itself.
struct Fixture {
    std::filesystem::path tinyPath;
    std::filesystem::path sileroPath;
    std::filesystem::path audioPath;
    std::shared_ptr<MLModel> tiny;
    std::shared_ptr<MLModel> silero;
    std::vector<float> audio;
};
// Benchmark functions receive nothing but their State, so they reach the setup through this
// pointer. It refers to a local of main and must be set before the benchmarks run.
Fixture* fixture = nullptr;

// Both thread counts are fixed at one so that the times fit the "one thread each" comparison
// printed at the end.
MLModelConfiguration oneThread() {
    MLModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    configuration.interOpThreads = 1;
    return configuration;
}

// Yields x = {1, 2, 3}. The tiny model adds the bias {1, 2, 3}, so y is {2, 4, 6}.
MLDictionaryFeatureProvider tinyInput() {
    auto x = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 3}, MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < 3; ++i) {
        x->setValue(i, static_cast<float>(i + 1));
    }
    MLDictionaryFeatureProvider input;
    input.set("x", MLFeatureValue(x));
    return input;
}

void tinyPrediction(benchmark::State& state) {
    // The input is built before the loop, which keeps its allocation out of the measured time.
    const auto input = tinyInput();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture->tiny->prediction(input));
    }
}
BENCHMARK(tinyPrediction)->Unit(benchmark::kMicrosecond);

void tinyPredictionIntoPreallocatedOutput(benchmark::State& state) {
    const auto input = tinyInput();
    platform::MLPredictionOptions options;
    // The key, shape and element type match the output y that main declares for the tiny model.
    // The array is made once, outside the timed loop, and the same options go into each
    // prediction.
    options.outputBackings["y"] = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 3}, MLMultiArrayDataType::float32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture->tiny->prediction(input, options));
    }
}
BENCHMARK(tinyPredictionIntoPreallocatedOutput)->Unit(benchmark::kMicrosecond);

void sileroVad60Seconds(benchmark::State& state) {
    double sum = 0;
    for (auto _ : state) {
        const auto probabilities = mltest::sileroProbabilities(*fixture->silero, fixture->audio);
        // Resetting here makes the counter describe one pass over the audio, however many
        // iterations the library chooses to run.
        sum = 0;
        for (float p : probabilities) {
            sum += p;
        }
    }
    state.counters["probabilitySum"] = sum;
    // 60 s at 16 kHz is 960000 samples, and 960000 / 512 gives exactly 1875 windows with no
    // remainder.
    state.counters["windows"] = static_cast<double>(fixture->audio.size() / 512);
}
// The unit set here also scales the time that Capture stores, so it must stay in step with the
// "ms" row printed by main.
BENCHMARK(sileroVad60Seconds)->Unit(benchmark::kMillisecond);

/// Keeps the mean real time of each benchmark while printing as usual.
class Capture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Failed runs and aggregate rows such as a mean or a deviation are passed over. With
            // repetitions, the last plain run replaces the earlier ones under the same name.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // The adjusted time is per iteration and already in the benchmark's own unit, so
                // main can print it without converting.
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
                if (const auto sum = run.counters.find("probabilitySum"); sum != run.counters.end()) {
                    probabilitySum = sum->second.value;
                }
            }
        }
        // Without this call the times would be kept but the usual console lines would disappear.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    double probabilitySum = 0;
};

/// 60 s of 16 kHz audio: a few spoken sentences with short pauses, repeated.
std::vector<float> sixtySecondsOfSpeech(const std::filesystem::path& folder) {
    const auto sentences = testsupport::spokenSamples(
        folder, "Thank you for agreeing to take part. Could you tell me how the project started? "
                "We met every Tuesday for three months, and the notes were kept in a shared folder.");
    std::vector<float> audio;
    while (audio.size() < 60 * 16000) {
        audio.insert(audio.end(), sentences.begin(), sentences.end());
        // Half a second of silence follows each copy of the speech. It also guarantees that the
        // loop ends, because the audio grows by 8000 samples a pass even if the speech were empty.
        audio.insert(audio.end(), 8000, 0.0f);
    }
    // The last copy usually runs past the end, so the audio is cut to exactly 960000 samples.
    audio.resize(60 * 16000);
    return audio;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The folder has to outlive the Node run below, which reads the tiny model and the audio from
    // it and leaves its result there.
    testsupport::TemporaryDirectory folder("vellacord-ml-bench");
    Fixture setup;
    fixture = &setup;
    try {
        testsupport::OnnxModelBuilder tiny;
        tiny.addInput("x", testsupport::OnnxElementType::float32, {1, 3})
            .addInitializer("bias", testsupport::OnnxElementType::float32, {3}, {1, 2, 3})
            .addNode("Add", {"x", "bias"}, {"y"})
            .addOutput("y", testsupport::OnnxElementType::float32, {1, 3});
        setup.tinyPath = tiny.writeFile(folder / "tiny.onnx");
        setup.sileroPath = mltest::sileroModelPath();
        setup.audio = sixtySecondsOfSpeech(folder.path());
        setup.audioPath = folder / "audio.f32";
        // The samples are written as bare floats in the machine's byte order, with no header:
        // 960000 * 4 = 3840000 bytes. The stream is a temporary, so the file is flushed and closed
        // at the end of this statement, before another process opens it.
        std::ofstream(setup.audioPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(setup.audio.data()),
                   static_cast<std::streamsize>(setup.audio.size() * sizeof(float)));
        setup.tiny = MLModel::load(setup.tinyPath, oneThread());
        setup.silero = MLModel::load(setup.sileroPath, oneThread());
    } catch (const std::exception& error) {
        std::cerr << "The benchmark cannot start: " << error.what() << "\n";
        return 1;
    }

    // Lives on after the run because the table below reads its times and its probability sum.
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    // The same work through onnxruntime-node.
    const auto nodeModules = std::filesystem::path(VELLACORD_TEST_DEPS_DIR) / "node_modules";
    // Node searches NODE_PATH for modules it cannot find near the script, so this has to be set
    // before the command starts.
    setenv("NODE_PATH", nodeModules.c_str(), 1);
    const auto result = folder / "node.json";
    try {
        const auto script = std::filesystem::path(VELLACORD_BENCH_SOURCE_DIR) / "Platform/ML/bench/ort_node_bench.js";
        const auto ran = testsupport::runCommand({"node", script.string(), setup.tinyPath.string(), "20000",
                                                  setup.sileroPath.string(), setup.audioPath.string(), "5",
                                                  result.string()});
        // A command that ran but failed is turned into an exception, so it ends in the same
        // message and exit code as one that could not be started.
        if (!ran.succeeded()) throw std::runtime_error("node failed: " + ran.summary());
    } catch (const std::exception& error) {
        std::cerr << "onnxruntime-node could not be run (" << error.what()
                  << "); run scripts/setup to fetch it into " << nodeModules << "\n";
        return 1;
    }
    std::ifstream file(result);
    const auto node = nlohmann::json::parse(file);

    const double nodeTiny = node.at("tinyMicroseconds").get<double>();
    const double nodeSilero = node.at("sileroMilliseconds").get<double>();
    std::printf("\nSide by side with onnxruntime-node %s (one thread each, same models and audio)\n",
                node.at("version").get<std::string>().c_str());
    std::printf("%-40s %14s %18s %8s\n", "", "Platform/ML", "onnxruntime-node", "ratio");
    // The ratio is our time over theirs, so 5 us against 10 us prints 0.50 and a value below 1
    // means this layer was faster. A benchmark left out by a command-line filter has no stored
    // time and gets a "(not run)" row instead.
    const auto row = [&](const char* label, const std::string& benchmark, double theirs, const char* unit) {
        const auto ours = capture.times.find(benchmark);
        if (ours == capture.times.end()) {
            std::printf("%-40s %14s %15.2f %s %8s\n", label, "(not run)", theirs, unit, "");
        } else {
            std::printf("%-40s %11.2f %s %15.2f %s %8.2f\n", label, ours->second, unit, theirs, unit,
                        ours->second / theirs);
        }
    };
    // The second argument must equal the registered function name, which is the key Capture stores
    // the time under.
    row("tiny model, one prediction", "tinyPrediction", nodeTiny, "us");
    row("Silero VAD, 60 s in 512-sample windows", "sileroVad60Seconds", nodeSilero, "ms");
    // Close sums suggest that both sides did the same work on the same audio, without which the
    // ratio would mean little.
    std::printf("Speech probability sums over the 60 s: %.4f here, %.4f in Node\n", capture.probabilitySum,
                node.at("sileroProbabilitySum").get<double>());
    return 0;
}

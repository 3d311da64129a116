// The greedy transducer loop's own cost per encoder frame, apart from the models: a 15-second
// window (188 frames, hidden size 1024) decoded with tiny scripted decoder and joint models,
// timed against the same number of bare predictions of those models on the same inputs.
//
// Counters: decode_ns_per_frame (the whole decode), model_ns_per_frame (the bare predictions)
// and overhead_ns_per_frame (their difference: frame copies, decoder-output conversion,
// bookkeeping and state handling), each from the fastest iteration, which a busy machine
// disturbs least.

#include "Halvenmoor/ASR/TDT/TdtDecoder.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace tdt_decoder_bench {

using Clock = std::chrono::steady_clock;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// The scripted encoder output, the joint's shape, the joint run count and the per-frame divisor
// all use this one value, so the decode and the bare predictions cover the same window.
constexpr int kFrames = 188;
constexpr std::int64_t kHidden = 1024;
// The blank-mode joint script emits this id and the TdtConfig in decodeWindow carries it too. The
// two must agree, or the blank window would no longer be decoded as blanks.
constexpr int kBlank = 8192;

// Owns the model folder on disk as well as the loaded models. Pass it by reference, as
// decodeWindow does: the destructor of a copy would delete the folder under the original.
struct Models {
    std::filesystem::path folder;
    std::shared_ptr<platform::MLModel> decoder;
    std::shared_ptr<platform::MLModel> joint;

    // The process id and the mode suffix keep the folders of two runs, or of the two benchmarks in
    // one run, apart.
    explicit Models(bool tokenEveryFrame)
        : folder(std::filesystem::temp_directory_path() / ("tdt-bench-" + std::to_string(::getpid()) +
                                                           (tokenEveryFrame ? "-tokens" : "-blanks"))) {
        decoder = tdttest::makeDecoderModel(folder, 2);
        // The joint gets runs = 188 + 2 = 190 in token mode and 2 in blank mode. Its script
        // captures the flag by copy, so it holds no reference to the constructor's argument.
        joint = tdttest::makeJointModel(
            folder,
            [tokenEveryFrame](int, int) {
                return tokenEveryFrame ? tdttest::JointStep{5, 0.9f, 1} : tdttest::JointStep{kBlank, 0.9f, 1};
            },
            tdttest::JointShape{.hiddenSize = kHidden, .frames = kFrames, .runs = tokenEveryFrame ? kFrames + 2 : 2});
    }
    ~Models() {
        // The error_code overload reports a failed removal here instead of throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

/// The joint's and decoder's predictions a decode makes, without the loop around them.
double barePredictionSeconds(const Models& models, int jointRuns, int decoderRuns) {
    // All arrays, inputs and options are built once, before the clock starts, and reused by every
    // run, so the time returned holds none of this set-up.
    auto encoderStep = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, kHidden, 1}, MLMultiArrayDataType::float32);
    auto decoderStep = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 640, 1}, MLMultiArrayDataType::float32);
    platform::MLDictionaryFeatureProvider jointInputs;
    jointInputs.set("encoder_step", MLFeatureValue(encoderStep));
    jointInputs.set("decoder_step", MLFeatureValue(decoderStep));
    platform::MLPredictionOptions jointOptions;
    for (const char* name : {"token_id", "duration"}) {
        jointOptions.outputBackings[name] =
            std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1}, MLMultiArrayDataType::int32);
    }
    // Set apart from the loop above because the probability is float32, while the id and the
    // duration are int32.
    jointOptions.outputBackings["token_prob"] =
        std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1}, MLMultiArrayDataType::float32);

    auto targets = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1}, MLMultiArrayDataType::int32);
    auto length = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    // The leading 2 matches the 2 given to makeDecoderModel and to TdtDecoderState::make; change
    // them together.
    auto hidden = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 1, 640}, MLMultiArrayDataType::float32);
    auto cell = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 1, 640}, MLMultiArrayDataType::float32);
    platform::MLDictionaryFeatureProvider decoderInputs;
    decoderInputs.set("targets", MLFeatureValue(targets));
    decoderInputs.set("target_length", MLFeatureValue(length));
    decoderInputs.set("h_in", MLFeatureValue(hidden));
    decoderInputs.set("c_in", MLFeatureValue(cell));
    platform::MLPredictionOptions decoderOptions;
    // The output state has its own arrays and is not fed back into h_in and c_in, so each decoder
    // run starts from the same inputs.
    decoderOptions.outputBackings["h_out"] =
        std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 1, 640}, MLMultiArrayDataType::float32);
    decoderOptions.outputBackings["c_out"] =
        std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 1, 640}, MLMultiArrayDataType::float32);

    const auto start = Clock::now();
    for (int i = 0; i < jointRuns; ++i) {
        benchmark::DoNotOptimize(models.joint->prediction(jointInputs, jointOptions));
    }
    for (int i = 0; i < decoderRuns; ++i) {
        benchmark::DoNotOptimize(models.decoder->prediction(decoderInputs, decoderOptions));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each pass times one full decode and then the same number of bare predictions, keeping the
// fastest time of each on its own, so the two may come from different passes. The library's own
// time covers both parts; the counters give the split.
void decodeWindow(benchmark::State& state, bool tokenEveryFrame) {
    const Models models(tokenEveryFrame);
    const halvenmoor::TdtConfig tdt{true, 10, {0, 1, 2, 3, 4}, kBlank, 20, 1000, 5};
    const halvenmoor::TdtDecoderV3 decoder(
        halvenmoor::ASRConfig(16000, tdt, kHidden, 4, true, 480000, std::nullopt, false, true, 1.5));
    const auto encoderOutput = tdttest::encoderFrames(kFrames, kHidden);

    // Larger than a real pass takes, so the first iteration replaces both values.
    double decodeSeconds = 1e9;
    double modelSeconds = 1e9;
    for (auto _ : state) {
        // A new state for each pass, so that no decode starts from what the one before left
        // behind. It is made before the clock starts.
        auto decoderState = halvenmoor::TdtDecoderState::make(2);
        const auto decodeStart = Clock::now();
        const auto hypothesis = decoder.decode(encoderOutput, kFrames, kFrames, *models.decoder, *models.joint,
                                               decoderState, 0, false, 0, std::nullopt, nullptr, std::nullopt,
                                               std::nullopt, std::nullopt);
        decodeSeconds = std::min(decodeSeconds, std::chrono::duration<double>(Clock::now() - decodeStart).count());
        benchmark::DoNotOptimize(hypothesis.ySequence.data());
        // One joint evaluation per frame; the decoder runs once to prime and once per token.
        const int tokens = static_cast<int>(hypothesis.ySequence.size());
        // The run count follows what the decode really produced: 188 tokens give 188 joint and 189
        // decoder runs, an empty hypothesis 188 and 1.
        modelSeconds = std::min(modelSeconds, barePredictionSeconds(models, kFrames, 1 + tokens));
    }
    const double frames = kFrames;
    state.counters["decode_ns_per_frame"] = decodeSeconds * 1e9 / frames;
    state.counters["model_ns_per_frame"] = modelSeconds * 1e9 / frames;
    // For example, 1.88 ms for the decode and 1.41 ms for the models give 10,000 - 7,500 = 2,500
    // ns a frame.
    state.counters["overhead_ns_per_frame"] = (decodeSeconds - modelSeconds) * 1e9 / frames;
}

void BM_TdtDecodeAllBlankWindow(benchmark::State& state) { decodeWindow(state, false); }
void BM_TdtDecodeTokenEveryFrame(benchmark::State& state) { decodeWindow(state, true); }

BENCHMARK(BM_TdtDecodeAllBlankWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TdtDecodeTokenEveryFrame)->Unit(benchmark::kMillisecond);

} // namespace tdt_decoder_bench

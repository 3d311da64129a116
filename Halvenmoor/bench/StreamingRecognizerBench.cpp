// The streaming recognizers' own work per chunk, apart from the models: one hour of faint noise
// fed in 160 ms buffers to the end-of-utterance recognizer (160 ms chunks) and to the Parakeet
// Unified streaming recognizer (2080 ms latency), with the tiny test models, timed against the
// same number of bare predictions of those models on inputs of the same shapes.
//
// Counters: total_us_per_chunk (the whole stream), model_us_per_chunk (the bare predictions),
// own_us_per_chunk (their difference: conversion, buffering, features, frame copies, decoding
// bookkeeping) and own_fraction_of_real_time (own work / audio duration). A "chunk" is an encoder
// call: a 2560-sample chunk of the end-of-utterance model, a window of the unified one.

#include "Halvenmoor/ASR/Streaming/Eou/StreamingEouAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/StreamingUnifiedAsrManager.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Tests/Streaming/StreamingTestModels.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace streaming_recognizer_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

constexpr std::int64_t kSeconds = 3600;
// 2,560 samples at 16 kHz last 160 ms, and they divide the hour exactly: 3,600 × 16,000 / 2,560 =
// 22,500 buffers with no tail left over.
constexpr std::int64_t kBufferSamples = 2560;

// The path depends on the process id alone, so both benchmarks use the same one. That works
// because they run in turn, each deleting it before the next begins. A copy of this struct would
// delete the same directory when it dies.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("streaming-bench-" + std::to_string(::getpid()));
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The vector holds a single buffer, not 22,500. Callers replay buffers[0] for the whole hour,
// which keeps memory small and leaves audio generation out of the timing.
std::vector<platform::PCMBuffer> hourOfBuffers() {
    // One 160 ms buffer of faint noise, repeated: conversion still runs on every one.
    const auto noise = streamingtest::wordAudio(kBufferSamples, {});
    std::vector<platform::PCMBuffer> buffers;
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000), kBufferSamples);
    // The copy length comes from the noise, so the noise must not be longer than the
    // kBufferSamples capacity requested above.
    std::memcpy(buffer->floatChannelData(0), noise.data(), noise.size() * sizeof(float));
    buffer->setFrameLength(kBufferSamples);
    buffers.push_back(std::move(*buffer));
    return buffers;
}

// Float32 is the default because the audio, cache and state inputs use it; the length and token
// inputs ask for int32.
std::shared_ptr<MLMultiArray> zeros(std::vector<std::int64_t> shape, MLMultiArrayDataType type = MLMultiArrayDataType::float32) {
    return std::make_shared<MLMultiArray>(std::move(shape), type);
}

// Measures elapsed wall time on a monotonic clock, so adjustments of the system time don't disturb
// it. An exception from the work passes through and no time is returned.
double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both times must cover the same number of chunks, and that number must not be zero. For example,
// 9 s in total and 4.5 s of model time over 22,500 chunks give 400, 200 and 200 µs per chunk, and
// an own fraction of 4.5 / 3,600 = 0.00125. The two times come from separate runs, so noise can
// push a very small difference below zero.
void report(benchmark::State& state, double totalSeconds, double modelSeconds, std::int64_t chunks) {
    state.counters["total_us_per_chunk"] = totalSeconds * 1e6 / static_cast<double>(chunks);
    state.counters["model_us_per_chunk"] = modelSeconds * 1e6 / static_cast<double>(chunks);
    state.counters["own_us_per_chunk"] = (totalSeconds - modelSeconds) * 1e6 / static_cast<double>(chunks);
    state.counters["own_fraction_of_real_time"] = (totalSeconds - modelSeconds) / static_cast<double>(kSeconds);
}

void BM_EouRecognizerHour(benchmark::State& state) {
    // Declared first and so destroyed last, after the manager and the models loaded from it.
    const Folder folder;
    const auto size = halvenmoor::StreamingChunkSize::ms160;
    streamingtest::writeFile(folder.path / "streaming_encoder.mlmodelc/model.onnx", streamingtest::eouEncoderModel(size));
    streamingtest::writeFile(folder.path / "decoder.mlmodelc/model.onnx", streamingtest::decoderModel(1));
    streamingtest::writeFile(folder.path / "joint_decision.mlmodelc/model.onnx",
                             streamingtest::jointModel(streamingtest::eouBlank, true));
    streamingtest::writeFile(folder.path / "vocab.json", streamingtest::vocabularyJson(1025));
    const auto buffers = hourOfBuffers();
    const std::int64_t bufferCount = kSeconds * 16000 / kBufferSamples;
    // This count sets how many bare encoder predictions run and also divides the counters, so it
    // has to match the encoder calls the manager makes; a surplus on either side would shift time
    // between model and own work. It is one below the number of whole shifts: a shift of 2,560
    // samples would give 22,500 - 1 = 22,499.
    const std::int64_t chunks = kSeconds * 16000 / halvenmoor::shiftSamples(size) - 1;
    // Each encoder frame is charged one decoder and one joint call. Audio that produced tokens
    // could need more calls, and their time would then be counted as own work.
    const std::int64_t steps = chunks * halvenmoor::validOutputLen(size); // a blank on every frame

    halvenmoor::StreamingEouAsrManager manager(std::nullopt, size);
    manager.loadModels(folder.path);
    // The baseline loads its own instances from the same files, so its predictions don't go
    // through the manager.
    const auto encoder = platform::MLModel::load(folder.path / "streaming_encoder.mlmodelc");
    const auto decoder = platform::MLModel::load(folder.path / "decoder.mlmodelc");
    const auto joint = platform::MLModel::load(folder.path / "joint_decision.mlmodelc");
    for (auto _ : state) {
        // Clears the previous pass before the clock starts, so the reset isn't part of the total.
        manager.reset();
        const double total = timed([&] {
            for (std::int64_t i = 0; i < bufferCount; ++i) manager.process(buffers[0]);
        });
        // The inputs are built once, outside the timed section, and reused for every bare
        // prediction. What the manager spends preparing inputs and carrying caches forward
        // therefore stays in own work.
        platform::MLDictionaryFeatureProvider encoderInput;
        encoderInput.set("audio_signal", MLFeatureValue(zeros({1, 128, halvenmoor::melFrames(size)})));
        encoderInput.set("audio_length", MLFeatureValue(zeros({1}, MLMultiArrayDataType::int32)));
        encoderInput.set("pre_cache", MLFeatureValue(zeros({1, 128, halvenmoor::preCacheSize(size)})));
        encoderInput.set("cache_last_channel", MLFeatureValue(zeros({17, 1, 70, 512})));
        encoderInput.set("cache_last_time", MLFeatureValue(zeros({17, 1, 512, 8})));
        encoderInput.set("cache_last_channel_len", MLFeatureValue(zeros({1}, MLMultiArrayDataType::int32)));
        platform::MLDictionaryFeatureProvider decoderInput;
        decoderInput.set("targets", MLFeatureValue(zeros({1, 1}, MLMultiArrayDataType::int32)));
        decoderInput.set("target_length", MLFeatureValue(zeros({1}, MLMultiArrayDataType::int32)));
        decoderInput.set("h_in", MLFeatureValue(zeros({1, 1, 640})));
        decoderInput.set("c_in", MLFeatureValue(zeros({1, 1, 640})));
        platform::MLDictionaryFeatureProvider jointInput;
        jointInput.set("encoder_step", MLFeatureValue(zeros({1, 2, 1})));
        jointInput.set("decoder_step", MLFeatureValue(zeros({1, 640, 1})));
        const double models = timed([&] {
            for (std::int64_t i = 0; i < chunks; ++i) benchmark::DoNotOptimize(encoder->prediction(encoderInput));
            for (std::int64_t i = 0; i < steps; ++i) {
                benchmark::DoNotOptimize(decoder->prediction(decoderInput));
                benchmark::DoNotOptimize(joint->prediction(jointInput));
            }
        });
        report(state, total, models, chunks);
    }
}

void BM_UnifiedStreamingRecognizerHour(benchmark::State& state) {
    const Folder folder;
    const auto config = halvenmoor::UnifiedConfig::standard();
    // The file name depends on the precision and the context suffix, so the manager below gets the
    // same config and precision as the file written here.
    const auto encoderFile = halvenmoor::ModelNames::ParakeetUnified::streamingEncoderFile(
        halvenmoor::UnifiedEncoderPrecision::int8, config.contextSuffix());
    // One frame per 160 samples plus one: a window of 16,000 samples would give 101. The tiny
    // encoder and the bare input below share this value, so their shapes agree.
    const std::int64_t melFrames = config.windowSamples() / 160 + 1;
    streamingtest::writeFile(folder.path / encoderFile / "model.onnx", streamingtest::unifiedEncoderModel(melFrames));
    streamingtest::writeFile(folder.path / "parakeet_unified_decoder.mlmodelc/model.onnx", streamingtest::decoderModel(2));
    streamingtest::writeFile(folder.path / "parakeet_unified_joint_decision_single_step.mlmodelc/model.onnx",
                             streamingtest::jointModel(streamingtest::unifiedBlank, false));
    streamingtest::writeFile(folder.path / "vocab.json", streamingtest::vocabularyJson(1024));
    const auto buffers = hourOfBuffers();
    const std::int64_t bufferCount = kSeconds * 16000 / kBufferSamples;
    // The first window needs a chunk plus its right context, and each later one needs one more
    // chunk; the division drops an incomplete last window. With a chunk of 16,000 and a right
    // context of 8,000 samples, (57,600,000 - 24,000) / 16,000 + 1 gives 3,598 + 1 = 3,599.
    const std::int64_t windows = (kSeconds * 16000 - config.chunkSamples() - config.rightSamples()) / config.chunkSamples() + 1;

    halvenmoor::StreamingUnifiedAsrManager manager(std::nullopt, config, halvenmoor::UnifiedEncoderPrecision::int8);
    manager.loadModels(folder.path);
    const auto encoder = platform::MLModel::load(folder.path / encoderFile);
    const auto decoder = platform::MLModel::load(folder.path / "parakeet_unified_decoder.mlmodelc");
    const auto joint = platform::MLModel::load(folder.path / "parakeet_unified_joint_decision_single_step.mlmodelc");
    for (auto _ : state) {
        manager.reset();
        const double total = timed([&] {
            for (std::int64_t i = 0; i < bufferCount; ++i) {
                manager.appendAudio(buffers[0]);
                // Processing is requested after every buffer, as with live audio, so the cost of
                // these repeated calls is in the total. The stream isn't finished afterwards,
                // which is why the window count above leaves out a partial tail.
                manager.processBufferedAudio();
            }
        });
        platform::MLDictionaryFeatureProvider encoderInput;
        encoderInput.set("mel", MLFeatureValue(zeros({1, 128, melFrames})));
        encoderInput.set("mel_length", MLFeatureValue(zeros({1}, MLMultiArrayDataType::int32)));
        platform::MLDictionaryFeatureProvider decoderInput;
        decoderInput.set("targets", MLFeatureValue(zeros({1, 1}, MLMultiArrayDataType::int32)));
        decoderInput.set("target_length", MLFeatureValue(zeros({1}, MLMultiArrayDataType::int32)));
        // The leading 2 matches decoderModel(2) above, where the end-of-utterance benchmark uses 1
        // in both places.
        decoderInput.set("h_in", MLFeatureValue(zeros({2, 1, 640})));
        decoderInput.set("c_in", MLFeatureValue(zeros({2, 1, 640})));
        platform::MLDictionaryFeatureProvider jointInput;
        jointInput.set("encoder_step", MLFeatureValue(zeros({1, 2, 1})));
        jointInput.set("decoder_step", MLFeatureValue(zeros({1, 640, 1})));
        const double models = timed([&] {
            for (std::int64_t i = 0; i < windows; ++i) {
                benchmark::DoNotOptimize(encoder->prediction(encoderInput));
                benchmark::DoNotOptimize(decoder->prediction(decoderInput)); // the decoder's priming step
                // The decoder stays outside this loop because the baseline assumes blanks
                // throughout: one joint call per chunk frame and no further decoder step.
                for (std::int64_t frame = 0; frame < config.chunkFrames; ++frame)
                    benchmark::DoNotOptimize(joint->prediction(jointInput));
            }
        });
        report(state, total, models, windows);
    }
}

// One iteration already covers the hour, and report() overwrites the counters, so further
// iterations would leave only the last result. The time the library prints also includes the bare
// predictions; the counters are what separate the two.
BENCHMARK(BM_EouRecognizerHour)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UnifiedStreamingRecognizerHour)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace streaming_recognizer_bench

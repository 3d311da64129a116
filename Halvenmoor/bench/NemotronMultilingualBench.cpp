// The multilingual Nemotron recognizer's own work per chunk, apart from the models: one hour of
// silence (11250 chunks of 320 ms) through processChunk with the tiny test models, per decode
// path, with the look-ahead encoder pass on and off. Each chunk's script has four frames and two
// tokens, so the model calls of a chunk are known; the same calls are timed bare, on inputs of the
// same shapes, and subtracted.
//
// Counters: total_us_per_chunk, model_us_per_chunk (the bare calls), own_us_per_chunk (their
// difference: mel features, window and frame copies, token bookkeeping, the look-ahead task) and
// own_fraction_of_real_time (own work / audio duration). With the look-ahead on, the encoder runs
// beside the decode, so the difference can come out below the sequential model time.

#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronMultilingualTestModels.hpp"
#include "Platform/ML/MLModel.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace nemotron_multilingual_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using halvenmoor::NemotronArray;
using nemotronmltest::blank;

constexpr std::int64_t kSeconds = 3600;
constexpr std::int64_t kChunks = kSeconds * 1000 / (nemotronmltest::chunkMelFrames * 10);

enum class BenchPath { bare, b1, b2, b3, speculative };

struct BenchFolder {
    fs::path path;
    explicit BenchFolder(BenchPath benchPath) {
        path = fs::temp_directory_path() /
               ("nemotron-ml-bench-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(benchPath)));
        nemotronmltest::ModelSet set;
        switch (benchPath) {
        case BenchPath::bare: set = {.decoder = true, .joint = true}; break;
        case BenchPath::b1: set = {.decoderJoint = true}; break;
        case BenchPath::b2: set = {.argmax = true}; break;
        case BenchPath::b3: set = {.noEncProj = true}; break;
        case BenchPath::speculative: set = {.decoder = true, .joint = true, .noEncProj = true, .batchedK = 4}; break;
        }
        nemotronmltest::writeModelSet(path, set, {{blank, 1, blank, 2}});
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

NemotronArray floats(std::vector<std::int64_t> shape) {
    return std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::float32);
}

NemotronArray ints(std::vector<std::int64_t> shape, std::int32_t value) {
    auto array = std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

platform::MLDictionaryFeatureProvider provider(std::initializer_list<std::pair<const char*, NemotronArray>> items) {
    platform::MLDictionaryFeatureProvider result;
    for (const auto& [name, array] : items) result.set(name, platform::MLFeatureValue(array));
    return result;
}

/// The model calls of one chunk (four frames, two tokens), run bare.
struct BareCalls {
    std::shared_ptr<platform::MLModel> encoder, decoder, joint, fused, batched;
    BenchPath path;

    explicit BareCalls(const fs::path& folder, BenchPath benchPath) : path(benchPath) {
        encoder = platform::MLModel::load(folder / "encoder.mlmodelc");
        auto loadIf = [&](const char* name) -> std::shared_ptr<platform::MLModel> {
            return fs::exists(folder / name) ? platform::MLModel::load(folder / name) : nullptr;
        };
        decoder = loadIf("decoder.mlmodelc");
        joint = loadIf("joint.mlmodelc");
        batched = loadIf("joint_noencproj_batched.mlmodelc");
        fused = loadIf(benchPath == BenchPath::b1   ? "decoder_joint.mlmodelc"
                       : benchPath == BenchPath::b2 ? "decoder_joint_argmax.mlmodelc"
                                                    : "decoder_joint_noencproj.mlmodelc");
    }

    void runChunk() const {
        using namespace nemotronmltest;
        const auto h = floats({1, 1, hidden});
        const auto token = ints({1, 1}, static_cast<std::int32_t>(blank));
        const auto length = ints({1}, 1);
        encoder->prediction(provider({{"mel", floats({1, melBands, chunkMelFrames + 2})},
                                      {"mel_length", ints({1}, chunkMelFrames + 2)},
                                      {"cache_channel", floats({1, 1, 2, 2})},
                                      {"cache_time", floats({1, 1, 2, 2})},
                                      {"cache_len", ints({1}, 1)},
                                      {"prompt_id", ints({1}, 0)}}));
        const auto frame = floats({1, width, 1});
        const auto projectedFrame = floats({1, 1, projected});
        auto step = [&] {
            if (path == BenchPath::bare || path == BenchPath::speculative) {
                const auto out = decoder->prediction(provider({{"token", token}, {"token_length", length}, {"h_in", h}, {"c_in", h}}));
                joint->prediction(provider({{"encoder", frame}, {"decoder", floats({1, hidden, 1})}}));
            } else {
                fused->prediction(provider({{"token", token}, {"token_length", length}, {"h_in", h}, {"c_in", h},
                                            {path == BenchPath::b3 ? "encoder_proj" : "encoder",
                                             path == BenchPath::b3 ? projectedFrame : frame}}));
            }
        };
        if (path == BenchPath::speculative) {
            for (int window = 0; window < 2; ++window) {
                decoder->prediction(provider({{"token", token}, {"token_length", length}, {"h_in", h}, {"c_in", h}}));
                batched->prediction(provider({{"encoder_proj", floats({1, 4, projected})}, {"decoder", floats({1, hidden, 1})}}));
                fused->prediction(provider({{"token", token}, {"token_length", length}, {"h_in", h}, {"c_in", h},
                                            {"encoder_proj", projectedFrame}}));
            }
            return;
        }
        for (int n = 0; n < 6; ++n) step(); // four frames plus the step after each of two tokens
    }
};

void runHour(benchmark::State& state, BenchPath path, bool lookahead) {
    if (lookahead) ::unsetenv("HALVENMOOR_DISABLE_TRIPLE_STAGE");
    else ::setenv("HALVENMOOR_DISABLE_TRIPLE_STAGE", "1", 1);
    const BenchFolder folder(path);
    halvenmoor::StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path);
    const BareCalls bare(folder.path, path);
    const std::vector<float> chunk(nemotronmltest::chunkSamples, 0.0F);
    for (auto _ : state) {
        const auto started = Clock::now();
        for (std::int64_t i = 0; i < kChunks; ++i)
            manager.processChunk(chunk, i + 1 < kChunks ? std::optional<std::span<const float>>(chunk) : std::nullopt);
        const double total = std::chrono::duration<double>(Clock::now() - started).count();
        const auto modelStarted = Clock::now();
        for (std::int64_t i = 0; i < kChunks; ++i) bare.runChunk();
        const double model = std::chrono::duration<double>(Clock::now() - modelStarted).count();
        state.counters["total_us_per_chunk"] = total * 1e6 / static_cast<double>(kChunks);
        state.counters["model_us_per_chunk"] = model * 1e6 / static_cast<double>(kChunks);
        state.counters["own_us_per_chunk"] = (total - model) * 1e6 / static_cast<double>(kChunks);
        state.counters["own_fraction_of_real_time"] = (total - model) / static_cast<double>(kSeconds);
        state.counters["tokens"] = static_cast<double>(manager.accumulatedTokenIds().size());
    }
    ::unsetenv("HALVENMOOR_DISABLE_TRIPLE_STAGE");
}

void BM_NemotronMultilingualHour(benchmark::State& state) {
    runHour(state, static_cast<BenchPath>(state.range(0)), state.range(1) != 0);
}

// Paths: 0 bare, 1 B1, 2 B2, 3 B3+B1, 4 speculative; second argument: look-ahead on.
BENCHMARK(BM_NemotronMultilingualHour)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->ArgNames({"path", "lookahead"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace nemotron_multilingual_bench

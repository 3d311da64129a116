/*
 * Builds small ONNX models whose results can be worked out by hand and writes them to disk as a
 * model repository. The model functions return finished builders, and writeSupertonic3Repository
 * saves these as bundles beside the configuration, the indexer and the voice files. The parts must
 * agree on shared numbers: supertonic3TestConfig fixes the channels and the samples per latent
 * frame, and both text inputs are 128 long. The estimator's output forms sit under different
 * variant names, so choosing a variant also chooses a behaviour. supertonic3Failure turns a thrown
 * error into a value that a test can inspect.
 */
#pragma once
// Tiny Supertonic 3 models in the production tensor contracts, and a whole repository of them,
// with a small configuration (1000 samples a second, 16 samples and 8 channels per latent
// frame): the duration predictor says 10 ms per token of the chunk, the text encoder passes the
// ids on, the vector estimator adds (10 × current_step + total_step) on the masked frames at
// each step, and the vocoder repeats every latent value twice as samples. Also the tests' way of
// catching the engine's errors.

#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace supertonic3test {

using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// The derived sizes are products: 8 × 2 = 16 samples per latent frame and 4 × 2 = 8 latent
// channels. The vocoder's tiling and testChannels rely on both, so change them together.
inline constexpr const char* supertonic3TestConfig =
    R"({"ae": {"sample_rate": 1000, "base_chunk_size": 8}, "ttl": {"chunk_compress_factor": 2, "latent_dim": 4}})";
inline constexpr int testChannels = 8;

// Creates missing parent folders first, because opening a stream does not. The temporary stream is
// destroyed at the end of its statement, so the text is flushed and the file closed before the
// function returns.
inline void supertonic3WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Takes the builder by value and hands it back, so both text models start from the same pair of
// inputs and cannot drift apart in names, types or row length.
inline OnnxModelBuilder supertonic3TextInputs(OnnxModelBuilder builder) {
    builder.addInput("text_ids", OnnxElementType::int32, {1, 128}).addInput("text_mask", OnnxElementType::float32, {1, 1, 128});
    return builder;
}

inline OnnxModelBuilder durationPredictorModel() {
    auto builder = supertonic3TextInputs(OnnxModelBuilder());
    // Summing the mask over axes 1 and 2 without keepdims leaves shape {1}. Twelve set mask
    // entries give 12 × 0.01 = 0.12 seconds, or 120 samples at the test rate. Only the mask feeds
    // the nodes, so neither the ids nor the style changes the duration.
    builder.addInput("style_dp", OnnxElementType::float32, {1, 8, 16})
        .addInitializer("axes", OnnxElementType::int64, {2}, {1, 2})
        .addInitializer("perToken", OnnxElementType::float32, {1}, {0.01})
        .addNode("ReduceSum", {"text_mask", "axes"}, {"tokens"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Mul", {"tokens", "perToken"}, {"duration"})
        .addOutput("duration", OnnxElementType::float32, {1});
    return builder;
}

inline OnnxModelBuilder textEncoderModel() {
    auto builder = supertonic3TextInputs(OnnxModelBuilder());
    // In ONNX, element type 1 is float32, so the embedding is simply the ids as floats. The style
    // input is part of the contract but has no effect on the result.
    builder.addInput("style_ttl", OnnxElementType::float32, {1, 50, 256})
        .addNode("Cast", {"text_ids"}, {"text_emb"}, {{"to", std::int64_t{1}}})
        .addOutput("text_emb", OnnxElementType::float32, {1, 128});
    return builder;
}

// Selects how the estimator delivers the same computed values: as float32, converted to float16,
// or with twice as many values as the latent it was given.
enum class EstimatorOutput { float32, float16, wrongCount };

// A string for `frames` makes that dimension symbolic, so inputs of differing length fit; a number
// fixes it, as the bucketed variants need.
inline OnnxModelBuilder vectorEstimatorModel(testsupport::OnnxDimension frames,
                                             EstimatorOutput output = EstimatorOutput::float32,
                                             int channels = testChannels) {
    auto builder = OnnxModelBuilder();
    // The factor ten keeps step and total apart in the result: current_step 1 with total_step 2
    // adds 12, while 2 with 1 would add 21. The {1, 1, frames} mask broadcasts over the channels,
    // and frames whose mask is 0 keep their input value.
    builder.addInput("noisy_latent", OnnxElementType::float32, {1, channels, frames})
        .addInput("text_emb", OnnxElementType::float32, {1, 128})
        .addInput("style_ttl", OnnxElementType::float32, {1, 50, 256})
        .addInput("latent_mask", OnnxElementType::float32, {1, 1, frames})
        .addInput("text_mask", OnnxElementType::float32, {1, 1, 128})
        .addInput("current_step", OnnxElementType::float32, {1})
        .addInput("total_step", OnnxElementType::float32, {1})
        .addInitializer("ten", OnnxElementType::float32, {1}, {10})
        .addNode("Mul", {"current_step", "ten"}, {"scaledStep"})
        .addNode("Add", {"scaledStep", "total_step"}, {"increment"})
        .addNode("Mul", {"latent_mask", "increment"}, {"maskedIncrement"})
        .addNode("Add", {"noisy_latent", "maskedIncrement"}, {"next"});
    if (output == EstimatorOutput::float16) {
        // Element type 10 is float16 in ONNX and must match the output type declared below it.
        builder.addNode("Cast", {"next"}, {"denoised_latent"}, {{"to", std::int64_t{10}}})
            .addOutput("denoised_latent", OnnxElementType::float16, {1, channels, frames});
    } else if (output == EstimatorOutput::wrongCount) {
        // Joining the result to itself along the frame axis keeps rank and element type valid but
        // doubles the count: 8 channels and 3 frames give 48 values instead of 24.
        builder.addNode("Concat", {"next", "next"}, {"denoised_latent"}, {{"axis", std::int64_t{2}}})
            .addOutput("denoised_latent", OnnxElementType::float32, {1, channels, "doubled"});
    } else {
        // Identity only renames the shared "next" value, so every form ends in an output called
        // denoised_latent.
        builder.addNode("Identity", {"next"}, {"denoised_latent"})
            .addOutput("denoised_latent", OnnxElementType::float32, {1, channels, frames});
    }
    return builder;
}

inline OnnxModelBuilder vocoderModel(int channels = testChannels) {
    OnnxModelBuilder builder;
    // Tile repeats the whole channel block, not neighbouring values, so the second half of the
    // samples equals the first. With 8 channels and 3 frames, {1, 8, 3} becomes {1, 16, 3} and
    // then {1, 48}, which is 16 samples per frame.
    builder.addInput("latent", OnnxElementType::float32, {1, channels, "frames"})
        .addInitializer("repeats", OnnxElementType::int64, {3}, {1, 2, 1})
        .addInitializer("flat", OnnxElementType::int64, {2}, {1, -1})
        .addNode("Tile", {"latent", "repeats"}, {"tiled"})
        .addNode("Reshape", {"tiled", "flat"}, {"wav"})
        .addOutput("wav", OnnxElementType::float32, {1, "samples"});
    return builder;
}

inline std::string supertonic3Style() {
    // The data is nested as [1][rows][width] to agree with `dims`; the explicit array call adds
    // the outer level of one.
    const auto component = [](int rows, int width, std::vector<int> dims) {
        nlohmann::json plane = nlohmann::json::array();
        for (int r = 0; r < rows; ++r) plane.push_back(std::vector<float>(static_cast<std::size_t>(width), 0.25f));
        return nlohmann::json{{"data", nlohmann::json::array({plane})}, {"dims", dims}, {"type", "float32"}};
    };
    return nlohmann::json{{"style_ttl", component(50, 256, {1, 50, 256})}, {"style_dp", component(8, 16, {1, 8, 16})}}.dump();
}

/// The whole repository: every vector-estimator form, the companion files and two voices.
inline const std::vector<std::string>& supertonic3RepositoryFiles() {
    // Keep this list in step with writeSupertonic3Repository, which writes the files by its own
    // calls and does not read it.
    static const std::vector<std::string> files{
        "TextEncoder.mlmodelc/model.onnx",
        "DurationPredictor.mlmodelc/model.onnx",
        "Vocoder.mlmodelc/model.onnx",
        "VectorEstimator.mlmodelc/model.onnx",
        "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc/model.onnx",
        "VectorEstimatorVariants/VectorEstimator_int6.mlmodelc/model.onnx",
        "VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc/model.onnx",
        "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc/model.onnx",
        "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc/model.onnx",
        "tts.json",
        "unicode_indexer.json",
        "voice_styles/M1.json",
        "voice_styles/F1.json"};
    return files;
}

/// Every file of supertonic3RepositoryFiles() below `repository`; `config` is "tts.json" and
/// `channels` its latent channels.
inline std::filesystem::path writeSupertonic3Repository(const std::filesystem::path& repository,
                                                       const std::string& config = supertonic3TestConfig,
                                                       int channels = testChannels) {
    // `channels` shapes the vocoder and the estimators but does not alter `config`, so a caller
    // who changes one has to pass a matching other, unless a mismatch is what the test wants.
    textEncoderModel().writeBundle(repository / "TextEncoder.mlmodelc");
    durationPredictorModel().writeBundle(repository / "DurationPredictor.mlmodelc");
    vocoderModel(channels).writeBundle(repository / "Vocoder.mlmodelc");
    vectorEstimatorModel("frames", EstimatorOutput::float16, channels).writeBundle(repository / "VectorEstimator.mlmodelc");
    const auto variants = repository / "VectorEstimatorVariants";
    vectorEstimatorModel("frames", EstimatorOutput::float32, channels).writeBundle(variants / "VectorEstimator_int8.mlmodelc");
    // The int6 variant is the one with the wrong value count; int8 above it is the well-formed
    // model with symbolic frames.
    vectorEstimatorModel("frames", EstimatorOutput::wrongCount, channels).writeBundle(variants / "VectorEstimator_int6.mlmodelc");
    for (const int bucket : {128, 256, 512})
        vectorEstimatorModel(bucket, EstimatorOutput::float32, channels).writeBundle(variants / ("VectorEstimator_L" + std::to_string(bucket) + "_int4.mlmodelc"));
    supertonic3WriteText(repository / "tts.json", config);
    std::vector<int> indexer;
    // Ids start at 1, so 'a' (97) maps to 98 and no character shares the padding id 0. Scalars
    // from 256 up lie outside the table.
    for (int v = 0; v < 256; ++v) indexer.push_back(v + 1);
    supertonic3WriteText(repository / "unicode_indexer.json", nlohmann::json(indexer).dump());
    supertonic3WriteText(repository / "voice_styles" / "M1.json", supertonic3Style());
    supertonic3WriteText(repository / "voice_styles" / "F1.json", supertonic3Style());
    return repository;
}

/// The Supertonic3Error the call throws (a test failure when it throws none).
template <typename Call> halvenmoor::Supertonic3Error supertonic3Failure(Call&& call) {
    // Catches only Supertonic3Error; an exception of another type passes through to the test
    // framework.
    try {
        call();
    } catch (const halvenmoor::Supertonic3Error& error) {
        return error;
    }
    // ADD_FAILURE records the failure without returning, which a function with a result needs. The
    // error returned after it is only a filler, so a caller's later checks may fail as well.
    ADD_FAILURE() << "no Supertonic3Error";
    return halvenmoor::Supertonic3Error::notInitialized();
}

} // namespace supertonic3test

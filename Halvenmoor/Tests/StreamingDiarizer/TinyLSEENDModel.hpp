#pragma once
// A tiny stand-in for the LS-EEND network with the real input and output names, at a test size
// (8 kHz, 8 mel bands, 10 output frames of 0.1 s per chunk, 2 speaker slots). For output frame j
// it reads mel frame contextSize + j × subsampling of the chunk, keeps the bands above their
// running mean (negative values become 0) and reports
//   speaker 0: sigmoid(gain × (mean of bands 0–3 − mean of bands 4–7) + bias)
// and speaker 1 the same with the halves swapped, so a low tone speaks as slot 0, a high tone as
// slot 1, and silence (also silence after speech) as nobody.
// Its state counts: "enc_scale" and "cnn_window" grow by 1 per chunk, "dec_scale" by the number
// of ones in the decoder mask; the other state tensors pass through.

#include "Halvenmoor/Diarizer/LSEEND/LSEENDModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace halvenmoor::testing {

inline LSEENDMetadata tinyLSEENDMetadata() {
    LSEENDMetadata m;
    m.chunkSize = 10;
    m.frameDurationSeconds = 0.1f;
    m.maxSpeakers = 2;
    m.sampleRate = 8000;
    m.maxNspks = 3;
    m.hopLength = 80;
    m.winLength = 200;
    m.nMels = 8;
    m.contextSize = 7;
    m.subsampling = 10;
    m.convDelay = 2;
    m.nUnits = 4;
    m.nHeads = 2;
    m.encNLayers = 1;
    m.decNLayers = 1;
    m.convKernelSize = 3;
    return m;
}

/// The configuration text in snake case, as model files carry it.
inline std::string tinyLSEENDConfigJSON() {
    return R"({"chunk_size": 10, "frame_duration_seconds": 0.1, "max_speakers": 2, "sample_rate": 8000,
               "max_nspks": 3, "hop_length": 80, "win_length": 200, "n_mels": 8, "context_size": 7,
               "subsampling": 10, "conv_delay": 2, "n_units": 4, "n_heads": 2, "enc_n_layers": 1,
               "dec_n_layers": 1, "conv_kernel_size": 3})";
}

/// Writes the bundle; `config` absent leaves the metadata out.
inline std::filesystem::path writeTinyLSEENDBundle(const std::filesystem::path& bundle,
                                                   const std::optional<std::string>& config = tinyLSEENDConfigJSON(),
                                                   float gain = 8.0f, float bias = -3.0f) {
    using testsupport::OnnxElementType;
    const auto m = tinyLSEENDMetadata();
    const auto f32 = OnnxElementType::float32;
    const auto hd = m.headDim();
    testsupport::OnnxModelBuilder builder;
    builder.addInput("features", f32, {1, m.melFrames(), m.nMels})
        .addInput("enc_kv", f32, {m.encNLayers, 1, m.nHeads, hd, hd})
        .addInput("enc_scale", f32, {m.encNLayers, 1})
        .addInput("enc_conv_cache", f32, {m.encNLayers, 1, m.convKernelSize, m.nUnits})
        .addInput("cnn_window", f32, {1, m.nUnits, 2 * m.convDelay})
        .addInput("dec_kv", f32, {m.decNLayers, m.maxNspks, m.nHeads, hd, hd})
        .addInput("dec_scale", f32, {m.decNLayers, 1})
        .addInput("valid_mask", f32, {m.chunkSize});

    std::vector<double> weights;
    for (int band = 0; band < 8; ++band) {
        const double w = (band < 4 ? 1.0 : -1.0) * gain / 4.0;
        weights.push_back(w);
        weights.push_back(-w);
    }
    builder.addInitializer("starts", OnnxElementType::int64, {1}, {double(m.contextSize)})
        .addInitializer("ends", OnnxElementType::int64, {1}, {double(m.contextSize + m.chunkSize * m.subsampling)})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addInitializer("steps", OnnxElementType::int64, {1}, {double(m.subsampling)})
        .addInitializer("weights", f32, {8, 2}, weights)
        .addInitializer("bias", f32, {2}, {bias, bias})
        .addInitializer("one", f32, {1}, {1})
        .addNode("Slice", {"features", "starts", "ends", "axes", "steps"}, {"picked"})
        .addNode("Relu", {"picked"}, {"rising"})
        .addNode("MatMul", {"rising", "weights"}, {"scores"})
        .addNode("Add", {"scores", "bias"}, {"logits"})
        .addNode("Sigmoid", {"logits"}, {"probs"})
        .addNode("Add", {"enc_scale", "one"}, {"enc_scale_new"})
        .addNode("Add", {"cnn_window", "one"}, {"cnn_window_new"})
        .addNode("ReduceSum", {"valid_mask"}, {"valid_count"})
        .addNode("Add", {"dec_scale", "valid_count"}, {"dec_scale_new"})
        .addNode("Identity", {"enc_kv"}, {"enc_kv_new"})
        .addNode("Identity", {"enc_conv_cache"}, {"enc_conv_cache_new"})
        .addNode("Identity", {"dec_kv"}, {"dec_kv_new"});

    builder.addOutput("probs", f32, {1, m.chunkSize, m.maxSpeakers})
        .addOutput("enc_kv_new", f32, {m.encNLayers, 1, m.nHeads, hd, hd})
        .addOutput("enc_scale_new", f32, {m.encNLayers, 1})
        .addOutput("enc_conv_cache_new", f32, {m.encNLayers, 1, m.convKernelSize, m.nUnits})
        .addOutput("cnn_window_new", f32, {1, m.nUnits, 2 * m.convDelay})
        .addOutput("dec_kv_new", f32, {m.decNLayers, m.maxNspks, m.nHeads, hd, hd})
        .addOutput("dec_scale_new", f32, {m.decNLayers, 1});
    if (config) builder.setMetadata("config", *config);
    return builder.writeBundle(bundle);
}

} // namespace halvenmoor::testing

/*
 * Builds small ONNX graphs and writes each one as a model bundle, so that a synthesis run can be
 * checked by hand arithmetic. The outputs fit the inputs of later stages: BERT supplies the
 * embeddings for the sampler and d_en for the duration predictor, the pitch and energy curves go
 * to the decoder's front half, and its x_pre goes to the upsampler. Nodes are linked only by
 * tensor names, so a renamed output must be renamed wherever it is read. The two folder writers at
 * the ends of their groups call the single writers and fix the file names.
 */
#pragma once
// Tiny stand-ins for the StyleTTS2 stage models and the Morvane encoder and synthesizer, with
// the real input names, element types and shapes (lengths left open), and simple arithmetic a
// test can follow:
//   - text encoder: [1, 2, N] = the ids and twice the ids;
//   - BERT: embeddings [1, L, 3] = (id + mask) × (1, 2, 3); duration features [1, 2, L] = the ids
//     twice (so the duration logits of a token are its id, twice: id 0 lasts 1 frame, ids from 2
//     on last 2);
//   - reference encoder: the mel's mean × (0, 1/256, …, 255/256);
//   - sampler: noise_init + the mean of noises_aux + the reference style;
//   - duration predictor: features = transposed d_en + mean(s), logits = transposed d_en;
//   - pitch/energy/source: channel sum, channel mean, and the sum again as [1, 1, F];
//   - decoder front half: [pitch, energy] on all 512 channels, + mean(ref);
//   - upsampler: the front half flattened, + mean(ref) (1024 samples a frame).
// The multi-output stages declare their outputs out of name order. Header-only so that the
// benchmark can build the same models.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing {

namespace tinystyle {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// ONNX arithmetic does not convert element types, so int32 ids must pass through a Cast before
// they meet float constants. The target type is stored as an integer attribute.
inline std::vector<OnnxAttribute> toFloat() { return {{"to", static_cast<std::int64_t>(OnnxElementType::float32)}}; }
// 0 removes the reduced dimension and 1 leaves it with size one. ONNX keeps it by default, so a
// writer that needs a lower rank must say so.
inline std::vector<OnnxAttribute> keep(std::int64_t keepDims) { return {{"keepdims", keepDims}}; }

// Stores axes as a one-dimensional int64 tensor, since Unsqueeze and ReduceSum are given theirs as
// an input here, while the ReduceMean nodes take an attribute. The name must be unique in its
// graph, because initializers and node outputs share one set of names.
inline OnnxModelBuilder& axis(OnnxModelBuilder& builder, const std::string& name, std::vector<double> axes) {
    return builder.addInitializer(name, OnnxElementType::int64, {static_cast<std::int64_t>(axes.size())}, axes);
}

} // namespace tinystyle

// Ids 3 and 5 give the channels (3, 5) and (6, 10). input_lengths and text_mask are declared so
// that a caller has to supply them, but no node reads them: padding is not masked out, and a wrong
// mask does not show in the result.
inline void writeTinyStyleTextEncoder(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    // A named builder is needed wherever axis() is called, as it takes a non-const reference and
    // cannot bind to a temporary.
    OnnxModelBuilder builder;
    builder.addInput("tokens", OnnxElementType::int32, {1, "n"})
        .addInput("input_lengths", OnnxElementType::int32, {1})
        .addInput("text_mask", OnnxElementType::float32, {1, "n"});
    axis(builder, "axis1", {1}).addInitializer("two", OnnxElementType::float32, {}, {2});
    builder.addNode("Cast", {"tokens"}, {"ids"}, toFloat())
        .addNode("Unsqueeze", {"ids", "axis1"}, {"row"})
        .addNode("Mul", {"row", "two"}, {"row2"})
        .addNode("Concat", {"row", "row2"}, {"text_features"}, {{"axis", std::int64_t{1}}})
        .addOutput("text_features", OnnxElementType::float32, {1, 2, "n"})
        .writeBundle(bundle);
}

// The mask reaches only the embeddings: id 4 with mask 1 gives (5, 10, 15), and with mask 0 gives
// (4, 8, 12). d_en repeats the ids whatever the mask is, and its two channels become the two
// duration logits of a token.
inline void writeTinyStyleBert(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder builder;
    builder.addInput("tokens", OnnxElementType::int32, {1, "l"}).addInput("attention_mask", OnnxElementType::int32, {1, "l"});
    axis(builder, "axis1", {1});
    // The column [1, l, 1] times widths [1, 1, 3] broadcasts to [1, l, 3], so each token gets its
    // three values without a loop.
    axis(builder, "axis2", {2}).addInitializer("widths", OnnxElementType::float32, {1, 1, 3}, {1, 2, 3});
    builder.addNode("Cast", {"tokens"}, {"ids"}, toFloat())
        .addNode("Cast", {"attention_mask"}, {"maskFloat"}, toFloat())
        .addNode("Unsqueeze", {"ids", "axis1"}, {"row"})
        .addNode("Concat", {"row", "row"}, {"d_en"}, {{"axis", std::int64_t{1}}})
        .addNode("Add", {"ids", "maskFloat"}, {"summed"})
        .addNode("Unsqueeze", {"summed", "axis2"}, {"column"})
        .addNode("Mul", {"column", "widths"}, {"bert_embeddings"})
        .addOutput("d_en", OnnxElementType::float32, {1, 2, "l"})
        .addOutput("bert_embeddings", OnnxElementType::float32, {1, "l", 3})
        .writeBundle(bundle);
}

// The mean over axes 1 to 3 leaves [1], which broadcasts over the ramp. A mel with mean 2 gives
// 1.0 at index 128 and 0 at index 0; a mel with mean 0 gives an all-zero style.
inline void writeTinyStyleRefEncoder(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    // Steps of 1/256 are exact in float32, so the ramp adds no rounding. Its halves have different
    // means, 63.5/256 and 191.5/256, so a stage that takes 128 values shows which half it was
    // given.
    std::vector<double> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i) / 256.0;
    OnnxModelBuilder()
        .addInput("mel", OnnxElementType::float32, {1, 1, 80, "t"})
        .addInitializer("ramp", OnnxElementType::float32, {1, 256}, ramp)
        .addNode("ReduceMean", {"mel"}, {"meanValue"}, {{"axes", std::vector<std::int64_t>{1, 2, 3}}, {"keepdims", std::int64_t{0}}})
        .addNode("Mul", {"meanValue", "ramp"}, {"style"})
        .addOutput("style", OnnxElementType::float32, {1, 256})
        .writeBundle(bundle);
}

// With noise_init 1, auxiliary noises 1, 2, 3 and 6 and a reference value of 0.5, the style is 1 +
// 3 + 0.5 = 4.5. Both noises are reshaped to [1, 256] first, since adding them with their extra
// dimension would broadcast the result to a rank other than the declared one. The embedding is
// required but not read, so its length and width do not matter.
inline void writeTinyStyleSampler(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder()
        .addInput("noise_init", OnnxElementType::float32, {1, 1, 256})
        .addInput("noises_aux", OnnxElementType::float32, {4, 1, 1, 256})
        .addInput("embedding", OnnxElementType::float32, {1, "l", "h"})
        .addInput("features", OnnxElementType::float32, {1, 256})
        .addInitializer("flatShape", OnnxElementType::int64, {2}, {1, 256})
        .addNode("Reshape", {"noise_init", "flatShape"}, {"initial"})
        .addNode("ReduceMean", {"noises_aux"}, {"auxMean"}, {{"axes", std::vector<std::int64_t>{0}}, {"keepdims", std::int64_t{0}}})
        .addNode("Reshape", {"auxMean", "flatShape"}, {"auxiliary"})
        .addNode("Add", {"initial", "auxiliary"}, {"noise"})
        .addNode("Add", {"noise", "features"}, {"sampled_style"})
        .addOutput("sampled_style", OnnxElementType::float32, {1, 256})
        .writeBundle(bundle);
}

inline void writeTinyStyleDurationPredictor(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder()
        .addInput("d_en", OnnxElementType::float32, {1, "c", "n"})
        .addInput("s", OnnxElementType::float32, {1, 128})
        .addInput("text_mask", OnnxElementType::float32, {1, "n"})
        .addNode("Transpose", {"d_en"}, {"dur_logits"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .addNode("ReduceMean", {"s"}, {"styleMean"}, {{"axes", std::vector<std::int64_t>{0, 1}}, {"keepdims", std::int64_t{0}}})
        .addNode("Add", {"dur_logits", "styleMean"}, {"dur_features"})
        .addOutput("dur_logits", OnnxElementType::float32, {1, "n", "c"})
        .addOutput("dur_features", OnnxElementType::float32, {1, "n", "c"})
        .writeBundle(bundle);
}

// Channel values 1 and 3 in a frame give F0_pred 4, N_pred 2 and har_source 4. The outputs must be
// looked up by name: F0_pred and N_pred have the same shape, so swapping them would raise no shape
// error. The style input s is not read.
inline void writeTinyStyleF0nHarSource(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder builder;
    builder.addInput("en", OnnxElementType::float32, {1, "d", "f"}).addInput("s", OnnxElementType::float32, {1, 128});
    axis(builder, "axis1", {1});
    builder.addNode("ReduceSum", {"en", "axis1"}, {"F0_pred"}, keep(0))
        .addNode("ReduceMean", {"en"}, {"N_pred"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{0}}})
        .addNode("Unsqueeze", {"F0_pred", "axis1"}, {"har_source"})
        .addOutput("har_source", OnnxElementType::float32, {1, 1, "f"})
        .addOutput("N_pred", OnnxElementType::float32, {1, "f"})
        .addOutput("F0_pred", OnnxElementType::float32, {1, "f"})
        .writeBundle(bundle);
}

// The curves are joined end to end, so F frames of each give a width of 2F. Pitch (4, 6), energy
// (2, 3) and a ref mean of 0.5 give (4.5, 6.5, 2.5, 3.5) on each channel. Multiplying by 512 ones
// serves only to copy the row to the channels. asr must be supplied but has no effect.
inline void writeTinyStyleDecoderPre(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder builder;
    builder.addInput("asr", OnnxElementType::float32, {1, "e", "f"})
        .addInput("f0_pred", OnnxElementType::float32, {1, "p"})
        .addInput("n_pred", OnnxElementType::float32, {1, "q"})
        .addInput("ref", OnnxElementType::float32, {1, 128})
        .addInitializer("channels", OnnxElementType::float32, {1, 512, 1}, std::vector<double>(512, 1.0));
    axis(builder, "axis1", {1});
    builder.addNode("Concat", {"f0_pred", "n_pred"}, {"curves"}, {{"axis", std::int64_t{1}}})
        .addNode("Unsqueeze", {"curves", "axis1"}, {"curveRow"})
        .addNode("Mul", {"curveRow", "channels"}, {"spread"})
        .addNode("ReduceMean", {"ref"}, {"refMean"}, {{"axes", std::vector<std::int64_t>{0, 1}}, {"keepdims", std::int64_t{0}}})
        .addNode("Add", {"spread", "refMean"}, {"x_pre"})
        .addOutput("x_pre", OnnxElementType::float32, {1, 512, "w"})
        .writeBundle(bundle);
}

// Flattening goes channel by channel, so the waveform repeats the w values of x_pre 512 times;
// with w = 2F, that is 1024 samples a frame. The ref mean is added here a second time: a pitch of
// 4 and a mean of 0.5 end as 5. har_source is not read.
inline void writeTinyStyleDecoderUpsample(const std::filesystem::path& bundle) {
    using namespace tinystyle;
    OnnxModelBuilder()
        .addInput("x_pre", OnnxElementType::float32, {1, 512, "w"})
        .addInput("ref", OnnxElementType::float32, {1, 128})
        .addInput("har_source", OnnxElementType::float32, {1, 1, "r"})
        .addInitializer("flatShape", OnnxElementType::int64, {2}, {1, -1})
        .addNode("Reshape", {"x_pre", "flatShape"}, {"flat"})
        .addNode("ReduceMean", {"ref"}, {"refMean"}, {{"axes", std::vector<std::int64_t>{0, 1}}, {"keepdims", std::int64_t{0}}})
        .addNode("Add", {"flat", "refMean"}, {"waveform"})
        .addOutput("waveform", OnnxElementType::float32, {1, "s"})
        .writeBundle(bundle);
}

/// The eight default bundles and, when `withBuckets`, the six bucket bundles, into `folder`.
inline void writeTinyStyleTtsModels(const std::filesystem::path& folder, bool withBuckets = true) {
    writeTinyStyleTextEncoder(folder / "text_encoder_fp16.mlmodelc");
    writeTinyStyleBert(folder / "bert_fp16.mlmodelc");
    writeTinyStyleRefEncoder(folder / "ref_encoder_fp16.mlmodelc");
    writeTinyStyleSampler(folder / "fused_diffusion_sampler_fp16.mlmodelc");
    writeTinyStyleDurationPredictor(folder / "duration_predictor_fp16.mlmodelc");
    writeTinyStyleF0nHarSource(folder / "fused_f0n_har_source.mlmodelc");
    writeTinyStyleDecoderPre(folder / "decoder_pre_fp16.mlmodelc");
    writeTinyStyleDecoderUpsample(folder / "decoder_upsample_fp16.mlmodelc");
    if (!withBuckets) return;
    // The bucket bundles hold the same graphs as the defaults, because the token length is open.
    // The size appears only in the file name, so a bundle does not refuse input of another length.
    for (const int size : {64, 128, 256}) {
        writeTinyStyleBert(folder / ("bert_fp16_t" + std::to_string(size) + ".mlmodelc"));
        writeTinyStyleSampler(folder / ("fused_diffusion_sampler_fp16_t" + std::to_string(size) + ".mlmodelc"));
    }
}

/// The Morvane encoder for `channels` latent channels: m_p = id / 100 on every channel,
/// logs_p = ln(logStdScale) (a deviation of `logStdScale`), logw = ln(framesPerToken).
inline void writeTinyMorvaneEncoder(const std::filesystem::path& bundle, int channels, double framesPerToken,
                                    double deviation = 0.5) {
    using namespace tinystyle;
    // Id 50 gives m_p 0.5, and framesPerToken 2 gives logw of about 0.693, whose exponential is 2
    // again. Both deviation and framesPerToken must be above zero for their logarithms to be
    // finite. Inputs are fixed at 512 tokens, and x_mask is not read, so padded positions get the
    // same logw as real tokens and the caller has to mask them.
    OnnxModelBuilder builder;
    builder.addInput("tokens", OnnxElementType::int32, {1, 512})
        .addInput("x_mask", OnnxElementType::float32, {1, 1, 512})
        .addInitializer("hundredth", OnnxElementType::float32, {}, {0.01})
        .addInitializer("zero", OnnxElementType::float32, {}, {0})
        .addInitializer("logDeviation", OnnxElementType::float32, {}, {std::log(deviation)})
        .addInitializer("logFrames", OnnxElementType::float32, {}, {std::log(framesPerToken)})
        .addInitializer("channels", OnnxElementType::float32, {1, channels, 1}, std::vector<double>(static_cast<std::size_t>(channels), 1.0));
    axis(builder, "axis1", {1});
    // Multiplying by zero and then adding a constant spreads a scalar over an existing shape: m_p
    // × 0 yields [1, channels, 512] for logs_p, and ids × 0 yields [1, 512] for logw. It relies on
    // the inputs being finite.
    builder.addNode("Cast", {"tokens"}, {"ids"}, toFloat())
        .addNode("Mul", {"ids", "hundredth"}, {"scaled"})
        .addNode("Unsqueeze", {"scaled", "axis1"}, {"row"})
        .addNode("Mul", {"row", "channels"}, {"m_p"})
        .addNode("Mul", {"m_p", "zero"}, {"zeros"})
        .addNode("Add", {"zeros", "logDeviation"}, {"logs_p"})
        .addNode("Mul", {"ids", "zero"}, {"idZeros"})
        .addNode("Add", {"idZeros", "logFrames"}, {"logw"})
        .addOutput("m_p", OnnxElementType::float32, {1, channels, 512})
        .addOutput("logs_p", OnnxElementType::float32, {1, channels, 512})
        .addOutput("logw", OnnxElementType::float32, {1, 512})
        .writeBundle(bundle);
}

/// A Morvane synthesizer: each frame's channel mean, masked, held for 256 samples.
inline void writeTinyMorvaneSynthesizer(const std::filesystem::path& bundle, int channels) {
    using namespace tinystyle;
    // Channel values 1 and 3 under mask 1 become 256 samples of 2; under mask 0 they become 256
    // zeros, so the audio is b × 256 samples long whatever the mask hides.
    OnnxModelBuilder builder;
    builder.addInput("z_p", OnnxElementType::float32, {1, channels, "b"})
        .addInput("y_mask", OnnxElementType::float32, {1, 1, "b"})
        .addInitializer("hop", OnnxElementType::float32, {1, 1, 1, 256}, std::vector<double>(256, 1.0))
        .addInitializer("flatShape", OnnxElementType::int64, {2}, {1, -1});
    axis(builder, "axis3", {3});
    // The reduced axis is kept so that the mean stays [1, 1, b] like the mask. The new last axis
    // must come after the frames: [1, 1, b, 1] times hop gives [1, 1, b, 256], which flattens to
    // all samples of frame 0, then those of frame 1.
    builder.addNode("ReduceMean", {"z_p"}, {"frameMean"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .addNode("Mul", {"frameMean", "y_mask"}, {"masked"})
        .addNode("Unsqueeze", {"masked", "axis3"}, {"column"})
        .addNode("Mul", {"column", "hop"}, {"held"})
        .addNode("Reshape", {"held", "flatShape"}, {"audio"})
        .addOutput("audio", OnnxElementType::float32, {1, "a"})
        .writeBundle(bundle);
}

/// The nine bundles of a variant's folder.
inline void writeTinyMorvaneModels(const std::filesystem::path& folder, int channels, double framesPerToken) {
    // The encoder's deviation stays at its default of 0.5. As with the buckets above, the frame
    // count of a synthesizer is only in its name, so the bundles differ in nothing else, and
    // channels must be the same for the encoder and the synthesizers.
    writeTinyMorvaneEncoder(folder / "encoder.mlmodelc", channels, framesPerToken);
    for (const int frames : {256, 384, 512, 640, 768, 896, 1024, 2048})
        writeTinyMorvaneSynthesizer(folder / ("synthesizer_f" + std::to_string(frames) + ".mlmodelc"), channels);
}

} // namespace halvenmoor::testing

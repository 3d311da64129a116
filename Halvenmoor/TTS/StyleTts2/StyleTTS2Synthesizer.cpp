/*
 * Runs the StyleTTS2 stages in a fixed order, from token ids and a reference mel to waveform
 * samples. The tokens yield text features, BERT embeddings and, with the style, durations; the
 * reference yields a style that the diffusion sampler varies and the blend mixes back. The
 * durations then stretch the token features over frames for the pitch source and the two decoder
 * halves. Between stages the data travels as flat float vectors, whose widths are measured from
 * the outputs. The models come from the shared store, which must be loaded first, since its
 * accessors throw otherwise.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Synthesizer.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2GlueOps.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ModelStore.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

using StyleArray = std::shared_ptr<platform::MLMultiArray>;
using StyleInputs = std::map<std::string, StyleArray>;

// The map keys must be the model's own input names. Prediction errors are rethrown with the
// stage's name, but errors from building the input arrays arise earlier, in the caller, and keep
// their type.
platform::MLDictionaryFeatureProvider runStyleTtsStage(const platform::MLModel& model, const std::string& stage,
                                                       const StyleInputs& inputs) {
    platform::MLDictionaryFeatureProvider provider;
    for (const auto& [name, array] : inputs) provider.set(name, platform::MLFeatureValue(array));
    try {
        return model.prediction(provider, platform::MLPredictionOptions{});
    } catch (const std::exception& error) {
        throw StyleTTS2Error::inferenceFailed(stage, error.what());
    }
}

// The only output of a single-output stage.
StyleArray singleStyleTtsOutput(const platform::MLModel& model, const std::string& stage, const StyleInputs& inputs) {
    const auto result = runStyleTtsStage(model, stage, inputs);
    // The name is read from the model's description, so callers need not know what the output is
    // called.
    const auto& outputs = model.modelDescription().outputs;
    StyleArray array = outputs.empty() ? nullptr : result.multiArray(outputs.front().name);
    if (!array) throw StyleTTS2Error::inferenceFailed(stage, "no output value");
    return array;
}

// The outputs of a multi-output stage in ascending order of their names.
std::vector<StyleArray> sortedStyleTtsOutputs(const platform::MLModel& model, const std::string& stage,
                                              const StyleInputs& inputs, std::size_t expected) {
    const auto result = runStyleTtsStage(model, stage, inputs);
    std::vector<std::string> names;
    for (const auto& output : model.modelDescription().outputs) names.push_back(output.name);
    // Sorting makes the positions independent of the order in the description, and callers pick
    // arrays by position. Renaming a model's outputs can therefore swap two arrays without
    // changing their count.
    std::sort(names.begin(), names.end());
    // Callers index the result without a test, so the count has to be exact.
    if (names.size() != expected)
        throw StyleTTS2Error::inferenceFailed(stage, "expected " + std::to_string(expected) + " outputs, got " +
                                                         std::to_string(names.size()));
    std::vector<StyleArray> arrays;
    for (const auto& name : names) {
        auto array = result.multiArray(name);
        if (!array) throw StyleTTS2Error::inferenceFailed(stage, "missing output value(s)");
        arrays.push_back(std::move(array));
    }
    return arrays;
}

// The per-position width of a flat output, which must split evenly over `positions`.
int styleTtsWidth(const std::vector<float>& values, int positions, const std::string& stage, const std::string& layout) {
    // Positions are tested first, which keeps the remainder from dividing by zero. For 10
    // positions, 5120 values give a width of 512, while 5121 values throw.
    if (positions <= 0 || values.empty() || values.size() % static_cast<std::size_t>(positions) != 0)
        throw StyleTTS2Error::invalidTensorShape(stage, layout, std::to_string(values.size()) + " values");
    return static_cast<int>(values.size() / static_cast<std::size_t>(positions));
}

// Gives a wrong size an error that names the stage, before the values are handed to a later step.
void requireStyleTtsCount(const std::vector<float>& values, std::size_t expected, const std::string& stage,
                          const std::string& layout) {
    if (values.size() != expected)
        throw StyleTTS2Error::invalidTensorShape(stage, layout, std::to_string(values.size()) + " values");
}

} // namespace

// The store must not be null, since synthesize dereferences it without a test.
StyleTTS2Synthesizer::StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store) : store_(std::move(store)) {}

// `referenceMel` is flat and ordered by mel band: all frames of the first band, then all of the
// second. N is the token count, L the padded length for BERT and F the frame count, which is known
// only after the durations.
std::vector<float> StyleTTS2Synthesizer::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                    const std::vector<float>& referenceMel, int referenceMelFrames,
                                                    float alpha, float beta, std::uint64_t noiseSeed) const {
    using namespace StyleTTS2Constants;
    namespace Arrays = StyleTTS2MultiArray;
    namespace Glue = StyleTTS2GlueOps;

    // 1. Sizes, checked before any model runs.
    const int n = static_cast<int>(tokenIds.size());
    if (n == 0) throw StyleTTS2Error::invalidTensorShape("text_encoder", "[1, N] with N ≥ 1", "[1, 0]");
    // L must be the input length of the model that bertModel(n) returns: 100 tokens give 128. A
    // count above 256 throws here, before any model has run.
    const int l = n <= defaultBertTokens ? defaultBertTokens : StyleTTS2ModelStore::resolveBucket(n);
    // The frame count is tested first, so a negative one never reaches the cast to an unsigned
    // size.
    if (referenceMelFrames < 1 ||
        referenceMel.size() != static_cast<std::size_t>(melNMels) * static_cast<std::size_t>(referenceMelFrames))
        throw StyleTTS2Error::invalidTensorShape(
            "ref_encoder", "[1, 1, 80, " + std::to_string(referenceMelFrames) + "] with at least one frame",
            std::to_string(referenceMel.size()) + " values");

    // 2. Text encoder: [1, E, N].
    const auto textFeatures = Arrays::extractFloats(*singleStyleTtsOutput(
        *store_->textEncoder(), "text_encoder",
        {{"tokens", Arrays::makeInt32(tokenIds, {1, n})},
         {"input_lengths", Arrays::makeInt32({n}, {1})},
         {"text_mask", Arrays::makeFloat32(std::vector<float>(static_cast<std::size_t>(n), 0.0f), {1, n})}}));
    // E is measured, not assumed; it is needed again when these features are stretched over
    // frames.
    const int e = styleTtsWidth(textFeatures, n, "text_encoder", "[1, E, " + std::to_string(n) + "]");

    // 3. BERT over L positions: embeddings [1, L, H] and duration-encoder features [1, C, L].
    std::vector<std::int32_t> paddedTokens(tokenIds);
    // Only BERT and the sampler work at length L; the text encoder above received exactly N
    // tokens.
    paddedTokens.resize(static_cast<std::size_t>(l), 0);
    // Here 1 marks a real token and 0 padding, whereas the text_mask inputs hold 0 for their N
    // real tokens. With N = 60 and L = 64 the mask is 60 ones and 4 zeros.
    std::vector<std::int32_t> mask(static_cast<std::size_t>(l), 0);
    std::fill_n(mask.begin(), n, 1);
    const auto bertOutputs = sortedStyleTtsOutputs(
        *store_->bertModel(n), "bert",
        {{"tokens", Arrays::makeInt32(paddedTokens, {1, l})}, {"attention_mask", Arrays::makeInt32(mask, {1, l})}}, 2);
    // Index 0 relies on the embedding's output name sorting before that of the duration-encoder
    // features.
    const auto embedding = Arrays::extractFloats(*bertOutputs[0]);
    const int h = styleTtsWidth(embedding, l, "bert", "[1, " + std::to_string(l) + ", H]");
    // The shape itself is checked, not just the number of values, because C is read from it and L
    // serves as the row stride in the copy below.
    const auto dEnShape = Arrays::shape(*bertOutputs[1]);
    if (dEnShape.size() != 3 || dEnShape[2] != l)
        throw StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, " + std::to_string(l) + "]",
                                                 Arrays::shapeText(dEnShape));
    const int c = dEnShape[1];
    const auto dEnFull = Arrays::extractFloats(*bertOutputs[1]);
    // Cuts the padded positions off each row. With N = 60 and L = 64, row 1 is read from offset 64
    // and written at offset 60, so the duration predictor sees real tokens only.
    std::vector<float> dEn(static_cast<std::size_t>(c) * static_cast<std::size_t>(n));
    for (int row = 0; row < c; ++row)
        std::copy_n(dEnFull.begin() + static_cast<std::ptrdiff_t>(row) * l, n,
                    dEn.begin() + static_cast<std::ptrdiff_t>(row) * n);

    // 4. Reference style: 256 values, acoustic half first.
    const auto refStyle = Arrays::extractFloats(*singleStyleTtsOutput(
        *store_->refEncoder(), "ref_encoder",
        {{"mel", Arrays::makeFloat32(referenceMel, {1, 1, melNMels, referenceMelFrames})}}));
    // Checked here because the sampler takes this vector as `features` and the blend uses it
    // again.
    requireStyleTtsCount(refStyle, styleDim, "ref_encoder", "[1, 256]");

    // 5. Diffusion sampler fed with seeded noise.
    const auto noise = StyleTTS2SamplerNoise::draw(noiseSeed);
    // The embedding keeps all L positions, padding included, so the sampler must belong to the
    // same bucket as the BERT model; passing the same n to both accessors ensures that. The noise
    // sizes, 256 and 4 × 256, match the two input shapes.
    const auto sampledStyle = Arrays::extractFloats(*singleStyleTtsOutput(
        *store_->samplerModel(n), "fused_diffusion_sampler",
        {{"noise_init", Arrays::makeFloat32(noise.initial, {1, 1, styleDim})},
         {"noises_aux", Arrays::makeFloat32(noise.auxiliary, {4, 1, 1, styleDim})},
         {"embedding", Arrays::makeFloat32(embedding, {1, l, h})},
         {"features", Arrays::makeFloat32(refStyle, {1, styleDim})}}));
    requireStyleTtsCount(sampledStyle, styleDim, "fused_diffusion_sampler", "[1, 256]");

    // 6. Style blend.
    const auto style = Glue::blendStyle(sampledStyle, refStyle, alpha, beta);

    // 7. Duration predictor: features [1, N, D], then logits [1, N, K].
    const auto durationOutputs = sortedStyleTtsOutputs(
        *store_->durationPredictor(), "duration_predictor",
        {{"d_en", Arrays::makeFloat32(dEn, {1, c, n})},
         {"s", Arrays::makeFloat32(style.s128, {1, refSplit})},
         {"text_mask", Arrays::makeFloat32(std::vector<float>(static_cast<std::size_t>(n), 0.0f), {1, n})}},
        2);
    // Index 0 holds the features and index 1 the logits, again by the sorted order of their names.
    const auto durationFeatures = Arrays::extractFloats(*durationOutputs[0]);
    const int d = styleTtsWidth(durationFeatures, n, "duration_predictor", "[1, " + std::to_string(n) + ", D]");

    // 8, 9. Durations and alignment.
    const auto durations = Glue::roundDurations(*durationOutputs[1]);
    // The alignment is used below as a matrix over N tokens, so one duration per token is
    // required.
    if (static_cast<int>(durations.size()) != n)
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, " + std::to_string(n) + ", C]",
                                                 Arrays::shapeText(Arrays::shape(*durationOutputs[1])));
    const auto alignment = Glue::buildAlignmentMatrix(durations);
    // From here on the tensor sizes follow F, the length of the speech, and no longer the token
    // count.
    const int f = alignment.totalFrames;
    logger_.info("StyleTTS2 alignment: " + std::to_string(n) + " tokens → " + std::to_string(f) + " frames");

    // 10, 11. Expansion over frames and the one-frame shift.
    auto en = Glue::matmulAligned(Glue::transposeLast2D(durationFeatures, n, d), d, n, alignment.matrix, f);
    auto asr = Glue::matmulAligned(textFeatures, e, n, alignment.matrix, f);
    // Both tensors are shifted together so that they stay in step frame by frame, and before the
    // source stage reads `en`.
    if (applyHifiganAsrShift) {
        en = Glue::hifiganShift(en, d, f);
        asr = Glue::hifiganShift(asr, e, f);
    }

    // 12. Pitch, energy and harmonic source.
    const auto sourceOutputs = sortedStyleTtsOutputs(
        *store_->fusedF0nHarSource(), "fused_f0n_har_source",
        {{"en", Arrays::makeFloat32(en, {1, d, f})}, {"s", Arrays::makeFloat32(style.s128, {1, refSplit})}}, 3);
    // Pitch, energy and harmonic source are told apart only by the sorted order of their output
    // names.
    const auto pitch = Arrays::extractFloats(*sourceOutputs[0]);
    const auto energy = Arrays::extractFloats(*sourceOutputs[1]);
    const auto harmonic = Arrays::extractFloats(*sourceOutputs[2]);

    // 13. Decoder front half: 512 channels by 2F frames.
    const auto xPre = Arrays::extractFloats(*singleStyleTtsOutput(
        *store_->decoderPre(), "decoder_pre",
        {{"asr", Arrays::makeFloat32(asr, {1, e, f})},
         {"f0_pred", Arrays::makeFloat32(pitch, {1, static_cast<int>(pitch.size())})},
         {"n_pred", Arrays::makeFloat32(energy, {1, static_cast<int>(energy.size())})},
         {"ref", Arrays::makeFloat32(style.ref128, {1, refSplit})}}));
    // For F = 100 this expects 512 × 200 = 102400 values. A mismatch is reported here with the
    // stage's name; otherwise makeFloat32 would throw a plain std::invalid_argument for the next
    // input.
    requireStyleTtsCount(xPre, static_cast<std::size_t>(512) * 2 * static_cast<std::size_t>(f), "decoder_pre",
                         "[1, 512, " + std::to_string(2 * f) + "]");

    // 14. Decoder upsampler: the waveform.
    auto waveform = Arrays::extractFloats(*singleStyleTtsOutput(
        *store_->decoderUpsample(), "decoder_upsample",
        {{"x_pre", Arrays::makeFloat32(xPre, {1, 512, 2 * f})},
         {"ref", Arrays::makeFloat32(style.ref128, {1, refSplit})},
         {"har_source", Arrays::makeFloat32(harmonic, {1, 1, static_cast<int>(harmonic.size())})}}));

    // 15. Tail trim.
    const auto trim = static_cast<std::size_t>(tailTrimSamples);
    // The sizes are unsigned, so the comparison prevents a wrap to a huge length: a waveform no
    // longer than the trim becomes empty.
    waveform.resize(waveform.size() > trim ? waveform.size() - trim : 0);
    return waveform;
}

} // namespace halvenmoor

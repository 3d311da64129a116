/*
 * Runs one synthesis pass from token ids and a voice prompt to 48 kHz samples. synthesize() checks
 * its input, measures the prompt and fixes all lengths before it asks the store for a model, so
 * unusable input fails early. The encoder's embeddings are spread over the frames, the decoder
 * refines seeded noise step by step, and the vocoder renders only the frames after the prompt. The
 * models take fixed-size arrays, so shorter data is padded and masked. The store must have loaded
 * its models beforehand, or its getters throw.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSolver.hpp"
#include "Halvenmoor/TTS/PocketTts/SeededRNG.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

using Constants = LuxTtsConstants;

// Formats as "[1, 100]", or "[]" when empty, for the layout error in copyRows().
std::string luxShapeList(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t index = 0; index < values.size(); ++index) text += (index ? ", " : "") + std::to_string(values[index]);
    return text + "]";
}

// Sums in double so that long prompts do not lose precision, and returns 0 for empty input instead
// of dividing by zero.
double luxRms(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const float sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace

// Box-Muller noise that depends only on the seed. Every value uses exactly two draws, so a longer
// request begins with the same values as a shorter one. Seed 0 is replaced by a fixed state and is
// therefore just as repeatable.
std::vector<float> luxTtsGaussianNoise(std::uint64_t seed, std::size_t count) {
    std::uint64_t state = seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed;
    const auto draw = [&state] {
        state += 0x9E3779B97F4A7C15ULL;
        return SeededRNG::mix(state);
    };
    const auto uniform = [&draw] {
        // Keeps the top 53 bits, as many as a double holds exactly, and scales them into the range
        // from 0 up to but not including 1.
        const double value = static_cast<double>(draw() >> 11) * 0x1.0p-53;
        // Zero becomes the smallest normal double, because the logarithm of 0 would make the
        // sample infinite.
        return value == 0.0 ? 2.2250738585072014e-308 : value;
    };
    std::vector<float> values(count);
    for (auto& value : values) {
        // Two separate statements fix the order of the draws. Swapping them, or using the sine
        // half as well, would change the output for every seed.
        const double u1 = uniform();
        const double u2 = uniform();
        value = static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2));
    }
    return values;
}

// Makes the narrowing to int32 in the encoder input lossless; it does not check ids against the
// vocabulary.
void LuxTtsSynthesizer::checkTokenIds(const std::vector<std::int64_t>& ids) {
    for (const auto id : ids)
        if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
            throw LuxTtsError::tokenizerFailed("token id " + std::to_string(id) + " is outside the 32-bit range");
}

LuxTtsSynthesizer::LuxTtsSynthesizer(std::shared_ptr<LuxTtsModelStore> store) : store_(std::move(store)) {}

// Callers often write only part of an array, such as the masked tail or the first frames, and
// count on zeros in the rest. An allocation error is reported under the stage name "allocation".
std::shared_ptr<platform::MLMultiArray> LuxTtsSynthesizer::makeZeroedArray(const std::vector<std::int64_t>& shape,
                                                                           platform::MLMultiArrayDataType dataType) {
    try {
        return std::make_shared<platform::MLMultiArray>(shape, dataType);
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed("allocation", error.what());
    }
}

// Wraps an exception from the model in inferenceFailed with the stage name, so the error tells
// which model or decoder step broke.
platform::MLDictionaryFeatureProvider LuxTtsSynthesizer::predict(
    const std::string& stage, const platform::MLModel& model, const std::map<std::string, platform::MLFeatureValue>& inputs) {
    try {
        return model.prediction(platform::MLDictionaryFeatureProvider(inputs));
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed(stage, error.what());
    }
}

// Copies the top-left rows × columns block of the last two dimensions into a tightly packed
// buffer; for leading dimensions it reads index 0. The output may be larger than the block, but it
// must be float32 with contiguous columns, since it is read through a raw pointer.
void LuxTtsSynthesizer::copyRows(const platform::MLMultiArray& output, float* into, std::int64_t rows,
                                 std::int64_t columns, const std::string& stage) {
    const auto& shape = output.shape();
    const auto& strides = output.strides();
    const auto rank = shape.size();
    const bool fits = output.dataType() == platform::MLMultiArrayDataType::float32 && rank >= 2 &&
                      strides[rank - 1] == 1 && shape[rank - 1] >= columns && shape[rank - 2] >= rows;
    if (!fits)
        throw LuxTtsError::inferenceFailed(
            stage, "unexpected output layout: shape " + luxShapeList(shape) + " strides " + luxShapeList(strides) +
                       " dtype " + std::to_string(platform::rawValue(output.dataType())) + " for " +
                       std::to_string(rows) + "×" + std::to_string(columns) + " read");
    const float* base = output.data<float>();
    // Rows may be padded in memory, so the source advances by the stride and the target by the
    // column count.
    const auto rowStride = strides[rank - 2];
    for (std::int64_t row = 0; row < rows; ++row)
        std::copy_n(base + row * rowStride, columns, into + row * columns);
}

LuxTtsSynthesisResult LuxTtsSynthesizer::synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                                    const std::vector<std::int64_t>& textTokenIds,
                                                    const std::vector<float>& promptSamples, std::uint64_t seed,
                                                    float speed) const {
    using platform::MLFeatureValue;
    using platform::MLMultiArrayDataType;
    constexpr std::int64_t dim = Constants::featDim;

    // 1. Inputs.
    if (promptTokenIds.empty()) throw LuxTtsError::tokenizerFailed("prompt produced no tokens");
    if (textTokenIds.empty()) throw LuxTtsError::tokenizerFailed("text produced no tokens");
    if (promptSamples.empty()) throw LuxTtsError::invalidPromptAudio("no samples");
    // Written as a negation so that NaN is rejected too.
    if (!(speed > 0.0f)) throw LuxTtsError::invalidPromptAudio("speed must be > 0 (got " + decimalText(speed) + ")");

    // 2. Prompt loudness.
    std::vector<float> prompt(promptSamples.begin(),
                              promptSamples.begin() + std::min<std::size_t>(promptSamples.size(), Constants::maxPromptSamples));
    // Measured after the cut to maxPromptSamples, so it describes exactly the audio that is used.
    const double measuredRms = luxRms(prompt);
    if (!(measuredRms > 0.0)) throw LuxTtsError::invalidPromptAudio("prompt audio is silent");
    // Only quiet prompts are changed. A prompt at half the target level gets a gain of 2, and the
    // finished audio is multiplied by 0.5 at the end.
    const bool raised = measuredRms < Constants::targetRms;
    if (raised) {
        const float gain = static_cast<float>(Constants::targetRms / measuredRms);
        for (auto& sample : prompt) sample *= gain;
    }

    // 3. Prompt mel frames.
    const auto mel = LuxTtsMelExtractor().extract(prompt);
    const auto promptFrames = static_cast<std::int64_t>(mel.size());
    // The extractor gives no frames for fewer than 128 samples; stopping here also keeps zero
    // frames out of the length estimate.
    if (promptFrames == 0) throw LuxTtsError::invalidPromptAudio("prompt too short for one mel frame");

    // 4. Tokens.
    std::vector<std::int64_t> tokens(promptTokenIds);
    tokens.insert(tokens.end(), textTokenIds.begin(), textTokenIds.end());
    const auto m = static_cast<std::int64_t>(tokens.size());
    // One slot must stay free after the tokens, because left-over frames point at slot m. Exactly
    // maxTokens tokens is therefore already too many.
    if (m >= Constants::maxTokens)
        throw LuxTtsError::inputTooLong("prompt + text tokens " + std::to_string(m) + " + pad slot > " +
                                        std::to_string(Constants::maxTokens));
    checkTokenIds(tokens);

    // 5–6. Frames and vocoder bucket.
    const auto t = LuxTtsSolver::featuresLength(promptFrames, static_cast<std::int64_t>(promptTokenIds.size()),
                                                static_cast<std::int64_t>(textTokenIds.size()), speed);
    // This also catches the INT64_MAX that featuresLength() returns for an oversized estimate,
    // before t is used for sizes, offsets or the casts to int.
    if (t > Constants::maxFrames)
        throw LuxTtsError::inputTooLong("features length " + std::to_string(t) + " > " +
                                        std::to_string(Constants::maxFrames) +
                                        " frames (shorter text or shorter prompt required)");
    const std::int64_t g = t - promptFrames;
    // The audio covers g - 1 hops, so a single generated frame would yield no samples.
    if (g <= 1)
        throw LuxTtsError::tokenizerFailed("estimated only " + std::to_string(g) + " generated frames — text too short");
    // Zero means that no bucket fits. The loop takes the first one that is large enough, so the
    // list has to ascend for this to be the smallest: with 282 before 555, 282 frames use the
    // first and 283 the second.
    int bucket = 0;
    for (const int candidate : Constants::vocoderBuckets)
        if (candidate >= g) {
            bucket = candidate;
            break;
        }
    if (bucket == 0)
        throw LuxTtsError::inputTooLong("generated frames " + std::to_string(g) + " exceed the largest vocoder bucket (" +
                                        std::to_string(Constants::vocoderBuckets.back()) + ")");

    // 7. Text encoder.
    auto tokenArray = makeZeroedArray({1, Constants::maxTokens}, MLMultiArrayDataType::int32);
    auto tokenMask = makeZeroedArray({1, Constants::maxTokens}, MLMultiArrayDataType::float32);
    for (std::int64_t index = 0; index < m; ++index) tokenArray->data<std::int32_t>()[index] = static_cast<std::int32_t>(tokens[index]);
    // In the mask 0 marks real tokens and 1 marks padding, beginning with the pad slot at index m.
    std::fill(tokenMask->data<float>() + m, tokenMask->data<float>() + Constants::maxTokens, 1.0f);
    const auto encoder = store_->textEncoder();
    const auto encoded = predict("TextEncoder", *encoder,
                                 {{"tokens", MLFeatureValue(tokenArray)}, {"padding_mask", MLFeatureValue(tokenMask)}});
    const auto embedsOutput = encoded.multiArray("token_embeds");
    if (!embedsOutput) throw LuxTtsError::inferenceFailed("TextEncoder", "no token_embeds");
    // One row more than there are tokens: tokensIndex() sends the remainder frames to row m, the
    // embedding of the pad slot.
    std::vector<float> embeds(static_cast<std::size_t>((m + 1) * dim));
    copyRows(*embedsOutput, embeds.data(), m + 1, dim, "TextEncoder");

    // 8. Decoder conditions.
    const std::vector<std::int64_t> frameShape{1, Constants::maxFrames, dim};
    auto textCondition = makeZeroedArray(frameShape, MLMultiArrayDataType::float32);
    auto speechCondition = makeZeroedArray(frameShape, MLMultiArrayDataType::float32);
    auto frameMask = makeZeroedArray({1, Constants::maxFrames}, MLMultiArrayDataType::float32);
    // Same convention as the token mask: frames from t on are padding.
    std::fill(frameMask->data<float>() + t, frameMask->data<float>() + Constants::maxFrames, 1.0f);
    const auto index = LuxTtsSolver::tokensIndex(m, t);
    // Repeats each token's embedding over all of its frames, turning token rows into frame rows.
    for (std::int64_t frame = 0; frame < t; ++frame)
        std::copy_n(embeds.data() + index[frame] * dim, dim, textCondition->data<float>() + frame * dim);
    // Only the prompt's frames carry mel values; the frames to be generated stay zero. dim must
    // match the extractor's band count, since it indexes the mel rows directly.
    for (std::int64_t frame = 0; frame < promptFrames; ++frame)
        for (std::int64_t band = 0; band < dim; ++band)
            speechCondition->data<float>()[frame * dim + band] = mel[frame][band] * Constants::featScale;

    // 9–10. Noise, time points, decoder.
    const auto count = static_cast<std::size_t>(t * dim);
    auto state = luxTtsGaussianNoise(seed, count);
    auto x = makeZeroedArray(frameShape, MLMultiArrayDataType::float32);
    auto time = makeZeroedArray({1}, MLMultiArrayDataType::float32);
    auto guidance = makeZeroedArray({1}, MLMultiArrayDataType::float32);
    guidance->data<float>()[0] = Constants::guidanceScale;
    const auto points = LuxTtsSolver::timeSteps(Constants::numSteps, Constants::tShift);
    const auto decoder = store_->fmDecoder();

    // 11. Flow matching.
    std::vector<float> velocity(count);
    // Step 1 goes from points[0] to points[1], which is why numSteps steps need one more time
    // point. Error messages count the steps from 0.
    for (int step = 1; step <= Constants::numSteps; ++step) {
        const auto tCur = static_cast<float>(points[step - 1]);
        const auto tNext = static_cast<float>(points[step]);
        time->data<float>()[0] = tCur;
        // Fills the first t rows only; the masked rows behind them are never written.
        std::copy(state.begin(), state.end(), x->data<float>());
        const auto stage = "FmDecoder step " + std::to_string(step - 1);
        const auto output = predict(stage, *decoder,
                                    {{"t", MLFeatureValue(time)},
                                     {"x", MLFeatureValue(x)},
                                     {"text_condition", MLFeatureValue(textCondition)},
                                     {"speech_condition", MLFeatureValue(speechCondition)},
                                     {"guidance_scale", MLFeatureValue(guidance)},
                                     {"padding_mask", MLFeatureValue(frameMask)}});
        const auto v = output.multiArray("v");
        if (!v) throw LuxTtsError::inferenceFailed(stage, "no v output");
        copyRows(*v, velocity.data(), t, dim, stage);
        const bool isLast = step == Constants::numSteps;
        // The same formula as LuxTtsSolver::anchorEulerUpdate(), but in single precision and in
        // place. data has to be computed before state[item] is overwritten, since both ends of the
        // blend start from the old value.
        for (std::size_t item = 0; item < count; ++item) {
            const float data = state[item] + (1.0f - tCur) * velocity[item];
            state[item] = isLast ? data : (1.0f - tNext) * (state[item] - tCur * velocity[item]) + tNext * data;
        }
    }

    // 12. Vocoder.
    auto melInput = makeZeroedArray({1, dim, bucket}, MLMultiArrayDataType::float32);
    // Columns after the last generated frame are filled with the log-mel value of silence, because
    // a 0 would stand for a magnitude of 1.
    const float floorLog = std::log(Constants::logMelFloor);
    for (std::int64_t band = 0; band < dim; ++band) {
        // The vocoder wants bands as rows and frames as columns, the reverse of the state's
        // layout. Starting at promptFrames skips the prompt, and the division undoes featScale.
        float* row = melInput->data<float>() + band * bucket;
        for (std::int64_t column = 0; column < bucket; ++column)
            row[column] = column < g ? state[static_cast<std::size_t>((promptFrames + column) * dim + band)] / Constants::featScale
                                     : floorLog;
    }
    const auto vocoder = store_->vocoder(bucket);
    const auto vocoderStage = "Vocoder" + std::to_string(bucket);
    const auto vocoded = predict(vocoderStage, *vocoder, {{"mel", MLFeatureValue(melInput)}});
    const auto audio = vocoded.multiArray("audio");
    if (!audio) throw LuxTtsError::inferenceFailed(vocoderStage, "no audio output");
    const auto available = audio->shape().empty() ? static_cast<std::int64_t>(audio->count()) : audio->shape().back();
    // Cuts off the sound of the filler columns: 200 generated frames keep at most 199 × hop48k
    // samples, or fewer if the model returned fewer.
    const auto n = std::min<std::int64_t>(available, (g - 1) * Constants::hop48k);
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n > 0) {
        // copyRows() needs at least two dimensions, so a flat output is read one element at a
        // time.
        if (audio->shape().size() >= 2) {
            copyRows(*audio, samples.data(), 1, n, vocoderStage);
        } else {
            for (std::int64_t item = 0; item < n; ++item) samples[item] = audio->value<float>(item);
        }
    }
    // Clamped before the gain is undone, so the limit applies at the level the models worked at.
    // The factor below is less than 1 and cannot push samples out of range again.
    for (auto& sample : samples) sample = std::clamp(sample, -1.0f, 1.0f);
    if (raised) {
        const auto undo = static_cast<float>(measuredRms / Constants::targetRms);
        for (auto& sample : samples) sample *= undo;
    }

    // 13.
    logger_.info("LuxTTS synth: prompt " + std::to_string(promptFrames) + " frames, generated " + std::to_string(g) +
                 " frames (bucket " + std::to_string(bucket) + "), " + std::to_string(samples.size()) + " samples @48kHz");
    LuxTtsSynthesisResult result;
    result.samples = std::move(samples);
    result.sampleRate = Constants::outputSampleRate;
    result.promptFrames = static_cast<int>(promptFrames);
    result.generatedFrames = static_cast<int>(g);
    result.featuresLength = static_cast<int>(t);
    return result;
}

} // namespace halvenmoor

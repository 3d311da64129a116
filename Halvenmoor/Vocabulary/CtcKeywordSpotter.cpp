/*
 * Turns audio samples into per-frame CTC log-probabilities and searches them for vocabulary terms.
 * A pass runs the mel model, feeds its features to the encoder, normalises each output row and
 * cuts the frames beyond the real audio. Longer audio is split into overlapping chunks whose rows
 * are blended back into one timeline. The resulting rows and their frame duration then go to the
 * dynamic programme, either for all terms at once or for one keyword inside a frame window. Rows
 * computed earlier can be searched again without running the models, provided they are paired with
 * their own frame duration.
 */
#include "Halvenmoor/Vocabulary/CtcKeywordSpotter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// Formats a shape for logs and errors: {1, 80} gives "[1, 80]" and an empty shape "[]".
std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index)
        text += (index ? ", " : "") + std::to_string(shape[index]);
    return text + "]";
}

std::shared_ptr<MLMultiArray> int32Scalar(std::int64_t value) {
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    array->setValue<std::int64_t>(0, value);
    return array;
}

/// The row step: temperature, log-softmax, blank bias.
void toLogProbabilities(std::vector<float>& row, std::int64_t blankId, float temperature, float blankBias) {
    // An empty row has no largest element to read below.
    if (row.empty()) return;
    if (temperature != 1.0f)
        for (auto& value : row) value /= temperature;
    // Subtracting the largest value first keeps every exponent at or below zero, so large logits
    // cannot overflow `exp`; the shift cancels out in the result.
    const float largest = *std::max_element(row.begin(), row.end());
    float sum = 0;
    for (const float value : row) sum += std::exp(value - largest);
    const float logSum = std::log(sum);
    for (auto& value : row) value = value - largest - logSum;
    // The bias comes after normalisation, so a positive one lowers the blank without raising the
    // other tokens, and the row's probabilities no longer sum to one.
    if (blankBias != 0.0f && blankId >= 0 && blankId < static_cast<std::int64_t>(row.size()))
        row[static_cast<std::size_t>(blankId)] -= blankBias;
}

/// The logarithm of the mean of the two rows' probabilities, over the shorter width.
std::vector<float> blendedRows(const std::vector<float>& a, const std::vector<float>& b) {
    constexpr float ln2 = 0.6931472f;
    const std::size_t width = std::min(a.size(), b.size());
    std::vector<float> blended(width);
    for (std::size_t index = 0; index < width; ++index) {
        const float larger = std::max(a[index], b[index]);
        // When both values are minus infinity, the subtraction in the general formula would give
        // NaN, so that case is returned as it is. Two values of -1 blend to -1; -1 with minus
        // infinity gives about -1.69, half the probability.
        blended[index] = larger == -std::numeric_limits<float>::infinity()
                             ? larger
                             : larger + std::log(std::exp(a[index] - larger) + std::exp(b[index] - larger)) - ln2;
    }
    return blended;
}

} // namespace

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, std::int64_t blankId)
    : logger_("CtcKeywordSpotter"), models_(std::move(models)), blankId_(blankId) {}

// Works on a copy and uses the same row step as the model pass, so logits obtained elsewhere end
// up on the scale the spotting methods work with.
CtcLogProbRows CtcKeywordSpotter::applyLogSoftmax(const CtcLogProbRows& rawLogits, std::int64_t blankId,
                                                  float temperature, float blankBias) {
    CtcLogProbRows rows = rawLogits;
    for (auto& row : rows) toLogProbabilities(row, blankId, temperature, blankBias);
    return rows;
}

// Handles at most `maxModelSamples` samples; anything beyond is ignored here, which is why longer
// audio has to come through computeLogProbs. Throws ASRError when a model output is missing or has
// an unusable shape.
CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::runModelPass(const float* samples, std::int64_t count) const {
    const auto inputs = models_.melSpectrogram->modelDescription().inputDescriptionsByName();
    // The audio array follows the rank and element type the mel model declares. Without a declared
    // constraint it is a flat float32 array, and float16 is the one other type picked up.
    std::size_t rank = 1;
    auto dataType = MLMultiArrayDataType::float32;
    if (const auto audio = inputs.find("audio"); audio != inputs.end() && audio->second.multiArrayConstraint) {
        rank = audio->second.multiArrayConstraint->shape.size();
        if (audio->second.multiArrayConstraint->dataType == MLMultiArrayDataType::float16)
            dataType = MLMultiArrayDataType::float16;
    }
    // The buffer has the full window's length however short the audio is; the number of real
    // samples travels separately as "audio_length".
    auto buffer = std::make_shared<MLMultiArray>(
        rank == 2 ? std::vector<std::int64_t>{1, maxModelSamples} : std::vector<std::int64_t>{maxModelSamples}, dataType);
    const std::int64_t valid = std::min(count, maxModelSamples);
    for (std::int64_t index = 0; index < valid; ++index)
        buffer->setValue(static_cast<std::size_t>(index), samples[index]);
    if (debugMode_)
        logger_.debug("Sample buffer: " + std::to_string(valid) + " of " + std::to_string(maxModelSamples) + " samples");

    platform::MLDictionaryFeatureProvider melInput;
    melInput.set("audio", platform::MLFeatureValue(buffer));
    melInput.set("audio_length", platform::MLFeatureValue(int32Scalar(valid)));
    const auto melOutput = models_.melSpectrogram->prediction(melInput);
    const auto features = melOutput.multiArray("melspectrogram_features");
    if (!features) throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");

    std::optional<std::int64_t> featureLength;
    const auto& featureShape = features->shape();
    // The length the model reports is preferred, with the last dimension of the features as the
    // fallback.
    if (const auto melLength = melOutput.multiArray("mel_length"); melLength && melLength->count() > 0)
        featureLength = melLength->value<std::int64_t>(0);
    else if (!featureShape.empty())
        featureLength = featureShape.back();
    // For rank-4 features the third dimension replaces even a reported "mel_length".
    if (featureShape.size() == 4) featureLength = featureShape[2];
    if (!featureLength) featureLength = featureShape.empty() ? 0 : featureShape.back();
    if (*featureLength < 1) throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");
    if (debugMode_)
        logger_.debug("Features " + shapeText(featureShape) + ", length " + std::to_string(*featureLength));

    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("melspectrogram_features", platform::MLFeatureValue(features));
    encoderInput.set("mel_length", platform::MLFeatureValue(int32Scalar(*featureLength)));
    // This extra input is optional: a failure to build or set it is swallowed and the pass goes
    // on.
    try {
        auto one = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, 1}, MLMultiArrayDataType::float16);
        one->setValue(0, 1.0f);
        encoderInput.set("input_1", platform::MLFeatureValue(one));
    } catch (const std::exception&) {
        // The encoder runs without it.
    }
    const auto encoderOutput = models_.encoder->prediction(encoderInput);
    // Either output goes through the same log-softmax below. At temperature 1, values that are
    // already log-probabilities come out of that step unchanged apart from rounding.
    auto ctc = encoderOutput.multiArray("ctc_head_raw_output");
    if (!ctc) ctc = encoderOutput.multiArray("ctc_head_output");
    if (!ctc)
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");

    const auto& shape = ctc->shape();
    std::int64_t frames = 0;
    std::int64_t width = 0;
    bool tokenMajor = false;
    // Rank 3 is read as batch, frame, token and rank 4 as batch, token, an extra axis, frame. Just
    // the first batch entry and the first position of the extra axis are used.
    if (shape.size() == 3) {
        frames = shape[1];
        width = shape[2];
    } else if (shape.size() == 4) {
        width = shape[1];
        frames = shape[3];
        tokenMajor = true;
    } else {
        throw ASRError::processingFailed("Unexpected CTC output rank: " + shapeText(shape));
    }
    CtcLogProbRows rows;
    // A zero-sized dimension leaves `rows` empty, which ends in a result with no frames and a
    // duration of 0 instead of an error.
    if (frames >= 1 && width >= 1 && shape[0] >= 1 && (!tokenMajor || shape[2] >= 1)) {
        rows.assign(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(width)));
        for (std::int64_t frame = 0; frame < frames; ++frame)
            for (std::int64_t token = 0; token < width; ++token) {
                // Flat index in row-major order. For a rank-4 shape of [1, 3, 2, 4], token 2 at
                // frame 1 is element 2 * 2 * 4 + 1 = 17.
                const auto index = tokenMajor ? token * shape[2] * frames + frame : frame * width + token;
                rows[static_cast<std::size_t>(frame)][static_cast<std::size_t>(token)] =
                    ctc->value<float>(static_cast<std::size_t>(index));
            }
        for (auto& row : rows) toLogProbabilities(row, blankId_, temperature_, blankBias_);
    }

    const auto total = static_cast<std::int64_t>(rows.size());
    // The output covers the whole window, so for short audio the frames past its end are dropped.
    // If 100 frames come out and the audio fills 30.5% of the window, 31 are kept; the clamp keeps
    // at least one.
    if (total > 0 && valid < maxModelSamples) {
        const double samplesPerFrame = static_cast<double>(maxModelSamples) / static_cast<double>(total);
        const auto keep = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::ceil(static_cast<double>(valid) / samplesPerFrame)), 1, total);
        rows.resize(static_cast<std::size_t>(keep));
    }
    if (debugMode_)
        logger_.debug("CTC output " + shapeText(shape) + ": kept " + std::to_string(rows.size()) + " of " +
                      std::to_string(total) + " frames, width " + std::to_string(width));
    // Derived from the real audio and the kept frames, so that frame count times duration gives
    // the audio's length: 2 seconds over 25 frames is 0.08 seconds each.
    const double frameDuration =
        rows.empty() ? 0.0 : static_cast<double>(valid) / static_cast<double>(rows.size()) / static_cast<double>(sampleRate);
    // Counted before the return statement moves `rows` away.
    const auto kept = static_cast<std::int64_t>(rows.size());
    return {std::move(rows), frameDuration, kept, valid};
}

// Half-open sample ranges, each starting one stride after the last and the final one cut at
// `count`. With a window of 100 and an overlap of 20, 250 samples give 0–100, 80–180 and 160–250.
// The overlap must be smaller than the window, or the start would not advance.
std::vector<std::pair<std::int64_t, std::int64_t>> CtcKeywordSpotter::chunkPlan(std::int64_t count) {
    std::vector<std::pair<std::int64_t, std::int64_t>> plan;
    if (count <= 0) return plan;
    const std::int64_t stride = maxModelSamples - chunkOverlapSamples;
    for (std::int64_t start = 0;;) {
        plan.emplace_back(start, std::min(start + maxModelSamples, count));
        if (start + maxModelSamples >= count) break;
        start += stride;
        if (start >= count) break;
    }
    return plan;
}

// Audio that fits one window takes a single pass. Otherwise all chunks are run first and then
// joined in order, since the overlap in frames depends on the first chunk's frame duration.
CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbs(const std::vector<float>& samples) const {
    const auto count = static_cast<std::int64_t>(samples.size());
    if (count == 0) return {};
    if (count <= maxModelSamples) return runModelPass(samples.data(), count);

    const auto plan = chunkPlan(count);
    if (debugMode_)
        logger_.debug("=== Chunked CTC Processing === " + std::to_string(count) + " samples in " +
                      std::to_string(plan.size()) + " chunks");
    std::vector<CtcLogProbResult> passes;
    for (const auto& [start, end] : plan) {
        const std::vector<float> chunk(samples.begin() + start, samples.begin() + end);
        passes.push_back(runModelPass(chunk.data(), end - start));
    }
    // Without a positive duration from the first chunk the overlap cannot be converted to frames,
    // so the whole result is empty. The negated comparison also catches NaN.
    if (passes.empty() || !(passes.front().frameDuration > 0)) return {};
    // With more than one chunk the first fills the window completely, so its duration is not
    // affected by trimming; it serves the merged result as a whole.
    const double firstDuration = passes.front().frameDuration;
    // Converted from samples to seconds to frames and rounded down: a 1 second overlap with 0.3
    // second frames gives 3.
    const auto overlapFrames = static_cast<std::size_t>(static_cast<double>(chunkOverlapSamples) /
                                                        static_cast<double>(sampleRate) / firstDuration);
    CtcLogProbRows merged;
    for (std::size_t chunk = 0; chunk < passes.size(); ++chunk) {
        auto& rows = passes[chunk].logProbs;
        if (rows.empty()) continue;
        if (chunk == 0) {
            merged = std::move(rows);
            continue;
        }
        // Capped by both sides so neither index leaves its rows. With 100 merged rows, 100 new
        // ones and an overlap of 10, rows 90 to 99 are blended and 90 are appended, making 190.
        const std::size_t overlap = std::min({rows.size(), merged.size(), overlapFrames});
        for (std::size_t index = 0; index < overlap; ++index) {
            auto& target = merged[merged.size() - overlap + index];
            if (!target.empty() && !rows[index].empty()) target = blendedRows(target, rows[index]);
        }
        // Moves the remaining rows out of the pass, whose `logProbs` must not be read afterwards.
        merged.insert(merged.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(overlap)),
                      std::make_move_iterator(rows.end()));
    }
    const auto total = static_cast<std::int64_t>(merged.size());
    return {std::move(merged), firstDuration, total, count};
}

// Returns the rows along with the detections, so a caller can score windows or other vocabularies
// on them without running the models again.
CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsWithLogProbs(
    const std::vector<float>& audioSamples, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    auto pass = computeLogProbs(audioSamples);
    return spotKeywordsFromLogProbs(pass.logProbs, pass.frameDuration, customVocabulary, minScore);
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsFromLogProbs(
    const CtcLogProbRows& logProbs, double frameDuration, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    SpotKeywordsResult result;
    if (logProbs.empty()) return result;
    result.logProbs = logProbs;
    result.frameDuration = frameDuration;
    result.totalFrames = static_cast<std::int64_t>(logProbs.size());
    for (const auto& term : customVocabulary.terms) {
        const auto length = static_cast<std::int64_t>(platform::characterCount(term.text));
        if (length < customVocabulary.minTermLength) {
            if (debugMode_)
                logger_.debug("  Skipping '" + term.text + "': too short (" + std::to_string(length) + " < " +
                              std::to_string(customVocabulary.minTermLength) + " chars)");
            continue;
        }
        // A CTC token list that is present but empty does not fall back to `tokenIds`; the term is
        // skipped.
        const auto& tokens = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
        if (!tokens || tokens->empty()) continue;
        float threshold = ContextBiasingConstants::defaultMinSpotterScore;
        // A caller's minimum is relaxed for longer keywords: -10 with 5 tokens becomes -12, while
        // 3 or fewer leave it at -10. Wildcards count towards this length. The default threshold
        // is used without relaxation.
        if (minScore) {
            const auto extra = std::max<std::int64_t>(
                0, static_cast<std::int64_t>(tokens->size()) - ContextBiasingConstants::baselineTokenCountForThreshold);
            threshold = *minScore - static_cast<float>(extra) * ContextBiasingConstants::thresholdRelaxationPerToken;
        }
        // Overlaps are merged within one term only, so different terms may claim the same frames.
        // The end frame is exclusive, which makes the end time the close of the last frame: frames
        // 10 to 15 at 0.08 seconds run from 0.8 to 1.2.
        for (const auto& found : CtcDPAlgorithm::findDetections(logProbs, *tokens, true, blankId_, threshold))
            result.detections.push_back({term, found.score, result.totalFrames, found.startFrame, found.endFrame,
                                         frameDuration * static_cast<double>(found.startFrame),
                                         frameDuration * static_cast<double>(found.endFrame)});
    }
    return result;
}

// The window is clamped to the existing rows. An empty keyword, an empty window or one with fewer
// frames than tokens gives minus infinity.
float CtcKeywordSpotter::scoreWindow(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                     std::int64_t startFrame, std::int64_t endFrame) const {
    constexpr float impossible = -std::numeric_limits<float>::infinity();
    const auto low = std::max<std::int64_t>(0, startFrame);
    const auto high = std::min<std::int64_t>(static_cast<std::int64_t>(logProbs.size()), endFrame);
    if (keywordTokens.empty() || low >= high) return impossible;
    if (high - low < static_cast<std::int64_t>(keywordTokens.size())) return impossible;
    // Cutting the rows out confines every path to the window, since the dynamic programme lets a
    // keyword start at any row it is given.
    const CtcLogProbRows window(logProbs.begin() + low, logProbs.begin() + high);
    const auto tables = CtcDPAlgorithm::fillTables(window, keywordTokens, blankId_);
    const std::size_t tokens = keywordTokens.size();
    float best = CtcDPAlgorithm::unreachableScore;
    // The keyword may end anywhere in the window, so the best row counts and not just the last. If
    // no path fits, the result stays a huge negative finite number, not minus infinity.
    for (std::size_t row = tokens; row < tables.scores.size(); ++row) best = std::max(best, tables.scores[row][tokens]);
    const auto counted = CtcDPAlgorithm::scoringTokenCount(keywordTokens);
    // The same per-token average that findDetections uses, so window scores and detection scores
    // can be compared.
    return counted >= 1 ? best / static_cast<float>(counted) : best;
}

} // namespace halvenmoor

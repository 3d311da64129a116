/*
 * Steers the choice of the next token by overwriting the logits of disallowed tokens in place. The
 * filters return the array they were given, so the effects of filters run one after another add
 * up. Three of them prepare their index lists in the constructor, while TimestampRulesFilter works
 * out its ranges from the tokens so far. Its last rule reads the logits it has just edited, so its
 * earlier fills must come first.
 */
#include "Ostrivox/Decoder/LogitsFilters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/DSP/Vector.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

// These are the half-precision bits of minus infinity, which softmax turns into a probability of
// zero.
const quorbel::Float16 suppressedLogit = quorbel::Float16{0xFC00};

// An id becomes a position in the last of three dimensions, with the first two fixed at 0: id 50
// gives {0, 0, 50}.
std::vector<std::vector<std::int64_t>> logitIndexes(const std::vector<std::int64_t>& ids) {
    std::vector<std::vector<std::int64_t>> indexes;
    indexes.reserve(ids.size());
    for (std::int64_t id : ids) indexes.push_back({0, 0, id});
    return indexes;
}

// Builds the complement of the set: with logitsDim 5 and language tokens 1 and 3, the ids listed
// are 0, 2 and 4. Language tokens at or beyond logitsDim have no effect.
std::vector<std::vector<std::int64_t>> nonLanguageIndexes(const std::set<std::int64_t>& languageTokens, std::int64_t logitsDim) {
    std::vector<std::vector<std::int64_t>> indexes;
    for (std::int64_t id = 0; id < logitsDim; ++id)
        if (!languageTokens.contains(id)) indexes.push_back({0, 0, id});
    return indexes;
}

} // namespace

std::vector<float> logitValues(const platform::MLMultiArray& logits) {
    std::vector<float> values(logits.count());
    // The bulk conversion reads the halves as one unbroken run, so strided arrays and other
    // element types take the slower path, one element at a time.
    if (logits.isContiguous() && logits.dataType() == platform::MLMultiArrayDataType::float16) {
        platform::dsp::convertFromHalf(logits.data<std::uint16_t>(), values.data(), values.size());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = logits.value<float>(i);
    }
    return values;
}

// The index list is built from this->suppressTokens because the parameter of the same name has
// already been moved from. That needs the member suppressTokens to be declared before
// suppressTokenIndexes.
SuppressTokensFilter::SuppressTokensFilter(std::vector<std::int64_t> suppressTokens)
    : suppressTokens(std::move(suppressTokens)), suppressTokenIndexes(logitIndexes(this->suppressTokens)) {
    if (std::any_of(this->suppressTokens.begin(), this->suppressTokens.end(), [](std::int64_t id) { return id < 0; })) {
        quorbel::Logging::debug(
            "SuppressTokensFilter: ignoring negative ids in suppressTokens; the -1 sentinel (suppress default "
            "non-speech tokens) is not supported");
    }
}

MultiArrayRef SuppressTokensFilter::filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>&) {
    quorbel::fill(*logits, suppressTokenIndexes, suppressedLogit);
    return logits;
}

SuppressBlankFilter::SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin)
    : specialTokens(specialTokens), sampleBegin(sampleBegin),
      suppressTokenIndexes(logitIndexes({specialTokens.whitespaceToken, specialTokens.endToken})) {}

MultiArrayRef SuppressBlankFilter::filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) {
    // Equality limits this to the first sampled token: with sampleBegin 4 it acts when there are 4
    // tokens and no longer at 5, so the text can end from then on.
    if (static_cast<std::int64_t>(tokens.size()) == sampleBegin) quorbel::fill(*logits, suppressTokenIndexes, suppressedLogit);
    return logits;
}

TimestampRulesFilter::TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
                                           std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual)
    : specialTokens(specialTokens), sampleBegin(sampleBegin), maxInitialTimestampIndex(maxInitialTimestampIndex),
      isModelMultilingual(isModelMultilingual) {}

MultiArrayRef TimestampRulesFilter::filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) {
    const std::int64_t T = specialTokens.timeTokenBegin;
    const std::int64_t E = specialTokens.endToken;
    const auto count = static_cast<std::int64_t>(tokens.size());
    std::int64_t start = sampleBegin;
    // The rules start after the task token, looked for among the first three tokens, or at
    // sampleBegin if that is later. A task token at position 2 with sampleBegin 4 gives start 4.
    // Without a task token the logits stay untouched.
    if (isModelMultilingual) {
        std::optional<std::int64_t> taskPosition;
        for (std::int64_t k = 0; k < std::min<std::int64_t>(3, count); ++k) {
            const std::int64_t token = tokens[static_cast<std::size_t>(k)];
            if (token == specialTokens.transcribeToken || token == specialTokens.translateToken) {
                taskPosition = k;
                break;
            }
        }
        if (!taskPosition) return logits;
        start = std::max(*taskPosition + 1, sampleBegin);
    }
    // Below start the prompt is not complete yet, so no rule applies.
    if (count < start) return logits;

    auto& array = *logits;
    quorbel::fill(array, std::vector<std::vector<std::int64_t>>{{0, 0, specialTokens.noTimestampsToken}}, suppressedLogit);
    const auto N = static_cast<std::int64_t>(array.count());

    if (count > start) {
        const std::int64_t last = tokens.back();
        const bool lastWasTimestamp = last >= T;
        // A single sampled token counts as following a timestamp. An opening timestamp is
        // therefore treated like a finished pair, and text has to come next.
        const bool penultimateWasTimestamp = count - start == 1 || tokens[tokens.size() - 2] >= T;
        if (lastWasTimestamp && penultimateWasTimestamp) quorbel::fillLastDimension(array, T, N, suppressedLogit);
        // A timestamp right after text must be followed by another timestamp or the end token, so
        // the ids below E are closed and E itself stays open.
        if (lastWasTimestamp && !penultimateWasTimestamp) quorbel::fillLastDimension(array, 0, E, suppressedLogit);
        std::optional<std::int64_t> lastTimestamp;
        // The test runs before the decrement, so i goes from count - 1 down to start and prompt
        // tokens are not looked at.
        for (std::int64_t i = count; i-- > start;) {
            if (tokens[static_cast<std::size_t>(i)] >= T) {
                lastTimestamp = tokens[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (lastTimestamp) {
            // Timestamps may not run backwards. If T is 100 and the last timestamp 105, a 105 just
            // after text closes 100 to 104, so 105 can be repeated to complete the pair. Once text
            // has followed, 105 is closed too.
            const std::int64_t bound = lastWasTimestamp && !penultimateWasTimestamp ? *lastTimestamp : *lastTimestamp + 1;
            quorbel::fillLastDimension(array, T, bound, suppressedLogit);
        }
    }

    if (timestampsOutweighText(array, T)) quorbel::fillLastDimension(array, 0, T, suppressedLogit);
    return logits;
}

// Compares the combined probability of the timestamps with that of the single best text token.
// Where the comparison cannot be made it returns false, which leaves the text tokens open.
bool TimestampRulesFilter::timestampsOutweighText(const platform::MLMultiArray& logits, std::int64_t timeTokenBegin) {
    const auto N = static_cast<std::int64_t>(logits.count());
    if (N == 0 || logits.dataType() != platform::MLMultiArrayDataType::float16) {
        quorbel::Logging::error("Cannot create `logprobsInputDescriptor`");
        return false;
    }
    // O splits the flat values into text before it and timestamps from it on, so both sides need
    // at least one element.
    const std::int64_t O = quorbel::linearOffset(logits, std::vector<std::int64_t>{0, 0, timeTokenBegin});
    if (O < 0 || O >= N) {
        quorbel::Logging::error("Cannot create `logSumExpInputDescriptor`");
        return false;
    }
    if (O == 0) {
        quorbel::Logging::error("Cannot create `maxTextTokenLogProbInputDescriptor`");
        return false;
    }
    const std::vector<float> values = logitValues(logits);
    // The log-softmax of both sides shares one normaliser, so comparing the timestamps'
    // log-sum-exp with the best text logit decides the same, without rounding the normaliser in.
    const auto logSumExp = [&](std::int64_t from, std::int64_t to) {
        float maximum = -std::numeric_limits<float>::infinity();
        for (std::int64_t i = from; i < to; ++i) maximum = std::max(maximum, values[static_cast<std::size_t>(i)]);
        // With only minus infinity in the range, subtracting the maximum below would give NaN, so
        // the maximum is returned as it is.
        if (!std::isfinite(maximum)) return maximum;
        double sum = 0;
        // Subtracting the maximum keeps the exponents at or below zero. Two logits of 1000 would
        // overflow exp directly, but here they sum to 2 and give about 1000.69.
        for (std::int64_t i = from; i < to; ++i) sum += std::exp(double(values[static_cast<std::size_t>(i)]) - maximum);
        return static_cast<float>(maximum + std::log(sum));
    };
    float bestText = -std::numeric_limits<float>::infinity();
    bool textIsNaN = false;
    for (std::int64_t i = 0; i < O; ++i) {
        const float value = values[static_cast<std::size_t>(i)];
        // std::max keeps bestText when value is NaN, so a NaN would go unnoticed without this
        // flag.
        textIsNaN = textIsNaN || std::isnan(value);
        bestText = std::max(bestText, value);
    }
    if (textIsNaN) return false;
    const float timestampLogProb = logSumExp(O, N);
    const float textLogProb = bestText;
    // Timestamps can win together though none does alone: two at 1.5 combine to about 2.19 and
    // beat a text logit of 2.0. A tie goes to text.
    return timestampLogProb > textLogProb;  // NaN compares false
}

// The index list is built from the members, so it sees the clamped logitsDim: a negative size acts
// as 0 and gives an empty list.
LanguageLogitsFilter::LanguageLogitsFilter(std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim,
                                           std::int64_t sampleBegin)
    : allLanguageTokens(std::move(allLanguageTokens)), logitsDim(std::max<std::int64_t>(logitsDim, 0)),
      sampleBegin(sampleBegin), nonLanguageTokenIndexes(nonLanguageIndexes(this->allLanguageTokens, this->logitsDim)) {}

MultiArrayRef LanguageLogitsFilter::filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) {
    // Unlike the blank filter, this acts at every step from sampleBegin on, leaving only language
    // tokens to choose from.
    if (static_cast<std::int64_t>(tokens.size()) >= sampleBegin) quorbel::fill(*logits, nonLanguageTokenIndexes, suppressedLogit);
    return logits;
}

} // namespace ostrivox

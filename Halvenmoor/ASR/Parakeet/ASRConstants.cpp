/*
 * Small calculations and tests that the batch recognizer builds on: turning sample counts into
 * encoder frames, finding the sentence-ending ids of a vocabulary, comparing tokens across windows
 * and judging a window or its decode. The functions keep no state between calls beyond constant
 * tables built on first use. Three of them form the empty-decode recovery: hasSpeechEnergy decides
 * whether an empty window deserves retries, lengthPolicyRetryOrder says which policies to try, and
 * isConfidentHypothesis picks the retry to keep.
 */
#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace halvenmoor {

const std::unordered_set<std::string>& ASRConstants::sentenceFinalPunctuation() {
    static const std::unordered_set<std::string> pieces{".", "?", "!", "\u3002", "\uFF1F", "\uFF01"};
    return pieces;
}

int ASRConstants::calculateEncoderFrames(std::int64_t samples) {
    // A partly filled frame counts as a whole one: 1280 samples give 1, 1281 give 2, and a full
    // window of 240000 gives 188 (187.5 rounded up).
    return static_cast<int>(std::ceil(static_cast<double>(samples) / samplesPerEncoderFrame));
}

std::int64_t ASRConstants::minimumRequiredSamples(std::int64_t rate) {
    return static_cast<std::int64_t>(static_cast<double>(rate) * minimumAudioDurationSeconds);
}

std::unordered_set<int> ASRConstants::punctuationTokenIds(const std::unordered_map<int, std::string>& vocabulary) {
    std::unordered_set<int> ids;
    for (const auto& [id, piece] : vocabulary) {
        std::string_view text = piece;
        if (text.starts_with(sentencePieceWordBoundary)) {
            text.remove_prefix(sentencePieceWordBoundary.size());
        } else if (text.starts_with(' ')) {
            text.remove_prefix(1);
        }
        if (sentenceFinalPunctuation().contains(std::string(text))) ids.insert(id);
    }
    return ids;
}

std::vector<TimedToken> makeTimedTokens(const std::vector<int>& ids, const std::vector<int>* timestamps) {
    // Lists of different lengths are not paired up to the shorter one: all frames become -1, and
    // timedTokensMatch then compares by id alone.
    const bool paired = timestamps != nullptr && timestamps->size() == ids.size();
    std::vector<TimedToken> tokens;
    tokens.reserve(ids.size());
    for (std::size_t index = 0; index < ids.size(); ++index)
        tokens.push_back({ids[index], paired ? (*timestamps)[index] : -1});
    return tokens;
}

bool timedTokensMatch(const TimedToken& a, const TimedToken& b, int tolerance) {
    if (a.id != b.id) return false;
    if (a.timestamp < 0 || b.timestamp < 0) return true;
    return std::abs(a.timestamp - b.timestamp) <= tolerance;
}

std::string WindowLengthPolicy::description() const {
    std::string text;
    const auto add = [&](unsigned option, const char* name) {
        if (!contains(option)) return;
        if (!text.empty()) text += "+";
        text += name;
    };
    add(encoderFull, "encoderFull");
    add(preprocessorFull, "preprocessorFull");
    add(trimmedTail, "trimmedTail");
    return text.empty() ? "actual" : text;
}

const std::array<WindowLengthPolicy, 5>& lengthPolicyRetryOrder() {
    static constexpr std::array<WindowLengthPolicy, 5> order{
        WindowLengthPolicy{1}, WindowLengthPolicy{2}, WindowLengthPolicy{4}, WindowLengthPolicy{5},
        WindowLengthPolicy{6}};
    return order;
}

bool hasSpeechEnergy(const std::vector<float>& samples, std::int64_t length) {
    // Samples past `length` are padding; leaving them out keeps zeros from pulling the mean down.
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), length);
    if (count < 32000) return false;
    double sum = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        const double value = samples[static_cast<std::size_t>(index)];
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(count)) >= static_cast<double>(0.003f);
}

bool isConfidentHypothesis(const TdtHypothesis& hypothesis) {
    // The test for missing confidences also keeps the division below from dividing by zero.
    if (hypothesis.ySequence.size() <= 1 || hypothesis.tokenConfidences.empty()) return false;
    float sum = 0;
    for (const float confidence : hypothesis.tokenConfidences) sum += confidence;
    return sum / static_cast<float>(hypothesis.tokenConfidences.size()) >= 0.7f;
}

std::pair<std::vector<float>, std::int64_t> padToEncoderFrames(std::vector<float> samples, bool pad) {
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
    // Integer rounding up: 1281 becomes (1281 + 1279) / 1280 = 2 frames, so 2560 samples. An exact
    // multiple stays as it is.
    const std::int64_t next = (count + frame - 1) / frame * frame;
    // 187 is the last whole frame inside a 240000-sample window, as 188 frames would need 240640.
    // So 239361 samples come back unpadded.
    if (pad && next > count && next <= 187 * frame) {
        samples.resize(static_cast<std::size_t>(next), 0.0f);
        return {std::move(samples), next};
    }
    return {std::move(samples), count};
}

} // namespace halvenmoor

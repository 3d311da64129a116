/*
 * Places decoded tokens in time by combining two sources: the per-frame weights say roughly when
 * each token fired, and the loudness of the audio says where speech really lies.
 * buildTimestampedSegments drives the rest, going from fires to fire times, then to loudness runs,
 * then to joined segments. A cursor holding the end of the previous token moves through the audio,
 * so tokens must be handled in order. The functions keep no state between calls.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerTimestamps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerConfig.hpp"

namespace halvenmoor::ParaformerTimestamps {

namespace {

// Goes together with fineStepSeconds: three steps of 0.02 s make the 0.06 s that one alpha covers,
// so changing one without the other would stretch or shrink all times.
constexpr int fineRepetitions = 3;
constexpr float fineThreshold = 0.9999f;
constexpr double fineStepSeconds = 0.02;
constexpr float smallestTotalWeight = 0.000001f;
constexpr double loudnessFrameSeconds = 0.01;
constexpr int smoothingWindow = 3;
constexpr float speechThresholdFactor = 2.5f;
constexpr float speechThresholdFloor = 0.0001f;
constexpr double lastTokenMinimumSeconds = 0.4;
constexpr float noGapEstimate = 0.6f;
// Counted in loudness frames of 10 ms, so a burst shorter than 30 ms is not taken for speech.
constexpr int shortestSpeechRun = 3;
constexpr double shortestFallbackSeconds = 0.1;
const std::string subwordMarker = "@@";
const std::string wordStartMarker = "\u2581";

std::string withoutWordStart(std::string text) {
    if (text.starts_with(wordStartMarker)) text.erase(0, wordStartMarker.size());
    return text;
}

/// The accepted speech run nearest the token's own fire time, searched from the cursor.
std::optional<std::pair<int, int>> snapToSpeech(const std::vector<float>& smoothed, float threshold, double cursor,
                                                double searchEnd, double fireTime) {
    if (cursor >= searchEnd) return std::nullopt;
    const int frames = static_cast<int>(smoothed.size());
    const int first = std::max(0, static_cast<int>(cursor / loudnessFrameSeconds));
    if (first >= frames) return std::nullopt;
    // The end is at least the first frame and at most the last existing one, so the scan looks at
    // one frame or more and stays inside the vector.
    const int last = std::min(std::max(static_cast<int>(searchEnd / loudnessFrameSeconds), first), frames - 1);
    std::vector<std::pair<int, int>> runs;
    for (int k = first; k <= last;) {
        // Written as a negated comparison so that a NaN loudness counts as quiet.
        if (!(smoothed[static_cast<std::size_t>(k)] > threshold)) {
            ++k;
            continue;
        }
        // A run is cut at the edge of the search range, so a long stretch of speech can be shared
        // out among successive tokens.
        int end = k;
        while (end + 1 <= last && smoothed[static_cast<std::size_t>(end + 1)] > threshold) ++end;
        if (end - k + 1 >= shortestSpeechRun) runs.emplace_back(k, end);
        k = end + 1;
    }
    if (runs.empty()) return std::nullopt;
    // Distances are compared on doubled midpoints to stay in whole numbers. A fire at 1.0 s gives
    // target 200; run 90 to 100 sums to 190 and is 10 away, run 108 to 112 sums to 220 and is 20
    // away, so the first wins. On a tie the earlier run is kept.
    const long long target = 2LL * static_cast<long long>(fireTime / loudnessFrameSeconds);
    const auto best = std::min_element(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
        return std::llabs(a.first + a.second - target) < std::llabs(b.first + b.second - target);
    });
    return *best;
}

} // namespace

// Taking off 1 instead of resetting to zero carries the surplus forward: weights of 0.75 with
// threshold 1 fire at indexes 1, 2 and 3. One index fires at most once, however large its weight.
std::vector<int> firePositions(const std::vector<float>& weights, float threshold) {
    std::vector<int> positions;
    float sum = 0.0f;
    for (std::size_t index = 0; index < weights.size(); ++index) {
        sum += weights[index];
        if (sum >= threshold) {
            positions.push_back(static_cast<int>(index));
            sum -= 1.0f;
        }
    }
    return positions;
}

std::vector<float> frameRms(const std::vector<float>& samples, int sampleRate, double frameSeconds) {
    std::size_t length = static_cast<std::size_t>(std::max(0.0, sampleRate * frameSeconds));
    if (length < 2) length = 1;
    std::vector<float> values;
    // Exactly one frame of audio still yields nothing: at 16 kHz and 10 ms, 160 samples give no
    // value and 161 give one. Samples after the last whole frame are ignored.
    if (samples.size() <= length) return values;
    const std::size_t frames = samples.size() / length;
    values.reserve(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t i = frame * length; i < (frame + 1) * length; ++i) sum += samples[i] * samples[i];
        values.push_back(std::sqrt(sum / static_cast<float>(length)));
    }
    return values;
}

std::vector<float> movingAverage(const std::vector<float>& values, int window) {
    if (window <= 1 || window >= static_cast<int>(values.size())) return values;
    const int half = window / 2;
    const int count = static_cast<int>(values.size());
    std::vector<float> smoothed(values.size());
    for (int i = 0; i < count; ++i) {
        const int from = std::max(0, i - half);
        const int to = std::min(count - 1, i + half);
        float sum = 0.0f;
        for (int j = from; j <= to; ++j) sum += values[static_cast<std::size_t>(j)];
        // Divides by the number of values really covered, so the ends are not pulled towards zero:
        // 3, 6, 9, 12 with window 3 starts with 4.5.
        smoothed[static_cast<std::size_t>(i)] = sum / static_cast<float>(to - from + 1);
    }
    return smoothed;
}

// Takes its own copy because it sorts. Nothing is interpolated: for four values and p 0.5 the
// position 1.5 becomes index 1, the lower of the two middle values.
float percentile(std::vector<float> values, float p) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const float position = static_cast<float>(values.size() - 1) * p;
    const auto index = std::clamp<long long>(static_cast<long long>(position), 0, static_cast<long long>(values.size()) - 1);
    return values[static_cast<std::size_t>(index)];
}

std::vector<TimestampedSegment> buildTimestampedSegments(const std::vector<std::string>& tokens,
                                                         const std::vector<float>& alphas,
                                                         const std::vector<float>& audio) {
    std::vector<TimestampedSegment> segments;
    if (tokens.empty()) return segments;

    std::vector<float> fine;
    fine.reserve(alphas.size() * fineRepetitions + 1);
    for (const float alpha : alphas) fine.insert(fine.end(), fineRepetitions, alpha);
    fine.push_back(ParaformerConfig::cifTailThreshold);
    auto fires = firePositions(fine, fineThreshold);
    // One fire more than there are tokens is asked for, so that a fire also follows the last
    // token.
    const std::size_t wanted = tokens.size() + 1;
    if (fires.size() != wanted) {
        float total = 0.0f;
        for (const float weight : fine) total += weight;
        // Each alpha is repeated undivided, so the first pass can fire far too often; scaling
        // makes the weights add up to the wanted count. For 4 tokens and a total of 12.5 the
        // factor is 5 / 12.5 = 0.4.
        const float scale = static_cast<float>(wanted) / (total <= smallestTotalWeight ? smallestTotalWeight : total);
        for (float& weight : fine) weight *= scale;
        fires = firePositions(fine, fineThreshold);
    }
    if (fires.size() < 2) return segments;

    std::vector<double> times(fires.size());
    for (std::size_t j = 0; j < fires.size(); ++j) times[j] = fires[j] * fineStepSeconds;

    const auto smoothed =
        movingAverage(frameRms(audio, ParaformerConfig::sampleRate, loudnessFrameSeconds), smoothingWindow);
    // The quietest tenth of the recording stands for its background level: 0.002 there puts the
    // threshold at 0.005. The floor takes over in digital silence, where the product would be 0.
    const float speechThreshold =
        smoothed.empty() ? speechThresholdFloor
                         : std::max(speechThresholdFactor * percentile(smoothed, 0.1f), speechThresholdFloor);

    // Keeps both times and tokens in range when rounding still leaves the fire count off the
    // wanted one.
    const std::size_t timed = std::min(fires.size() - 1, tokens.size());
    std::vector<float> gaps;
    for (std::size_t k = 1; k < timed; ++k) gaps.push_back(static_cast<float>(times[k] - times[k - 1]));
    const double gapEstimate = timed <= 1 ? static_cast<double>(noGapEstimate) : 2.0 * percentile(gaps, 0.5f);
    const double duration = static_cast<double>(audio.size()) / ParaformerConfig::sampleRate;

    struct TimedToken {
        std::string text;
        double start;
        double end;
    };
    std::vector<TimedToken> records;
    double cursor = 0;
    for (std::size_t j = 0; j < timed; ++j) {
        const double fireTime = times[j];
        double estimate;
        // The last token takes its length from twice the median gap, at least 0.4 s but not beyond
        // the audio: a median of 0.3 s gives 0.6 s, one of 0.15 s gives 0.4 s.
        if (j + 1 < timed)
            estimate = times[j + 1] - fireTime;
        else
            estimate = gapEstimate <= lastTokenMinimumSeconds ? std::min(duration - fireTime, lastTokenMinimumSeconds)
                                                              : std::min(gapEstimate, duration - fireTime);
        std::optional<std::pair<int, int>> run;
        // The search reaches past the expected end, since speech may lag behind the fire: a fire
        // at 1.0 s with an estimate of 0.2 s is searched up to 1.45 s.
        if (!smoothed.empty())
            run = snapToSpeech(smoothed, speechThreshold, cursor,
                               std::min(fireTime + 1.5 * estimate + 0.15, duration), fireTime);
        double start;
        double end;
        if (run) {
            start = run->first * loudnessFrameSeconds;
            end = run->second * loudnessFrameSeconds;
        } else {
            // Without a run the token follows directly on the previous one and lasts at least 0.1
            // s, unless the audio ends first.
            start = cursor;
            end = std::min(cursor + (estimate > shortestFallbackSeconds ? estimate : shortestFallbackSeconds), duration);
        }
        records.push_back({tokens[j], start, end});
        // The next search starts here, which keeps the segments in order.
        cursor = end;
    }

    for (std::size_t index = 0; index < records.size();) {
        std::string text = records[index].text;
        const double start = records[index].start;
        double end = records[index].end;
        ++index;
        // Tests the joined text again each time, so a chain such as "a@@", "b@@", "c" becomes
        // "abc" with the start of the first piece and the end of the last. A marker on the final
        // record is just removed.
        while (text.ends_with(subwordMarker)) {
            text.erase(text.size() - subwordMarker.size());
            if (index < records.size()) {
                text += withoutWordStart(records[index].text);
                end = records[index].end;
                ++index;
            }
        }
        text = withoutWordStart(std::move(text));
        // A token that was nothing but markers leaves no segment.
        if (!text.empty()) segments.push_back({std::max(start, 0.0), end, std::move(text)});
    }
    return segments;
}

} // namespace halvenmoor::ParaformerTimestamps

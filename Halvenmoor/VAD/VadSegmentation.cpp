// Segmentation of whole signals and speech events of streams, both over per-chunk probabilities.

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Halvenmoor/VAD/VadManager.hpp"

namespace halvenmoor {
namespace {

// Drops the fraction of a sample. The negated test sends zero, negative and not-a-number durations
// to 0 alike, and huge or infinite ones stop at half the 64-bit range, so that doubling the
// padding later still fits.
std::int64_t segmentationSamples(double seconds) {
    const double samples = seconds * VadManager::sampleRate;
    if (!(samples > 0)) return 0;
    if (samples >= static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2))
        return std::numeric_limits<std::int64_t>::max() / 2;
    return static_cast<std::int64_t>(samples);
}

void requireSegmentationRange(bool inRange, const char* field) {
    if (!inRange) throw std::invalid_argument(std::string("VadSegmentationConfig: ") + field + " is out of range");
}

} // namespace

VadSegmentationConfig::VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration,
                                             double maxSpeechDuration, double speechPadding,
                                             float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                                             float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                                             bool useMaxPossibleSilenceAtMaxSpeech)
    : minSpeechDuration(minSpeechDuration), minSilenceDuration(minSilenceDuration),
      maxSpeechDuration(maxSpeechDuration), speechPadding(speechPadding),
      silenceThresholdForSplit(silenceThresholdForSplit), negativeThreshold(negativeThreshold),
      negativeThresholdOffset(negativeThresholdOffset), minSilenceAtMaxSpeech(minSilenceAtMaxSpeech),
      useMaxPossibleSilenceAtMaxSpeech(useMaxPossibleSilenceAtMaxSpeech) {
    // Written so that a value that is not a number fails every test.
    requireSegmentationRange(minSpeechDuration >= 0, "minSpeechDuration");
    requireSegmentationRange(minSilenceDuration >= 0, "minSilenceDuration");
    requireSegmentationRange(maxSpeechDuration > 0, "maxSpeechDuration");
    requireSegmentationRange(speechPadding >= 0, "speechPadding");
    requireSegmentationRange(silenceThresholdForSplit >= 0 && silenceThresholdForSplit <= 1, "silenceThresholdForSplit");
    requireSegmentationRange(!negativeThreshold || (*negativeThreshold >= 0 && *negativeThreshold <= 1),
                             "negativeThreshold");
    // No upper bound is needed, because the code that applies the offset caps the sum at 1 and
    // keeps the difference at 0.01 or more.
    requireSegmentationRange(negativeThresholdOffset >= 0, "negativeThresholdOffset");
    requireSegmentationRange(minSilenceAtMaxSpeech >= 0, "minSilenceAtMaxSpeech");
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const {
    if (negativeThreshold) return *negativeThreshold;
    return std::max(baseThreshold - negativeThresholdOffset, 0.01f);
}

// Returns speech first, quiet second. A probability between the two neither opens speech nor
// starts a pause, which keeps small wavers from breaking a segment. A given negative threshold
// sets both values and the detector's default is ignored: 0.35 with offset 0.15 gives 0.5 and
// 0.35. Without one, the default 0.85 gives 0.85 and 0.70.
std::pair<float, float> VadManager::thresholds(const VadSegmentationConfig& config) const {
    if (config.negativeThreshold) {
        return {std::min(*config.negativeThreshold + config.negativeThresholdOffset, 1.0f), *config.negativeThreshold};
    }
    const float speech = config_.defaultThreshold;
    return {speech, std::max(speech - config.negativeThresholdOffset, 0.01f)};
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config) {
    const auto results = process(samples);
    return segmentSpeech(results, static_cast<std::int64_t>(samples.size()), config);
}

// Walks the chunks once, taking chunk i to start at sample i * 4096, and gathers raw segments that
// are padded only after the walk. `total` bounds the ends, since the last chunk may reach past the
// end of the signal.
std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<VadResult>& results, std::int64_t total,
                                                  const VadSegmentationConfig& config) const {
    if (results.empty() || total <= 0) return {};
    const auto [speechThreshold, quietThreshold] = thresholds(config);
    const std::int64_t minSpeech = segmentationSamples(config.minSpeechDuration);
    const std::int64_t minSilence = segmentationSamples(config.minSilenceDuration);
    const std::int64_t padding = segmentationSamples(config.speechPadding);
    const std::int64_t minSilenceForCandidate = segmentationSamples(config.minSilenceAtMaxSpeech);
    std::optional<std::int64_t> limit;
    if (std::isfinite(config.maxSpeechDuration)) {
        // A split is noticed only at a chunk start, up to one chunk late, and padding is added on
        // both sides later, so both are taken off first. With the defaults 224000 - 4096 - 3200
        // gives 216704; the first chunk start beyond that is 53 * 4096 = 217088, and with padding
        // the piece is 220288 samples, still under 14 s.
        limit = std::max<std::int64_t>(
            segmentationSamples(config.maxSpeechDuration) - static_cast<std::int64_t>(chunkSize) - 2 * padding, 0);
    }

    struct OpenPause {
        std::int64_t start;
        float lowest;
    };
    bool inside = false;
    std::int64_t segmentStart = 0;
    // Set only while `inside` is true; each path that leaves a segment resets it too.
    std::optional<OpenPause> pause;
    std::vector<CandidateSilence> candidates;
    std::vector<std::pair<std::int64_t, std::int64_t>> raw;
    // The minimum length is tested before padding. With the default 2400 samples one full chunk
    // passes, but speech that starts at 8192 in a signal of 10000 samples has only 1808 and is
    // dropped.
    auto keep = [&](std::int64_t start, std::int64_t end) {
        if (start < end && end - start >= minSpeech) raw.emplace_back(start, end);
    };
    // Closes the segment at the open pause once the pause is long enough.
    auto closeAtLongPause = [&](std::int64_t cur) {
        // The segment ends where the pause began, not at the current chunk. With the default 12000
        // samples the fourth quiet chunk in a row closes it, 12288 samples after the first one
        // started. Candidates belong to one segment, so they go with it.
        if (pause && cur - pause->start >= minSilence) {
            if (segmentStart < pause->start) keep(segmentStart, std::min(pause->start, total));
            inside = false;
            pause.reset();
            candidates.clear();
        }
    };

    for (std::size_t i = 0; i < results.size(); ++i) {
        const float p = results[i].probability;
        const std::int64_t cur = static_cast<std::int64_t>(i * chunkSize);
        if (p >= speechThreshold) {
            if (pause) {
                const std::int64_t length = cur - pause->start;
                // Speech has resumed, so the pause is over and its length is known. At the default
                // 1568 samples even a single quiet chunk of 4096 qualifies as a split point.
                if (length > minSilenceForCandidate) candidates.push_back({pause->start, length, pause->lowest});
            }
            if (!inside) {
                inside = true;
                segmentStart = cur;
                pause.reset();
                continue;
            }
            pause.reset();
        } else if (!inside) {
            continue;
        }

        // This runs after the candidate step above, so a pause that the current chunk has just
        // ended can already be chosen. The chunk that opens a segment skips the test.
        if (limit && cur - segmentStart > *limit) {
            std::optional<std::int64_t> cut;
            std::optional<std::int64_t> continuation;
            if (candidates.empty()) {
                cut = cur;
            } else {
                const CandidateSilence* chosen = nullptr;
                // First choice is the longest pause whose lowest probability reached the split
                // threshold; on equal lengths the earlier one stays, because the comparison is
                // strict.
                for (const auto& candidate : candidates) {
                    if (candidate.minProbability <= config.silenceThresholdForSplit &&
                        (!chosen || candidate.duration > chosen->duration))
                        chosen = &candidate;
                }
                // No pause was quiet enough, so the longest of any depth is taken if the
                // configuration allows it, and otherwise the most recent.
                if (!chosen && config.useMaxPossibleSilenceAtMaxSpeech) {
                    for (const auto& candidate : candidates)
                        if (!chosen || candidate.duration > chosen->duration) chosen = &candidate;
                }
                if (!chosen) chosen = &candidates.back();
                cut = chosen->start;
                continuation = chosen->start + chosen->duration;
            }
            if (segmentStart < *cut) keep(segmentStart, std::min(*cut, total));
            candidates.clear();
            if (!continuation || *continuation >= cur) {
                inside = false;
                pause.reset();
                continue;
            }
            // The pause itself belongs to neither piece: the first ends at its start and the next
            // begins at its end.
            segmentStart = *continuation;
            inside = true;
            if (p >= quietThreshold) {
                pause.reset();
                continue;
            }
            pause = OpenPause{cur, p};
            // The new pause has length 0 here, so this closes the segment only when the minimum
            // silence is 0.
            closeAtLongPause(cur);
            continue;
        }

        // Probabilities from the quiet threshold up to the speech threshold leave an open pause
        // running: its start and lowest value stay, and only a speech chunk ends it.
        if (p < quietThreshold) {
            if (!pause) {
                pause = OpenPause{cur, p};
            } else if (p < pause->lowest) {
                pause->lowest = p;
            }
            closeAtLongPause(cur);
        }
    }
    // The signal ended during speech or in a pause too short to close the segment, so the segment
    // runs to the end of the signal.
    if (inside) keep(segmentStart, total);

    // Padding: close neighbours share their gap.
    if (!raw.empty()) raw.front().first = std::max<std::int64_t>(raw.front().first - padding, 0);
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        // A gap too small for both paddings is halved so that neighbours meet without overlapping.
        // With a padding of 3200 and a gap of 4096, each side moves 2048 and the segments touch.
        const std::int64_t gap = raw[i + 1].first - raw[i].second;
        const std::int64_t shift = gap < 2 * padding ? gap / 2 : padding;
        raw[i].second = std::min(raw[i].second + shift, total);
        raw[i + 1].first = std::max<std::int64_t>(raw[i + 1].first - shift, 0);
    }
    if (!raw.empty()) raw.back().second = std::min(raw.back().second + padding, total);

    std::vector<VadSegment> segments;
    for (auto [start, end] : raw) {
        // Results passed in by a caller may cover more than `total` samples, so both ends are
        // clamped again and segments left empty are dropped.
        start = std::max<std::int64_t>(std::min(start, total), 0);
        end = std::max(std::min(end, total), start);
        if (end <= start) continue;
        segments.push_back({static_cast<double>(start) / sampleRate, static_cast<double>(end) / sampleRate});
    }
    return segments;
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                               const VadSegmentationConfig& config) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::vector<float>> pieces;
    for (const auto& segment : segmentSpeech(samples, config)) {
        // Seconds are turned back into sample positions here; the clamps keep both iterators
        // inside `samples` and the end from falling before the start.
        const std::int64_t start = std::clamp<std::int64_t>(segment.startSample(sampleRate), 0, count);
        const std::int64_t end = std::clamp<std::int64_t>(segment.endSample(sampleRate), start, count);
        pieces.emplace_back(samples.begin() + start, samples.begin() + end);
    }
    return pieces;
}

// Works on a copy of the state and leaves the argument unchanged, so the caller must pass the
// returned state with the next chunk. Speech durations, minimum and maximum, play no part here.
VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution) {
    const auto result = processChunk(chunk, state.modelState);
    // The position advances by the samples actually given, even when the model sees the chunk cut
    // or extended to 4096.
    const auto n = static_cast<std::int64_t>(chunk.size());
    const std::int64_t end = state.processedSamples + n;
    const auto [speechThreshold, quietThreshold] = thresholds(config);
    const std::int64_t pad = segmentationSamples(config.speechPadding);
    const std::int64_t minimumPause = segmentationSamples(config.minSilenceDuration);
    const float p = result.probability;

    VadStreamResult step;
    step.probability = p;
    step.state = state;
    step.state.modelState = result.outputState;
    step.state.processedSamples = end;
    auto report = [&](VadStreamEvent::Kind kind, std::int64_t sampleIndex) {
        VadStreamEvent event{kind, std::max<std::int64_t>(sampleIndex, 0), std::nullopt};
        if (returnSeconds) {
            // A resolution of 1 keeps one decimal: sample 22080 is 1.38 s and is reported as 1.4.
            const double scale = std::pow(10.0, static_cast<double>(timeResolution));
            event.time = std::round(static_cast<double>(event.sampleIndex) / sampleRate * scale) / scale;
        }
        step.event = event;
    };
    if (p >= speechThreshold) {
        if (!state.triggered) {
            // `end - n` is the start of this chunk, moved back by the padding. For a chunk
            // covering 8192 to 12288 the default padding gives 6592; in the first chunk the result
            // would be negative and becomes 0.
            report(VadStreamEvent::Kind::speechStart, end - pad - n);
            step.state.triggered = true;
        }
        step.state.tempEndSample.reset();
    } else if (p < quietThreshold && state.triggered) {
        // The first quiet chunk stores its own end and later ones keep that value, so the pause is
        // timed from there.
        const std::int64_t pauseStart = state.tempEndSample.value_or(end);
        step.state.tempEndSample = pauseStart;
        if (end - pauseStart >= minimumPause) {
            // Taking off `n` leads back to the start of the first quiet chunk when chunks are
            // equal in size. If that chunk covers 20480 to 24576, the fourth quiet one reports
            // 24576 + 1600 - 4096 = 22080.
            report(VadStreamEvent::Kind::speechEnd, pauseStart + pad - n);
            step.state.triggered = false;
            step.state.tempEndSample.reset();
        }
    }
    return step;
}

} // namespace halvenmoor

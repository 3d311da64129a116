/*
 * Finds long quiet stretches in a recording's per-frame loudness and removes the words lying
 * inside them. Frames become time ranges, words are split into kept and dropped against those
 * ranges, and segments are rebuilt from the kept words.
 */
#include "VellacordCore/Transcription/Engines/SilenceGuard.hpp"

#include <cmath>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {
namespace {

const platform::Logger& guardLog() {
    static const platform::Logger logger("llc.kestravine.vellacord", "SilenceGuard");
    return logger;
}

} // namespace

std::vector<SilenceGuard::Range> SilenceGuard::silentRanges(const std::vector<float>& rms, double frameSeconds,
                                                            float thresholdDB, double minSeconds) {
    std::vector<Range> ranges;
    // Rounded up so a run is never shorter than asked: 2 seconds of 0.1 second frames needs 20. A
    // zero frame length gives a value that is not finite and is rejected below.
    const double frames = std::ceil(minSeconds / frameSeconds);
    if (!std::isfinite(frames) || frameSeconds <= 0) return ranges;
    const std::size_t minRun = frames < 1 ? 1 : static_cast<std::size_t>(frames);
    // Decibels to linear amplitude, to match the RMS values: -55 dB is about 0.0018.
    const auto threshold = static_cast<float>(std::pow(10.0, thresholdDB / 20.0));
    std::size_t i = 0;
    while (i < rms.size()) {
        // Written as a negation so that a NaN frame counts as not silent and ends a run.
        if (!(rms[i] < threshold)) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < rms.size() && rms[e] < threshold) ++e;
        if (e - i >= minRun) ranges.push_back({static_cast<double>(i) * frameSeconds, static_cast<double>(e) * frameSeconds});
        // Frame e is either past the end or already known not to be silent, so it can be skipped.
        i = e + 1;
    }
    return ranges;
}

std::pair<std::vector<Segment>, std::vector<Segment>> SilenceGuard::filter(const std::vector<Segment>& words,
                                                                           const std::vector<Range>& silentRanges) {
    std::pair<std::vector<Segment>, std::vector<Segment>> result;
    for (const auto& word : words) {
        // Covers a word whose end lies before its start.
        const double last = std::max(word.start, word.end);
        bool inside = false;
        for (const auto& range : silentRanges) {
            // One range must hold the whole word; a word that reaches over an edge is kept.
            if (range.lower <= word.start && range.upper >= last) {
                inside = true;
                break;
            }
        }
        (inside ? result.second : result.first).push_back(word);
    }
    return result;
}

Transcript SilenceGuard::apply(const Transcript& transcript, const std::vector<float>& rms, double frameSeconds) {
    const auto ranges = silentRanges(rms, frameSeconds, thresholdDB, minSeconds);
    auto [kept, dropped] = filter(transcript.words, ranges);
    if (dropped.empty()) return transcript;
    double wordTime = 0;
    for (const auto& word : dropped) {
        const double duration = word.end - word.start;
        if (duration > 0) wordTime += duration;
    }
    guardLog().notice("Dropped %ld word(s) over %ld silent stretch(es), %.*f s of word time, first at %.*f s",
                      static_cast<long>(dropped.size()), static_cast<long>(ranges.size()), 1, wordTime, 1,
                      dropped.front().start);
    Transcript result = transcript;
    // Must run before the kept words are moved out on the next line.
    result.segments = AppleTranscriber::merge(kept, AppleTranscriber::segmentMaxGap, AppleTranscriber::segmentMaxLength);
    result.words = std::move(kept);
    return result;
}

} // namespace vellacord

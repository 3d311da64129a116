// The arbitration road for long audio: the first windows are decoded under three window plans
// (quiet starts without warm-up, quiet starts with warm-up, the fixed grid), the plan that did
// best by a fixed rule decodes the rest, one window at a time.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/WindowTokens.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace halvenmoor {

namespace {

constexpr std::int64_t encoderFrame = ASRConstants::samplesPerEncoderFrame;
/// The largest warm-up a window of the second plan receives (7 frames).
constexpr std::int64_t warmupCap = 8960;

/// The shortest text that reads back as the same float, with ".0" on whole numbers.
std::string shortest(float value) {
    // With no precision given, `to_chars` writes the fewest digits that read back exactly, so
    // 0.95f logs as "0.95" and 3.0f, which comes out as "3", gets its ".0" below. The finite check
    // keeps "-inf", the mean of an empty probe, as it is.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    if (std::isfinite(value) && result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

// What one plan produced for the probed windows. `lists[j]` belongs to window j + 1, because
// window 0 is shared by the three plans and stays out of the comparison.
struct Probe {
    std::vector<std::vector<TokenTuple>> lists;
    std::size_t n = 0;
    float confidenceSum = 0;

    void add(const std::vector<TokenTuple>& tokens) {
        lists.push_back(tokens);
        n += tokens.size();
        for (const auto& tuple : tokens) confidenceSum += tuple.confidence;
    }
    float meanConfidence() const {
        // An empty probe ranks below each real mean, and the division by zero is avoided.
        return n >= 1 ? confidenceSum / static_cast<float>(n) : -std::numeric_limits<float>::infinity();
    }
};

} // namespace

std::vector<TokenTuple> ChunkProcessor::transcribeWindow(std::int64_t start, std::int64_t windowSamples,
                                                         std::int64_t leftContext, std::int64_t endLimit,
                                                         AsrManager& manager, int decoderLayers,
                                                         std::int64_t modelInputSamples,
                                                         std::optional<Language> language,
                                                         const platform::CancellationToken& token) const {
    // The mel context is 0 here, so warm-up is the one kind of audio that can precede `start`. The
    // end limit is passed each time, which turns on the trimming of the last window.
    const auto window = windowGeometry(start, leftContext, windowSamples, 0, endLimit);
    if (!window) return {};
    return longaudio::decodeWindowJob(longaudio::makeWindowJob(*this, *window), manager, decoderLayers,
                                      modelInputSamples, language, token);
}

// Each decode goes through the `decode` lambda, so the plans share window length, speech end and
// recognizer and differ only in start and warm-up. The probe costs at most 1 + 3 × 3 decodes,
// fewer where plans agree on a start.
ASRResult ChunkProcessor::processWithDualDecodeArbitration(AsrManager& manager, const Workers& workers,
                                                           int decoderLayers, std::int64_t maxModelSamples,
                                                           std::chrono::steady_clock::time_point startTime,
                                                           const ProgressHandler& progressHandler,
                                                           std::optional<Language> language,
                                                           const platform::CancellationToken& token) const {
    // One mel hop is held back from the model input, then the length is rounded down to whole
    // frames (5,000 would become 3,840), with one frame as the floor.
    const std::int64_t window = std::max<std::int64_t>(encoderFrame, (maxModelSamples - ASRConstants::melHopSize) / encoderFrame * encoderFrame);
    const std::int64_t overlap = overlapSamples(window);
    const std::int64_t endLimit = speechEndSample();
    // At least one frame, so that the grid points advance even when the overlap takes up the whole
    // window.
    const std::int64_t hop = std::max(window - overlap, encoderFrame) / encoderFrame * encoderFrame;
    const auto planA = quietChunkStarts(window, hop, false);
    const auto planB = quietChunkStarts(window, hop, true);
    const auto planC = fixedChunkStarts(hop);
    AsrManager& decoder = workers.empty() ? manager : *workers.front();
    const auto decode = [&](std::int64_t start, std::int64_t leftContext) {
        return transcribeWindow(start, window, leftContext, endLimit, decoder, decoderLayers, maxModelSamples, language,
                                token);
    };
    // Progress is measured against plan A whichever plan wins; the cap holds the fraction at 1
    // should the chosen plan have more windows. It is called only when plan A has windows, so the
    // divisor is not zero.
    const auto report = [&](std::size_t done) {
        if (progressHandler)
            progressHandler(std::min(static_cast<double>(done) / static_cast<double>(planA.size()), 1.0));
    };

    std::vector<std::vector<TokenTuple>> windows;
    if (!planA.empty()) {
        windows.reserve(planA.size());
        // The first window is decoded once, without warm-up, and serves all three plans.
        windows.push_back(decode(planA.front().start, 0));
        report(1);

        // Up to three windows after the first: a plan of 1 window probes none, one of 3 probes 2,
        // one of 10 probes 3. The subtraction relies on plan A not being empty.
        const std::size_t probeBound = std::min<std::size_t>(planA.size() - 1, 3);
        Probe a, b, c;
        for (std::size_t u = 1; u <= probeBound; ++u) {
            token.checkCancellation();
            const std::int64_t startA = planA[u].start;
            const auto resultA = decode(startA, 0);
            a.add(resultA);
            if (u < planB.size()) {
                const auto [startB, warm] = planB[u];
                if (warm) {
                    // Warm-up cannot reach back before the recording: a start of 5,120 gets 5,120
                    // samples, a start of 20,480 gets 8,960. At start 0 the prefix would be 0, so
                    // A's decode is the same and is reused.
                    b.add(startB == 0 && startA == 0 ? resultA : decode(startB, std::min(startB, warmupCap)));
                } else {
                    b.add(startB == startA ? resultA : decode(startB, 0));
                }
            } else {
                // A's result stands in where plan B has no such window, so the token counts still
                // cover the same number of windows.
                b.add(resultA);
            }
            // Adds one list per round even when nothing new is decoded; the agreement count below
            // pairs `c.lists[j]` with `a.lists[j]` and needs both to be equally long.
            c.add(u < planC.size() && planC[u].start != startA ? decode(planC[u].start, 0) : resultA);
        }

        // These values stand when plan A gave no tokens. With both ratios at 1 none of the tests
        // for B or C passes, and A is kept.
        float confA = -std::numeric_limits<float>::infinity();
        float ratioB = 1;
        float ratioC = 1;
        float agreement = 1;
        const float confB = b.meanConfidence();
        const float confC = c.meanConfidence();
        if (a.n >= 1) {
            confA = a.meanConfidence();
            ratioB = static_cast<float>(b.n) / static_cast<float>(a.n);
            ratioC = static_cast<float>(c.n) / static_cast<float>(a.n);
            // Half the overlap in 0.08 s frames, in whole numbers: 2.0 s gives 25 frames and a
            // tolerance of 12.
            const int tolerance = static_cast<int>(std::trunc(overlapSeconds / 0.08)) / 2;
            std::size_t agreeing = 0;
            for (std::size_t j = 0; j < a.lists.size(); ++j) {
                for (const auto& tuple : a.lists[j]) {
                    const auto& other = c.lists[j];
                    // Adds 1 when C has the same id close enough in time. Each A token counts at
                    // most once, so the share stays between 0 and 1, though one C token may match
                    // several A tokens.
                    agreeing += std::any_of(other.begin(), other.end(), [&](const TokenTuple& candidate) {
                        return candidate.token == tuple.token && std::abs(candidate.timestamp - tuple.timestamp) <= tolerance;
                    });
                }
            }
            agreement = static_cast<float>(agreeing) / static_cast<float>(a.n);
        }
        char letter = 'A';
        // C must find clearly more without contradicting A: 118 tokens against 100, with 80 of A's
        // found again and means of 0.92 and 0.93, passes. This test comes first, so C can win
        // however B did.
        if (a.n >= 1 && ratioC >= 1.15f && agreement >= 0.75f && confC >= confA - 0.03f && confC <= confA + 0.03f) {
            letter = 'C';
        } else if (a.n >= 1 && ratioB < 0.6f) {
            letter = 'A';
        } else if (ratioB <= 0.9f && confB > confA + 0.001f) {
            letter = 'B';
        }
        logger.debug("[dual-decode probe] A=(n=" + std::to_string(a.n) + ", conf=" + shortest(confA) +
                     ") B=(n=" + std::to_string(b.n) + ", conf=" + shortest(confB) + ") C=(n=" + std::to_string(c.n) +
                     ", conf=" + shortest(confC) + ") B/A=" + shortest(ratioB) + " C/A=" + shortest(ratioC) +
                     " C-agree=" + shortest(agreement) + " -> " + letter);

        const Probe& chosenProbe = letter == 'B' ? b : letter == 'C' ? c : a;
        const auto& chosen = letter == 'B' ? planB : letter == 'C' ? planC : planA;
        // The probed windows are taken over as decoded. They must follow window 0 directly, since
        // the merge joins neighbours in list order.
        windows.insert(windows.end(), chosenProbe.lists.begin(), chosenProbe.lists.end());
        if (probeBound >= 1) report(probeBound + 1);
        for (std::size_t index = probeBound + 1; index < chosen.size(); ++index) {
            token.checkCancellation();
            const auto [start, warm] = chosen[index];
            // Only plan B's starts carry warm-up, under the same cap as in the probe, so the later
            // windows are decoded just as the judged ones were.
            windows.push_back(decode(start, letter == 'B' && warm ? std::min(start, warmupCap) : 0));
            report(index + 1);
        }
    }

    std::vector<TokenTuple> tokens;
    // A single window has no seam, so neither the merge nor the vocabulary is needed.
    if (windows.size() == 1) {
        tokens = std::move(windows.front());
        sortByTimestamp(tokens);
    } else if (windows.size() > 1) {
        const auto vocabulary = manager.vocabulary();
        tokens = mergeWindows(std::move(windows), *vocabulary);
        // Sorting comes before the removal of repeated words because that step compares
        // neighbours.
        sortByTimestamp(tokens);
        tokens = removeRepeatedSeamWords(tokens, *vocabulary);
    }
    return makeResult(manager, tokens, startTime);
}

} // namespace halvenmoor

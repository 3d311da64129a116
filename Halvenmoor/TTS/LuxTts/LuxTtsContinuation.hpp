#pragma once
// How a LuxTTS request longer than one pass is spoken: balanced spans cut at punctuation or
// spaces, each continued from the previous span's audio, spurious pauses redrawn with other
// seeds, and the spans joined with trimmed silences and short crossfades.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {

class AppLogger;
class AudioConverter;
class LuxTtsPass;

struct LuxTtsContinuation {
    /// Stretches of speech in analysis windows of `windowSize` samples, each [first, second).
    struct SpeechRuns {
        std::vector<std::pair<int, int>> runs;
        int windowSize = 0;
        bool operator==(const SpeechRuns&) const = default;
    };

    /// What one request hands to the span engine.
    struct Request {
        std::vector<std::int64_t> textTokenIds;
        std::vector<std::int64_t> promptTokenIds;
        /// 24 kHz mono.
        std::vector<float> promptSamples;
        float speed = 1.0f;
        std::uint64_t seed = 0;
        int maxRedraws = 0;
        /// Places in [0, 1) of the text where a pause is allowed beyond its pause punctuation.
        std::vector<double> pausePositions;
        std::unordered_map<std::string, std::int64_t> vocabulary;
    };

    /// Most text tokens of one span: min(255 − prompt tokens, 102), and no more than the prompt's
    /// pace lets 468 generated frames hold; at least 1.
    static int spanTokenLimit(int promptFrames, int promptTokenCount, double speed);
    /// ceil(n / limit) spans of at most `maxSpanTokens` tokens, each boundary placed after a
    /// break token near the ideal even cut when one is within a quarter of the limit.
    static std::vector<std::vector<std::int64_t>> balancedSpans(const std::vector<std::int64_t>& tokens,
                                                                int maxSpanTokens,
                                                                const std::set<std::int64_t>& breakTokens);
    /// Pause tokens before the trailing run of separators.
    static int textPauseCount(const std::vector<std::int64_t>& tokens, const std::set<std::int64_t>& pauseTokens,
                              const std::set<std::int64_t>& separatorTokens);
    /// True when the last token that is not a plain separator (a space) is a pause token.
    static bool endsAtPause(const std::vector<std::int64_t>& tokens, const std::set<std::int64_t>& pauseTokens,
                            const std::set<std::int64_t>& separatorTokens);
    /// Where ellipses, quotes and brackets stand in the text, as fractions of its characters.
    static std::vector<double> pausePositions(const std::string& text);
    /// How many positions fall in each span, by token index.
    static std::vector<int> distributePausePositions(const std::vector<int>& spanTokenCounts,
                                                     const std::vector<double>& positions);
    /// 10 ms windows 45 dB or less below the peak are silence; runs shorter than 50 ms drop.
    static SpeechRuns speechRuns(const std::vector<float>& samples, int sampleRate);
    /// Gaps of at least 80 ms between neighbouring runs.
    static int pauseCount(const SpeechRuns& speech, int sampleRate);
    /// Cut or zero-extend to frames × 256 samples.
    static void fitPromptSamples(std::vector<float>& samples, int frames);
    /// Appends `samples` to `output`, blending the first min(counts, crossfadeSamples) of them
    /// into the output's tail.
    static void appendCrossfaded(const std::vector<float>& samples, std::vector<float>& output, int crossfadeSamples);

    /// The span engine: plans, runs a pass per span and redraw, repairs spurious pauses and joins
    /// the spans. Throws LuxTtsError (inputTooLong) before any pass when the prompt cannot pace
    /// spans, the passes' errors, and platform::CancellationError when `token` is cancelled.
    static LuxTtsSynthesisResult synthesizeSpans(const Request& request, const LuxTtsPass& pass,
                                                 const AudioConverter& converter, const AppLogger& logger,
                                                 const platform::CancellationToken& token = {});
};

} // namespace halvenmoor

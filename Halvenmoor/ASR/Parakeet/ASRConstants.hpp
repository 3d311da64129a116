#pragma once
// The fixed numbers of the batch recognizer, tokens with their frames for seam comparisons, the
// length policies that the empty-decode recovery retries a window with, and the small pure tests
// it uses.

#include "Halvenmoor/ASR/TDT/TdtDecoder.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace halvenmoor {

namespace ASRConstants {
inline constexpr int sampleRate = 16000;
inline constexpr double maxDurationSeconds = 15.0;
/// Samples in one model window.
inline constexpr int maxModelSamples = 240000;
inline constexpr double minimumAudioDurationSeconds = 0.3;
inline constexpr int melHopSize = 160;
inline constexpr int encoderSubsampling = 8;
inline constexpr int samplesPerEncoderFrame = 1280;
inline constexpr double secondsPerEncoderFrame = 0.08;
inline constexpr int encoderHiddenSize = 1024;
inline constexpr int decoderHiddenSize = 640;
inline constexpr int standardOverlapFrames = 25;
inline constexpr int duplicateFrameTolerance = 25;
inline constexpr double highWERThreshold = 0.15;
inline constexpr float minConfidence = 0.1f;
inline constexpr float maxConfidence = 1.0f;
inline constexpr std::array<int, 3> punctuationTokens{7883, 7956, 8020};
/// "▁" (U+2581), the word-start marker of vocabulary pieces.
inline constexpr std::string_view sentencePieceWordBoundary = "\u2581";
/// ".", "?", "!", "。", "？", "！".
const std::unordered_set<std::string>& sentenceFinalPunctuation();

/// ceil(samples / 1280).
int calculateEncoderFrames(std::int64_t samples);
/// sampleRate × 0.3, truncated (4800 at 16 kHz).
std::int64_t minimumRequiredSamples(std::int64_t sampleRate);
/// Ids whose piece, without one leading "▁" (or else one leading space), ends a sentence.
std::unordered_set<int> punctuationTokenIds(const std::unordered_map<int, std::string>& vocabulary);
} // namespace ASRConstants


/// A token id and the encoder frame it was emitted at; -1 when the frame is missing.
struct TimedToken {
    int id = 0;
    int timestamp = -1;
    bool operator==(const TimedToken&) const = default;
};

/// Pairs ids with frames when the frames are present and as many; otherwise every frame is -1.
std::vector<TimedToken> makeTimedTokens(const std::vector<int>& ids, const std::vector<int>* timestamps);
/// Equal ids, and either frame missing or the frames at most `tolerance` apart.
bool timedTokensMatch(const TimedToken& a, const TimedToken& b, int tolerance);

/// How much of a window the preprocessor and encoder treat as audio; the empty set is the normal
/// decode. Options combine as bits.
struct WindowLengthPolicy {
    static constexpr unsigned encoderFull = 1;
    static constexpr unsigned preprocessorFull = 2;
    static constexpr unsigned trimmedTail = 4;

    unsigned rawValue = 0;

    bool contains(unsigned option) const { return (rawValue & option) != 0; }
    /// The present names joined by "+" ("encoderFull+trimmedTail"), or "actual" for the empty set.
    std::string description() const;
    bool operator==(const WindowLengthPolicy&) const = default;
};

/// encoderFull; preprocessorFull; trimmedTail; encoderFull+trimmedTail; preprocessorFull+trimmedTail.
const std::array<WindowLengthPolicy, 5>& lengthPolicyRetryOrder();

/// At least 32000 samples, and the root mean square of the first min(count, length) samples is
/// at least 0.003.
bool hasSpeechEnergy(const std::vector<float>& samples, std::int64_t length);
/// More than one token, and the mean token confidence is at least 0.7.
bool isConfidentHypothesis(const TdtHypothesis& hypothesis);
/// With `pad`, zeros up to the next multiple of 1280 when that is at most 239360; answers the
/// samples and their (padded) count.
std::pair<std::vector<float>, std::int64_t> padToEncoderFrames(std::vector<float> samples, bool pad);

} // namespace halvenmoor

/*
 * Keeps the stage list in chain order and gives each stage its text and bundle name. Enumeration,
 * parsing and the summing of timings all walk the same list, so they agree on which stages exist.
 * The rest computes the length of a synthesis result and joins the results of several pieces into
 * one.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"

#include <array>

namespace halvenmoor {

namespace {
// A new stage has to be added here as well as to both switches below and to stageField(). One left
// out here would not be loaded by the store, which walks this list, and its time would be lost
// when results are joined.
constexpr std::array<KokoroAneStage, 7> kokoroAneStagesInChainOrder{
    KokoroAneStage::albert, KokoroAneStage::postAlbert, KokoroAneStage::alignment, KokoroAneStage::prosody,
    KokoroAneStage::noise,  KokoroAneStage::vocoder,    KokoroAneStage::tail};
} // namespace

std::string_view rawValue(KokoroAneStage stage) {
    switch (stage) {
    case KokoroAneStage::albert: return "albert";
    case KokoroAneStage::postAlbert: return "postAlbert";
    case KokoroAneStage::alignment: return "alignment";
    case KokoroAneStage::prosody: return "prosody";
    case KokoroAneStage::noise: return "noise";
    case KokoroAneStage::vocoder: return "vocoder";
    case KokoroAneStage::tail: return "tail";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a stage has no case.
    return "albert";
}

std::optional<KokoroAneStage> caseForRawValue(std::type_identity<KokoroAneStage>, std::string_view text) {
    return caseWithRawValue(kokoroAneStagesInChainOrder, text);
}

// The span points into a constant with static lifetime, so callers may keep it.
template <> std::span<const KokoroAneStage> allCases<KokoroAneStage>() { return kokoroAneStagesInChainOrder; }

std::string_view bundleName(KokoroAneStage stage) {
    switch (stage) {
    case KokoroAneStage::albert: return "KokoroAlbert.mlmodelc";
    case KokoroAneStage::postAlbert: return "KokoroPostAlbert.mlmodelc";
    case KokoroAneStage::alignment: return "KokoroAlignment.mlmodelc";
    case KokoroAneStage::prosody: return "KokoroProsody_v2.mlmodelc";
    case KokoroAneStage::noise: return "KokoroNoise_v2.mlmodelc";
    case KokoroAneStage::vocoder: return "KokoroVocoder.mlmodelc";
    case KokoroAneStage::tail: return "KokoroTail_v2.mlmodelc";
    }
    return "KokoroAlbert.mlmodelc";
}

double KokoroAneStageTimings::totalMs() const {
    return albert + postAlbert + alignment + prosody + noise + vocoder + tail;
}

double KokoroAneSynthesisResult::durationSeconds() const {
    // The casts prevent integer division: 36000 samples at 24000 per second give 1.5 seconds, not
    // 1.
    return static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
}

KokoroAneSynthesisResult KokoroAneSynthesisResult::concatenated(const std::vector<KokoroAneSynthesisResult>& results) {
    KokoroAneSynthesisResult joined;
    // Samples are appended without resampling, so all pieces must share the first one's rate.
    joined.sampleRate = results.empty() ? 24000 : results.front().sampleRate;
    for (const auto& result : results) {
        joined.samples.insert(joined.samples.end(), result.samples.begin(), result.samples.end());
        joined.inputIds.insert(joined.inputIds.end(), result.inputIds.begin(), result.inputIds.end());
        joined.predictedDurations.insert(joined.predictedDurations.end(), result.predictedDurations.begin(),
                                         result.predictedDurations.end());
        joined.encoderTokens += result.encoderTokens;
        // The frame cap in the synthesizer applies to each piece, so this sum may exceed it.
        joined.acousticFrames += result.acousticFrames;
        for (const auto stage : kokoroAneStagesInChainOrder) joined.timings[stage] += result.timings[stage];
    }
    return joined;
}

} // namespace halvenmoor

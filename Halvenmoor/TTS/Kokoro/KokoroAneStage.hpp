#pragma once
// The seven stages of the Kokoro chain with their compiled bundles, the time each stage's
// prediction took, and the result of one synthesis (or of several pieces joined).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

/// In chain order, which is also the load order.
enum class KokoroAneStage { albert, postAlbert, alignment, prosody, noise, vocoder, tail };

/// "albert", "postAlbert", "alignment", "prosody", "noise", "vocoder", "tail".
std::string_view rawValue(KokoroAneStage stage);
/// Exactly the seven raw values; anything else (another case, a bundle name) gives none.
std::optional<KokoroAneStage> caseForRawValue(std::type_identity<KokoroAneStage>, std::string_view text);
template <> std::span<const KokoroAneStage> allCases<KokoroAneStage>();
/// "KokoroAlbert.mlmodelc" … "KokoroTail_v2.mlmodelc".
std::string_view bundleName(KokoroAneStage stage);

/// The field of a per-stage record (timings, compute units) that belongs to the stage; the
/// records name their seven fields after the stages.
template <class Record>
auto& stageField(Record& record, KokoroAneStage stage) {
    switch (stage) {
    case KokoroAneStage::albert: return record.albert;
    case KokoroAneStage::postAlbert: return record.postAlbert;
    case KokoroAneStage::alignment: return record.alignment;
    case KokoroAneStage::prosody: return record.prosody;
    case KokoroAneStage::noise: return record.noise;
    case KokoroAneStage::vocoder: return record.vocoder;
    case KokoroAneStage::tail: return record.tail;
    }
    return record.albert;
}

/// Milliseconds of each stage's prediction.
struct KokoroAneStageTimings {
    double albert = 0;
    double postAlbert = 0;
    double alignment = 0;
    double prosody = 0;
    double noise = 0;
    double vocoder = 0;
    double tail = 0;

    double& operator[](KokoroAneStage stage) { return stageField(*this, stage); }
    double operator[](KokoroAneStage stage) const { return stageField(*this, stage); }
    /// The seven added in field order.
    double totalMs() const;
    bool operator==(const KokoroAneStageTimings&) const = default;
};

struct KokoroAneSynthesisResult {
    /// Mono, as the tail model produced it (no trimming or scaling).
    std::vector<float> samples;
    int sampleRate = 24000;
    /// Token ids given, the two boundary ids included.
    int encoderTokens = 0;
    /// The sum of the predicted durations.
    int acousticFrames = 0;
    KokoroAneStageTimings timings;
    std::vector<std::int32_t> inputIds;
    /// One rounded and clamped duration per token, in frames.
    std::vector<std::int32_t> predictedDurations;
    /// Filled by the manager: the text after normalisation, absent for phoneme input.
    std::optional<std::string> normalizedText;
    /// Filled by the manager: the phoneme string synthesised.
    std::string phonemes;

    double durationSeconds() const;

    /// The results of pieces in order: samples, ids and durations concatenated, counts and
    /// timings summed, the first result's rate (24000 for none); no texts.
    static KokoroAneSynthesisResult concatenated(const std::vector<KokoroAneSynthesisResult>& results);

    bool operator==(const KokoroAneSynthesisResult&) const = default;
};

} // namespace halvenmoor

#pragma once
// Stateless operations on voice prints and speaker histories: the cosine distance every speaker
// comparison uses, a quality test, an assignment decision with presets, validated speaker
// creation, and pure forms of the record updates that return new values instead of changing a
// record. Problems are logged (category "SpeakerUtilities") and answered with +inf, false or
// nothing; nothing throws.

#include "Halvenmoor/Diarizer/Speakers/Speaker.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvenmoor::SpeakerUtilities {

struct AssignmentConfig {
    float maxDistanceForAssignment;
    float maxDistanceForUpdate;
    float minSpeakerDuration;
    float minSegmentDuration;

    static const AssignmentConfig macOS;
    static const AssignmentConfig iOS;
    /// The preset of the platform the library is built for: the desktop one.
    static const AssignmentConfig current;

    bool operator==(const AssignmentConfig&) const = default;
};

struct AssignmentDecision {
    bool shouldAssign;
    bool shouldUpdate;
    float confidence;
    std::string reason;

    bool operator==(const AssignmentDecision&) const = default;
};

struct SpeakerCreationParams {
    /// `name` defaults to "Speaker " + id.
    SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration, std::vector<float> embedding,
                          platform::Date createdAt, platform::Date updatedAt);

    std::string id;
    std::string name;
    float duration;
    std::vector<float> embedding;
    platform::Date createdAt;
    platform::Date updatedAt;

    bool operator==(const SpeakerCreationParams&) const = default;
};

struct SpeakerCreationFailure {
    std::string reason;
    bool operator==(const SpeakerCreationFailure&) const = default;
};

/// `success` holds the parameters, `failure` the reason.
using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

struct SpeakerUpdateResult {
    std::optional<std::vector<float>> updatedMainEmbedding;
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration;
    bool shouldRecalculate;
};

struct ClosestSpeaker {
    std::optional<Speaker> speaker;
    float distance;
};

struct HistoryAddition {
    std::vector<RawEmbedding> updated;
    bool shouldRecalculate;
};

struct HistoryRemoval {
    std::vector<RawEmbedding> updated;
    std::optional<RawEmbedding> removed;
    bool shouldRecalculate;
};

struct MergedHistories {
    std::vector<RawEmbedding> mergedRaw;
    float mergedDuration;
    std::optional<std::vector<float>> newMainEmbedding;
};

/// 1 − cosine similarity in [0, 2]; +inf for vectors of different or zero length or no magnitude.
float cosineDistance(std::span<const float> a, std::span<const float> b);
/// Not empty, magnitude strictly above `minMagnitude`, all values finite.
bool validateEmbedding(std::span<const float> embedding, float minMagnitude);
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config);
/// The first candidate at the smallest distance; (none, +inf) when none is comparable.
ClosestSpeaker findClosestSpeaker(std::span<const float> embedding, const std::vector<Speaker>& candidates);
SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, std::span<const float> embedding,
                                              const AssignmentConfig& config);
std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     std::span<const float> embedding, const AssignmentConfig& config);
/// normalised(alpha × unit(current) + (1 − alpha) × unit(new)).
std::optional<std::vector<float>> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                                  float alpha);
/// `maxCapacity` must be at least 1.
std::optional<HistoryAddition> addRawEmbedding(const std::vector<RawEmbedding>& history,
                                               const platform::UUID& segmentId, std::span<const float> embedding,
                                               platform::Date timestamp, int maxCapacity);
HistoryRemoval removeRawEmbedding(const std::vector<RawEmbedding>& history, const platform::UUID& segmentId);
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<const float> currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration,
                                                            std::span<const float> segmentEmbedding,
                                                            float segmentDuration, const platform::UUID& segmentId,
                                                            float alpha, float minSegmentDuration);
/// `maxCapacity` must not be negative.
MergedHistories mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                              const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration, int maxCapacity);
/// Normalised mean of the vectors as long as the first; none for no vectors or an empty first.
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings);

} // namespace halvenmoor::SpeakerUtilities

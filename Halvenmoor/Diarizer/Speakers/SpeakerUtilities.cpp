/*
 * Compares voice embeddings and builds new speaker records and histories from old ones, leaving
 * its inputs untouched. Distances come from cosineDistance, which findClosestSpeaker uses to rank
 * candidates, while shouldAssignSpeaker turns a distance and a duration into a decision.
 * Embeddings that are to be stored or blended pass validateEmbedding first. The append operations
 * share appendCapped, which bounds a history and tells whether a recalculation is due. The only
 * shared state is the logger and the constant presets, so no order of calls is needed.
 */
#include "Halvenmoor/Diarizer/Speakers/SpeakerUtilities.hpp"

#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvenmoor::SpeakerUtilities {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float minimumMagnitude = 0.1f;

const AppLogger& logger() {
    static const AppLogger shared("SpeakerUtilities");
    return shared;
}

// Takes the history by value, so the caller's vector stays as it was. At most one entry is dropped
// per call, and always the front one, whatever its timestamp. A history already longer than the
// capacity therefore keeps its length instead of shrinking to it.
std::vector<RawEmbedding> appendCapped(std::vector<RawEmbedding> history, RawEmbedding entry, std::size_t capacity,
                                       bool& shouldRecalculate) {
    if (history.size() >= capacity && !history.empty()) history.erase(history.begin());
    // Measured after the drop and before the append. A history of one gives false although two
    // entries come back; a full history of three at capacity three drops to two and gives true.
    shouldRecalculate = history.size() > 1;
    history.push_back(std::move(entry));
    return history;
}

} // namespace

const AssignmentConfig AssignmentConfig::macOS{0.65f, 0.45f, 4.0f, 1.0f};
const AssignmentConfig AssignmentConfig::iOS{0.55f, 0.45f, 4.0f, 1.0f};
// Repeats the macOS numbers instead of referring to them, so a change to that preset has to be
// made here as well.
const AssignmentConfig AssignmentConfig::current{0.65f, 0.45f, 4.0f, 1.0f};

// The default name reads this->id because the parameter `id` has already been moved from. That
// relies on the member `id` being declared before `name`, since members are initialised in
// declaration order.
SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, platform::Date createdAt,
                                             platform::Date updatedAt)
    : id(std::move(id)), name(name ? std::move(*name) : "Speaker " + this->id), duration(duration),
      embedding(std::move(embedding)), createdAt(createdAt), updatedAt(updatedAt) {}

float cosineDistance(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size() || a.empty()) {
        logger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                       ", b.count=" + std::to_string(b.size()));
        return infinity;
    }
    const float dot = platform::dsp::dot(a.data(), b.data(), a.size());
    const float squaresA = platform::dsp::sumOfSquares(a.data(), a.size());
    const float squaresB = platform::dsp::sumOfSquares(b.data(), b.size());
    // Written as a negated comparison so that a NaN sum is turned away together with zero.
    if (!(squaresA > 0) || !(squaresB > 0)) {
        logger().warning("Zero magnitude embedding detected");
        return infinity;
    }
    float similarity;
    // When both squared lengths are within 0.001 of 1, the dot product serves as the similarity
    // and the square roots and division are saved. Otherwise it is divided by both lengths: (3, 4)
    // and (4, 3) give 24 / (5 × 5) = 0.96, a distance of about 0.04.
    if (std::fabs(squaresA - 1.0f) <= 0.001f && std::fabs(squaresB - 1.0f) <= 0.001f) {
        similarity = dot;
    } else {
        const float normA = std::sqrt(squaresA);
        const float normB = std::sqrt(squaresB);
        if (!(normA > 0) || !(normB > 0)) {
            logger().warning("Zero magnitude after normalization guard");
            return infinity;
        }
        similarity = dot / (normA * normB);
    }
    // Rounding, or the tolerance of the shortcut above, can push the similarity slightly past ±1.
    // Clamping keeps such a result from becoming a negative distance or one above 2.
    if (similarity <= -1.0f) return 2.0f;
    return 1.0f - std::min(similarity, 1.0f);
}

bool validateEmbedding(std::span<const float> embedding, float minMagnitude) {
    if (embedding.empty()) {
        logger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(platform::dsp::sumOfSquares(embedding.data(), embedding.size()));
    // A NaN anywhere makes the magnitude NaN, which fails this comparison and is logged as low
    // magnitude. An infinite value passes it and is caught by the scan below.
    if (!(magnitude > minMagnitude)) {
        logger().warning("Low magnitude embedding: " + shortestFloatText(magnitude));
        return false;
    }
    if (std::any_of(embedding.begin(), embedding.end(), [](float value) { return !std::isfinite(value); })) {
        logger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

// Decides in tiers, and the order matters. Below 0.2 the segment is assigned however short it is,
// and duration only decides about the update. Up to maxDistanceForAssignment the segment must also
// last minSegmentDuration. With the macOS preset, distance 0.5 and 5 seconds give an assignment
// without an update, because 0.5 exceeds 0.45; the same distance with 0.5 seconds is refused as
// too short.
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config) {
    // Not clamped: a distance of 1.4 gives -0.4, and an infinite distance gives minus infinity.
    const float confidence = 1.0f - distance;
    if (distance < 0.2f)
        return {true, duration >= config.minSpeakerDuration, confidence, "Very high confidence match"};
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration)
        return {true, duration >= config.minSpeakerDuration && distance <= config.maxDistanceForUpdate, confidence,
                "Sufficient confidence and duration"};
    if (distance < config.maxDistanceForAssignment) return {false, false, confidence, "Duration too short"};
    return {false, false, confidence, "Distance too far"};
}

ClosestSpeaker findClosestSpeaker(std::span<const float> embedding, const std::vector<Speaker>& candidates) {
    ClosestSpeaker best{std::nullopt, infinity};
    for (const auto& candidate : candidates) {
        const float distance = cosineDistance(embedding, candidate.currentEmbedding);
        // Strictly smaller, so the earlier of two equal candidates stays. A candidate that can't
        // be compared has an infinite distance and never replaces the initial value.
        if (distance < best.distance) best = {candidate, distance};
    }
    return best;
}

SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, std::span<const float> embedding,
                                              const AssignmentConfig& config) {
    // The negated form refuses a NaN duration as well.
    if (!(duration >= config.minSpeakerDuration))
        return SpeakerCreationFailure{"Duration " + shortestFloatText(duration) + " < minimum " +
                                      shortestFloatText(config.minSpeakerDuration)};
    if (!validateEmbedding(embedding, minimumMagnitude))
        return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    const platform::Date createdAt = platform::Date::now();
    const platform::Date updatedAt = platform::Date::now();
    // The parameters carry the normalised embedding, not the one passed in, so createSpeaker
    // builds its record from the normalised vector too.
    return SpeakerCreationParams(id, name, duration, normalizedEmbedding(embedding), createdAt, updatedAt);
}

std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     std::span<const float> embedding, const AssignmentConfig& config) {
    const auto result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (const auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        logger().error("Failed to create speaker: " + failure->reason);
        return std::nullopt;
    }
    const auto& params = std::get<SpeakerCreationParams>(result);
    return Speaker(params.id, params.name, params.embedding, params.duration, params.createdAt, params.updatedAt,
                   false);
}

// Blends two directions, with alpha as the weight of the current one. Both vectors are normalised
// first so that a longer one doesn't count for more. With alpha 0.9, (1, 0) and (0, 1) blend to
// (0.9, 0.1), which the last step scales to about (0.994, 0.110).
std::optional<std::vector<float>> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                                  float alpha) {
    // Only the new vector has to pass the quality test; the current one is checked just for being
    // non-empty and of equal length.
    if (current.empty() || current.size() != newEmbedding.size() ||
        !validateEmbedding(newEmbedding, minimumMagnitude)) {
        logger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    const auto unitCurrent = normalizedEmbedding(current);
    const auto unitNew = normalizedEmbedding(newEmbedding);
    std::vector<float> blended(unitCurrent.size());
    for (std::size_t i = 0; i < blended.size(); ++i) blended[i] = alpha * unitCurrent[i] + (1.0f - alpha) * unitNew[i];
    return normalizedEmbedding(blended);
}

std::optional<HistoryAddition> addRawEmbedding(const std::vector<RawEmbedding>& history,
                                               const platform::UUID& segmentId, std::span<const float> embedding,
                                               platform::Date timestamp, int maxCapacity) {
    if (!validateEmbedding(embedding, minimumMagnitude)) {
        logger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    // Raises zero or a negative capacity to 1, so the conversion to an unsigned size can't turn it
    // into a huge number.
    const auto capacity = static_cast<std::size_t>(std::max(maxCapacity, 1));
    HistoryAddition result{{}, false};
    result.updated = appendCapped(history, RawEmbedding(segmentId, embedding, timestamp), capacity,
                                  result.shouldRecalculate);
    return result;
}

HistoryRemoval removeRawEmbedding(const std::vector<RawEmbedding>& history, const platform::UUID& segmentId) {
    const auto found = std::find_if(history.begin(), history.end(),
                                    [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (found == history.end()) return {history, std::nullopt, false};
    HistoryRemoval result{history, *found, false};
    // `found` points into the caller's history, so its position is carried over as an offset into
    // the copy.
    result.updated.erase(result.updated.begin() + (found - history.begin()));
    // Removing the last entry leaves nothing to recalculate from.
    result.shouldRecalculate = !result.updated.empty();
    return result;
}

// Returns nothing when the segment is too short or fails the quality test. Otherwise it adds the
// normalised segment to the history, adds its duration and blends it into the main embedding.
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<const float> currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration,
                                                            std::span<const float> segmentEmbedding,
                                                            float segmentDuration, const platform::UUID& segmentId,
                                                            float alpha, float minSegmentDuration) {
    if (segmentDuration < minSegmentDuration) return std::nullopt;
    if (!validateEmbedding(segmentEmbedding, minimumMagnitude)) return std::nullopt;
    const auto unit = normalizedEmbedding(segmentEmbedding);
    const platform::Date now = platform::Date::now();
    if (!validateEmbedding(unit, minimumMagnitude)) {
        logger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    SpeakerUpdateResult result{std::nullopt, {}, currentDuration + segmentDuration, false};
    result.updatedRawEmbeddings = appendCapped(currentRawEmbeddings, RawEmbedding(segmentId, unit, now),
                                               Speaker::maxRawEmbeddings, result.shouldRecalculate);
    // Can be empty while the rest of the result is filled in, for instance when the main embedding
    // is empty or has another length. Callers have to check it before replacing the old embedding.
    result.updatedMainEmbedding = updateEmbedding(currentMainEmbedding, unit, alpha);
    return result;
}

MergedHistories mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                              const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration, int maxCapacity) {
    std::vector<RawEmbedding> all = speaker1Raw;
    all.insert(all.end(), speaker2Raw.begin(), speaker2Raw.end());
    const auto capacity = static_cast<std::size_t>(std::max(maxCapacity, 0));
    // Sorting happens only when something must go. Three and four entries at capacity five lose
    // the two oldest and come back newest first; within the capacity, speaker 1's entries simply
    // precede speaker 2's. Equal timestamps keep that order because the sort is stable.
    if (all.size() > capacity) {
        std::stable_sort(all.begin(), all.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(capacity), all.end());
    }
    std::vector<std::span<const float>> embeddings;
    embeddings.reserve(all.size());
    // These spans view the vectors inside `all`, so `all` must stay unchanged until the mean has
    // been taken.
    for (const auto& raw : all) embeddings.emplace_back(raw.embedding);
    auto average = normalizedMean(embeddings);
    return {std::move(all), speaker1Duration + speaker2Duration, std::move(average)};
}

std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings) {
    return normalizedMean(std::vector<std::span<const float>>(embeddings.begin(), embeddings.end()));
}

} // namespace halvenmoor::SpeakerUtilities

#pragma once
// The speaker database of the online diarizer: speaker records keyed by id, the rules that
// decide whether a segment's voice print joins the nearest known speaker or founds a new one,
// seeding with known speakers, and the curation operations (permanence, merging, removal,
// moving one segment, statistics). A plain value without a lock: its owner makes one call at a
// time. Nothing throws; problems go to the log (category "SpeakerManager").

#include "Halvenmoor/Diarizer/Speakers/Speaker.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor {

class SpeakerManager {
public:
    /// The only voice-print length that assignment and loading accept.
    static constexpr std::size_t embeddingSize = 256;

    struct Match {
        std::optional<std::string> id;
        float distance;
        bool operator==(const Match&) const = default;
    };
    struct MergeablePair {
        std::string speakerToMerge;
        std::string destination;
        bool operator==(const MergeablePair&) const = default;
    };
    struct GlobalStats {
        std::int64_t totalSpeakers;
        float totalDuration;
        float averageConfidence;
        std::int64_t speakersWithHistory;
        bool operator==(const GlobalStats&) const = default;
    };

    SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                   float minEmbeddingUpdateDuration);

    AppLogger logger{"SpeakerManager"};
    std::map<std::string, Speaker> speakerDatabase;
    /// Joins the nearest speaker when the cosine distance is below it.
    float speakerThreshold;
    /// Below it the joined speaker's voice print is refined, otherwise only its duration grows.
    float embeddingThreshold;
    /// Seconds a segment needs to found a new speaker.
    float minSpeechDuration;
    /// Kept for the owner; the manager's own rules do not read it.
    float minEmbeddingUpdateDuration;

    std::int64_t nextSpeakerId() const { return nextSpeakerId_; }
    std::int64_t highestSpeakerId() const { return highestSpeakerId_; }

    // Loading
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                 bool preserveIfPermanent);
    void reset(bool keepIfPermanent);
    void upsertSpeaker(const Speaker& speaker);
    void upsertSpeaker(const std::string& id, const std::optional<std::string>& name,
                       const std::vector<float>& currentEmbedding, float duration,
                       const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                       std::optional<platform::Date> createdAt, std::optional<platform::Date> updatedAt,
                       bool isPermanent);

    // Assignment
    /// The joined or newly created speaker (a copy), or none.
    std::optional<Speaker> assignSpeaker(std::span<const float> embedding, float speechDuration,
                                         std::optional<float> speakerThreshold = std::nullopt);
    Match nearestSpeaker(std::span<const float> embedding) const;
    void updateExistingSpeaker(const std::string& id, std::span<const float> embedding, float duration,
                               float distance);
    /// The nearest speaker when its distance is at most the threshold, else (none, +inf).
    Match findSpeaker(std::span<const float> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    /// Every speaker within the threshold, nearest first.
    std::vector<std::pair<std::string, float>> findMatchingSpeakers(
        std::span<const float> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    std::vector<std::string> findSpeakers(const std::function<bool(const Speaker&)>& predicate) const;

    // Queries
    bool hasSpeaker(const std::string& id) const { return speakerDatabase.count(id) > 0; }
    std::int64_t speakerCount() const { return static_cast<std::int64_t>(speakerDatabase.size()); }
    /// Ascending string order.
    std::vector<std::string> speakerIds() const;
    std::vector<std::string> permanentSpeakerIds() const;
    std::map<std::string, Speaker> getAllSpeakers() const { return speakerDatabase; }
    std::vector<Speaker> getSpeakerList() const;
    std::optional<Speaker> getSpeaker(const std::string& id) const;
    /// The ids (not the names), in ascending string order.
    std::vector<std::string> getCurrentSpeakerNames() const { return speakerIds(); }

    // Maintenance
    void makeSpeakerPermanent(const std::string& id);
    void revokePermanence(const std::string& id);
    void resetPermanentFlags();
    void mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                      const std::optional<std::string>& mergedName, bool stopIfPermanent);
    std::vector<MergeablePair> findMergeablePairs(std::optional<float> speakerThreshold,
                                                  bool excludeIfBothPermanent) const;
    void removeSpeaker(const std::string& id, bool keepIfPermanent);
    void removeSpeakersInactive(platform::Date since, bool keepIfPermanent);
    void removeSpeakersInactive(double seconds, bool keepIfPermanent);
    /// Without the flag, permanent speakers are kept.
    void removeSpeakers(const std::function<bool(const Speaker&)>& predicate, bool keepIfPermanent = true);
    bool reassignSegment(const platform::UUID& segmentId, const std::string& fromId, const std::string& toId);
    GlobalStats getGlobalSpeakerStats() const;

private:
    /// highestSpeakerId = the largest numeric key (at least 0); nextSpeakerId one more.
    void renumberFromKeys();

    std::int64_t nextSpeakerId_ = 1;
    std::int64_t highestSpeakerId_ = 0;
};

} // namespace halvenmoor

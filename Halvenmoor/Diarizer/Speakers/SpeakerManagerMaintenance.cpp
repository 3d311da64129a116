// Curation of the speaker database: permanence, merging, removal, moving one segment between
// speakers and summary statistics.

#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Diarizer/Speakers/SpeakerManager.hpp"
#include "Halvenmoor/Diarizer/Speakers/SpeakerUtilities.hpp"

#include <algorithm>

namespace halvenmoor {

// Looks the id up with find instead of operator[], so an unknown id ends in a warning and no empty
// record is created. The flag protects nothing by itself: the merge and removal methods below
// honour it when their own parameter asks them to.
void SpeakerManager::makeSpeakerPermanent(const std::string& id) {
    const auto found = speakerDatabase.find(id);
    if (found == speakerDatabase.end()) {
        logger.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    logger.info("Marking speaker " + id + " as permanent.");
    found->second.isPermanent = true;
}

void SpeakerManager::revokePermanence(const std::string& id) {
    const auto found = speakerDatabase.find(id);
    if (found == speakerDatabase.end()) {
        logger.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
        return;
    }
    logger.info("Revoking permanence from speaker " + id + ".");
    found->second.isPermanent = false;
}

void SpeakerManager::resetPermanentFlags() {
    for (auto& [id, speaker] : speakerDatabase) speaker.isPermanent = false;
}

// Folds the source into the destination through mergeWith and then erases the source record, so
// afterwards only the destination id exists. An unknown id on either side ends the call silently
// with both records as they were.
void SpeakerManager::mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                                  const std::optional<std::string>& mergedName, bool stopIfPermanent) {
    // Without this check a speaker merged with itself would be erased by the last step.
    if (sourceId == destinationId) return;
    const auto source = speakerDatabase.find(sourceId);
    const auto destination = speakerDatabase.find(destinationId);
    if (source == speakerDatabase.end() || destination == speakerDatabase.end()) return;
    // Only the source's flag matters, because the destination record survives the merge in any
    // case.
    if (stopIfPermanent && source->second.isPermanent) return;
    destination->second.mergeWith(source->second, mergedName);
    speakerDatabase.erase(source);
}

// Compares the current embeddings of every two speakers, using speakerThreshold when no threshold
// is passed. It changes nothing, and one speaker can turn up in several pairs. After acting on one
// pair, a later pair may therefore name an id that has been erased, which mergeSpeaker answers by
// doing nothing.
std::vector<SpeakerManager::MergeablePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                                              bool excludeIfBothPermanent) const {
    std::vector<MergeablePair> pairs;
    if (speakerDatabase.empty()) return pairs;
    const float cutoff = threshold.value_or(speakerThreshold);
    std::vector<std::string> keys = speakerIds();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares a speaker with itself: four
        // speakers give six comparisons.
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            const auto first = speakerDatabase.find(keys[i]);
            const auto second = speakerDatabase.find(keys[j]);
            if (first == speakerDatabase.end() || second == speakerDatabase.end()) {
                logger.error("ID " + (first == speakerDatabase.end() ? keys[i] : keys[j]) +
                             " not found in speakerDatabase");
                continue;
            }
            if (excludeIfBothPermanent && first->second.isPermanent && second->second.isPermanent) {
                logger.info("findMergeablePairs: Skipping " + keys[i] + " and " + keys[j] + " as both are permanent");
                continue;
            }
            const float distance =
                SpeakerUtilities::cosineDistance(first->second.currentEmbedding, second->second.currentEmbedding);
            // The cutoff itself does not qualify, and the negated form also turns away a NaN
            // distance.
            if (!(distance < cutoff)) continue;
            // Puts a permanent speaker second whenever the pair has one. Handing the two ids to
            // mergeSpeaker in this order, as source and destination, then erases the speaker that
            // isn't permanent. With neither permanent, the later key comes first and the earlier
            // one would survive.
            if (second->second.isPermanent)
                pairs.push_back({keys[i], keys[j]});
            else
                pairs.push_back({keys[j], keys[i]});
        }
    }
    return pairs;
}

void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent) {
    const auto found = speakerDatabase.find(id);
    // Tested before the not-found case so that the log names the real reason; the comparison with
    // end() keeps the flag from being read through an end iterator.
    if (keepIfPermanent && found != speakerDatabase.end() && found->second.isPermanent) {
        logger.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (found == speakerDatabase.end()) {
        logger.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    speakerDatabase.erase(found);
    logger.info("Removing speaker: " + id);
}

// Erases speakers whose updatedAt lies strictly before `since`; one updated exactly at that moment
// stays.
void SpeakerManager::removeSpeakersInactive(platform::Date since, bool keepIfPermanent) {
    std::erase_if(speakerDatabase, [&](const auto& entry) {
        const Speaker& speaker = entry.second;
        if (!(speaker.updatedAt < since) || (keepIfPermanent && speaker.isPermanent)) return false;
        logger.info("Removing speaker " + entry.first + " due to inactivity");
        return true;
    });
}

// Turns an age into a moment: 3600 keeps whoever was updated within the last hour.
void SpeakerManager::removeSpeakersInactive(double seconds, bool keepIfPermanent) {
    removeSpeakersInactive(platform::Date::now().addingSeconds(-seconds), keepIfPermanent);
}

// The predicate is asked about permanent speakers too, before their flag is looked at. It runs
// while the map is being walked, so it must not add or remove speakers.
void SpeakerManager::removeSpeakers(const std::function<bool(const Speaker&)>& predicate, bool keepIfPermanent) {
    std::erase_if(speakerDatabase, [&](const auto& entry) {
        const Speaker& speaker = entry.second;
        if (!predicate(speaker) || (keepIfPermanent && speaker.isPermanent)) return false;
        logger.info("Removing speaker " + entry.first + " based on predicate");
        return true;
    });
}

// Moves the first history entry with this segment id from one speaker to the other. Only
// rawEmbeddings changes here; currentEmbedding, duration and updateCount of both speakers keep
// their values. Both speakers and the segment are looked up before anything is altered, so a false
// result means nothing moved.
bool SpeakerManager::reassignSegment(const platform::UUID& segmentId, const std::string& fromId,
                                     const std::string& toId) {
    const auto source = speakerDatabase.find(fromId);
    const auto destination = speakerDatabase.find(toId);
    if (source == speakerDatabase.end() || destination == speakerDatabase.end()) {
        logger.warning("One or both speakers not found: from=" + fromId + ", to=" + toId);
        return false;
    }
    auto& history = source->second.rawEmbeddings;
    const auto entry = std::find_if(history.begin(), history.end(),
                                    [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (entry == history.end()) {
        logger.warning("Segment " + segmentId.uuidString() + " not found in speaker " + fromId);
        return false;
    }
    // Copied out first because the erase invalidates `entry`. This also makes equal ids work: the
    // entry then just goes to the end of the same history.
    RawEmbedding moved = *entry;
    history.erase(entry);
    destination->second.rawEmbeddings.push_back(std::move(moved));
    logger.info("Reassigned segment " + segmentId.uuidString() + " from " + fromId + " to " + toId);
    return true;
}

SpeakerManager::GlobalStats SpeakerManager::getGlobalSpeakerStats() const {
    // Returning early avoids the division by a count of zero below.
    if (speakerDatabase.empty()) return {0, 0, 0, 0};
    const auto count = static_cast<std::int64_t>(speakerDatabase.size());
    float totalDuration = 0;
    std::int64_t updates = 0;
    std::int64_t withHistory = 0;
    for (const auto& [id, speaker] : speakerDatabase) {
        totalDuration += speaker.duration;
        updates += speaker.updateCount;
        if (!speaker.rawEmbeddings.empty()) ++withHistory;
    }
    // Average updates per speaker, divided by ten. Three speakers with 12 updates together give 12
    // / 3 / 10 = 0.4; two speakers with 50 give 2.5, which is logged as it is but returned as 1.0.
    const float rawAverage = static_cast<float>(updates) / static_cast<float>(count) / 10.0f;
    logger.info("Global stats - Speakers: " + std::to_string(count) + ", Duration: " + fixedFloatText(totalDuration, 1) +
                "s, Avg confidence: " + fixedFloatText(rawAverage, 2) + ", With history: " + std::to_string(withHistory));
    return {count, totalDuration, std::min(rawAverage, 1.0f), withHistory};
}

} // namespace halvenmoor

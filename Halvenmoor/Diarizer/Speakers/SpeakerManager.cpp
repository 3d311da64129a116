/*
 * Matches voice prints against the stored speakers by cosine distance and either updates the
 * nearest record or creates one under the next number. assignSpeaker drives this: nearestSpeaker
 * scans the map, updateExistingSpeaker chooses between refining the voice print and adding time
 * only, and Speaker does the arithmetic. Loading and assignment share the map and the two id
 * counters, which must stay ahead of the numeric keys so that a new speaker does not take an id in
 * use. The map is public, and edits made directly to it do not move the counters.
 */
#include "Halvenmoor/Diarizer/Speakers/SpeakerManager.hpp"

#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Diarizer/Speakers/SpeakerUtilities.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <limits>

namespace halvenmoor {
namespace {
// Stands for the distance when there is no match, and is the starting value that the first finite
// distance beats.
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration)
    : speakerThreshold(speakerThreshold), embeddingThreshold(embeddingThreshold),
      minSpeechDuration(minSpeechDuration), minEmbeddingUpdateDuration(minEmbeddingUpdateDuration) {}

// Recomputes both counters from the keys present, so they can go down as well as up. Keys "2", "7"
// and "alice" give highest 7 and next 8; keys that are not numbers are passed over, and negative
// ones cannot pull the highest below 0.
void SpeakerManager::renumberFromKeys() {
    std::int64_t highest = 0;
    for (const auto& [key, speaker] : speakerDatabase)
        if (const auto number = decimalSpeakerNumber(key)) highest = std::max(highest, *number);
    highestSpeakerId_ = highest;
    nextSpeakerId_ = highest + 1;
}

// Loads the records one by one, and the mode decides what happens when an id is already present.
// That includes an id that occurs twice in the list, where the second record meets the first. A
// continue in the switch moves on to the next record without the closing log line, while a break
// reaches it.
void SpeakerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                             bool preserveIfPermanent) {
    // Has to come before the loop, or it would wipe the speakers just loaded.
    if (mode == SpeakerInitializationMode::reset) reset(preserveIfPermanent);
    for (const auto& known : speakers) {
        const std::string& id = known.id();
        if (known.currentEmbedding.size() != embeddingSize) {
            logger.warning("Skipping speaker " + id + " - invalid embedding size: " +
                           std::to_string(known.currentEmbedding.size()));
            continue;
        }
        const auto existing = speakerDatabase.find(id);
        if (existing == speakerDatabase.end()) {
            speakerDatabase.emplace(id, known);
        } else {
            Speaker& old = existing->second;
            switch (mode) {
            case SpeakerInitializationMode::skip:
                logger.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
                continue;
            case SpeakerInitializationMode::merge:
                // A permanent record is protected only when the caller asks for it with
                // preserveIfPermanent.
                if (old.isPermanent && preserveIfPermanent) {
                    logger.warning("Failed to merge Speaker " + id + " into Speaker " + old.id() +
                                   " because the existing speaker is permanent. Skipping");
                    continue;
                }
                logger.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
                // Passing the incoming name makes it replace the stored one, while the stored
                // record keeps its creation date and permanence.
                old.mergeWith(known, known.name);
                break;
            case SpeakerInitializationMode::overwrite:
            // After a reset an id can still be present, either as a kept permanent speaker or as a
            // duplicate in the list, so this mode needs the overwrite rule too.
            case SpeakerInitializationMode::reset:
                if (old.isPermanent && preserveIfPermanent) {
                    logger.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
                    continue;
                }
                logger.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
                // Replaces the whole record, including its history, count and permanence flag.
                old = known;
                break;
            }
        }
        logger.info("Initialized known speaker: " + id + " with " + std::to_string(known.rawEmbeddings.size()) +
                    " raw embeddings");
    }
    // Runs once after all insertions, so the next new speaker is numbered above the highest loaded
    // id.
    renumberFromKeys();
    logger.info("Initialized with " + std::to_string(speakerDatabase.size()) +
                " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::reset(bool keepIfPermanent) {
    if (keepIfPermanent) {
        // The counters are recomputed from the survivors: if only "5" is kept, the next id is 6,
        // and if none is kept, it is 1 as after a full clear.
        std::erase_if(speakerDatabase, [](const auto& entry) { return !entry.second.isPermanent; });
        renumberFromKeys();
    } else {
        speakerDatabase.clear();
        highestSpeakerId_ = 0;
        nextSpeakerId_ = 1;
    }
    logger.info("Speaker database reset");
}

// Hands over all fields of the record, so an existing entry takes this record's name as well.
void SpeakerManager::upsertSpeaker(const Speaker& speaker) {
    upsertSpeaker(speaker.id(), speaker.name, speaker.currentEmbedding, speaker.duration, speaker.rawEmbeddings,
                  speaker.updateCount, speaker.createdAt, speaker.updatedAt, speaker.isPermanent);
}

// Writes the given values directly, without averaging the history again, so the caller's voice
// print stands even if it differs from the mean of rawEmbeddings.
void SpeakerManager::upsertSpeaker(const std::string& id, const std::optional<std::string>& name,
                                   const std::vector<float>& currentEmbedding, float duration,
                                   const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                                   std::optional<platform::Date> createdAt, std::optional<platform::Date> updatedAt,
                                   bool isPermanent) {
    const platform::Date now = platform::Date::now();
    if (const auto existing = speakerDatabase.find(id); existing != speakerDatabase.end()) {
        Speaker& speaker = existing->second;
        speaker.currentEmbedding = currentEmbedding;
        speaker.duration = duration;
        speaker.rawEmbeddings = rawEmbeddings;
        speaker.updateCount = updateCount;
        speaker.updatedAt = updatedAt.value_or(now);
        // An update without a name keeps the stored one, and permanence can be switched on here
        // but not off. The stored creation date also stays, whatever createdAt says.
        if (name) speaker.name = *name;
        if (isPermanent) speaker.isPermanent = true;
        logger.info("Updated existing speaker: " + id);
        return;
    }
    Speaker speaker(id, name, currentEmbedding, duration, createdAt.value_or(now), updatedAt.value_or(now),
                    isPermanent);
    // The constructor starts with an empty history and a count of 1, so both are filled in
    // afterwards.
    speaker.rawEmbeddings = rawEmbeddings;
    speaker.updateCount = updateCount;
    speakerDatabase.emplace(id, std::move(speaker));
    if (const auto number = decimalSpeakerNumber(id)) {
        // The counters only rise here: with next at 8, id "12" moves it to 13, while id "3" leaves
        // it at 8. An id that is not a number changes neither.
        highestSpeakerId_ = std::max(highestSpeakerId_, *number);
        // A number at the very top of the range leaves no room for a successor.
        if (*number < std::numeric_limits<std::int64_t>::max()) nextSpeakerId_ = std::max(nextSpeakerId_, *number + 1);
    }
    logger.info("Inserted new speaker: " + id);
}

std::optional<Speaker> SpeakerManager::assignSpeaker(std::span<const float> embedding, float speechDuration,
                                                     std::optional<float> threshold) {
    if (embedding.size() != embeddingSize) {
        logger.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return std::nullopt;
    }
    const float cutoff = threshold.value_or(speakerThreshold);
    const std::vector<float> unit = normalizedEmbedding(embedding);
    const Match nearest = nearestSpeaker(unit);
    // The id is none when the database is empty. The comparison is strict, so a distance equal to
    // the cutoff does not join.
    if (nearest.id && nearest.distance < cutoff) {
        updateExistingSpeaker(*nearest.id, unit, speechDuration, nearest.distance);
        // The lookup cannot fail, because the id was just read from the map and the update removes
        // nothing.
        return speakerDatabase.at(*nearest.id);
    }
    if (speechDuration >= minSpeechDuration) {
        const std::string id = std::to_string(nextSpeakerId_);
        // The number is used up before the record is stored, so the following new speaker gets a
        // different one.
        highestSpeakerId_ = std::max(highestSpeakerId_, nextSpeakerId_);
        nextSpeakerId_ += 1;
        const platform::Date now = platform::Date::now();
        Speaker speaker(id, "Speaker " + id, unit, speechDuration, now, now, false);
        // Puts the founding segment into the history, so it counts in later means. The random UUID
        // serves as the segment id, as no id is passed in.
        speaker.addRawEmbedding(RawEmbedding(platform::UUID(), unit, platform::Date::now()));
        const auto stored = speakerDatabase.insert_or_assign(id, std::move(speaker)).first;
        logger.info("Created new speaker " + id + " (distance to closest: " + shortestFloatText(nearest.distance) +
                    ")");
        return stored->second;
    }
    logger.debug("Audio segment too short (" + shortestFloatText(speechDuration) + "s) to create new speaker");
    return std::nullopt;
}

// Scans every speaker in string order of the ids, where "10" comes before "2". On equal distances
// the earlier id wins, and a NaN or infinite distance is never chosen because it does not compare
// as smaller.
SpeakerManager::Match SpeakerManager::nearestSpeaker(std::span<const float> embedding) const {
    Match best{std::nullopt, infinity};
    for (const auto& [id, speaker] : speakerDatabase) {
        const float distance = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (distance < best.distance) best = {id, distance};
    }
    return best;
}

void SpeakerManager::updateExistingSpeaker(const std::string& id, std::span<const float> embedding, float duration,
                                           float distance) {
    const auto found = speakerDatabase.find(id);
    // The method is public, so an unknown id can reach it; it is logged and nothing changes.
    if (found == speakerDatabase.end()) {
        logger.error("Speaker " + id + " not found in database");
        return;
    }
    Speaker& speaker = found->second;
    if (distance < embeddingThreshold) {
        // A vector without energy adds neither a history entry nor speech time. The 0.9 weights
        // the history mean, leaving 0.1 for the new segment.
        if (platform::dsp::sumOfSquares(embedding.data(), embedding.size()) > 0.01f)
            speaker.updateMainEmbedding(duration, embedding, platform::UUID(), 0.9f);
    } else {
        // The segment is close enough to belong to the speaker but not to shape it, so the voice
        // print, history and update count stay as they are.
        speaker.duration += duration;
        speaker.updatedAt = platform::Date::now();
    }
}

SpeakerManager::Match SpeakerManager::findSpeaker(std::span<const float> embedding,
                                                  std::optional<float> threshold) const {
    const Match nearest = nearestSpeaker(embedding);
    // A distance equal to the threshold counts as a match here, unlike in assignSpeaker.
    if (nearest.id && nearest.distance <= threshold.value_or(speakerThreshold)) return nearest;
    return {std::nullopt, infinity};
}

std::vector<std::pair<std::string, float>> SpeakerManager::findMatchingSpeakers(std::span<const float> embedding,
                                                                                std::optional<float> threshold) const {
    const float cutoff = threshold.value_or(speakerThreshold);
    std::vector<std::pair<std::string, float>> matches;
    for (const auto& [id, speaker] : speakerDatabase) {
        const float distance = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (distance <= cutoff) matches.emplace_back(id, distance);
    }
    // The stable sort keeps speakers at equal distance in id order, so the result is repeatable.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return matches;
}

// The predicate runs once per speaker in id order, and the ids returned keep that order.
std::vector<std::string> SpeakerManager::findSpeakers(const std::function<bool(const Speaker&)>& predicate) const {
    std::vector<std::string> ids;
    for (const auto& [id, speaker] : speakerDatabase)
        if (predicate(speaker)) ids.push_back(id);
    return ids;
}

std::vector<std::string> SpeakerManager::speakerIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, speaker] : speakerDatabase) ids.push_back(id); // the map is ordered by id
    return ids;
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const {
    return findSpeakers([](const Speaker& speaker) { return speaker.isPermanent; });
}

// Returns copies in string order of the ids, so changing them does not affect the database.
std::vector<Speaker> SpeakerManager::getSpeakerList() const {
    std::vector<Speaker> list;
    for (const auto& [id, speaker] : speakerDatabase) list.push_back(speaker);
    return list;
}

// Returns a copy; a changed record takes effect only once it is written back, for instance with
// upsertSpeaker.
std::optional<Speaker> SpeakerManager::getSpeaker(const std::string& id) const {
    const auto found = speakerDatabase.find(id);
    if (found == speakerDatabase.end()) return std::nullopt;
    return found->second;
}

} // namespace halvenmoor

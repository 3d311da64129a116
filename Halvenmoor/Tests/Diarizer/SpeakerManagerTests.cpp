/*
 * Exercises the speaker database: how a voice print is matched to a speaker, and how records are
 * loaded, inserted, merged, reassigned and removed. The tests feed synthetic 256-value prints
 * whose cosine distances are known in advance, then inspect the public speakerDatabase, the id
 * counter and the log. Much of the behaviour shows only as a log message, so a LogCapture has to
 * be alive before the call under test. Permanence runs through many of the tests, as it decides
 * whether a record survives a reset, merge or removal.
 */
#include "Halvenmoor/Diarizer/Speakers/SpeakerManager.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using halvenmoor::RawEmbedding;
using halvenmoor::Speaker;
using halvenmoor::SpeakerInitializationMode;
using halvenmoor::SpeakerManager;
using halvenmoor::testing::LogCapture;
using platform::Date;
using platform::UUID;

constexpr float infinity = std::numeric_limits<float>::infinity();

/// A 256-value voice print: mostly along `axis`, tilted towards `tiltAxis` by `tilt` radians.
std::vector<float> voice(std::size_t axis, float tilt = 0, std::size_t tiltAxis = 255, float scale = 1) {
    // Cosine and sine of one angle give a vector of length 1 before scaling. With no tilt the sine
    // is 0, so the result is exactly `scale` on one axis and two prints on different axes are
    // orthogonal. The += keeps both parts if the two axes are the same.
    std::vector<float> v(256, 0.0f);
    v[axis] = std::cos(tilt) * scale;
    v[tiltAxis] += std::sin(tilt) * scale;
    return v;
}

/// The tilt whose cosine distance to the axis is `distance`.
float tiltFor(float distance) { return std::acos(1.0f - distance); }

SpeakerManager makeManager() { return SpeakerManager(0.84f, 0.56f, 1.0f, 2.0f); }

// Compares whole messages, not substrings, so the wording and number format of the log are part of
// what the tests pin down. Order and repetition are ignored.
bool logged(const LogCapture& log, const std::string& message) {
    const auto messages = log.messages("SpeakerManager");
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Every record made here lasts 3 seconds and has a unit-length print, so two of them on different
// axes are at cosine distance 1.
Speaker known(const std::string& id, std::size_t axis, bool permanent = false, const std::string& name = "") {
    return Speaker(id, name.empty() ? "Known " + id : name, voice(axis), 3.0f, std::nullopt, std::nullopt, permanent);
}

TEST(SpeakerManagerTest, FirstAssignmentCreatesSpeakerOne) {
    LogCapture log;
    auto manager = makeManager();
    // The print is passed in at length 3 and must be stored at length 1, which is why it is
    // compared with the unscaled voice(0) below. With no speaker to compare against, the closest
    // distance is logged as infinity.
    const auto speaker = manager.assignSpeaker(voice(0, 0, 255, 3), 1.5f);
    ASSERT_TRUE(speaker.has_value());
    EXPECT_EQ(speaker->id(), "1");
    EXPECT_EQ(speaker->name, "Speaker 1");
    EXPECT_EQ(speaker->currentEmbedding, voice(0));
    EXPECT_FLOAT_EQ(speaker->duration, 1.5f);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1u);
    EXPECT_FALSE(speaker->isPermanent);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_EQ(manager.highestSpeakerId(), 1);
    EXPECT_TRUE(logged(log, "Created new speaker 1 (distance to closest: inf)"));
}

// Runs one probe against a manager that already holds speaker 1 and checks the outcome by
// distance. A near probe joins and adds to the history, a farther one adds only its duration, and
// one that is too far founds a new speaker if it is long enough. Joining needs a distance strictly
// below the threshold: at 1.0 against 1.0 a new speaker appears.
TEST(SpeakerManagerTest, AssignmentJoinsRefinesOrCreatesByDistance) {
    struct Case {
        const char* name;
        float distance; // from speaker 1's voice print
        float duration;
        std::optional<float> threshold;
        std::string expectedId; // "" for no speaker
        // These expectations describe speaker 1 after the probe, even where the probe founded
        // speaker 2. In that case speaker 1 keeps its starting values: one history entry, count 1
        // and 1 second.
        std::size_t expectedHistory;
        std::int64_t expectedCount;
        float expectedDuration;
        // False for the identical voice although its history grows, because averaging or blending
        // equal unit vectors leaves the print where it was.
        bool voicePrintMoves;
    };
    const std::vector<Case> cases = {
        {"same voice refines", 0.0f, 2.0f, std::nullopt, "1", 2, 2, 3.0f, false},
        {"near voice refines", 0.3f, 2.0f, std::nullopt, "1", 2, 2, 3.0f, true},
        {"farther voice only adds time", 0.7f, 2.0f, std::nullopt, "1", 1, 1, 3.0f, false},
        {"exactly at its own threshold founds a speaker", 1.0f, 2.0f, 1.0f, "2", 1, 1, 1.0f, false},
        {"far voice founds a speaker", 1.0f, 2.0f, std::nullopt, "2", 1, 1, 1.0f, false},
        {"own threshold lets it join", 1.0f, 2.0f, 1.5f, "1", 1, 1, 3.0f, false},
        {"far and short gives nothing", 1.0f, 0.5f, std::nullopt, "", 1, 1, 1.0f, false},
    };
    for (const auto& c : cases) {
        auto manager = makeManager();
        manager.assignSpeaker(voice(0), 1.0f);
        // A copy, since the entry in the database may be changed by the next assignment.
        const auto before = manager.speakerDatabase.at("1");
        // Capturing starts after the setup, so the messages from founding speaker 1 are not in
        // this log.
        LogCapture log;
        // Distance 1 is an exactly orthogonal voice.
        const auto probe = c.distance == 1.0f ? voice(7) : voice(0, tiltFor(c.distance));
        const auto speaker = manager.assignSpeaker(probe, c.duration, c.threshold);
        EXPECT_EQ(speaker ? speaker->id() : "", c.expectedId) << c.name;
        const auto& first = manager.speakerDatabase.at("1");
        EXPECT_EQ(first.rawEmbeddings.size(), c.expectedHistory) << c.name;
        EXPECT_EQ(first.updateCount, c.expectedCount) << c.name;
        EXPECT_FLOAT_EQ(first.duration, c.expectedDuration) << c.name;
        EXPECT_EQ(first.currentEmbedding != before.currentEmbedding, c.voicePrintMoves) << c.name;
        if (c.expectedId.empty()) {
            EXPECT_EQ(manager.speakerCount(), 1) << c.name;
            EXPECT_TRUE(logged(log, "Audio segment too short (0.5s) to create new speaker")) << c.name;
        }
    }
}

TEST(SpeakerManagerTest, AssignmentRejectsVoicePrintsOfTheWrongSize) {
    // One value below and one above the required 256. Five seconds is ample for a new speaker, so
    // the size is what causes the rejection.
    for (std::size_t size : {255u, 257u}) {
        LogCapture log;
        auto manager = makeManager();
        EXPECT_FALSE(manager.assignSpeaker(std::vector<float>(size, 1.0f), 5.0f).has_value());
        EXPECT_EQ(manager.speakerCount(), 0);
        EXPECT_TRUE(logged(log, "Invalid embedding size: " + std::to_string(size)));
    }
}

TEST(SpeakerManagerTest, LookupsUseAtMostTheThresholdAndSortByDistance) {
    auto manager = makeManager();
    manager.upsertSpeaker(known("a", 0));
    manager.upsertSpeaker(known("b", 1));
    // Exactly at the threshold: found (assignment would not join).
    const auto orthogonal = voice(7);
    // Both speakers are at exactly 1.0 from the probe, and a is expected to win the tie. Without
    // an explicit threshold, 1.0 is too far; the miss then reports infinity, not the distance that
    // was measured.
    EXPECT_EQ(manager.findSpeaker(orthogonal, 1.0f), (SpeakerManager::Match{std::string("a"), 1.0f}));
    EXPECT_EQ(manager.findSpeaker(orthogonal), (SpeakerManager::Match{std::nullopt, infinity}));

    // A probe halfway between the two axes, a little nearer to b.
    std::vector<float> between(256, 0.0f);
    // The squares 0.36 and 0.64 add up to 1, so the probe has unit length and its distances are 1
    // - 0.6 = 0.4 to a and 1 - 0.8 = 0.2 to b. The nearer b must come first although a was
    // inserted first.
    between[0] = 0.6f;
    between[1] = 0.8f;
    const auto matches = manager.findMatchingSpeakers(between, 1.0f);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].first, "b");
    EXPECT_EQ(matches[1].first, "a");
    EXPECT_EQ(manager.findSpeakers([](const Speaker& s) { return s.id() == "b"; }), std::vector<std::string>{"b"});
}

TEST(SpeakerManagerTest, UpdatingAMissingSpeakerIsLogged) {
    LogCapture log;
    auto manager = makeManager();
    // An update never creates the record: the unknown id is logged and the database stays empty.
    manager.updateExistingSpeaker("9", voice(0), 1.0f, 0.0f);
    EXPECT_TRUE(logged(log, "Speaker 9 not found in database"));
    EXPECT_EQ(manager.speakerCount(), 0);
}

// Loads a second speaker 3 over an existing one in each mode. The name left behind tells which
// record won: skip keeps the old one, while merge and overwrite take the new name unless the old
// record is permanent and `preserve` is set. Reset clears the old record first, so speaker 3 no
// longer counts as a duplicate and gets the plain initialization message.
TEST(SpeakerManagerTest, LoadingKnownSpeakersByMode) {
    struct Case {
        SpeakerInitializationMode mode;
        bool oldPermanent;
        bool preserve;
        std::string expectedName; // of speaker "3" afterwards
        std::string message;
    };
    const std::vector<Case> cases = {
        {SpeakerInitializationMode::skip, false, true, "Old", "Speaker 3 is already initialized. Skipping new speaker."},
        {SpeakerInitializationMode::merge, true, true, "Old",
         "Failed to merge Speaker 3 into Speaker 3 because the existing speaker is permanent. Skipping"},
        {SpeakerInitializationMode::merge, true, false, "New", "Speaker 3 is already initialized. Merging with old speaker."},
        {SpeakerInitializationMode::overwrite, true, true, "Old", "Failed to overwrite Speaker 3 because it is permanent. Skipping"},
        {SpeakerInitializationMode::overwrite, false, true, "New",
         "Speaker 3 is already initialized. Overwriting old speaker."},
        {SpeakerInitializationMode::reset, false, true, "New", "Initialized known speaker: 3 with 0 raw embeddings"},
    };
    for (const auto& c : cases) {
        auto manager = makeManager();
        manager.upsertSpeaker(known("3", 0, c.oldPermanent, "Old"));
        LogCapture log;
        // Besides the duplicate, the list carries a non-numeric id that must load and a
        // three-value print that must be rejected, whatever the mode.
        manager.initializeKnownSpeakers({known("3", 1, false, "New"), known("x", 2), Speaker("5", "Bad", std::vector<float>(3, 1.0f), 1)},
                                        c.mode, c.preserve);
        EXPECT_EQ(manager.speakerDatabase.at("3").name, c.expectedName) << c.message;
        EXPECT_TRUE(logged(log, c.message)) << c.message;
        EXPECT_TRUE(logged(log, "Skipping speaker 5 - invalid embedding size: 3"));
        EXPECT_TRUE(manager.hasSpeaker("x"));
        EXPECT_FALSE(manager.hasSpeaker("5"));
        // The highest numeric id in the database is 3, so the next is 4. The id x has no number to
        // count, and the rejected 5 must not push the counter to 6.
        EXPECT_EQ(manager.nextSpeakerId(), 4) << c.message;
        // The 2 stands for speaker 3, whether old or new, and x.
        EXPECT_TRUE(logged(log, "Initialized with 2 known speakers, next ID will be: 4")) << c.message;
    }
}

TEST(SpeakerManagerTest, NewSpeakersAreNumberedAfterLoadedOnes) {
    auto manager = makeManager();
    manager.initializeKnownSpeakers({known("3", 0), known("x", 1)}, SpeakerInitializationMode::skip, true);
    // Axis 2 is orthogonal to both loaded prints, so this voice joins neither of them and takes
    // the next free number after 3.
    const auto created = manager.assignSpeaker(voice(2), 2.0f);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->id(), "4");
    // A loaded speaker keeps its voice print as given (here already unit length) and its name.
    EXPECT_EQ(manager.speakerDatabase.at("3").name, "Known 3");
}

TEST(SpeakerManagerTest, ResetKeepsPermanentSpeakersAndRenumbers) {
    auto manager = makeManager();
    for (const auto& speaker : {known("2", 0, true), known("7", 1, true), known("9", 2)}) manager.upsertSpeaker(speaker);
    // Speaker 9 is dropped, and the counter falls back to one past the highest id that is left: 7
    // + 1 = 8, not 10.
    manager.reset(true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2", "7"}));
    EXPECT_EQ(manager.nextSpeakerId(), 8);
    manager.reset(false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
}

// Inserting and updating treat the same arguments differently. An insert normalises the print and
// uses the id as the default name; an update stores the print as given, leaves the creation date
// alone and cannot turn permanence off.
TEST(SpeakerManagerTest, UpsertInsertsOrUpdatesWithoutClearingPermanence) {
    auto manager = makeManager();
    manager.assignSpeaker(voice(0), 2.0f);
    manager.assignSpeaker(voice(1), 2.0f);
    ASSERT_EQ(manager.nextSpeakerId(), 3);
    LogCapture log;
    manager.upsertSpeaker("12", std::nullopt, voice(2, 0, 255, 4), 1.0f, {}, 5, std::nullopt, std::nullopt, true);
    // A numeric id above the counter moves it to 12 + 1 = 13, so a later automatic id cannot
    // collide with it. The id abc below leaves it unchanged.
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_EQ(manager.speakerDatabase.at("12").name, "12");
    EXPECT_EQ(manager.speakerDatabase.at("12").currentEmbedding, voice(2)); // normalised on insert
    EXPECT_EQ(manager.speakerDatabase.at("12").updateCount, 5);
    EXPECT_TRUE(logged(log, "Inserted new speaker: 12"));
    manager.upsertSpeaker("abc", "Abc", voice(3), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.nextSpeakerId(), 13);

    // Copied before the update, because the same record is then modified in place or replaced. The
    // update passes Date{5} as creation date, which must be ignored.
    const Date created = manager.speakerDatabase.at("12").createdAt;
    manager.upsertSpeaker("12", "Twelve", voice(3, 0, 255, 4), 9.0f, {}, 7, Date{5}, Date{6}, false);
    const auto& updated = manager.speakerDatabase.at("12");
    EXPECT_TRUE(updated.isPermanent);
    EXPECT_EQ(updated.name, "Twelve");
    EXPECT_EQ(updated.currentEmbedding, voice(3, 0, 255, 4)); // stored as given on update
    EXPECT_EQ(updated.createdAt, created);
    EXPECT_EQ(updated.updatedAt, Date{6});
    EXPECT_EQ(updated.updateCount, 7);
    EXPECT_TRUE(logged(log, "Updated existing speaker: 12"));
}

TEST(SpeakerManagerTest, IdListsAreSortedAsText) {
    auto manager = makeManager();
    // As text, 10 sorts before 2; numeric order would be 1, 2, 10.
    for (const auto& speaker : {known("2", 0, true), known("10", 1), known("1", 2, true)}) manager.upsertSpeaker(speaker);
    // Despite its name this call returns ids: the records are called "Known 1" and so on.
    EXPECT_EQ(manager.getCurrentSpeakerNames(), (std::vector<std::string>{"1", "10", "2"}));
    EXPECT_EQ(manager.permanentSpeakerIds(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(manager.getSpeakerList().size(), 3u);
    EXPECT_FALSE(manager.getSpeaker("3").has_value());
}

// Maintenance

TEST(SpeakerManagerTest, PermanenceFlagsAreSetRevokedAndReported) {
    LogCapture log;
    auto manager = makeManager();
    manager.upsertSpeaker(known("1", 0));
    manager.makeSpeakerPermanent("1");
    // Speaker 2 was never added. Setting and revoking permanence on an unknown id must log the
    // failure and carry on without creating a record.
    manager.makeSpeakerPermanent("2");
    EXPECT_TRUE(manager.speakerDatabase.at("1").isPermanent);
    EXPECT_TRUE(logged(log, "Marking speaker 1 as permanent."));
    EXPECT_TRUE(logged(log, "Failed to mark speaker 2 as permanent (speaker not found)."));
    manager.revokePermanence("1");
    manager.revokePermanence("2");
    EXPECT_FALSE(manager.speakerDatabase.at("1").isPermanent);
    EXPECT_TRUE(logged(log, "Revoking permanence from speaker 1."));
    EXPECT_TRUE(logged(log, "Failed to revoke permanence from speaker 2 (speaker not found)."));
    // The flag was just revoked, so it is set again to give resetPermanentFlags something to
    // clear.
    manager.makeSpeakerPermanent("1");
    manager.resetPermanentFlags();
    EXPECT_TRUE(manager.permanentSpeakerIds().empty());
}

// A merge is refused when the source is permanent and `stop` is set, when source and destination
// are the same, or when the destination does not exist. Refused merges must leave speaker 1 in
// place; without that, merging a speaker into itself would delete it.
TEST(SpeakerManagerTest, MergingRespectsPermanenceAndIgnoresItself) {
    struct Case {
        std::string source, destination;
        bool sourcePermanent, stop;
        bool merged;
    };
    for (const Case& c : {Case{"1", "2", true, true, false}, Case{"1", "2", true, false, true},
                          Case{"1", "1", false, false, false}, Case{"1", "9", false, false, false}}) {
        auto manager = makeManager();
        manager.upsertSpeaker(known("1", 0, c.sourcePermanent));
        manager.upsertSpeaker(known("2", 1));
        manager.mergeSpeaker(c.source, c.destination, std::string("Both"), c.stop);
        // A completed merge removes the source, so the presence of speaker 1 is the inverse of
        // `merged`.
        EXPECT_EQ(manager.hasSpeaker("1"), !c.merged);
        if (c.merged) {
            EXPECT_EQ(manager.speakerDatabase.at("2").name, "Both");
            // Both records last 3 seconds, and the durations add up to 6.
            EXPECT_FLOAT_EQ(manager.speakerDatabase.at("2").duration, 6.0f);
        }
    }
}

TEST(SpeakerManagerTest, MergeablePairsPointAtPermanentDestinations) {
    auto manager = makeManager();
    manager.upsertSpeaker(known("1", 0));
    // Speaker 2 is 0.2 away from speaker 1, close enough to pair. Speaker 3 sits on an axis
    // neither of them touches, at distance 1 from both, so it appears in no pair.
    manager.upsertSpeaker(Speaker("2", "B", voice(0, tiltFor(0.2f)), 1, std::nullopt, std::nullopt, true));
    manager.upsertSpeaker(known("3", 5));
    EXPECT_EQ(manager.findMergeablePairs(std::nullopt, true),
              (std::vector<SpeakerManager::MergeablePair>{{"1", "2"}}));
    // Once the permanence is revoked neither speaker is permanent, and the pair turns round: 2 now
    // comes first and 1 second. While 2 was permanent it held the second place, that of the record
    // to be kept.
    manager.makeSpeakerPermanent("2");
    manager.revokePermanence("2");
    EXPECT_EQ(manager.findMergeablePairs(std::nullopt, true),
              (std::vector<SpeakerManager::MergeablePair>{{"2", "1"}}));
    // The explicit threshold of 0.1 is below the distance of 0.2, so the pair disappears.
    EXPECT_TRUE(manager.findMergeablePairs(0.1f, true).empty());

    manager.makeSpeakerPermanent("1");
    manager.makeSpeakerPermanent("2");
    LogCapture log;
    EXPECT_TRUE(manager.findMergeablePairs(std::nullopt, true).empty());
    EXPECT_TRUE(logged(log, "findMergeablePairs: Skipping 1 and 2 as both are permanent"));
    // With the flag off, two permanent speakers are listed as a pair like others.
    EXPECT_EQ(manager.findMergeablePairs(std::nullopt, false).size(), 1u);
}

TEST(SpeakerManagerTest, RemovalByIdAgeAndPredicate) {
    LogCapture log;
    auto manager = makeManager();
    // Date{0} makes speakers 1 and 2 long inactive, while speaker 3 gets its dates on creation and
    // counts as recent.
    manager.upsertSpeaker(Speaker("1", "A", voice(0), 1, Date{0}, Date{0}, false));
    manager.upsertSpeaker(Speaker("2", "B", voice(1), 1, Date{0}, Date{0}, true));
    manager.upsertSpeaker(Speaker("3", "C", voice(2), 1, std::nullopt, std::nullopt, false));

    manager.removeSpeaker("2", true);
    manager.removeSpeaker("8", true);
    EXPECT_TRUE(manager.hasSpeaker("2"));
    EXPECT_TRUE(logged(log, "Failed to remove speaker: 2 (Speaker is permanent)"));
    EXPECT_TRUE(logged(log, "Failed to remove speaker: 8 (Speaker not found)"));

    // The cut-off lies 60 seconds back: speaker 1 is older and goes, speaker 2 is just as old but
    // protected by its permanence, and speaker 3 is newer.
    manager.removeSpeakersInactive(platform::Date::now().addingSeconds(-60), true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(logged(log, "Removing speaker 1 due to inactivity"));

    // The predicate accepts everyone, yet speaker 2 stays: with no second argument, permanent
    // speakers are kept.
    manager.removeSpeakers([](const Speaker&) { return true; });
    EXPECT_EQ(manager.speakerIds(), std::vector<std::string>{"2"});
    EXPECT_TRUE(logged(log, "Removing speaker 3 based on predicate"));

    // Passing false lifts the protection, so permanent speaker 2 is removed as well.
    manager.removeSpeakersInactive(0.0, false);
    EXPECT_EQ(manager.speakerCount(), 0);
}

TEST(SpeakerManagerTest, ReassigningASegmentMovesOnlyTheHistoryEntry) {
    auto manager = makeManager();
    manager.assignSpeaker(voice(0), 2.0f);
    manager.assignSpeaker(voice(1), 2.0f);
    // The id and both prints are copied out, because the entry leaves speaker 1 and the records
    // change during the move.
    const UUID segment = manager.speakerDatabase.at("1").rawEmbeddings.front().segmentId;
    const auto firstPrint = manager.speakerDatabase.at("1").currentEmbedding;
    const auto secondPrint = manager.speakerDatabase.at("2").currentEmbedding;

    LogCapture log;
    EXPECT_TRUE(manager.reassignSegment(segment, "1", "2"));
    EXPECT_TRUE(manager.speakerDatabase.at("1").rawEmbeddings.empty());
    EXPECT_EQ(manager.speakerDatabase.at("2").rawEmbeddings.size(), 2u);
    // Neither print is recomputed, although speaker 1 now has no history and speaker 2 has two
    // entries pointing along different axes.
    EXPECT_EQ(manager.speakerDatabase.at("1").currentEmbedding, firstPrint);
    EXPECT_EQ(manager.speakerDatabase.at("2").currentEmbedding, secondPrint);
    EXPECT_TRUE(logged(log, "Reassigned segment " + segment.uuidString() + " from 1 to 2"));

    // The segment has already left speaker 1, so the same move fails the second time.
    EXPECT_FALSE(manager.reassignSegment(segment, "1", "2"));
    EXPECT_TRUE(logged(log, "Segment " + segment.uuidString() + " not found in speaker 1"));
    // Two things are wrong here, the absent segment and the unknown speaker 7; the speaker check
    // comes first and decides the message.
    EXPECT_FALSE(manager.reassignSegment(segment, "1", "7"));
    EXPECT_TRUE(logged(log, "One or both speakers not found: from=1, to=7"));
}

TEST(SpeakerManagerTest, GlobalStatsCapTheConfidenceButLogTheRawAverage) {
    auto manager = makeManager();
    {
        // This capture has its own block so that it ends before the second one starts. An empty
        // database must give zeros and log nothing.
        LogCapture log;
        EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalStats{0, 0, 0, 0}));
        EXPECT_TRUE(log.messages("SpeakerManager").empty());
    }
    manager.upsertSpeaker("1", "A", voice(0), 1.25f, {RawEmbedding(UUID(), voice(0), Date{})}, 5, std::nullopt,
                          std::nullopt, false);
    // The update counts 5 and 30 average 17.5, and the logged confidence of 1.75 is a tenth of
    // that; the returned value is capped at 1.0. The durations add up to 3.75 seconds, logged with
    // one decimal as 3.8. Only speaker 1 has a history entry.
    manager.upsertSpeaker("2", "B", voice(1), 2.5f, {}, 30, std::nullopt, std::nullopt, false);
    LogCapture log;
    EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalStats{2, 3.75f, 1.0f, 1}));
    EXPECT_TRUE(logged(log, "Global stats - Speakers: 2, Duration: 3.8s, Avg confidence: 1.75, With history: 1"));
}

} // namespace

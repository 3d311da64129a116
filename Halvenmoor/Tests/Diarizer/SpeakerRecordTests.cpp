/*
 * Checks a single speaker record: its normalised voice print, the history of raw embeddings behind
 * it, merging, the sendable copy and the JSON form. The main print follows from the history, so
 * the tests change the history through addRawEmbedding, updateMainEmbedding, removeRawEmbedding or
 * mergeWith and then look at the print, or fill rawEmbeddings directly where that recalculation
 * would get in the way. Entries come in two kinds: constructed ones and decoded ones that keep
 * their raw length.
 */
#include "Halvenmoor/Diarizer/Speakers/Speaker.hpp"
#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using halvenmoor::normalizedEmbedding;
using halvenmoor::RawEmbedding;
using halvenmoor::SendableSpeaker;
using halvenmoor::Speaker;
using platform::Date;
using platform::UUID;

/// An entry stored as given (decoded), so its length is not forced to 1.
RawEmbedding storedEntry(std::vector<float> embedding, double seconds = 0, UUID segment = UUID()) {
    return halvenmoor::rawEmbeddingFromJson(
        {{"segmentId", segment.uuidString()}, {"embedding", embedding}, {"timestamp", seconds}});
}

// Each call makes a fresh segment id, so entries with equal times and values can still be told
// apart.
RawEmbedding entryAt(double seconds, std::vector<float> embedding = {1, 0}) {
    return RawEmbedding(UUID(), embedding, Date{seconds});
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The sizes are checked first to keep the loop within both vectors. A failed ASSERT returns
    // from this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << "at " << i;
}

// {3, 4} has length 5 and becomes {0.6, 0.8}. An all-zero vector comes back unchanged, since
// dividing by its length would give NaN.
TEST(SpeakerRecordTest, NormalisationScalesToUnitLengthAndGuardsZero) {
    EXPECT_EQ(normalizedEmbedding(std::vector<float>{3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(normalizedEmbedding(std::vector<float>{0, 0, 0}), (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(normalizedEmbedding(std::vector<float>{}).empty());
}

TEST(SpeakerRecordTest, CreationDefaultsIdNameDatesAndNormalises) {
    const Speaker speaker(std::nullopt, std::nullopt, std::vector<float>{3, 4}, 2.5f);
    EXPECT_TRUE(UUID::fromString(speaker.id()).has_value());
    EXPECT_EQ(speaker.name, speaker.id());
    // With no dates given, both must hold the same moment; two separate clock readings could
    // differ.
    EXPECT_EQ(speaker.createdAt, speaker.updatedAt);
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(speaker.updateCount, 1);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());

    const Speaker named("7", "Ana", std::vector<float>{}, 0, Date{10}, Date{20}, true);
    EXPECT_EQ(named.name, "Ana");
    EXPECT_EQ(named.createdAt, Date{10});
    EXPECT_EQ(named.updatedAt, Date{20});
    EXPECT_TRUE(named.isPermanent);
    EXPECT_TRUE(named.currentEmbedding.empty());
}

TEST(SpeakerRecordTest, HistoryDropsTheFirstEntryAtFiftyAndIgnoresQuietEntries) {
    Speaker speaker("1", std::nullopt, std::vector<float>{1, 0}, 0);
    // Decoded entries are needed here, because scaling to unit length would lift the quiet one
    // over the limit. A sum of squares at 0.01 is still ignored, so an entry has to exceed it.
    speaker.addRawEmbedding(storedEntry({0.06f, 0.08f})); // sum of squares exactly 0.01
    speaker.addRawEmbedding(storedEntry({0.0f, 0.0f}));
    EXPECT_TRUE(speaker.rawEmbeddings.empty());

    // Fills the history to its limit of 50. The first entry alone points along y; if it were still
    // averaged in after the next addition, the print would be off by about 1/50 = 0.02, far beyond
    // the 1e-5 tolerance.
    for (int i = 0; i < 50; ++i) speaker.addRawEmbedding(entryAt(i, i == 0 ? std::vector<float>{0, 1} : std::vector<float>{1, 0}));
    // Taken before the next addition, which drops the front entry and moves this one into its
    // place.
    const UUID second = speaker.rawEmbeddings[1].segmentId;
    speaker.addRawEmbedding(entryAt(50));
    ASSERT_EQ(speaker.rawEmbeddings.size(), 50u);
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, second);
    // The dropped first entry pointed elsewhere; the mean of the rest is the x axis.
    expectNear(speaker.currentEmbedding, {1, 0});
}

TEST(SpeakerRecordTest, MainEmbeddingIsTheNormalisedMeanOfEntriesOfTheFirstLength) {
    Speaker speaker("1", std::nullopt, std::vector<float>{1, 0}, 0);
    // Assigned directly so that nothing is recalculated until the call below. The first entry sets
    // the length to 2, so the three-value entry is left out; the mean {0.5, 0.5} then scales to
    // about {0.707, 0.707}.
    speaker.rawEmbeddings = {storedEntry({1, 0}), storedEntry({0, 1}), storedEntry({5, 5, 5})};
    speaker.recalculateMainEmbedding();
    const float half = std::sqrt(0.5f);
    expectNear(speaker.currentEmbedding, {half, half});
}

TEST(SpeakerRecordTest, AbsorbingASegmentBlendsWithAlpha) {
    struct Case {
        float alpha;
        std::vector<float> expected;
    };
    const float half = std::sqrt(0.5f);
    // The blend starts from the recalculated mean of both entries, not from the earlier print:
    // alpha 1 keeps that mean, {half, half}, where the old print would have given {1, 0}. Alpha 0
    // takes the new voice alone, {0, 3} scaled to {0, 1}.
    for (const Case& c : {Case{1.0f, {half, half}}, Case{0.0f, {0, 1}}}) {
        Speaker speaker("1", std::nullopt, std::vector<float>{1, 0}, 2.0f);
        speaker.addRawEmbedding(entryAt(0, {1, 0}));
        const auto countBefore = speaker.updateCount;
        speaker.updateMainEmbedding(1.5f, std::vector<float>{0, 3}, UUID(), c.alpha);
        expectNear(speaker.currentEmbedding, c.expected);
        EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);
        expectNear(speaker.rawEmbeddings.back().embedding, {0, 1});
        EXPECT_FLOAT_EQ(speaker.duration, 3.5f);
        EXPECT_EQ(speaker.updateCount, countBefore + 1);
    }
}

TEST(SpeakerRecordTest, AbsorbingASegmentOfAnotherLengthSkipsTheBlendButCounts) {
    Speaker speaker("1", std::nullopt, std::vector<float>{1, 0}, 1.0f, Date{0}, Date{0});
    speaker.addRawEmbedding(entryAt(0, {1, 0}));
    // The three-value entry joins the history, but the print stays two values long. The time still
    // counts, 1 + 2 = 3 seconds, and so does the update, from 1 to 2.
    speaker.updateMainEmbedding(2.0f, std::vector<float>{0, 0, 1}, UUID(), 0.5f);
    EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);
    expectNear(speaker.currentEmbedding, {1, 0});
    EXPECT_FLOAT_EQ(speaker.duration, 3.0f);
    EXPECT_EQ(speaker.updateCount, 2);
    EXPECT_GT(speaker.updatedAt, Date{0});

    // A near-silent segment changes nothing at all.
    const Speaker before = speaker;
    // The sum of squares is 0.0025 + 0.0025 = 0.005, below 0.01. The unscaled values must be
    // tested, as after scaling every non-zero segment would have length 1; the 5 seconds are not
    // added either.
    speaker.updateMainEmbedding(5.0f, std::vector<float>{0.05f, 0.05f}, UUID(), 0.5f);
    EXPECT_EQ(speaker.rawEmbeddings.size(), before.rawEmbeddings.size());
    EXPECT_EQ(speaker.duration, before.duration);
    EXPECT_EQ(speaker.updateCount, before.updateCount);
}

// Covers both sides of the limit. 30 + 25 = 55 entries are cut to 50 and come out newest first; 20
// + 20 = 40 fit, so the other's entries are simply appended in their existing order.
TEST(SpeakerRecordTest, MergingKeepsTheNewestFiftyOrEverythingInOrder) {
    struct Case {
        int own, others;
        bool newestFirst;
    };
    for (const Case& c : {Case{30, 25, true}, Case{20, 20, false}}) {
        Speaker speaker("1", "Ana", std::vector<float>{1, 0}, 1.0f);
        speaker.updateCount = 3;
        Speaker other("2", "Bo", std::vector<float>{0, 1}, 2.0f, std::nullopt, std::nullopt, true);
        other.updateCount = 4;
        // Own entries at even seconds, the other's at odd ones, so the two interleave in time.
        for (int i = 0; i < c.own; ++i) speaker.rawEmbeddings.push_back(entryAt(2 * i));
        for (int i = 0; i < c.others; ++i) other.rawEmbeddings.push_back(entryAt(2 * i + 1, {0, 1}));
        speaker.mergeWith(other, std::nullopt);

        const auto total = static_cast<std::size_t>(std::min(c.own + c.others, 50));
        ASSERT_EQ(speaker.rawEmbeddings.size(), total);
        if (c.newestFirst) {
            // The strict comparison works because even and odd seconds never coincide.
            for (std::size_t i = 1; i < total; ++i)
                EXPECT_GT(speaker.rawEmbeddings[i - 1].timestamp, speaker.rawEmbeddings[i].timestamp);
        } else {
            // Index 19 is the last own entry, at 2 * 19 = 38 seconds, and index 20 the other's
            // first, at 1 second, so no sorting took place.
            EXPECT_EQ(speaker.rawEmbeddings[19].timestamp, Date{38});
            EXPECT_EQ(speaker.rawEmbeddings[20].timestamp, Date{1});
        }
        EXPECT_EQ(speaker.name, "Ana");
        EXPECT_EQ(speaker.id(), "1");
        // The other speaker was permanent, but that does not carry over; durations and update
        // counts do add up, to 1 + 2 = 3 and 3 + 4 = 7.
        EXPECT_FALSE(speaker.isPermanent);
        EXPECT_FLOAT_EQ(speaker.duration, 3.0f);
        EXPECT_EQ(speaker.updateCount, 7);
    }
    Speaker renamed("1", "Ana", std::vector<float>{1, 0}, 0);
    renamed.mergeWith(Speaker("2", "Bo", std::vector<float>{0, 1}, 0), std::string("Both"));
    EXPECT_EQ(renamed.name, "Both");
}

TEST(SpeakerRecordTest, RemovingAnEntryRecalculatesButKeepsTheLastVoicePrint) {
    Speaker speaker("1", std::nullopt, std::vector<float>{1, 0}, 0);
    speaker.addRawEmbedding(entryAt(0, {0, 1}));
    const UUID only = speaker.rawEmbeddings.front().segmentId;
    // An unknown segment id gives an empty result and must leave the entry in place for the
    // removal below.
    EXPECT_FALSE(speaker.removeRawEmbedding(UUID()).has_value());
    const auto removed = speaker.removeRawEmbedding(only);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->segmentId, only);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    // With no entries left there is no mean to take, so the print from the removed entry stays; it
    // falls back neither to zeros nor to the initial {1, 0}.
    expectNear(speaker.currentEmbedding, {0, 1});
}

TEST(SpeakerRecordTest, SendableCopyReadsNumericIdsAndLabels) {
    struct Case {
        std::string id;
        std::string name;
        std::int64_t expectedId;
        std::string expectedLabel;
    };
    // A leading sign is accepted, so "+7" and "7" give the same number. An empty name makes the
    // label fall back to the id.
    for (const Case& c : {Case{"7", "Ana", 7, "Ana"}, Case{"+7", "Ana", 7, "Ana"}, Case{"7", "", 7, "Speaker #7"},
                          Case{"-12", "X", -12, "X"}}) {
        const auto sendable = Speaker(c.id, c.name, std::vector<float>{1, 0}, 2.0f).toSendable();
        EXPECT_EQ(sendable.id, c.expectedId) << c.id;
        EXPECT_EQ(sendable.label(), c.expectedLabel) << c.id;
        EXPECT_EQ(sendable.mainEmbedding, (std::vector<float>{1, 0}));
    }
    // None of these reads as a whole 64-bit number: the long one exceeds the largest value, about
    // 9.2e18, and "+" has no digits. The substitute id must not be negative and must be the same
    // on repeated calls.
    for (const std::string id : {"abc", "", "99999999999999999999", "1.5", "+"}) {
        const Speaker speaker(id, "n", std::vector<float>{1, 0}, 0);
        EXPECT_GE(speaker.toSendable().id, 0) << id;
        EXPECT_EQ(speaker.toSendable().id, speaker.toSendable().id) << id;
    }
}

TEST(SpeakerRecordTest, EqualityFollowsTheIdForRecordsAndIdAndNameForCopies) {
    EXPECT_EQ(Speaker("1", "A", std::vector<float>{1, 0}, 0), Speaker("1", "B", std::vector<float>{0, 1}, 5));
    // Records that compare equal need equal hashes, or hashed containers would treat them as
    // different keys; the differing names must therefore not affect the hash.
    EXPECT_EQ(std::hash<Speaker>()(Speaker("1", "A", std::vector<float>{}, 0)),
              std::hash<Speaker>()(Speaker("1", "B", std::vector<float>{}, 0)));
    const SendableSpeaker a(1, "A", 0, {}, Date{}, Date{});
    const SendableSpeaker b(1, "B", 0, {}, Date{}, Date{});
    EXPECT_NE(a, b);
    // The reverse is allowed: copies that differ in name are unequal yet share a hash, which costs
    // a collision but breaks no lookup.
    EXPECT_EQ(std::hash<SendableSpeaker>()(a), std::hash<SendableSpeaker>()(b));
}

TEST(SpeakerRecordTest, RecordsRoundTripAndEveryKeyIsRequired) {
    Speaker speaker("3", "Cy", std::vector<float>{3, 4}, 1.5f, Date{100}, Date{200}, true);
    // The length of {0.5, 0.5} is about 0.707, so a decoder that normalised entries would change
    // the values and fail the comparison below.
    speaker.rawEmbeddings.push_back(storedEntry({0.5f, 0.5f}, 150));
    speaker.updateCount = 4;
    const nlohmann::json json = halvenmoor::toJson(speaker);
    for (const char* key : {"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt", "updateCount",
                            "rawEmbeddings", "isPermanent"})
        EXPECT_TRUE(json.contains(key)) << key;

    const Speaker decoded = halvenmoor::speakerFromJson(json);
    EXPECT_EQ(decoded.id(), "3");
    EXPECT_EQ(decoded.name, "Cy");
    EXPECT_EQ(decoded.currentEmbedding, speaker.currentEmbedding);
    EXPECT_EQ(decoded.createdAt, Date{100});
    EXPECT_EQ(decoded.updatedAt, Date{200});
    EXPECT_EQ(decoded.updateCount, 4);
    EXPECT_TRUE(decoded.isPermanent);
    ASSERT_EQ(decoded.rawEmbeddings.size(), 1u);
    EXPECT_EQ(decoded.rawEmbeddings[0], speaker.rawEmbeddings[0]); // stored unchanged, not normalised

    for (const char* key : {"isPermanent", "rawEmbeddings", "id"}) {
        // Each round erases from a new copy, so exactly one key is missing at a time.
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(halvenmoor::speakerFromJson(missing), platform::JsonError) << key;
    }
    nlohmann::json badEntry = json;
    // A gap inside one history entry makes the whole record fail to decode; the entry is not
    // skipped.
    badEntry["rawEmbeddings"][0].erase("timestamp");
    EXPECT_THROW(halvenmoor::speakerFromJson(badEntry), platform::JsonError);
}

} // namespace

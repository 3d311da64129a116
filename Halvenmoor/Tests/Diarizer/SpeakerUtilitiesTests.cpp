/*
 * Checks the speaker helper functions with vectors of two or three values, small enough to work
 * out each expected result by hand. The tests call the functions directly and share no fixture,
 * only a constant for infinite distance and a helper that searches log messages. A refusal shows
 * up in different forms: an infinite distance, a false result, an empty optional or a failure
 * alternative in a variant. Where the reason goes only to the log, a LogCapture is created before
 * the call and read after it under "SpeakerUtilities".
 */
#include "Halvenmoor/Diarizer/Speakers/SpeakerUtilities.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace {

namespace su = halvenmoor::SpeakerUtilities;
using halvenmoor::RawEmbedding;
using halvenmoor::Speaker;
using halvenmoor::testing::LogCapture;
using platform::Date;
using platform::UUID;

constexpr float unreachable = std::numeric_limits<float>::infinity();

// Compares whole messages, not substrings, and accepts a match at any position, so a test using it
// tolerates further messages in the same capture.
bool contains(const std::vector<std::string>& messages, const std::string& message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST(SpeakerUtilitiesTest, CosineDistanceCases) {
    struct Case {
        std::vector<float> a, b;
        float expected;
        std::string logged; // "" when nothing is logged
    };
    // Direction alone counts: {3,4} and {6,8} give 50 / (5 × 10) = 1, hence distance 0. For {3,0}
    // and {2,2} the cosine is 6 / (3 × √8) ≈ 0.707, hence about 0.293. Unequal lengths, empty
    // vectors and a zero vector have no usable cosine and must give infinity plus a log message.
    const std::vector<Case> cases = {
        {{1, 0}, {1, 0}, 0, ""},
        {{1, 0}, {-1, 0}, 2, ""},
        {{1, 0}, {0, 1}, 1, ""},
        {{3, 4}, {6, 8}, 0, ""},
        {{3, 0}, {2, 2}, 1 - std::sqrt(0.5f), ""},
        {{1, 0}, {1, 0, 0}, unreachable, "Invalid embeddings: a.count=2, b.count=3"},
        {{}, {}, unreachable, "Invalid embeddings: a.count=0, b.count=0"},
        {{0, 0}, {1, 0}, unreachable, "Zero magnitude embedding detected"},
    };
    for (const auto& c : cases) {
        // A capture per case keeps the emptiness check below from seeing messages that an earlier
        // case logged.
        LogCapture log;
        const float distance = su::cosineDistance(c.a, c.b);
        // Infinity needs the exact comparison: EXPECT_NEAR would compute infinity minus infinity,
        // which is NaN and fails any tolerance.
        if (std::isinf(c.expected))
            EXPECT_EQ(distance, c.expected) << c.logged;
        else
            EXPECT_NEAR(distance, c.expected, 1e-6) << c.logged;
        const auto messages = log.messages("SpeakerUtilities");
        if (c.logged.empty())
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_TRUE(contains(messages, c.logged)) << c.logged;
    }
}

TEST(SpeakerUtilitiesTest, QualityTestRejectsEmptyWeakAndNonFiniteVectors) {
    struct Case {
        std::vector<float> vector;
        bool valid;
        std::string logged;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last two rows fix the order of the checks. An infinite component gives an infinite
    // magnitude, which passes the threshold and is caught by the finiteness check. A NaN component
    // makes the magnitude NaN, which counts as low before that check is reached. The {0.1, 0} row
    // shows that a magnitude equal to the threshold of 0.1 is not enough.
    const std::vector<Case> cases = {
        {{0.6f, 0.8f}, true, ""},
        {{}, false, "Empty embedding"},
        {{0.1f, 0.0f}, false, "Low magnitude embedding: 0.1"},
        {{1.0f, unreachable}, false, "Embedding contains NaN or Inf"},
        {{1.0f, nan}, false, "Low magnitude embedding: nan"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(su::validateEmbedding(c.vector, 0.1f), c.valid) << c.logged;
        if (!c.logged.empty()) {
            EXPECT_TRUE(contains(log.messages("SpeakerUtilities"), c.logged)) << c.logged;
        }
    }
}

TEST(SpeakerUtilitiesTest, AssignmentDecisionTable) {
    struct Case {
        float distance, duration;
        bool assign, update;
        const char* reason;
    };
    // A very small distance wins over a short duration: 0.1 is assigned even at 0.5 s, though the
    // voice print is then not updated, while 0.3 at 0.5 s is refused. With enough speech, 0.4
    // assigns and updates, 0.5 only assigns, and 0.65 is refused however long the segment is.
    const std::vector<Case> cases = {
        {0.1f, 0.5f, true, false, "Very high confidence match"},
        {0.1f, 4.0f, true, true, "Very high confidence match"},
        {0.4f, 5.0f, true, true, "Sufficient confidence and duration"},
        {0.5f, 5.0f, true, false, "Sufficient confidence and duration"},
        {0.3f, 0.5f, false, false, "Duration too short"},
        {0.65f, 10.0f, false, false, "Distance too far"},
    };
    for (const auto& c : cases) {
        const auto decision = su::shouldAssignSpeaker(c.distance, c.duration, su::AssignmentConfig::macOS);
        EXPECT_EQ(decision.shouldAssign, c.assign) << c.distance << " " << c.duration;
        EXPECT_EQ(decision.shouldUpdate, c.update) << c.distance << " " << c.duration;
        EXPECT_EQ(decision.reason, c.reason);
        // Confidence is filled in for refusals too; the 0.65 row expects 0.35.
        EXPECT_FLOAT_EQ(decision.confidence, 1 - c.distance);
    }
    EXPECT_EQ(su::AssignmentConfig::current, su::AssignmentConfig::macOS);
    // The distance 0.6 lies between the accepted 0.5 and the refused 0.65 of the table above, so
    // this line pins the iOS limit more tightly than the macOS rows pin theirs.
    EXPECT_EQ(su::shouldAssignSpeaker(0.6f, 5, su::AssignmentConfig::iOS).reason, "Distance too far");
}

TEST(SpeakerUtilitiesTest, ClosestSpeakerPrefersTheFirstOfEqualDistances) {
    // Against {1,0}, "a" is at distance 1, "b" and "c" both at 0 because length is ignored, and
    // "d" has three values and so is infinitely far. "b" must win the tie, so a later candidate
    // may replace the best one only when it is strictly closer.
    const std::vector<Speaker> candidates = {Speaker("a", std::nullopt, std::vector<float>{0, 1}, 0),
                                             Speaker("b", std::nullopt, std::vector<float>{1, 0}, 0),
                                             Speaker("c", std::nullopt, std::vector<float>{2, 0}, 0),
                                             Speaker("d", std::nullopt, std::vector<float>{1, 0, 0}, 0)};
    const auto closest = su::findClosestSpeaker(std::vector<float>{1, 0}, candidates);
    ASSERT_TRUE(closest.speaker.has_value());
    EXPECT_EQ(closest.speaker->id(), "b");
    EXPECT_FLOAT_EQ(closest.distance, 0);

    // With no candidates the distance stays infinite, so a caller that compares it with a
    // threshold finds no match.
    const auto none = su::findClosestSpeaker(std::vector<float>{1, 0}, {});
    EXPECT_FALSE(none.speaker.has_value());
    EXPECT_EQ(none.distance, unreachable);
}

TEST(SpeakerUtilitiesTest, CreationIsCheckedForDurationAndQuality) {
    // The embedding is valid here, so only the duration can cause the refusal; the next case turns
    // this round, with 5 s of speech and a magnitude of 0.05.
    const auto tooShort = su::validateSpeakerCreation("4", std::nullopt, 3.9f, std::vector<float>{1, 0},
                                                      su::AssignmentConfig::macOS);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationFailure>(tooShort));
    EXPECT_EQ(std::get<su::SpeakerCreationFailure>(tooShort).reason, "Duration 3.9 < minimum 4.0");

    const auto weak = su::validateSpeakerCreation("4", std::nullopt, 5, std::vector<float>{0.05f, 0},
                                                  su::AssignmentConfig::macOS);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationFailure>(weak));
    EXPECT_EQ(std::get<su::SpeakerCreationFailure>(weak).reason, "Invalid embedding: failed quality checks");

    // Without a name, one is built from the id. The embedding is stored at unit length: {3,4} has
    // magnitude 5 and becomes {0.6,0.8}.
    const auto fine = su::validateSpeakerCreation("4", std::nullopt, 5, std::vector<float>{3, 4},
                                                  su::AssignmentConfig::macOS);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationParams>(fine));
    const auto& params = std::get<su::SpeakerCreationParams>(fine);
    EXPECT_EQ(params.name, "Speaker 4");
    EXPECT_EQ(params.embedding, (std::vector<float>{0.6f, 0.8f}));

    // createSpeaker applies the same checks but returns an empty optional, so the reason can be
    // seen only in the log.
    LogCapture log;
    EXPECT_FALSE(su::createSpeaker("5", "Eve", 1.0f, std::vector<float>{1, 0}, su::AssignmentConfig::macOS));
    EXPECT_TRUE(contains(log.messages("SpeakerUtilities"), "Failed to create speaker: Duration 1.0 < minimum 4.0"));
    // The minimum is inclusive: exactly 4.0 s is accepted.
    const auto created = su::createSpeaker("5", "Eve", 4.0f, std::vector<float>{0, 2}, su::AssignmentConfig::macOS);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->id(), "5");
    EXPECT_EQ(created->name, "Eve");
    EXPECT_EQ(created->currentEmbedding, (std::vector<float>{0, 1}));
    EXPECT_FALSE(created->isPermanent);
}

TEST(SpeakerUtilitiesTest, VoicePrintUpdateBlendsUnitVectors) {
    // Both inputs are normalized before blending: {1,0} and {0,1} at equal weight give {0.5,0.5},
    // which is scaled back to unit length as about 0.707 each. Blending the raw vectors would
    // favour the longer one and give unequal components.
    const auto blended = su::updateEmbedding(std::vector<float>{2, 0}, std::vector<float>{0, 5}, 0.5f);
    ASSERT_TRUE(blended.has_value());
    EXPECT_NEAR((*blended)[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR((*blended)[1], std::sqrt(0.5f), 1e-6);
    LogCapture log;
    // Three refusals: an empty vector, unequal lengths, and a new vector that is too weak. The log
    // check looks only at the last message, so it covers the weak vector.
    EXPECT_FALSE(su::updateEmbedding(std::vector<float>{}, std::vector<float>{1}, 0.5f));
    EXPECT_FALSE(su::updateEmbedding(std::vector<float>{1, 0}, std::vector<float>{1}, 0.5f));
    EXPECT_FALSE(su::updateEmbedding(std::vector<float>{1, 0}, std::vector<float>{0.01f, 0}, 0.5f));
    EXPECT_EQ(log.messages("SpeakerUtilities").back(), "Invalid embeddings for update");
}

TEST(SpeakerUtilitiesTest, HistoryAdditionRemovalAndMerging) {
    std::vector<RawEmbedding> history;
    // The changed list comes back in `updated`, so each addition below is fed the result of the
    // one before. Entries are normalized on entry, {2,0} becoming {1,0}.
    auto added = su::addRawEmbedding(history, UUID(), std::vector<float>{2, 0}, Date{1}, 2);
    ASSERT_TRUE(added.has_value());
    EXPECT_FALSE(added->shouldRecalculate);
    EXPECT_EQ(added->updated.back().embedding, (std::vector<float>{1, 0}));
    added = su::addRawEmbedding(added->updated, UUID(), std::vector<float>{0, 1}, Date{2}, 3);
    added = su::addRawEmbedding(added->updated, UUID(), std::vector<float>{0, 1}, Date{3}, 3);
    EXPECT_TRUE(added->shouldRecalculate);
    ASSERT_EQ(added->updated.size(), 3u);
    // The history already holds its limit of 3, so a fourth entry pushes out the oldest: Date 1
    // goes and Date 2 moves to the front.
    const auto full = su::addRawEmbedding(added->updated, UUID(), std::vector<float>{1, 1}, Date{4}, 3);
    ASSERT_EQ(full->updated.size(), 3u);
    EXPECT_EQ(full->updated.front().timestamp, Date{2});

    {
        LogCapture log;
        const UUID segment = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
        EXPECT_FALSE(su::addRawEmbedding(history, segment, std::vector<float>{0, 0}, Date{}, 5));
        EXPECT_TRUE(contains(log.messages("SpeakerUtilities"),
                             "Invalid embedding for segment E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    }

    // Taken from the middle of the list, so removal has to search by segment id. An unknown id
    // must leave all three entries and ask for no recalculation.
    const UUID target = full->updated[1].segmentId;
    const auto removal = su::removeRawEmbedding(full->updated, target);
    ASSERT_TRUE(removal.removed.has_value());
    EXPECT_EQ(removal.updated.size(), 2u);
    EXPECT_TRUE(removal.shouldRecalculate);
    const auto none = su::removeRawEmbedding(full->updated, UUID());
    EXPECT_FALSE(none.removed.has_value());
    EXPECT_EQ(none.updated.size(), 3u);
    EXPECT_FALSE(none.shouldRecalculate);

    std::vector<RawEmbedding> first, second;
    for (int i = 0; i < 30; ++i) first.emplace_back(UUID(), std::vector<float>{1, 0}, Date{double(i)});
    for (int i = 0; i < 30; ++i) second.emplace_back(UUID(), std::vector<float>{0, 1}, Date{double(100 + i)});
    // The 60 entries are ordered newest first and cut to 50: dates 129 down to 100 from the second
    // speaker, then 29 down to 10 from the first. The mean is therefore {20/50, 30/50} = {0.4,
    // 0.6}, and the ratio 1.5 checked below holds whether or not the result is normalized.
    const auto merged = su::mergeSpeakers(first, 1.0f, second, 2.0f, 50);
    ASSERT_EQ(merged.mergedRaw.size(), 50u);
    EXPECT_EQ(merged.mergedRaw.front().timestamp, Date{129});
    EXPECT_EQ(merged.mergedRaw.back().timestamp, Date{10});
    EXPECT_FLOAT_EQ(merged.mergedDuration, 3.0f);
    ASSERT_TRUE(merged.newMainEmbedding.has_value());
    // 30 along y and 20 along x.
    EXPECT_NEAR((*merged.newMainEmbedding)[1] / (*merged.newMainEmbedding)[0], 1.5f, 1e-5);

    const auto empty = su::mergeSpeakers({}, 0, {}, 0, 50);
    EXPECT_TRUE(empty.mergedRaw.empty());
    EXPECT_FALSE(empty.newMainEmbedding.has_value());
}

TEST(SpeakerUtilitiesTest, SegmentUpdateNeedsDurationAndAValidVoicePrint) {
    const std::vector<float> main = {1, 0};
    // The first call fails on duration, 0.5 s against a minimum of 1.0 s. The second is long
    // enough but its vector has magnitude 0.05.
    EXPECT_FALSE(su::updateSpeakerWithSegment(main, {}, 1.0f, std::vector<float>{0, 1}, 0.5f, UUID(), 0.9f, 1.0f));
    EXPECT_FALSE(su::updateSpeakerWithSegment(main, {}, 1.0f, std::vector<float>{0, 0.05f}, 2.0f, UUID(), 0.9f, 1.0f));
    // A blend factor of 0 drops the old voice print entirely, so the result is the normalized
    // segment vector {0,1}. The duration grows from 1.0 to 3.0.
    const auto result = su::updateSpeakerWithSegment(main, {}, 1.0f, std::vector<float>{0, 3}, 2.0f, UUID(), 0.0f, 1.0f);
    ASSERT_TRUE(result.has_value());
    EXPECT_FLOAT_EQ(result->updatedDuration, 3.0f);
    EXPECT_FALSE(result->shouldRecalculate);
    ASSERT_EQ(result->updatedRawEmbeddings.size(), 1u);
    ASSERT_TRUE(result->updatedMainEmbedding.has_value());
    EXPECT_NEAR((*result->updatedMainEmbedding)[1], 1.0f, 1e-6);
    // A voice print of another length still joins the history, but no main voice print results.
    const auto mismatched =
        su::updateSpeakerWithSegment(main, {}, 0, std::vector<float>{0, 0, 1}, 2.0f, UUID(), 0.5f, 1.0f);
    ASSERT_TRUE(mismatched.has_value());
    EXPECT_FALSE(mismatched->updatedMainEmbedding.has_value());
}

TEST(SpeakerUtilitiesTest, AverageSkipsVectorsOfAnotherLength) {
    // The first vector sets the expected length, so {3,4,0} is left out and {3,4} is normalized to
    // {0.6,0.8}. An empty first vector gives no result, even when a later one has values.
    const auto average = su::averageEmbeddings({{3, 4}, {3, 4, 0}});
    ASSERT_TRUE(average.has_value());
    EXPECT_EQ(*average, (std::vector<float>{0.6f, 0.8f}));
    EXPECT_FALSE(su::averageEmbeddings({}).has_value());
    EXPECT_FALSE(su::averageEmbeddings({{}, {1}}).has_value());
}

} // namespace

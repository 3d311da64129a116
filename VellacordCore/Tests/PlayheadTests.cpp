/*
 * Checks how a playback time becomes the index of the highlighted word, and how findings are
 * grouped under review turns. The playhead tests set words first, then feed times through update
 * and compare the current word with the number of changes published. Observers hear of a change
 * before it takes effect, and an update that leaves the index alone publishes nothing. The index
 * test builds from findings and turns in one step and measures builds as a difference, since that
 * counter is static.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.hpp"
#include "VellacordCore/Review/Playhead.hpp"
#include "VellacordCore/Review/TurnFindingsIndex.hpp"

namespace vellacord {
namespace {

using testing::word;

TEST(Playhead, PublishesTheWordUnderThePlaybackTime) {
    Playhead playhead;
    std::vector<std::optional<std::size_t>> told;
    playhead.addObserver([&](std::optional<std::size_t> next) {
        EXPECT_NE(next, playhead.currentWord()); // told before the change
        told.push_back(next);
    });
    EXPECT_EQ(playhead.currentWord(), std::nullopt);
    playhead.setWords({word(0, 2, "A"), word(2.5, 3, "B")});
    EXPECT_EQ(playhead.currentWord(), std::nullopt); // paused at 0: nothing highlighted

    struct Step {
        double time;
        bool playing;
        std::optional<std::size_t> word;
    };
    // A word stays highlighted for 0.25 seconds after its end: A ends at 2 and still holds at 2.25
    // but not at 2.3. Pausing at 1 keeps the highlight, while being paused at 0 shows none. The
    // four changes are to 0, to none at 2.3, to 1 at 2.5 and to none at 3.3.
    const std::vector<Step> steps = {
        {0, true, 0},    {1, false, 0},    {2.2, true, 0},           {2.25, true, 0}, {2.3, true, std::nullopt},
        {2.5, true, 1},  {3.25, true, 1},  {3.3, true, std::nullopt}, {0, false, std::nullopt},
    };
    for (const auto& step : steps) {
        playhead.update(step.time, step.playing);
        EXPECT_EQ(playhead.currentWord(), step.word) << step.time;
    }
    EXPECT_EQ(playhead.wordChanges(), 4u);
    EXPECT_EQ(told.size(), 4u);

    // New words that give the same index publish nothing.
    playhead.update(1, true);
    const auto changes = playhead.wordChanges();
    // The text and start of the first word differ, but time 1 still falls in index 0.
    playhead.setWords({word(0.5, 2, "A2"), word(2.5, 3, "B")});
    EXPECT_EQ(playhead.wordChanges(), changes);
}

TEST(Playhead, CountsEveryRealChange) {
    Playhead playhead;
    std::vector<Segment> words;
    for (int i = 0; i < 6; ++i) words.push_back(word(i, i + 1, "w"));
    playhead.setWords(words);
    playhead.update(3.5, true);
    // Counted from word 3: on to 4, back to 3, then 3.6 stays within 3, which makes two changes.
    // Going backwards counts like going forwards.
    const auto start = playhead.wordChanges();
    playhead.update(4.5, true);
    playhead.update(3.5, true);
    playhead.update(3.6, true);
    EXPECT_EQ(playhead.currentWord(), 3u);
    EXPECT_EQ(playhead.wordChanges() - start, 2u);
}

TEST(TurnFindingsIndex, FilesFindingsUnderTheTurnWhereTheyBegin) {
    // Ranges exclude their end, and 8 to 10 belongs to no turn. A finding that begins at 8 or at
    // 12 is therefore dropped, as is one before the first turn.
    const std::vector<ReviewTurn> turns = {ReviewTurn{0, {2, 5}, std::nullopt, 0, 0, ""}, ReviewTurn{1, {5, 8}, std::nullopt, 0, 0, ""},
                                           ReviewTurn{2, {10, 12}, std::nullopt, 0, 0, ""}};
    const Finding spanning{IdentifierKind::person, {4, 6}, "Anna Berg"};
    const Finding first{IdentifierKind::place, {6, 7}, "Oslo"};
    const Finding second{IdentifierKind::email, {7, 8}, "a@b.no"};
    const Finding beforeAll{IdentifierKind::person, {0, 1}, "Bo"};
    const Finding inGap{IdentifierKind::person, {8, 9}, "Cy"};
    const Finding pastAll{IdentifierKind::person, {12, 13}, "Di"};

    const auto before = TurnFindingsIndex::builds();
    const TurnFindingsIndex index({spanning, second, beforeAll, first, inGap, pastAll}, turns);
    // It runs from 4 to 6 and so reaches into the second turn, but is filed once, by its start.
    EXPECT_EQ(index.findings(0), std::vector<Finding>{spanning});
    // Findings in a turn keep the order they were given in, not their order in the text. A turn
    // number out of range gives an empty list.
    EXPECT_EQ(index.findings(1), (std::vector<Finding>{second, first}));
    EXPECT_TRUE(index.findings(2).empty());
    EXPECT_TRUE(index.findings(99).empty());

    // Building from empty lists counts as a build; default construction below does not, though the
    // two compare equal.
    const TurnFindingsIndex empty({}, {});
    EXPECT_EQ(empty, TurnFindingsIndex());
    EXPECT_EQ(TurnFindingsIndex::builds() - before, 2u);
    const TurnFindingsIndex notBuilt;
    EXPECT_EQ(TurnFindingsIndex::builds() - before, 2u);
}

} // namespace
} // namespace vellacord

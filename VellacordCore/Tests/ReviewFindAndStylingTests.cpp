// The review window's shared presentation: speaker names and colours, find in the transcript,
// and the styled text of a turn.

#include "AppModelTestSupport.hpp"

#include "VellacordCore/AppModel/FindModel.hpp"
#include "VellacordCore/AppModel/TurnStyling.hpp"
#include "VellacordCore/Review/ReviewPresentation.hpp"

namespace vellacord {
namespace {

using Decision = ReviewDocument::Decision;
using Line = StyledRun::Line;
using Role = StyleColor::Role;
using testing::ControllerRig;
using testing::documentFromText;
using testing::namesDocument;

// A stored name is used first; without one the label "You" reads as itself and another label
// becomes "Speaker" plus the label. A stored "You" on a different label is passed over, so speaker
// B keeps the generic form.
TEST(ReviewPresentationTest, DisplayNamesPreferTheUsersNameButReserveYou) {
    auto document = documentFromText("hello there| fine thanks");
    document.speakerNames["A"] = "Dr Rivera";
    document.speakerNames["B"] = "You";
    document.speakerNames["You"] = "Maya";
    EXPECT_EQ(document.displayName(std::nullopt), std::nullopt);
    EXPECT_EQ(document.displayName("A"), "Dr Rivera");
    EXPECT_EQ(document.displayName("B"), "Speaker B") << "only the call's own label may read You";
    EXPECT_EQ(document.displayName("You"), "Maya");
    EXPECT_EQ(document.displayName("C"), "Speaker C");
    document.speakerNames.erase("You");
    EXPECT_EQ(document.displayName("You"), "You");
}

TEST(ReviewPresentationTest, SpeakerColoursFollowTheOrderOfFirstSpeech) {
    using presentation::speakerPaletteIndex;
    const std::vector<std::string> eight = {"A", "B", "C", "D", "E", "F", "G", "H"};
    struct Case {
        std::optional<std::string> speaker;
        std::vector<std::string> speakers;
        std::optional<std::size_t> expected;
    };
    // The index is the position in the list modulo four: E at position 4 wraps to 0 and H at
    // position 7 gives 3. S2 gets 0 when it is listed first, so the order of the list counts and
    // not the label. A missing or unlisted speaker has no index.
    const std::vector<Case> cases = {
        {std::nullopt, {"S1"}, std::nullopt},
        {"S9", {"S1", "S2"}, std::nullopt},
        {"S2", {"S2", "S1"}, 0},
        {"S1", {"S2", "S1"}, 1},
        {"E", eight, 0},
        {"H", eight, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(speakerPaletteIndex(c.speaker, c.speakers), c.expected);
    EXPECT_EQ(presentation::kindLabel(IdentifierKind::person), "Name");
    EXPECT_EQ(presentation::kindLabel(IdentifierKind::dateOfBirth), "Date of birth");
    EXPECT_EQ(presentation::kindSymbolName(IdentifierKind::idNumber), "number");
}

// ----- Find -----

struct Expected {
    int turn;
    std::size_t lower;
    std::size_t upper;
};

// Reduces each match to its turn and its half-open word range, so expectations can be written as
// plain numbers.
std::vector<Expected> found(const FindModel& find) {
    std::vector<Expected> result;
    for (const auto& match : find.matches()) result.push_back({match.turn, match.words.lowerBound, match.words.upperBound});
    return result;
}

// Order and repeats matter here, because two matches inside one word have identical ranges and
// must both be present.
bool sameMatches(const std::vector<Expected>& a, const std::vector<Expected>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].turn != b[i].turn || a[i].lower != b[i].lower || a[i].upper != b[i].upper) return false;
    return true;
}

TEST(FindModelTest, MatchesFoldCaseDiacriticsAndApostrophesWithinOneTurn) {
    struct Case {
        const char* text;
        const char* query;
        std::vector<Expected> expected;
        const char* status;
    };
    // A bar starts a new turn, but word indices run on through the document, so "don't" in the
    // second row is word 4 of turn 1. Matches do not overlap: "aaaa" holds "aa" twice, both in
    // word 0, while "aaa" holds it once. New York split across two turns is not found, which
    // leaves one match. A blank query gives an empty status instead of "No matches".
    const std::vector<Case> cases = {
        {"Café and CAFÉ", "cafe", {{0, 0, 1}, {0, 2, 3}}, "1 of 2"},
        {"I dont| know you don't", "don't", {{0, 1, 2}, {1, 4, 5}}, "1 of 2"},
        {"I don't", "dont", {{0, 1, 2}}, "1 of 1"},
        {"aaaa", "aa", {{0, 0, 1}, {0, 0, 1}}, "1 of 2"},
        {"aaa", "aa", {{0, 0, 1}}, "1 of 1"},
        {"the report", "port", {{0, 1, 2}}, "1 of 1"},
        {"we saw New York| then New| York again", "new york", {{0, 2, 4}}, "1 of 1"},
        {"words here", "--", {}, "No matches"},
        {"words here", " \t ", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        ControllerRig rig;
        rig.model->setDoc(documentFromText(c.text));
        rig.settle();
        FindModel find;
        find.setQuery(c.query);
        // setQuery is not given the model, so the search happens here. The second argument says
        // whether to scroll to the first match.
        find.refresh(*rig.model, false);
        EXPECT_TRUE(sameMatches(found(find), c.expected)) << find.matches().size();
        EXPECT_EQ(find.statusText(), c.status);
    }
}

TEST(FindModelTest, WithoutADocumentEveryQueryFindsNothing) {
    ControllerRig rig;
    FindModel find;
    find.setQuery("anything");
    // Revealing is asked for, but without a match there is no turn to scroll to.
    find.refresh(*rig.model, true);
    EXPECT_TRUE(find.matches().empty());
    EXPECT_EQ(find.statusText(), "No matches");
    EXPECT_EQ(rig.model->scrollToTurn(), std::nullopt);
}

TEST(FindModelTest, ThePreviewIsSearchedAsItsCodesExceptWhatIsLeftIn) {
    ControllerRig rig;
    rig.model->setDoc(namesDocument());
    rig.settle();
    AppModel& model = *rig.model;
    model.setShowRedactedPreview(true);
    const Finding anna = model.findings().front();
    const std::string code = model.previewCode(anna);
    ASSERT_EQ(code.front(), '[');

    FindModel find;
    // Drops the first and last character, the brackets, and searches for the text between them.
    // The code stands at word 1 in turn 0 and at word 12 in turn 2.
    find.setQuery(code.substr(1, code.size() - 2));
    find.refresh(model, false);
    EXPECT_TRUE(sameMatches(found(find), {{0, 1, 2}, {2, 12, 13}}));
    find.setQuery("anna");
    find.refresh(model, false);
    EXPECT_TRUE(find.matches().empty()) << "the name is shown as its code";

    // The decision covers this one occurrence. The other, at word 12, still shows its code, so the
    // name is found once.
    model.decide(Decision::keep, anna, false);
    rig.settle();
    find.refresh(model, false);
    EXPECT_TRUE(sameMatches(found(find), {{0, 1, 2}})) << "a finding left in is shown, and found, by its words";
}

TEST(FindModelTest, StepWrapsRevealsAndKeepsTheCurrentMatchAcrossRefreshes) {
    ControllerRig rig;
    rig.model->setDoc(namesDocument());
    rig.settle();
    AppModel& model = *rig.model;
    FindModel find;
    int notices = 0;
    // Counts notifications, so that a step without matches can be shown to cause none.
    find.addObserver([&] { ++notices; });

    find.step(1, model);
    EXPECT_EQ(notices, 0) << "stepping without matches does nothing";
    EXPECT_EQ(model.scrollToTurn(), std::nullopt);

    find.setQuery("bob");
    find.refresh(model, true);
    EXPECT_EQ(model.scrollToTurn(), 0u) << "a new query reveals its first match";
    // The flag marks the current match, and highlights are asked for turn by turn: word 3 in turn
    // 0 is current, word 7 in turn 1 is not.
    EXPECT_EQ(find.highlights(0), (std::vector<FindHighlight>{{true, {3, 4}}}));
    EXPECT_EQ(find.highlights(1), (std::vector<FindHighlight>{{false, {7, 8}}}));
    EXPECT_TRUE(find.highlights(2).empty());

    find.step(-1, model);
    EXPECT_EQ(find.current(), 1) << "back from the first is the last";
    EXPECT_EQ(model.scrollToTurn(), 1u);
    find.step(1, model);
    EXPECT_EQ(find.current(), 0) << "on from the last is the first";

    // An edit elsewhere keeps the current match; losing it falls back to the first, unrevealed.
    find.step(1, model);
    // Clears the earlier scroll request; the check at the end of the test could not otherwise show
    // that the refreshes requested none.
    model.setScrollToTurn(std::nullopt);
    // The current match is word 7 in turn 1. An edit in the turn after it does not shift that
    // index, so the match can be recognised again.
    model.edit([&](ReviewDocument& document) { document.replaceText(model.turns()[2], "and anna left late"); });
    rig.settle();
    find.refresh(model, false);
    EXPECT_EQ(find.current(), 1);
    // Removes the second "bob", which was the current match, and leaves the one in turn 0.
    model.edit([&](ReviewDocument& document) { document.replaceText(model.turns()[1], "then rob saw carl there"); });
    rig.settle();
    find.refresh(model, false);
    EXPECT_EQ(find.current(), 0);
    EXPECT_EQ(find.matches().size(), 1u);
    EXPECT_EQ(model.scrollToTurn(), std::nullopt);
}

TEST(FindModelTest, SteppingMovesPlaybackJustBeforeTheMatchAndKeepsItPaused) {
    ControllerRig rig;
    testsupport::TemporaryDirectory folder;
    Transcript transcript = testing::transcriptOf({Segment(0.5, 1.0, "hello", std::string("A")),
                                                   Segment(3.0, 3.5, "again", std::string("A")),
                                                   Segment(9.0, 9.5, "hello", std::string("A"))});
    rig.model->setDoc(ReviewDocument(std::move(transcript)));
    rig.settle();
    AppModel& model = *rig.model;
    // These four bytes hold no audio; the test looks at the seeks recorded by the rig's player,
    // not at sound.
    model.loadPlayer(folder.write("talk.wav", "RIFF"));
    ASSERT_FALSE(rig.players.empty());
    // Counted after loading, so any seek made while the player is set up is not blamed on refresh.
    const std::size_t seeksBefore = rig.players.back()->seeks.size();
    FindModel find;
    find.setQuery("hello");
    find.refresh(model, false);
    EXPECT_EQ(rig.players.back()->seeks.size(), seeksBefore) << "refresh never moves playback";
    // The first step goes to the match at 9.0 s, the second wraps round to the one at 0.5 s, so
    // the last two seeks are expected in that order.
    find.step(1, model);
    find.step(1, model);
    ASSERT_EQ(find.current(), 0);
    // Guards the index size minus 2 used below.
    ASSERT_GE(rig.players.back()->seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.players.back()->seeks.back(), 0) << "0.5 s minus the lead-in is clamped";
    // The lead-in is 0.8 s: 9.0 minus 0.8 gives 8.2, while 0.5 minus 0.8 would be negative and
    // becomes 0.
    EXPECT_DOUBLE_EQ(rig.players.back()->seeks[rig.players.back()->seeks.size() - 2], 8.2);
    EXPECT_FALSE(model.isPlaying());
}

// ----- Styled text -----

StyledRun plainRun(const char* text) {
    StyledRun run;
    run.text = text;
    return run;
}

// Loads the document and lets the model settle in the constructor, so turns and findings are ready
// when a test begins. The find model stays empty until a test gives it a query.
struct StylingRig : ControllerRig {
    FindModel find;
    explicit StylingRig(ReviewDocument document = namesDocument()) {
        model->setDoc(std::move(document));
        settle();
    }
    // Refers into the model's own list, so tests copy the finding before they make decisions that
    // may change that list.
    const Finding& finding(std::size_t index) const { return model->findings().at(index); }
    // The optional index is the word being played, counted through the whole document and not
    // within the turn.
    std::vector<StyledRun> runs(std::size_t turn, std::optional<std::size_t> current = std::nullopt) const {
        return styledText(model->turns().at(turn), turnStyleInputs(*model, find, model->turns().at(turn), current));
    }
    /// The run of the turn's word at `word`, counting words and codes but not spaces.
    StyledRun piece(std::size_t turn, std::size_t index, std::optional<std::size_t> current = std::nullopt) const {
        const auto all = runs(turn, current);
        // Words and spaces alternate, so piece n is run 2n. The expectation reports an index that
        // is too large, and at() then throws instead of reading past the end.
        EXPECT_LT(index * 2, all.size());
        return all.at(index * 2);
    }
};

TEST(TurnStylingTest, WordsJoinWithSingleSpacesAndNothingWithoutADocument) {
    StylingRig rig;
    std::string joined;
    for (const auto& run : rig.runs(0)) joined += run.text;
    EXPECT_EQ(joined, "so anna met bob in town");
    ControllerRig empty;
    FindModel find;
    // The turn claims words 0 to 3, but the model has no document to take them from, so the result
    // must be empty and not a failed lookup.
    EXPECT_TRUE(styledText(ReviewTurn{0, {0, 3}, "A", 0, 3, "a b c"}, turnStyleInputs(*empty.model, find, {}, 0)).empty());
}

TEST(TurnStylingTest, FindingsShowTheirDecisionAndSelection) {
    struct Case {
        const char* name;
        std::optional<Decision> decision;
        bool selected;
        std::optional<StyleColor> background;
        Line underline;
        std::optional<StyleColor> underlineColor;
        bool strikethrough;
    };
    const auto person = [](double opacity) { return StyleColor::ofKind(IdentifierKind::person, opacity); };
    // Selection adds 0.22 to the opacity of the finding's colour: 0.2 becomes 0.42 and 0.12
    // becomes 0.34. A kept finding has no background of its own, so selecting it brings in the
    // secondary colour at 0.2.
    const std::vector<Case> cases = {
        {"undecided", std::nullopt, false, person(0.2), Line::single, person(1), false},
        {"undecided, selected", std::nullopt, true, person(0.42), Line::single, person(1), false},
        {"kept", Decision::keep, false, std::nullopt, Line::dotted, StyleColor::of(Role::secondary), false},
        {"kept, selected", Decision::keep, true, StyleColor::of(Role::secondary, 0.2), Line::dotted,
         StyleColor::of(Role::secondary), false},
        {"replaced", Decision::redact, false, person(0.12), Line::none, std::nullopt, true},
        {"replaced, selected", Decision::redact, true, person(0.34), Line::none, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps a decision or a selection from carrying over into the
        // next.
        StylingRig rig;
        const Finding bob = rig.finding(1);
        if (c.decision) rig.model->decide(c.decision, bob, false);
        rig.settle();
        if (c.selected) rig.model->select(bob);
        // Word 3 of the first turn is "bob", the second finding.
        const StyledRun run = rig.piece(0, 3);
        EXPECT_EQ(run.text, "bob");
        EXPECT_EQ(run.background, c.background);
        EXPECT_EQ(run.underline, c.underline);
        EXPECT_EQ(run.underlineColor, c.underlineColor);
        EXPECT_EQ(run.strikethrough, c.strikethrough);
        if (c.strikethrough) {
            EXPECT_EQ(run.strikethroughColor, person(1));
        }
        EXPECT_EQ(rig.piece(0, 0), plainRun("so")) << "plain words stay plain";
    }
}

TEST(TurnStylingTest, TheFindMatchOutranksThePlayedWordWhichOutranksTheFinding) {
    StylingRig rig;
    // The played word on a finding: its background, the finding's underline stays.
    StyledRun played = rig.piece(0, 3, 3);
    EXPECT_EQ(played.background, StyleColor::of(Role::accent, 0.32));
    EXPECT_EQ(played.underline, Line::single);

    rig.find.setQuery("bob");
    rig.find.refresh(*rig.model, false);
    // Word 3 is now a finding, the played word and the current match at once; the match takes both
    // the background and the underline colour.
    StyledRun current = rig.piece(0, 3, 3);
    EXPECT_EQ(current.background, StyleColor::of(Role::orange, 0.7));
    EXPECT_EQ(current.underlineColor, StyleColor::of(Role::orange));
    // The second word of turn 1 is word 7 of the document, so it is both played and a match that
    // is not the current one.
    StyledRun other = rig.piece(1, 1, 7);
    EXPECT_EQ(other.background, StyleColor::of(Role::yellow, 0.45));
    EXPECT_EQ(rig.piece(0, 2, 2).background, StyleColor::of(Role::accent, 0.32)) << "a plain played word";
}

TEST(TurnStylingTest, ThePreviewCollapsesFindingsIntoTheirCodesWithTrailingPunctuation) {
    auto document = documentFromText("we met anna smith. yesterday, with bob! ok");
    document.markForRemoval("anna smith", IdentifierKind::person);
    document.markForRemoval("bob", IdentifierKind::person);
    StylingRig rig(std::move(document));
    AppModel& model = *rig.model;
    model.setShowRedactedPreview(true);
    ASSERT_EQ(model.findings().size(), 2u);
    const Finding anna = rig.finding(0);
    const Finding bob = rig.finding(1);
    ASSERT_EQ(anna.words, (WordRange{2, 4}));

    // Word 2, inside the first finding, is passed as the played word so that the check on its
    // background below has something to rule out.
    auto runs = rig.runs(0, 2);
    std::vector<std::string> texts;
    for (const auto& run : runs) texts.push_back(run.text);
    const std::string annaCode = model.previewCode(anna);
    const std::string bobCode = model.previewCode(bob);
    EXPECT_NE(annaCode, "[…]") << "the preview key holds the finding's code";
    // Words 2 and 3 become a single run, with the full stop of the second kept after the code.
    // That puts the code at run 4: two words and two spaces come before it.
    EXPECT_EQ(texts, (std::vector<std::string>{"we", " ", "met", " ", annaCode + ".", " ", "yesterday,", " ", "with",
                                               " ", bobCode + "!", " ", "ok"}));
    EXPECT_TRUE(runs[4].isCode);
    EXPECT_EQ(runs[4].foreground, StyleColor::ofKind(IdentifierKind::person));
    EXPECT_EQ(runs[4].background, std::nullopt) << "a code never shows the played word";

    // A match on one word of a collapsed finding lights the whole code.
    rig.find.setQuery(annaCode);
    rig.find.refresh(model, false);
    EXPECT_EQ(rig.runs(0)[4].background, StyleColor::of(Role::orange, 0.7));

    // Left in, the words come back, plain.
    model.decide(Decision::keep, anna, false);
    rig.settle();
    // Clears the query so that no find highlight enters the comparison with plain runs.
    rig.find.setQuery("");
    rig.find.refresh(model, false);
    runs = rig.runs(0);
    // The two words are separate runs again, at 4 and 6. In the preview a kept finding has no
    // dotted underline, unlike in the normal view.
    EXPECT_EQ(runs[4], plainRun("anna"));
    EXPECT_EQ(runs[6], plainRun("smith."));
}

} // namespace
} // namespace vellacord

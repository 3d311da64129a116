/*
 * Checks the two text searches directly, without files or queues. LibrarySearch splits text and
 * query into words, scores the turns of prepared transcripts and can let related words stand in
 * for missing ones; the related words come from a fixed list or, through AppleRelatedWords, from a
 * small made-up embedding. TranscriptSearch instead finds a phrase inside the turns of one
 * transcript and steps through its matches. The helpers build inputs with predictable ids, start
 * times and word ranges, so the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "VellacordCore/Library/LibrarySearch.hpp"
#include "VellacordCore/Library/TranscriptSearch.hpp"

namespace vellacord {
namespace {

// Turns of one prepared transcript, each a text; words start a second apart.
PreparedTranscript prepared(const std::string& id, double date, const std::vector<std::string>& texts) {
    PreparedTranscript transcript;
    transcript.summary.id = id;
    transcript.summary.title = "Title " + id;
    transcript.summary.date = platform::Date{date};
    // Turns begin ten seconds apart, so "bbbb@10" in the expected order below means the second
    // turn of transcript bbbb.
    double start = 0;
    for (const auto& text : texts) {
        LibraryTurn turn;
        turn.speaker = "Speaker A";
        turn.start = start;
        turn.end = start + 5;
        turn.text = text;
        transcript.turns.push_back(turn);
        start += 10;
    }
    return transcript;
}

// A fixed list of related words per query word, counting how often it is asked.
class ListedRelatedWords : public RelatedWordSource {
public:
    explicit ListedRelatedWords(std::map<std::string, std::vector<std::pair<std::string, double>>> lists)
        : lists_(std::move(lists)) {}
    std::vector<std::pair<std::string, double>> related(const std::string& word) override {
        ++asked[word];
        const auto it = lists_.find(word);
        // A word without a list gets an empty answer, but it is still counted above.
        return it == lists_.end() ? std::vector<std::pair<std::string, double>>{} : it->second;
    }
    std::map<std::string, int> asked;

private:
    std::map<std::string, std::vector<std::pair<std::string, double>>> lists_;
};

TEST(LibrarySearchTest, WordsAndQueryWords) {
    // Covers the clean-up in one line: letters are lowered, accents dropped, the curly apostrophe
    // becomes a straight one, quotes around a word go while the apostrophe inside it stays, and a
    // lone dash gives no word.
    EXPECT_EQ(LibrarySearch::words("The Doctor’s café, 'quoted' — x2!"),
              (std::vector<std::string>{"the", "doctor's", "cafe", "quoted", "x2"}));
    EXPECT_TRUE(LibrarySearch::words("... — !!").empty());
    // Common words such as "the" are dropped when something else remains, but a query made only of
    // them keeps them, or "the and" could find nothing. Repeats that differ only in case are
    // merged.
    const std::vector<std::pair<std::string, std::vector<std::string>>> queries = {
        {"the and", {"the", "and"}},
        {"the interview", {"interview"}},
        {"Data data", {"data"}},
        {"", {}},
        {"?!", {}},
    };
    for (const auto& [query, expected] : queries) EXPECT_EQ(LibrarySearch::queryWords(query), expected) << query;

    // The text word must be the whole query word, alone or with an accepted ending. "playful" has
    // an ending that does not count, "pla" is too short, and "goes" does not match "go" although
    // "go" itself does.
    const std::vector<std::tuple<std::string, std::string, bool>> endings = {
        {"plays", "play", true},     {"played", "play", true},   {"playing", "play", true}, {"player", "play", true},
        {"players", "play", true},   {"play's", "play", true},   {"children", "child", true}, {"goes", "go", false},
        {"go", "go", true},          {"playful", "play", false}, {"pla", "play", false},
    };
    for (const auto& [word, base, expected] : endings) EXPECT_EQ(LibrarySearch::matches(word, base), expected) << word << " " << base;
}

// Each query word found adds 1 and the unbroken phrase adds 0.5. "the interview consent form" gets
// 1 + 1 + 0.5 = 2.5, "interviews and consent" gets 2 because the words are apart, and "consent"
// alone gets 1. A turn with no match is left out.
TEST(LibrarySearchTest, ScoresPhraseBonusAndOrder) {
    const std::vector<PreparedTranscript> transcripts = {
        prepared("bbbb", 100, {"we discussed interviews and consent", "the interview consent form", "nothing here"}),
        prepared("aaaa", 200, {"a consent note"}),
        prepared("cccc", 100, {"interview consent again", "consent"}),
    };
    const auto hits = LibrarySearch::rank(transcripts, "interview consent", nullptr, 10);
    std::vector<std::pair<std::string, double>> order;
    // The starts are whole numbers, so the cast loses nothing. The scores are exact in binary, so
    // they can be compared with ==.
    for (const auto& hit : hits) order.emplace_back(hit.hit.transcriptID + "@" + std::to_string(int(hit.hit.start)), hit.score);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, double>>{
                         {"bbbb@10", 2.5}, {"cccc@0", 2.5}, {"bbbb@0", 2}, {"aaaa@0", 1}, {"cccc@10", 1}}));
    EXPECT_EQ(hits.front().matched, (std::vector<MatchedWord>{{"interview", "interview", false}, {"consent", "consent", false}}));
    // The found word is reported as it stands in the turn, with its ending, and not as it was
    // typed.
    EXPECT_EQ(hits[2].matched.front().found, "interviews");
    EXPECT_EQ(hits.front().hit.snippet, "the interview consent form");
    EXPECT_EQ(LibrarySearch::rank(transcripts, "interview consent", nullptr, 2).size(), 2u);

    // The phrase test is a substring test on the joined words.
    const auto view = LibrarySearch::rank({prepared("x", 0, {"interview consent"})}, "view consent", nullptr, 10);
    ASSERT_EQ(view.size(), 1u);
    EXPECT_DOUBLE_EQ(view.front().score, 1.5);
    // A curly apostrophe in the turn still matches exactly.
    const auto apostrophe = LibrarySearch::rank({prepared("x", 0, {"the doctor’s notes"})}, "doctor's", nullptr, 10);
    ASSERT_EQ(apostrophe.size(), 1u);
    EXPECT_EQ(apostrophe.front().matched.front().found, "doctor's");
    // A query without words and a limit of zero or less both give an empty list, not an error.
    for (const auto& [query, limit] : std::vector<std::pair<std::string, int>>{{"", 5}, {"?!", 5}, {"consent", 0}, {"consent", -1}})
        EXPECT_TRUE(LibrarySearch::rank(transcripts, query, nullptr, limit).empty()) << query;
}

TEST(LibrarySearchTest, RelatedWordsStandInAtTheirWeightOnlyWithoutADirectMatch) {
    // "doctors" is listed with the highest weight on purpose: if it were treated as a related
    // word, the third turn would score 0.8 and not 1.
    ListedRelatedWords related({{"doctor", {{"doctors", 0.8}, {"clinician", 0.6}, {"physician", 0.7}, {"medic", 0.7}}}});
    const std::vector<PreparedTranscript> transcripts = {
        prepared("aaaa", 0, {"the physician and the medic", "my doctor", "the doctors and a clinician"})};
    const auto hits = LibrarySearch::rank(transcripts, "doctor", &related, 10);
    ASSERT_EQ(hits.size(), 3u);
    // The two direct matches tie at 1 and come in the order of their start times; the turn with
    // only related words comes last, although it is spoken first.
    EXPECT_DOUBLE_EQ(hits[0].score, 1);
    EXPECT_EQ(hits[0].matched, (std::vector<MatchedWord>{{"doctor", "doctor", false}}));
    // "doctors" is the query word with an ending, so it counts as a direct match, never as related.
    EXPECT_DOUBLE_EQ(hits[1].score, 1);
    EXPECT_EQ(hits[1].matched, (std::vector<MatchedWord>{{"doctor", "doctors", false}}));
    // Of two related words with the same top weight, the first listed wins.
    EXPECT_DOUBLE_EQ(hits[2].score, 0.7);
    EXPECT_EQ(hits[2].matched, (std::vector<MatchedWord>{{"doctor", "physician", true}}));
    // Three turns were scored with one lookup, so the list is fetched per search and not per turn.
    EXPECT_EQ(related.asked["doctor"], 1) << "asked once per query word per search";
}

// A handful of word vectors; distances are cosine distances.
class TinyEmbedding : public WordEmbedding {
public:
    bool contains(const std::string& word) const override { return word == "doctor"; }
    std::vector<std::pair<std::string, double>> neighbors(const std::string&, std::size_t count) const override {
        ++calls;
        // Built to hit each rule: capital letters to be lowered, a distance small enough to reach
        // the cap, a NaN, and values on both sides of the cut-off. "surgeon" stands last, so it
        // only appears if at least five neighbours are asked for.
        std::vector<std::pair<std::string, double>> all = {{"Physician", 0.2}, {"Nurse", 0.9}, {"clinic", std::nan("")},
                                                           {"hospital", 0.96}, {"surgeon", 0.95}};
        if (all.size() > count) all.resize(count);
        return all;
    }
    mutable int calls = 0;
};

TEST(LibrarySearchTest, EmbeddingNeighboursBecomeCappedWeightsAndAreCached) {
    auto embedding = std::make_unique<TinyEmbedding>();
    // Ownership moves into words on the next line. This plain pointer keeps the call counter
    // readable and is valid as long as words lives.
    auto* tiny = embedding.get();
    AppleRelatedWords words(std::move(embedding));
    EXPECT_TRUE(words.isAvailable());
    // The weights equal 1.5 minus the distance, capped at 0.8: 0.9 gives 0.6, 0.95 gives 0.55, and
    // 0.2 would give 1.3 and is capped. The NaN and the distance 0.96 are dropped, while 0.95 is
    // still kept.
    const std::vector<std::pair<std::string, double>> expected = {{"physician", 0.8}, {"nurse", 0.6}, {"surgeon", 0.55}};
    const auto first = words.related("doctor");
    ASSERT_EQ(first.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(first[i].first, expected[i].first);
        EXPECT_NEAR(first[i].second, expected[i].second, 1e-12);
    }
    EXPECT_EQ(words.related("doctor"), first);
    EXPECT_TRUE(words.related("unknown").empty());
    // One call in all: the second "doctor" came from the cache, and "unknown" was turned away
    // without asking for neighbours.
    EXPECT_EQ(tiny->calls, 1);

    // A missing embedding is a supported state: the source reports itself unavailable and answers
    // with empty lists.
    AppleRelatedWords none(nullptr);
    EXPECT_FALSE(none.isAvailable());
    EXPECT_TRUE(none.related("doctor").empty());
}

// Unit i covers the word range from i up to, but not including, i + 1, so a match over several
// units shows which ones it spans.
SearchTurn turnOf(int id, const std::vector<std::string>& texts) {
    SearchTurn turn{id, {}};
    for (std::size_t i = 0; i < texts.size(); ++i) turn.units.push_back({texts[i], WordRange{i, i + 1}});
    return turn;
}

TEST(TranscriptSearchTest, FindsPhrasesAcrossUnitsIgnoringCaseAccentsAndPunctuation) {
    struct Case {
        std::string query;
        std::vector<std::vector<std::string>> turns;
        std::vector<SearchMatch> expected;
    };
    // Matching works on letters with punctuation removed, so "email" finds "e-mail" and the
    // reverse. A lone dash adds no text but lies inside the range, giving {0, 3} for "well okay".
    // A hit within a word, like "art" in "start", reports the whole unit. "aa" in "aaaa" gives two
    // matches, since they do not overlap, and a phrase never runs on into the next turn.
    // Full-width letters are not folded.
    const std::vector<Case> cases = {
        {"", {{"anything"}}, {}},
        {" \t?! ", {{"anything"}}, {}},
        {"dont", {{"Don't"}}, {{0, {0, 1}}}},
        {"don't", {{"Don’t"}}, {{0, {0, 1}}}},
        {"cafe", {{"Café"}}, {{0, {0, 1}}}},
        {"CAFÉ", {{"cafe"}}, {{0, {0, 1}}}},
        {"email", {{"e-mail"}}, {{0, {0, 1}}}},
        {"e-mail", {{"email"}}, {{0, {0, 1}}}},
        {"well okay", {{"well", "—", "okay"}}, {{0, {0, 3}}}},
        {"end start", {{"the", "end"}, {"start", "again"}}, {}},
        {"well \n\t okay", {{"well", "okay"}}, {{0, {0, 2}}}},
        {"aa", {{"aaaa"}}, {{0, {0, 1}}, {0, {0, 1}}}},
        {"art", {{"we", "start"}}, {{0, {1, 2}}}},
        {"person 1", {{"[PERSON 1]"}}, {{0, {0, 1}}}},
        {"ａｂ", {{"ab"}}, {}},
        {"two", {{"one", "two"}, {"two"}}, {{0, {1, 2}}, {1, {0, 1}}}},
    };
    for (const auto& c : cases) {
        std::vector<SearchTurn> turns;
        for (std::size_t i = 0; i < c.turns.size(); ++i) turns.push_back(turnOf(static_cast<int>(i), c.turns[i]));
        EXPECT_EQ(TranscriptSearch::matches(c.query, turns), c.expected) << c.query;
    }
    // Stepping wraps at both ends: one back from 0 among five is 4, one on from 4 is 0. With no
    // matches the result is 0.
    EXPECT_EQ(TranscriptSearch::step(0, -1, 5), 4);
    EXPECT_EQ(TranscriptSearch::step(4, 1, 5), 0);
    EXPECT_EQ(TranscriptSearch::step(3, 7, 0), 0);
    const std::vector<SearchMatch> matches = {{0, {0, 1}}, {2, {3, 5}}};
    // Both the turn and the exact range must agree. The range {3, 4} is not {3, 5}, so it falls
    // back to the first match, as does having no current match.
    EXPECT_EQ(TranscriptSearch::index(SearchMatch{2, {3, 5}}, matches), 1);
    EXPECT_EQ(TranscriptSearch::index(SearchMatch{2, {3, 4}}, matches), 0);
    EXPECT_EQ(TranscriptSearch::index(std::nullopt, matches), 0);
}

} // namespace
} // namespace vellacord

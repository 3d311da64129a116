/*
 * Checks how word lists are written, read back and merged into a dictionary. Encoded bytes go
 * through decode, whose entries and skipped count are then handed to merge, so the first test
 * walks the whole path. The later tests take one stage at a time: JSON input, delimited text,
 * limits and merge conflicts. Small helpers turn entries into plain text pairs and refused input
 * into an error kind, which keeps the expectations in table form.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VellacordCore/Dictation/WordListFile.hpp"

namespace vellacord {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Kind = WordListFile::ImportError::Kind;

// Drops the ids, because entries read from a file get new ones; what remains compares by text,
// order and duplicates.
Pairs pairsOf(const std::vector<DictionaryEntry>& entries) {
    Pairs result;
    for (const auto& entry : entries) result.emplace_back(entry.heard, entry.replacement);
    return result;
}

std::vector<DictionaryEntry> entriesOf(const Pairs& pairs) {
    std::vector<DictionaryEntry> entries;
    for (const auto& [heard, written] : pairs) entries.emplace_back(platform::UUID(), heard, written);
    return entries;
}

// Returns nullopt when decode accepts the data, so comparing the result with a Kind also fails for
// input that was wrongly accepted. Exceptions of other types pass through and fail the test.
std::optional<Kind> importFailure(std::string_view data) {
    try {
        WordListFile::decode(data);
    } catch (const WordListFile::ImportError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(WordListFile, ExportedListsReadBackAndMergeAsUnchanged) {
    // The three entries cover a normal correction, a plain word with an empty heard side, and text
    // with a slash and quotes that needs care when escaped.
    const auto dictionary = entriesOf({{"kestra vine", "Kestravine"}, {"", "Zoë"}, {"a/b", "A/B \"quoted\""}});
    const std::string bytes = WordListFile::encode(dictionary);
    EXPECT_NE(bytes.find("\"a/b\""), std::string::npos) << "slashes are not escaped";
    // Compares positions to pin the key order. A missing left-hand key gives npos, the largest
    // value, and fails the comparison too.
    EXPECT_LT(bytes.find("\"entries\""), bytes.find("\"format\""));
    EXPECT_LT(bytes.find("\"format\""), bytes.find("\"version\""));
    EXPECT_LT(bytes.find("\"heard\""), bytes.find("\"written\""));
    const auto json = nlohmann::json::parse(bytes);
    EXPECT_EQ(json["format"], "vellacord-word-list");
    EXPECT_EQ(json["version"], 1);
    EXPECT_FALSE(json["entries"][0].contains("id"));

    const auto decoded = WordListFile::decode(bytes);
    EXPECT_EQ(pairsOf(decoded.entries), pairsOf(dictionary));
    EXPECT_EQ(decoded.skipped, 0);
    EXPECT_NE(decoded.entries[0].id, dictionary[0].id) << "every entry read gets a new id";
    const auto merged = WordListFile::merge(dictionary, decoded.entries, decoded.skipped);
    EXPECT_EQ(merged.dictionary, dictionary);
    EXPECT_EQ(merged.added, 0);
    // All three imported entries match one already present, so they count as unchanged although
    // their ids differ.
    EXPECT_EQ(merged.unchanged, 3);
    EXPECT_TRUE(merged.keptYours.empty());
}

TEST(WordListFile, JsonListsAreCheckedBeforeAnythingElse) {
    // The version is passed as a whole JSON fragment with its trailing comma, so an empty string
    // leaves the key out altogether. The extra "note" key shows that unknown entry keys are
    // ignored.
    const auto list = [](const std::string& format, const std::string& version) {
        return R"({"format": ")" + format + R"(", )" + version + R"("entries": [{"heard": "h", "written": "w", "note": 1}]})";
    };
    // Versions below 1 are still read; the refusal further down is for a higher number, here 2.
    EXPECT_EQ(pairsOf(WordListFile::decode(list("vellacord-word-list", R"("version": 0, )")).entries), (Pairs{{"h", "w"}}));
    EXPECT_EQ(pairsOf(WordListFile::decode(list("vellacord-word-list", R"("version": -4, )")).entries), (Pairs{{"h", "w"}}));
    try {
        WordListFile::decode(list("vellacord-word-list", R"("version": 2, )"));
        ADD_FAILURE() << "a newer version is refused";
    } catch (const WordListFile::ImportError& error) {
        EXPECT_EQ(error, WordListFile::ImportError::newerVersion(2));
        EXPECT_STREQ(error.what(), "The word list was saved by a newer version of Vellacord. Update Vellacord, then import it again.");
    }
    // The format name is case-sensitive and the version is required. Leading blanks before a
    // bracket still mark the data as JSON, so "[a],b" is not tried as CSV. One entry without
    // "written" refuses the whole file instead of being skipped, and bytes that are not valid
    // UTF-8 are refused as well.
    const std::vector<std::string> unreadable = {
        list("Vellacord-Word-List", R"("version": 1, )"),
        list("vellacord-word-list", ""),
        R"([{"heard": "h", "written": "w"}])",
        "  \n[a],b\n",
        R"({"format": "vellacord-word-list", "version": 1, "entries": [{"heard": "h"}]})",
        "caf\xE9,Caf\xE9\n",
        "\xEF\xBB\xBF{\"other\": true}",
    };
    for (const auto& data : unreadable) EXPECT_EQ(importFailure(data), Kind::unreadable) << data;
    EXPECT_STREQ(WordListFile::ImportError::unreadable().what(),
                 "The file is not a Vellacord word list, a CSV file or tab-separated text.");
    EXPECT_STREQ(WordListFile::ImportError::tooLarge().what(), "The file is larger than 1 MB, which is too large for a word list.");
    EXPECT_STREQ(WordListFile::ImportError::empty().what(), "The file holds no words.");
}

TEST(WordListFile, DelimitedTextReadsLineByLine) {
    struct Case {
        const char* name;
        std::string data;
        Pairs entries;
        std::int64_t skipped;
    };
    // A single column goes to the written side with an empty heard side. The header is recognised
    // only at position 0, which a line of spaces uses up but an empty line does not. A line with a
    // heard text and no written one counts as skipped, while a line of blank columns vanishes
    // uncounted. With a tab in the first line, commas are plain text: "a,b\tc" gives "a,b" and
    // "c". Quotes open a field only at its start, after optional blanks, so a"b keeps its quote.
    const std::vector<Case> cases = {
        {"csv with header", "heard,written\nteh,the\nkestra vine, Kestravine \n", {{"teh", "the"}, {"kestra vine", "Kestravine"}}, 0},
        {"tab header in other case with blanks", " Heard \t REPLACEMENT\nnyc\tNew York\n", {{"nyc", "New York"}}, 0},
        {"header further down is data", "a,b\nheard,written\n", {{"a", "b"}, {"heard", "written"}}, 0},
        {"a line of spaces takes position 0", "   \nheard,written\n", {{"heard", "written"}}, 0},
        {"an empty first line does not", "\n\nheard,written\nx,y", {{"x", "y"}}, 0},
        {"byte-order mark before the header", "\xEF\xBB\xBFheard,written\nx,y\n", {{"x", "y"}}, 0},
        {"one column is a plain word, extra columns ignored", "Zoë\na,b,c,d\n", {{"", "Zoë"}, {"a", "b"}}, 0},
        {"empty written form is skipped; blank lines dropped", "word,\n , ,\n\t\t\n", {}, 1},
        {"quotes", R"("smith, j",Smith
"say ""hi""",mid"quote
  "q"tail,w
a"b,c)",
         {{"smith, j", "Smith"}, {"say \"hi\"", "mid\"quote"}, {"qtail", "w"}, {"a\"b", "c"}}, 0},
        {"unterminated quote runs to the end of the line", "\"open, still\n", {{"", "open, still"}}, 0},
        {"tab wins over comma; empty middle column kept", "a,b\tc\nx\t\ty\n", {{"a,b", "c"}}, 1},
        {"CR, CRLF and LF", "a,1\rb,2\r\nc,3\nd,4\u2028e,5", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = WordListFile::decode(c.data);
        EXPECT_EQ(pairsOf(decoded.entries), c.entries);
        EXPECT_EQ(decoded.skipped, c.skipped);
    }
    // Data with neither entries nor skipped lines is an error. The "word," case above differs: it
    // yields no entries but one skipped line, and decodes normally.
    for (const std::string data : {"", "heard,written\n", "\n\n \t \n", "\xEF\xBB\xBF"})
        EXPECT_EQ(importFailure(data), Kind::empty) << data;
}

TEST(WordListFile, LimitsOnSizeLengthAndCount) {
    // Three emoji joined by two zero-width joiners: five code points and 18 bytes in UTF-8, yet
    // one character to a reader.
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    std::string longest;
    // 199 accented letters of two code points each plus the family make 200 visible characters in
    // 615 bytes. The text is accepted, so length is counted in visible characters; one more "z"
    // makes 201 and skips the line, on either side of the comma.
    for (int i = 0; i < 199; ++i) longest += "e\u0301";
    longest += family;
    const auto decoded = WordListFile::decode(" x ," + longest + "\ny," + longest + "z\n" + longest + "z,w\n");
    EXPECT_EQ(pairsOf(decoded.entries), (Pairs{{"x", longest}}));
    EXPECT_EQ(decoded.skipped, 2);

    std::string lines;
    // The first 5000 of the 6000 lines are kept in file order, and the other 1000 are counted as
    // skipped.
    for (int i = 0; i < 6000; ++i) lines += "w" + std::to_string(i) + ",W" + std::to_string(i) + "\n";
    const auto many = WordListFile::decode(lines);
    EXPECT_EQ(many.entries.size(), 5000u);
    EXPECT_EQ(many.entries.back().replacement, "W4999");
    EXPECT_EQ(many.skipped, 1000);

    std::string exact = "a,b\n";
    // Pads with 999,996 spaces after the four bytes of "a,b\n". They form a blank line, which adds
    // no entry and no skip, so only the size is under test; one more byte is too large.
    exact += std::string(WordListFile::maxBytes - exact.size(), ' ');
    ASSERT_EQ(exact.size(), 1000000u);
    EXPECT_EQ(pairsOf(WordListFile::decode(exact).entries), (Pairs{{"a", "b"}}));
    EXPECT_EQ(importFailure(exact + " "), Kind::tooLarge);
}

TEST(WordListFile, MergeNeverChangesTheUsersEntries) {
    const auto mine = entriesOf({{"Smyth", "Smith"}, {"", "Oslo"}, {"nyc", "NYC"}, {"nyc", "later duplicate"}});
    // In order: "smyth" matches despite its capital and is unchanged; "NYC" and "OSLO" differ in
    // the written capitals, so the user's entries stay; "teh" is added. "TEH" and the decomposed
    // "café" repeat keys added just before and are dropped without being counted. The plain word
    // "the" is added, since being the written side of "teh" does not make it a duplicate.
    const auto imported = entriesOf({{"smyth", "Smith"},
                                     {"NYC", "nyc"},
                                     {"", "OSLO"},
                                     {"teh", "the"},
                                     {"TEH", "THE"},
                                     {"caf\u00E9", "Café"},
                                     {"cafe\u0301", "other"},
                                     {"", "the"}});
    const auto result = WordListFile::merge(mine, imported, 2);
    ASSERT_EQ(result.dictionary.size(), 7u);
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(result.dictionary[i], mine[i]);
    EXPECT_EQ(pairsOf(std::vector<DictionaryEntry>(result.dictionary.begin() + 4, result.dictionary.end())),
              (Pairs{{"teh", "the"}, {"caf\u00E9", "Café"}, {"", "the"}}));
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(result.unchanged, 1);
    EXPECT_EQ(pairsOf(result.keptYours), (Pairs{{"NYC", "nyc"}, {"", "OSLO"}}));
    // The count passed in comes back as it was, because no entry went over the limit here.
    EXPECT_EQ(result.skipped, 2);

    std::vector<DictionaryEntry> full;
    // 4998 entries leave room for two of the three new ones; the third is added to the skipped
    // count.
    for (int i = 0; i < 4998; ++i) full.emplace_back(platform::UUID(), "h" + std::to_string(i), "w");
    const auto limited = WordListFile::merge(full, entriesOf({{"new1", "a"}, {"new2", "b"}, {"new3", "c"}}), 0);
    EXPECT_EQ(limited.dictionary.size(), 5000u);
    EXPECT_EQ(limited.added, 2);
    EXPECT_EQ(limited.skipped, 1);
}

} // namespace
} // namespace vellacord

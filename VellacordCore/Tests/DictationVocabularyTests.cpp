/*
 * Checks how the user's dictionary serves speech recognition: as hints joined into a prompt of
 * limited length, and as replacements applied to timed words. The entries come from the library a
 * store loads, so a library that cannot be decoded yields an empty vocabulary and is renamed.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Dictation/Vocabulary.hpp"

namespace vellacord {
namespace {

DictionaryEntry vocabularyEntry(std::string heard, std::string replacement) {
    return DictionaryEntry(platform::UUID(), std::move(heard), std::move(replacement));
}

TEST(DictationVocabulary, WhisperPromptStopsAtTheFirstHintOverTheBudget) {
    struct Case {
        std::vector<std::string> hints;
        std::size_t budget;
        std::optional<std::string> prompt;
    };
    // The budget is inclusive and counts the ", " between hints: "abc, de" needs 7. In the first
    // row "defghijk" would bring the length to 13, so the prompt ends there, although "x" would
    // have fitted in exactly 6. The last row comes to 11 because an accented letter or a joined
    // emoji counts as one: 3 + 2 + 3 + 2 + 1.
    const std::vector<Case> cases = {
        {{"abc", "defghijk", "x"}, 6, "abc"},
        {{"abc", "de"}, 7, "abc, de"},
        {{"abc", "de"}, 6, "abc"},
        {{"toolong"}, 6, std::nullopt},
        {{}, 400, std::nullopt},
        {{std::string(400, 'a'), "b"}, 400, std::string(400, 'a')},
        {{"Zoë", "e\u0301te\u0301", "\U0001F469\u200D\U0001F4BB"}, 11, "Zoë, e\u0301te\u0301, \U0001F469\u200D\U0001F4BB"},
    };
    for (const auto& c : cases) EXPECT_EQ(Vocabulary::whisperPrompt(c.hints, c.budget), c.prompt) << c.budget;
}

TEST(DictationVocabulary, HintsAndReplacementsFollowTheDictionary) {
    // Hints are the trimmed replacements, even where the heard text is empty. Blank ones are
    // dropped and case makes a difference, but the two encodings of "Café" count as equal and the
    // first is kept.
    EXPECT_EQ(Vocabulary::hints({vocabularyEntry("", "Acme"), vocabularyEntry("a", " Acme "), vocabularyEntry("b", "ACME"),
                                 vocabularyEntry("c", "\n"), vocabularyEntry("d", "Caf\u00E9"), vocabularyEntry("", "Cafe\u0301")}),
              (std::vector<std::string>{"Acme", "ACME", "Caf\u00E9"}));

    struct Case {
        const char* name;
        std::vector<DictionaryEntry> entries;
        std::vector<Segment> words;
        std::vector<Segment> expected;
    };
    // The longest phrase wins, and its words merge into one segment from the first start to the
    // last end: 0 to 3 for "NYC". Only the marks before the first word and after the last survive,
    // so "a, (b) -c! with its opening quote becomes "ABC!" with that quote and the exclamation
    // mark. Unlike applyDictionary, a replaced word is not matched again: "a" becomes "b" and
    // stays so.
    const std::vector<Case> cases = {
        {"new york city before new york",
         {vocabularyEntry("new york", "New York"), vocabularyEntry("new york city", "NYC")},
         {{0, 1, "new"}, {1, 2, "york"}, {2, 3, "city"}, {3, 4, "new"}, {4, 5, "York"}, {5, 6, "state"}},
         {{0, 3, "NYC"}, {3, 5, "New York"}, {5, 6, "state"}}},
        {"the earlier of two equal entries wins", {vocabularyEntry("acme", "First"), vocabularyEntry("ACME", "Second")},
         {{0, 1, "Acme"}}, {{0, 1, "First"}}},
        {"edges of the inner words are dropped", {vocabularyEntry("a b c", "ABC")},
         {{0, 1, "\"a,"}, {1, 2, "(b)"}, {2, 3, "-c!"}}, {{0, 3, "\"ABC!"}}},
        {"white-space replacement and punctuation-only words replace nothing",
         {vocabularyEntry("acme", " \t"), vocabularyEntry("--", "dash"), vocabularyEntry("x -- y", "z")},
         {{0, 1, "acme"}, {1, 2, "--"}}, {{0, 1, "acme"}, {1, 2, "--"}}},
        {"replacements do not chain", {vocabularyEntry("a", "b"), vocabularyEntry("b", "c")}, {{0, 1, "a"}, {1, 2, "b"}},
         {{0, 1, "b"}, {1, 2, "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Vocabulary::applyReplacements(c.entries, c.words), c.expected) << c.name;
}

TEST(DictationVocabulary, CurrentReadsTheLibraryAndSetsAsideAnUndecodableOne) {
    testsupport::TemporaryDirectory folder;
    const DictationStore store(folder.path());
    DictationLibrary library;
    library.dictionary.push_back(vocabularyEntry("smyth", "Smith"));
    store.save(library);
    EXPECT_EQ(Vocabulary::current(store), library.dictionary);

    // This parses as JSON but does not decode as a library.
    folder.write("library.json", "{\"dictionary\": []}");
    EXPECT_TRUE(Vocabulary::current(store).empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "library.json"));
    // The clock is not fixed in this test, so the number in the name is unknown and only the start
    // of the name is compared.
    std::size_t setAside = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        setAside += item.path().filename().string().rfind("library.json.unreadable-", 0) == 0;
    EXPECT_EQ(setAside, 1u);
}

} // namespace
} // namespace vellacord

/*
 * Pins down the records behind dictation: styles, dictionary entries, snippets and history
 * entries, with their JSON form and the history's adding, removing and searching. Values are
 * written to JSON, read back and compared, then damaged in one place at a time to show that
 * reading throws instead of filling gaps. The search test sets the locale through the environment,
 * because matching letters regardless of case depends on it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "VellacordCore/Dictation/DictationHistory.hpp"
#include "VellacordCore/Dictation/DictationLibrary.hpp"

namespace vellacord {
namespace {

using nlohmann::json;

// The formatting flags are all off and the texts empty, so that tests using this differ in id,
// name and builtIn alone.
DictationStyle namedStyle(std::string id, std::string name, bool builtIn) {
    return DictationStyle{std::move(id), std::move(name), builtIn, false, false, false, false, false, "", ""};
}

// Each call makes a new UUID, so two entries with the same text are still different entries.
DictationEntry dictation(std::string text, platform::Date date = {}, std::optional<std::string> app = std::nullopt) {
    return DictationEntry{platform::UUID(), date, std::move(text), "Clean", 3.5, "PocketSphinx (on device)", std::move(app)};
}

TEST(DictationRecords, BuiltInStylesAndDisplayNames) {
    const auto& styles = DictationStyle::builtIns();
    std::vector<std::string> ids;
    for (const auto& style : styles) {
        ids.push_back(style.id);
        EXPECT_TRUE(style.builtIn) << style.id;
        EXPECT_TRUE(style.prefix.empty() && style.suffix.empty()) << style.id;
    }
    // The order is part of the contract: custom styles follow these five, which puts the first of
    // them at index 5 below.
    EXPECT_EQ(ids, (std::vector<std::string>{"clean", "verbatim", "message", "notes", "spoken"}));
    EXPECT_EQ(DictationStyle::spoken(), (DictationStyle{"spoken", "Spoken punctuation", true, true, true, true, false, false, "", ""}));
    EXPECT_EQ(DictationStyle::verbatim(), (DictationStyle{"verbatim", "Verbatim", true, false, false, false, false, false, "", ""}));
    EXPECT_EQ(DictationStyle::notes(), (DictationStyle{"notes", "Notes", true, true, false, true, true, true, "", ""}));

    EXPECT_EQ(DictationStyle::spoken().displayName(), "Spoken punctuation");
    // The stored name is replaced by a fixed one when the style is built in and its id is known. A
    // custom style that borrows the id "notes" keeps its name, as does a built-in one with an
    // unknown id, while "clean" ignores "Renamed".
    EXPECT_EQ(namedStyle("notes", "My notes", false).displayName(), "My notes") << "custom styles show their own name";
    EXPECT_EQ(namedStyle("custom", "Odd", true).displayName(), "Odd");
    EXPECT_EQ(namedStyle("clean", "Renamed", true).displayName(), "Clean");

    DictationLibrary library;
    library.customStyles.push_back(namedStyle("mine", "Mine", false));
    library.customStyles.push_back(namedStyle("clean", "Shadow", false));
    // The custom style with the id "clean" is still listed, making 5 + 2, although a lookup by
    // that id finds the built-in one.
    EXPECT_EQ(library.allStyles().size(), 7u);
    EXPECT_EQ(library.allStyles()[5].id, "mine");
    EXPECT_EQ(library.style("mine").name, "Mine");
    EXPECT_EQ(library.style("clean"), DictationStyle::clean()) << "a custom style never shadows a built-in";
    EXPECT_EQ(library.style(""), DictationStyle::clean());
    // An id that names no style falls back to clean, so a choice that outlives its style still
    // gives a usable one.
    EXPECT_EQ(library.style("deleted"), DictationStyle::clean());
}

TEST(DictationRecords, RecordsRoundTripAndRefuseMissingKeys) {
    // The flags alternate, so a mix-up of two neighbouring ones in writing or reading would break
    // the equality below.
    const DictationStyle style{"s", "S/T", false, true, false, true, false, true, "", ""};
    const json styleJson = style.toJson();
    // Each field has its key even when its text is empty, which reading relies on: a style without
    // "suffix" is refused further down.
    EXPECT_EQ(styleJson.size(), 10u);
    EXPECT_EQ(styleJson["prefix"], "");
    EXPECT_EQ(DictationStyle::fromJson(styleJson), style);

    const DictionaryEntry entry(platform::UUID(), "cafe\u0301", "Caf\u00E9");
    json entryJson = entry.toJson();
    EXPECT_EQ(entryJson["id"], entry.id.uuidString());
    entryJson["extra"] = 1;
    EXPECT_EQ(DictionaryEntry::fromJson(entryJson), entry) << "unknown keys are ignored";
    EXPECT_EQ(DictionaryEntry(entry.id, "caf\u00E9", "Cafe\u0301"), entry) << "canonically equivalent texts are equal";
    EXPECT_NE(DictionaryEntry(platform::UUID(), entry.heard, entry.replacement), entry) << "the id counts";

    // In turn: a missing key, an id that is no UUID, a number in place of a text, and null for a
    // required text. Null is accepted only where a field is optional, such as the app of a history
    // entry.
    const std::vector<json> refused = {
        json{{"id", entry.id.uuidString()}, {"heard", "a"}},
        json{{"id", "not-a-uuid"}, {"heard", "a"}, {"replacement", "b"}},
        json{{"id", entry.id.uuidString()}, {"heard", 3}, {"replacement", "b"}},
        json{{"id", entry.id.uuidString()}, {"heard", nullptr}, {"replacement", "b"}},
    };
    for (const auto& value : refused) EXPECT_THROW(DictionaryEntry::fromJson(value), platform::JsonError) << value.dump();
    json noSuffix = styleJson;
    noSuffix.erase("suffix");
    EXPECT_THROW(DictationStyle::fromJson(noSuffix), platform::JsonError);
    // Types aren't converted: the text "true" is no flag.
    json stringFlag = styleJson;
    stringFlag["bullets"] = "true";
    EXPECT_THROW(DictationStyle::fromJson(stringFlag), platform::JsonError);
    // The list of custom styles is absent here, and reading doesn't assume an empty one.
    EXPECT_THROW(DictationLibrary::fromJson(json{{"dictionary", json::array()}, {"snippets", json::array()}}), platform::JsonError);

    const Snippet snip{platform::UUID(), "sig", "Ana\nKestravine"};
    EXPECT_EQ(Snippet::fromJson(snip.toJson()), snip);
}

TEST(DictationRecords, HistoryEntriesAndTheirJson) {
    struct Count {
        const char* text;
        std::int64_t words;
    };
    // Words are split at Unicode white space, so the no-break, ideographic and em spaces separate
    // them too. A space followed by a combining accent still separates, though the two may display
    // as one character. Runs of spaces and spaces at the ends add no empty words.
    for (const auto& c : std::vector<Count>{{"two  words", 2},
                                            {"three\twords\nhere", 3},
                                            {"", 0},
                                            {"  \n ", 0},
                                            {"no\u00A0break", 2},
                                            {"e\u0301 \u0301x", 2},
                                            {"\u3000full\u2003width ", 2}})
        EXPECT_EQ(dictation(c.text).wordCount(), c.words) << c.text;

    // The extra 0.75 seconds are cut off, not rounded: the time ends in 10, not 11.
    DictationEntry entry = dictation("a/b", platform::Date::fromUnixSeconds(1797447970.75));
    json value = entry.toJson();
    EXPECT_FALSE(value.contains("app")) << "an absent app writes no key";
    EXPECT_EQ(value["date"], "2026-12-16T19:06:10Z");
    const DictationEntry read = DictationEntry::fromJson(value);
    EXPECT_EQ(read.date, platform::Date::fromUnixSeconds(1797447970)) << "whole seconds";
    EXPECT_EQ(read.app, std::nullopt);

    value["app"] = nullptr;
    // The id is accepted in small letters and written back in capitals, and a whole number is
    // accepted for the seconds.
    value["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    value["seconds"] = 4;
    const DictationEntry relaxed = DictationEntry::fromJson(value);
    EXPECT_EQ(relaxed.app, std::nullopt) << "null reads as absent";
    EXPECT_EQ(relaxed.seconds, 4.0);
    EXPECT_EQ(relaxed.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    for (const char* key : {"seconds", "text", "date", "engine", "style", "id"}) {
        json missing = value;
        missing.erase(key);
        // Reading goes through the history here, so one incomplete entry makes the whole history
        // fail.
        EXPECT_THROW(DictationHistory::fromJson(json{{"entries", json::array({missing})}}), platform::JsonError) << key;
    }
    json badDate = value;
    badDate["date"] = "yesterday";
    EXPECT_THROW(DictationEntry::fromJson(badDate), platform::JsonError);
    EXPECT_THROW(DictationHistory::fromJson(json::object()), platform::JsonError);
}

TEST(DictationRecords, HistoryAddsRemovesAndSearches) {
    testsupport::ScopedEnvironment environment;
    // LC_ALL takes precedence over LC_CTYPE and that over LANG, so LANG decides only once the
    // other two are unset.
    environment.unset("LC_CTYPE").unset("LC_ALL").set("LANG", "en_US.UTF-8");
    DictationHistory history;
    DictationEntry first = dictation("Meet at the Caf\u00E9", {}, "Mail");
    DictationEntry second = dictation("quarterly numbers", {}, "SpreadSheet");
    DictationEntry third = dictation("cafe menu");
    history.add(first);
    history.add(second);
    history.add(third);
    ASSERT_EQ(history.entries.size(), 3u);
    // New entries go to the front, so the history reads newest first.
    EXPECT_EQ(history.entries[0], third);
    EXPECT_EQ(history.entries[2], first);

    const auto texts = [](const std::vector<DictationEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& entry : entries) result.push_back(entry.text);
        return result;
    };
    // The query is trimmed first, and an empty remainder matches all entries in their existing
    // order.
    EXPECT_EQ(history.search(" \n "), history.entries);
    EXPECT_EQ(texts(history.search("SPREADSHEET")), (std::vector<std::string>{"quarterly numbers"})) << "the app is searched";
    EXPECT_EQ(texts(history.search("  CAF\u00C9 ")), (std::vector<std::string>{"Meet at the Caf\u00E9"})) << "accents count";
    EXPECT_EQ(texts(history.search("cafe\u0301")), (std::vector<std::string>{"Meet at the Caf\u00E9"})) << "decomposed matches";
    // The accent isn't dropped to make a match: a plain "e" finds the menu and not the accented
    // word, as the accented query above found only its own.
    EXPECT_EQ(texts(history.search("Cafe")), (std::vector<std::string>{"cafe menu"}));
    EXPECT_TRUE(history.search("Clean").empty()) << "the style is not searched";
    EXPECT_TRUE(history.search("PocketSphinx").empty()) << "nor the engine";

    // The user's locale folds its own letters: Turkish dotless and dotted i.
    DictationHistory turkish;
    turkish.add(dictation("KIRMIZI"));
    EXPECT_EQ(turkish.search("kirmizi").size(), 1u);
    environment.set("LANG", "tr_TR.UTF-8");
    EXPECT_TRUE(turkish.search("kirmizi").empty());
    EXPECT_EQ(turkish.search("k\u0131rm\u0131z\u0131").size(), 1u);

    // The copy has the same id as the entry at the back, so one removal must take out both.
    DictationEntry twin = first;
    history.add(twin);
    history.remove(first.id);
    EXPECT_EQ(history.entries, (std::vector<DictationEntry>{third, second})) << "every entry with the id goes";
    // An id that isn't in the history removes nothing and raises no error.
    history.remove(platform::UUID());
    EXPECT_EQ(history.entries.size(), 2u);
    history.clear();
    EXPECT_TRUE(history.entries.empty());
}

} // namespace
} // namespace vellacord

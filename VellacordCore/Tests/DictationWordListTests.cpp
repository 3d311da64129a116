/*
 * Checks how single corrections enter the dictation library and how the library is kept on disk.
 * The first test works in memory on the rules that keep one entry per key. The others go through
 * the store, whose addToWordList loads the library, changes it and saves it again, so they also
 * cover folder permissions, JSON form, damaged files and failing saves. Each store works in a
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"

namespace vellacord {
namespace {

using Entry = DictionaryEntry;

std::vector<std::pair<std::string, std::string>> pairs(const DictationLibrary& library) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& entry : library.dictionary) result.emplace_back(entry.heard, entry.replacement);
    return result;
}

// Masks out the file type bits and leaves the permissions. The struct starts zeroed, so a failed
// stat gives mode 0 as well as a failed expectation; ASSERT_EQ is not possible in a function that
// returns a value.
unsigned mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(DictationWordListTest, AddingPairsKeepsOneEntryPerKey) {
    // `changes` is the expected return value and `after` the complete list once the step is done.
    // Steps of one case share a library, so each starts from what the one before it left.
    struct Step {
        const char* heard;
        const char* written;
        bool changes;
        std::vector<std::pair<std::string, std::string>> after;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> start;
        std::vector<Step> steps;
    };
    // Texts are trimmed and inner blanks joined before they are compared, so "Kestravine" and "
    // Kestravine " are equal and become a plain word with an empty heard side. Keys ignore
    // capitals. In the "FOO" case the first match, "foo", keeps its place and heard spelling and
    // takes the new text, while "Foo" and "FOO" are removed: four entries become two.
    const std::vector<Case> cases = {
        {"the same text twice is a plain word, added once",
         {},
         {{"Kestravine", " Kestravine ", true, {{"", "Kestravine"}}}, {"Kestravine", "Kestravine", false, {{"", "Kestravine"}}}}},
        {"a correction replaces the plain word it writes",
         {{"", "smith"}, {"", "Oslo"}},
         {{"smyth", "Smith", true, {{"", "Oslo"}, {"smyth", "Smith"}}}}},
        {"an entry heard in other capitals is updated and its duplicates go",
         {{"foo", "Bar"}, {"x", "y"}, {"Foo", "Baz"}, {"FOO", "Qux"}},
         {{"FOO", "Fooze", true, {{"foo", "Fooze"}, {"x", "y"}}}}},
        {"a change of capitals alone counts", {{"nyc", "new york"}}, {{"NYC", "New York", true, {{"nyc", "New York"}}}}},
        {"an empty written text changes nothing", {{"a", "b"}}, {{"a", " \n", false, {{"a", "b"}}}}},
        {"texts are normalised", {}, {{" new\n york ", "New  York   City", true, {{"new york", "New York City"}}}}},
        {"plain words with other capitals are one word", {{"", "oslo"}, {"", "OSLO"}}, {{"Oslo", "Oslo", true, {{"", "Oslo"}}}}},
    };
    for (const auto& c : cases) {
        // A new library for each case keeps entries from leaking into the next.
        DictationLibrary library;
        for (const auto& [heard, written] : c.start) library.dictionary.emplace_back(platform::UUID(), heard, written);
        for (const auto& step : c.steps) {
            EXPECT_EQ(library.addToWordList(step.heard, step.written), step.changes) << c.name;
            EXPECT_EQ(pairs(library), step.after) << c.name;
        }
    }

    // An updated entry keeps its id and place.
    DictationLibrary library;
    library.dictionary.emplace_back(platform::UUID(), "a", "b");
    library.dictionary.emplace_back(platform::UUID(), "foo", "Bar");
    // Copies the id before the update, so the check below compares with the old value; finding it
    // at index 1 also shows that the entry was not moved.
    const auto id = library.dictionary[1].id;
    library.addToWordList("foo", "Baz");
    EXPECT_EQ(library.dictionary[1].id, id);
}

TEST(DictationWordListTest, TheStoreSavesOwnerOnlyAndPassesOtherRecordsThrough) {
    testsupport::TemporaryDirectory home;
    // Neither "data" nor the two folders below it exist yet, so the store has to create them
    // itself.
    const DictationStore store(home / "data" / "Vellacord" / "Dictation");
    // Loading without a file gives an empty library and must not create the folder as a side
    // effect.
    EXPECT_EQ(store.loadLibrary(), DictationLibrary{});
    EXPECT_FALSE(std::filesystem::exists(store.root));

    DictationLibrary library;
    library.snippets.push_back(Snippet{platform::UUID(), "my address", "1 Main St/Apt 2"});
    // Snippets and styles play no part in adding words; they are here to show that the load,
    // change and save cycle hands them on unchanged.
    library.customStyles.push_back(DictationStyle{"mine", "Mine", false, true, false, true, true, false, "> ", ""});
    store.save(library);
    EXPECT_EQ(mode(store.root), 0700u);
    // The parent folder is checked too, because the save creates it and owner-only access has to
    // cover both levels.
    EXPECT_EQ(mode(store.root.parent_path()), 0700u);
    EXPECT_EQ(mode(store.root / "library.json"), 0600u);

    EXPECT_TRUE(store.addToWordList("smyth", "Smith"));
    // The repeated pair returns false, which means nothing changed, not that something failed.
    EXPECT_FALSE(store.addToWordList("smyth", "Smith"));
    const DictationLibrary loaded = store.loadLibrary();
    EXPECT_EQ(loaded.snippets, library.snippets);
    EXPECT_EQ(loaded.customStyles, library.customStyles);
    EXPECT_EQ(pairs(loaded), (std::vector<std::pair<std::string, std::string>>{{"smyth", "Smith"}}));

    const std::string bytes = platform::readFileContents(store.root / "library.json");
    // In this raw string the backslash is literal: the library file escapes slashes, while the
    // exported word list does not.
    EXPECT_NE(bytes.find(R"("expansion": "1 Main St\/Apt 2")"), std::string::npos) << bytes;
    EXPECT_LT(bytes.find("\"customStyles\""), bytes.find("\"dictionary\""));
    const auto json = nlohmann::json::parse(bytes);
    EXPECT_EQ(json["dictionary"][0]["id"], loaded.dictionary[0].id.uuidString());

    // A folder made earlier with wider permissions is tightened.
    ::chmod(store.root.c_str(), 0755);
    store.save(loaded);
    EXPECT_EQ(mode(store.root), 0700u);
}

TEST(DictationWordListTest, AnUndecodableLibraryIsSetAsideNotOverwritten) {
    // Ranges from an empty file through missing top-level lists to faults in a single record: an
    // invalid id, an entry without its replacement, and a style with nine keys where the
    // DictationStyle built above takes ten values. A missing key makes the whole library
    // undecodable, whereas unknown keys are ignored.
    const std::vector<std::string> unreadable = {
        "",
        "{}",
        R"({"dictionary": [], "snippets": []})",
        R"({"customStyles": [], "dictionary": [{"id": "not-a-uuid", "heard": "", "replacement": "x"}], "snippets": []})",
        R"({"customStyles": [], "dictionary": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "heard": ""}], "snippets": []})",
        R"({"customStyles": [{"id": "s", "name": "S", "builtIn": false, "removeFillers": true, "spokenPunctuation": false,
            "capitalizeSentences": true, "endWithPeriod": true, "bullets": false, "prefix": ""}], "dictionary": [], "snippets": []})",
    };
    for (const auto& bytes : unreadable) {
        testsupport::TemporaryDirectory folder;
        const DictationStore store(folder.path());
        folder.write("library.json", bytes);
        // Adding still succeeds, starting from an empty library, after the old file has been moved
        // out of the way.
        EXPECT_TRUE(store.addToWordList("a", "b")) << bytes;
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder.path())) names.push_back(item.path().filename());
        // Directory iteration has no fixed order. Sorting puts "library.json" first, since it is a
        // prefix of the other name.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u) << bytes;
        EXPECT_EQ(names[0], "library.json");
        EXPECT_EQ(names[1].rfind("library.json.unreadable-", 0), 0u);
        // The file set aside must hold the original bytes, so its contents can still be recovered
        // by hand.
        EXPECT_EQ(platform::readFileContents(folder / names[1]), bytes);
    }

    // Extra keys are ignored, and an id in lower case reads.
    testsupport::TemporaryDirectory folder;
    folder.write("library.json", R"({"customStyles": [], "snippets": [], "extra": 1,
        "dictionary": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "heard": "h", "replacement": "r", "note": 2}]})");
    EXPECT_EQ(pairs(DictationStore(folder.path()).loadLibrary()), (std::vector<std::pair<std::string, std::string>>{{"h", "r"}}));
}

TEST(DictationWordListTest, AFolderThatCannotBeMadeFailsTheSave) {
    testsupport::TemporaryDirectory folder;
    // A regular file stands where a folder is needed. This blocks creation even for root, which a
    // test based on permissions would not.
    folder.write("blocked", "a file");
    const DictationStore store(folder / "blocked" / "Dictation");
    // The failure has to surface as an exception, because a false result already means that the
    // pair changed nothing.
    EXPECT_THROW(store.addToWordList("a", "b"), platform::FileError);
}

} // namespace
} // namespace vellacord

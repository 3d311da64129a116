/*
 * Checks how a dictation store keeps its history and library as JSON files in a temporary folder.
 * Values go out through save and come back through load, while the raw bytes, permission bits and
 * folder listing show what a round trip alone would hide. The failure tests hold one rule: a
 * damaged file is renamed with its bytes intact, and if the rename is impossible, the save throws
 * instead of writing over it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

constexpr double storeClockSeconds = 1797447970;

// Renamed files take their suffix from the clock, so it is fixed here to make their names
// predictable: .unreadable-1797447970.
DictationStore storeAt(const fs::path& root) {
    DictationStore store(root);
    store.clock = [] { return platform::Date::fromUnixSeconds(storeClockSeconds); };
    return store;
}

// The mask drops the file type bits. If stat fails, the failure is recorded and the zeroed struct
// gives 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Directory iteration has no set order, so the names are sorted before they are compared.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The older entry has the app and the slash; the newer one has no app and a non-ASCII letter. The
// key order check depends on the older one being written last.
DictationHistory sampleHistory() {
    DictationHistory history;
    history.add({platform::UUID(), platform::Date::fromUnixSeconds(1797400000), "first/one", "Clean", 2.5, "Whisper", "Mail"});
    history.add({platform::UUID(), platform::Date::fromUnixSeconds(1797447000), "Zoë said hi", "Notes", 7, "Parakeet", std::nullopt});
    return history;
}

TEST(DictationStore, HistorySavesOwnerOnlyAsPrettySortedJson) {
    testsupport::TemporaryDirectory home;
    const DictationStore store = storeAt(home / "data" / "Vellacord" / "Dictation");
    EXPECT_EQ(store.loadHistory(), DictationHistory{});
    EXPECT_FALSE(fs::exists(home / "data")) << "loading creates nothing";
    // Deleting must not throw when neither the file nor its folder exists.
    store.deleteHistory();

    const DictationHistory history = sampleHistory();
    store.save(history);
    EXPECT_EQ(modeOf(store.root), 0700u);
    EXPECT_EQ(modeOf(home / "data"), 0700u);
    EXPECT_EQ(modeOf(store.root / "history.json"), 0600u);
    EXPECT_EQ(store.loadHistory(), history);

    const std::string bytes = platform::readFileContents(store.root / "history.json");
    EXPECT_NE(bytes.find(R"("text": "first\/one")"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Zoë"), std::string::npos) << "non-ASCII text is written as is";
    EXPECT_NE(bytes.find(R"("date": "2026-12-16T18:50:00Z")"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\"app\""), bytes.rfind("\"app\"")) << "only the entry with an app has the key";
    const auto keys = {"\"app\"", "\"date\"", "\"engine\"", "\"id\"", "\"seconds\"", "\"style\"", "\"text\""};
    // The keys of the last entry, the one with an app, in code-point order.
    std::size_t previous = bytes.rfind('{');
    for (const char* key : keys) {
        // The search begins at the key before it, so a key written too early is not found in its
        // place.
        const std::size_t at = bytes.find(key, previous);
        EXPECT_GT(at, previous) << key;
        previous = at;
    }

    // A fraction of a second is dropped; a non-finite speaking time refuses to save.
    DictationHistory fractional;
    fractional.add({platform::UUID(), platform::Date::fromUnixSeconds(1797447970.9), "x", "Clean", 1, "e", std::nullopt});
    store.save(fractional);
    // The .9 is cut off, not rounded: rounding would have given 1797447971.
    EXPECT_EQ(store.loadHistory().entries.at(0).date, platform::Date::fromUnixSeconds(1797447970));
    const std::string saved = platform::readFileContents(store.root / "history.json");
    DictationHistory broken = fractional;
    broken.entries[0].seconds = std::numeric_limits<double>::infinity();
    // JSON has no infinity. The bytes read before this save must still be there after it.
    EXPECT_THROW(store.save(broken), platform::JsonError);
    EXPECT_EQ(platform::readFileContents(store.root / "history.json"), saved);

    store.save(DictationLibrary{});
    store.deleteHistory();
    EXPECT_EQ(namesIn(store.root), (std::vector<std::string>{"library.json"}));
}

TEST(DictationStore, UndecodableFilesAreSetAsideAndUnreadableOnesLeftAlone) {
    const std::string aside = ".unreadable-1797447970";
    struct Case {
        const char* file;
        std::string bytes;
    };
    // Each content fails to decode for its own reason: no entries, an entry without seconds, a
    // date without the T and Z of ISO 8601, an empty file, and text that is not JSON. The absent
    // app is not a cause, as that key is optional.
    const std::vector<Case> cases = {
        {"history.json", "{}"},
        {"history.json", R"({"entries": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "date": "2026-12-16T19:06:10Z",
          "text": "t", "style": "Clean", "engine": "e"}]})"},
        {"history.json", R"({"entries": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "date": "2026-12-16 19:06",
          "text": "t", "style": "Clean", "engine": "e", "seconds": 1}]})"},
        {"library.json", ""},
        {"library.json", "not json"},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory folder;
        const DictationStore store = storeAt(folder.path());
        folder.write(c.file, c.bytes);
        EXPECT_EQ(store.loadHistory(), DictationHistory{}) << c.bytes;
        // Both loads run in every case. The one whose file is absent creates nothing, so the
        // renamed file is all the folder holds.
        EXPECT_EQ(store.loadLibrary(), DictationLibrary{}) << c.bytes;
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{std::string(c.file) + aside})) << c.bytes;
        EXPECT_EQ(platform::readFileContents(folder / (std::string(c.file) + aside)), c.bytes);
        store.save(sampleHistory());
        store.save(DictationLibrary{});
        EXPECT_EQ(namesIn(folder.path()).size(), 3u) << "the set-aside file stays";
    }

    // A folder where the file should be cannot be read: it is left alone, and cannot be saved over.
    testsupport::TemporaryDirectory folder;
    const DictationStore store = storeAt(folder.path());
    fs::create_directory(folder / "history.json");
    EXPECT_EQ(store.loadHistory(), DictationHistory{});
    EXPECT_TRUE(fs::is_directory(folder / "history.json"));
    EXPECT_THROW(store.save(sampleHistory()), platform::FileError);
    // The folder is empty, so a plain fs::remove would have deleted it; the store throws instead.
    EXPECT_THROW(store.deleteHistory(), platform::FileError);
    EXPECT_TRUE(fs::is_directory(folder / "history.json"));
}

TEST(DictationStore, AFileThatCannotBeMovedAsideIsNeverSavedOver) {
    testsupport::TemporaryDirectory folder;
    const DictationStore store = storeAt(folder.path());
    // This is valid JSON of the wrong shape: entries is a string where a list is needed.
    const std::string damaged = R"({"entries": "lost?"})";
    folder.write("history.json", damaged);
    // Every name the file could be moved to is taken.
    const std::string base = "history.json.unreadable-1797447970";
    folder.write(base, "older");
    // The numbered names run from -1 to -1000 and are tried when the bare name is taken, so all of
    // them must exist to block the move.
    for (int n = 1; n <= 1000; ++n) folder.write(base + "-" + std::to_string(n), "");

    EXPECT_EQ(store.loadHistory(), DictationHistory{});
    EXPECT_EQ(platform::readFileContents(folder / "history.json"), damaged);
    EXPECT_THROW(store.save(sampleHistory()), platform::FileError);
    EXPECT_EQ(platform::readFileContents(folder / "history.json"), damaged) << "the user's file is not replaced";

    // Once a name is free, the save moves the file aside and writes.
    fs::remove(folder / (base + "-1000"));
    const DictationHistory history = sampleHistory();
    // The save repeats the move that the load could not make. It has to get as far as -1000, the
    // one free name, and must leave the older set-aside file as it was.
    store.save(history);
    EXPECT_EQ(platform::readFileContents(folder / (base + "-1000")), damaged);
    EXPECT_EQ(store.loadHistory(), history);
    EXPECT_EQ(platform::readFileContents(folder / base), "older");
}

} // namespace
} // namespace vellacord

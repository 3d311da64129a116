/*
 * Exercises the settings store against real files in temporary folders: typed values, conversions,
 * registered defaults, damaged files, failed writes, threads and several stores on one file. Saved
 * values are checked through the file itself or a second store, because a value held only in
 * memory reads back just as well from the store that set it. Log capture has to start before the
 * store first looks at its file. Tests that depend on permission bits take another route, or skip,
 * when run as root.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;

using CapturedErrors = testsupport::CapturedLog;

// Matches on the marker that moveFileAside puts in the name, so callers need not know the number
// that follows it.
std::vector<fs::path> filesSetAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos) found.push_back(entry.path());
    return found;
}

using testsupport::permissionBits;

// The inner scope ends the first store before the file is examined, and reread has a state of its
// own, so the values it returns must have come from disk.
TEST(UserDefaults, TypedValuesPersistOwnerOnlyAndReadBackInAFreshStore) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "config" / "vellacord" / "settings.json";
    {
        platform::UserDefaults defaults(file);
        EXPECT_TRUE(defaults.set("askToRecordCalls", true));
        EXPECT_TRUE(defaults.set("dictationHistoryDays", 30));
        EXPECT_TRUE(defaults.set("dictationTypingWPM", 52.5));
        EXPECT_TRUE(defaults.set("speechChoice", "parakeet"));
        EXPECT_TRUE(defaults.set("recentFolders", std::vector<std::string>{"/a", "/b"}));
        EXPECT_TRUE(defaults.setData("watchFolderBookmark", {0x00, 0xFF, 0x10, 0x80, 0x7F}));
        EXPECT_TRUE(defaults.setObject("window", {{"width", 800}, {"height", 600}}));
        EXPECT_FALSE(defaults.lastWriteError());
    }
    EXPECT_EQ(permissionBits(file), 0600u);
    EXPECT_EQ(permissionBits(file.parent_path()), 0700u);
    const auto text = platform::readFileContents(file);
    EXPECT_LT(text.find("\"askToRecordCalls\""), text.find("\"dictationHistoryDays\"")) << "keys are sorted";
    EXPECT_NE(text.find("\n  \"speechChoice\": \"parakeet\""), std::string::npos) << text;

    platform::UserDefaults reread(file);
    EXPECT_TRUE(reread.boolForKey("askToRecordCalls"));
    EXPECT_EQ(reread.integerForKey("dictationHistoryDays"), 30);
    EXPECT_DOUBLE_EQ(reread.doubleForKey("dictationTypingWPM"), 52.5);
    EXPECT_EQ(reread.stringForKey("speechChoice"), "parakeet");
    EXPECT_EQ(reread.stringArrayForKey("recentFolders"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(reread.dataForKey("watchFolderBookmark"), (platform::UserDefaults::Data{0x00, 0xFF, 0x10, 0x80, 0x7F}));
    EXPECT_EQ(reread.objectForKey("window"), (nlohmann::json{{"width", 800}, {"height", 600}}));

    EXPECT_TRUE(reread.removeObject("speechChoice"));
    // Storing null goes through removeObject, so both lines take their key out of the file and
    // third finds neither.
    EXPECT_TRUE(reread.setObject("window", nullptr));
    platform::UserDefaults third(file);
    EXPECT_FALSE(third.objectForKey("speechChoice"));
    EXPECT_FALSE(third.objectForKey("window"));
    EXPECT_TRUE(third.boolForKey("askToRecordCalls"));
}

// Runs one table of values through all four scalar readers. Registered defaults are enough for
// this, because the readers convert whatever lookup() returns, no matter which layer it came from.
TEST(UserDefaults, ReadsConvertLikeTheSystemSettingsStore) {
    testsupport::TemporaryDirectory root;
    platform::UserDefaults defaults(root / "settings.json");
    defaults.registerDefaults({{"boolTrue", true},
                               {"int", 42},
                               {"negativeFloat", -3.7},
                               {"hugeFloat", 1e300},
                               {"textYes", "YES"},
                               {"textNumber", " 12.9 "},
                               {"textWord", "maybe"},
                               {"mixedArray", {"a", 1}},
                               {"blob", platform::UserDefaults::encodeData({1, 2, 3})}});
    struct Case {
        const char* key;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Rows worth tracing: "YES" is true as a bool but is no number, so it gives 0; " 12.9 " is
    // trimmed for numbers and truncated to 12, while the string reader returns it with its spaces;
    // 1e300 exceeds the 64-bit range and is clamped to the maximum. A bool gives 1 as a number but
    // no string.
    const Case cases[] = {
        {"absent", false, 0, 0, std::nullopt},
        {"boolTrue", true, 1, 1, std::nullopt},
        {"int", true, 42, 42, "42"},
        {"negativeFloat", true, -3, -3.7, "-3.7"},
        {"hugeFloat", true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
        {"textYes", true, 0, 0, "YES"},
        {"textNumber", true, 12, 12.9, " 12.9 "},
        {"textWord", false, 0, 0, "maybe"},
        {"mixedArray", false, 0, 0, std::nullopt},
        {"blob", false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolForKey(c.key), c.asBool);
        EXPECT_EQ(defaults.integerForKey(c.key), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.asDouble);
        EXPECT_EQ(defaults.stringForKey(c.key), c.asString);
    }
    EXPECT_FALSE(defaults.stringArrayForKey("mixedArray")) << "an array with a non-text element is not a text array";
    EXPECT_FALSE(defaults.stringArrayForKey("textWord"));
    EXPECT_FALSE(defaults.dataForKey("textWord"));
    EXPECT_EQ(defaults.dataForKey("blob"), (platform::UserDefaults::Data{1, 2, 3}));
    // Three characters are not a multiple of four, so the length check refuses them before any
    // decoding; the full form of the bytes 1, 2, 3 is AQID.
    EXPECT_FALSE(platform::UserDefaults::decodeData({{"$base64", "AQI"}})) << "base64 without its padding";
    // Sizes 0 to 3 cover each padding case: 0xFB becomes +w==, 0xFB 0xFF becomes +/8= and all
    // three bytes become +/+/, which also uses the last two characters of the alphabet.
    for (const auto& blob : {platform::UserDefaults::Data{}, platform::UserDefaults::Data{0xFB},
                             platform::UserDefaults::Data{0xFB, 0xFF}, platform::UserDefaults::Data{0xFB, 0xFF, 0xBF}})
        EXPECT_EQ(platform::UserDefaults::decodeData(platform::UserDefaults::encodeData(blob)), blob);
}

// Follows one key through the layers: registered true, stored false, registered again, then
// removed, after which the registered true shows once more.
TEST(UserDefaults, StoredValuesOverrideRegisteredDefaultsWhichNeverReachTheFile) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "settings.json";
    platform::UserDefaults defaults(file);
    defaults.registerDefaults({{"dictationAutoType", true}, {"dictationHistoryDays", 90}});
    EXPECT_TRUE(defaults.boolForKey("dictationAutoType"));
    ASSERT_TRUE(defaults.set("dictationAutoType", false));
    EXPECT_FALSE(defaults.boolForKey("dictationAutoType"));
    defaults.registerDefaults({{"dictationAutoType", true}});
    EXPECT_FALSE(defaults.boolForKey("dictationAutoType")) << "registering again does not hide a stored value";
    ASSERT_TRUE(defaults.removeObject("dictationAutoType"));
    EXPECT_TRUE(defaults.boolForKey("dictationAutoType"));
    // The removal wrote the file, leaving an empty object: dictationHistoryDays was only
    // registered and so is absent.
    EXPECT_EQ(platform::readJsonFile(file), nlohmann::json::object());

    EXPECT_THROW(defaults.registerDefaults(nlohmann::json::array()), platform::JsonError);
    EXPECT_THROW(defaults.registerDefaults({{"x", std::numeric_limits<double>::quiet_NaN()}}), platform::JsonError);
}

// JSON has no form for NaN or infinity, so the setters must throw before the change reaches the
// pending layer; the earlier 40 is the witness that it did not.
TEST(UserDefaults, NonFiniteNumbersAreRefusedAndNothingIsStored) {
    testsupport::TemporaryDirectory root;
    platform::UserDefaults defaults(root / "settings.json");
    ASSERT_TRUE(defaults.set("speed", 40.0));
    EXPECT_THROW(defaults.set("speed", std::numeric_limits<double>::quiet_NaN()), platform::JsonError);
    EXPECT_THROW(defaults.set("speed", std::numeric_limits<float>::infinity()), platform::JsonError);
    EXPECT_THROW(defaults.setObject("speed", {{"nested", {1.0, -std::numeric_limits<double>::infinity()}}}),
                 platform::JsonError);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("speed"), 40.0);
    EXPECT_DOUBLE_EQ(platform::UserDefaults(root / "settings.json").doubleForKey("speed"), 40.0);
}

TEST(UserDefaults, AnUnreadableFileIsMovedAsideLoggedAndDefaultsAreServed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Text the moved file must still hold; nullopt for the folder, which has no contents to
        // compare.
        std::optional<std::string> keptContents;
    };
    const Case cases[] = {
        {"not JSON", [](const fs::path& file) { std::ofstream(file) << "{\"speechChoice\": "; },
         "{\"speechChoice\": "},
        {"JSON that is not an object", [](const fs::path& file) { std::ofstream(file) << "[1, 2]"; }, "[1, 2]"},
        {"a folder in the file's place", [](const fs::path& file) { fs::create_directory(file); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryDirectory root;
        const auto file = root / "settings.json";
        c.make(file);
        // Has to exist before the first read below, because the constructor does not touch the
        // file, and the move and its message happen inside that read.
        CapturedErrors errors;
        platform::UserDefaults defaults(file);
        defaults.registerDefaults({{"speechChoice", "automatic"}});
        EXPECT_EQ(defaults.stringForKey("speechChoice"), "automatic");

        const auto aside = filesSetAside(root.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].filename().string().rfind("settings.json.unreadable-", 0), 0u) << aside[0];
        if (c.keptContents) {
            EXPECT_EQ(platform::readFileContents(aside[0]), *c.keptContents);
        }
        const auto messages = errors.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(aside[0].string()), std::string::npos) << messages[0];

        EXPECT_TRUE(defaults.set("speechChoice", "apple"));
        EXPECT_EQ(platform::readJsonFile(file), (nlohmann::json{{"speechChoice", "apple"}}));
        EXPECT_EQ(filesSetAside(root.path()).size(), 1u) << "the file set aside stays";
    }
}

// Both moves use the same moment, which forces a name clash; the second gets -1 added instead of
// taking the first one's place.
TEST(UserDefaults, AFileSetAsideIsNeverReplacedByALaterOne) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "notes.json";
    // The fraction shows that the time is truncated: 1797447970.6 gives 1797447970 in the name,
    // not 1797447971.
    const auto when = platform::Date::fromUnixSeconds(1797447970.6);
    root.write("notes.json", "first");
    EXPECT_EQ(platform::moveFileAside(file, when), root / "notes.json.unreadable-1797447970");
    root.write("notes.json", "second");
    EXPECT_EQ(platform::moveFileAside(file, when), root / "notes.json.unreadable-1797447970-1");
    EXPECT_EQ(platform::readFileContents(root / "notes.json.unreadable-1797447970"), "first");
    EXPECT_EQ(platform::readFileContents(root / "notes.json.unreadable-1797447970-1"), "second");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_THROW(platform::moveFileAside(file, when), platform::FileError);
}

TEST(UserDefaults, AnUnwritableFolderIsReportedAndTheValueLivesOnForTheSession) {
    testsupport::TemporaryDirectory root;
    fs::path file;
    if (::geteuid() == 0) {
        // Permission bits do not stop root: make the folder impossible instead.
        root.write("blocker", "a file where the folder should be");
        // A path through a plain file cannot be created even by root, and looking it up gives
        // ENOTDIR, which the store treats as no file.
        file = root / "blocker" / "vellacord" / "settings.json";
    } else {
        fs::create_directory(root / "locked");
        // Read and search without write: looking for the file gives ENOENT, but creating vellacord
        // inside fails.
        fs::permissions(root / "locked", fs::perms(0500));
        file = root / "locked" / "vellacord" / "settings.json";
    }
    CapturedErrors errors;
    platform::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.set("askToRecordCalls", true));
    const auto error = defaults.lastWriteError();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(::geteuid() == 0 ? "blocker" : "locked"), std::string::npos) << *error;
    EXPECT_TRUE(defaults.boolForKey("askToRecordCalls")) << "kept in memory for the session";
    ASSERT_FALSE(errors.messages().empty());
    // The missing file itself logs nothing, so the first message is the one from the failed save,
    // and it names the key.
    EXPECT_NE(errors.messages()[0].find("askToRecordCalls"), std::string::npos) << errors.messages()[0];

    // Once the folder can be made, the next change carries the earlier one to the file too.
    if (::geteuid() == 0) {
        fs::remove(root / "blocker");
        fs::create_directory(root / "blocker");
    } else {
        fs::permissions(root / "locked", fs::perms(0700));
    }
    // Saves both keys: askToRecordCalls was still pending, and change() applies the whole pending
    // set.
    EXPECT_TRUE(defaults.set("speechChoice", "apple"));
    EXPECT_FALSE(defaults.lastWriteError());
    EXPECT_EQ(platform::readJsonFile(file), (nlohmann::json{{"askToRecordCalls", true}, {"speechChoice", "apple"}}));
}

// Takes away both ways out at once: no permission on the file stops reading, and no write
// permission on its folder stops renaming. The store must then keep new values in memory and leave
// the file alone.
TEST(UserDefaults, AFileThatCanNeitherBeReadNorMovedIsNeverWrittenOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading or renaming";
    testsupport::TemporaryDirectory root;
    const auto folder = root / "vellacord";
    fs::create_directory(folder);
    const auto file = folder / "settings.json";
    // Written without the layout the store uses, so that even a rewrite of the same values would
    // show in the final comparison.
    std::ofstream(file) << "{\"speechChoice\": \"apple\"}";
    fs::permissions(file, fs::perms::none);
    fs::permissions(folder, fs::perms(0500));

    platform::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.objectForKey("speechChoice"));
    EXPECT_FALSE(defaults.set("speechChoice", "parakeet"));
    EXPECT_EQ(defaults.stringForKey("speechChoice"), "parakeet");
    fs::permissions(folder, fs::perms(0700));
    fs::permissions(file, fs::perms(0600));
    EXPECT_EQ(platform::readFileContents(file), "{\"speechChoice\": \"apple\"}");
}

// Each set rewrites the whole file, so overlapping saves could lose one another's keys; 6 threads
// with 15 keys each must leave 90 keys.
TEST(UserDefaults, ConcurrentSetsFromSeveralThreadsAllLandInTheFile) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "settings.json";
    platform::UserDefaults defaults(file);
    constexpr int threadCount = 6;
    constexpr int setsPerThread = 15;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread)
        threads.emplace_back([&defaults, thread] {
            for (int index = 0; index < setsPerThread; ++index) {
                // Keys and values are both unique to a thread and step: thread 2 at index 7 writes
                // t2.7 with 2007, so a mixed-up value is visible.
                const auto key = "t" + std::to_string(thread) + "." + std::to_string(index);
                EXPECT_TRUE(defaults.set(key, thread * 1000 + index));
                EXPECT_EQ(defaults.integerForKey(key), thread * 1000 + index);
            }
        });
    for (auto& thread : threads) thread.join();

    const auto stored = platform::readJsonFile(file);
    EXPECT_EQ(stored.size(), static_cast<size_t>(threadCount * setsPerThread));
    // The fallback -1 is not among the written values, so a lost key fails the comparison.
    for (int thread = 0; thread < threadCount; ++thread)
        for (int index = 0; index < setsPerThread; ++index)
            EXPECT_EQ(stored.value("t" + std::to_string(thread) + "." + std::to_string(index), -1),
                      thread * 1000 + index);
}

// The two stores share no memory, so each must notice the other's write through the file: a
// changed signature makes the next read load it again.
TEST(UserDefaults, ChangesByAnotherStoreOnTheSameFileAreSeenAndKept) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "settings.json";
    platform::UserDefaults first(file);
    platform::UserDefaults second(file);
    ASSERT_TRUE(first.set("speechChoice", "apple"));
    EXPECT_EQ(second.stringForKey("speechChoice"), "apple");
    ASSERT_TRUE(second.set("askToRecordCalls", true));
    EXPECT_TRUE(first.boolForKey("askToRecordCalls"));
    ASSERT_TRUE(first.set("speakerCount", 3));
    EXPECT_EQ(platform::readJsonFile(file),
              (nlohmann::json{{"askToRecordCalls", true}, {"speakerCount", 3}, {"speechChoice", "apple"}}));
}

// The home is switched while the process runs, so standard() must work out the path on each call
// and not keep the first one it found.
TEST(UserDefaults, StandardStoreLivesInTheConfigFolderOfTheCurrentHome) {
    testsupport::TemporaryDirectory first;
    testsupport::TemporaryDirectory second;
    platform::UserDefaults* firstStore = nullptr;
    {
        testsupport::ScopedHome home(first.path().string());
        firstStore = &platform::UserDefaults::standard();
        EXPECT_EQ(firstStore->path(), first / ".config" / "vellacord" / "settings.json");
        EXPECT_EQ(&platform::UserDefaults::standard(), firstStore);
        ASSERT_TRUE(firstStore->set("ownerOnlyFilesVersion", 1));
        EXPECT_EQ(permissionBits(first / ".config" / "vellacord"), 0700u);
    }
    testsupport::ScopedHome home(second.path().string());
    auto& secondStore = platform::UserDefaults::standard();
    // The first store is still alive in the registry, so its address cannot have been reused, and
    // differing addresses mean two stores.
    EXPECT_NE(&secondStore, firstStore);
    // Zero is the result for an absent key, so nothing carried over from the first home, where the
    // value is 1.
    EXPECT_EQ(secondStore.integerForKey("ownerOnlyFilesVersion"), 0);
}

} // namespace

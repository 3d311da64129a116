/*
 * Checks the path from a configuration file to search results. LibraryConfig says which folders to
 * read and whether identifiers may be shown; TranscriptLibrary scans those folders, prepares each
 * document it can read and keeps the result in a PreparedCache, from which listing, lookup by id
 * and search are served. A cached entry stands as long as the file's size and modification time
 * do, so the tests write documents with fixed times and change one property at a time.
 * PreparationBudget, which bounds the memory of preparations running at once, is tested alone with
 * threads, as are the text helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "LibraryTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/LibraryText.hpp"
#include "VellacordCore/Library/PreparationBudget.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::spokenTranscript;
using testing::writeDocument;
using testing::modeOf;

// The home folder is redirected because the default configuration derives its recordings folder
// from it. The configuration file is not created here, so a test can first load a path where
// nothing exists.
class LibraryConfigTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-library-config"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path file = home / "config" / "library.json";

    std::string recordings() const { return (home / ".local" / "share" / "Vellacord" / "Recordings").string(); }
    // The mode is set explicitly, since a loose umask could leave the file writable by the group
    // and loading would then ignore it. The default is 0600, so a test that passes no mode checks
    // the text alone.
    LibraryConfig loadText(const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        home.write("config/library.json", text);
        fs::permissions(file, mode);
        return LibraryConfig::load(file);
    }
};

TEST_F(LibraryConfigTest, LoadingFallsBackToDefaultsForWhateverIsMissingOrWrong) {
    // The default is one folder, the recordings folder under the redirected home, with identifiers
    // off and no bookmarks.
    const LibraryConfig defaults({{recordings()}}, false, {});
    EXPECT_EQ(LibraryConfig(), defaults);
    EXPECT_EQ(LibraryConfig::load(file), defaults) << "no file";

    struct Case {
        std::string text;
        LibraryConfig expected;
    };
    // A missing or null key falls back by itself, and unknown keys are ignored. A value of the
    // wrong type or bad base64 rejects the whole file: the later rows set includeIdentifiers to
    // true and still expect the default false. An empty folder list is a valid choice and stays
    // empty. "AQI=" decodes to the bytes 1 and 2, while the same text without its padding is
    // refused.
    const std::vector<Case> cases = {
        {"{}", defaults},
        {R"({"includeIdentifiers": true})", LibraryConfig({{recordings()}}, true)},
        {R"({"folders": [], "includeIdentifiers": null})", LibraryConfig(std::vector<std::string>{}, false)},
        {R"({"other": 1, "folders": null, "bookmarks": {"\/a": "AQI="}})", LibraryConfig({{recordings()}}, false, {{"/a", {1, 2}}})},
        {R"({"folders": ["\/x\/y", "/z"], "includeIdentifiers": false, "bookmarks": {}})", LibraryConfig({{"/x/y", "/z"}}, false)},
        {R"({"includeIdentifiers": "yes"})", defaults},
        {R"({"includeIdentifiers": true, "bookmarks": {"/a": "not base64!"}})", defaults},
        {R"({"includeIdentifiers": true, "bookmarks": {"/a": "AQI"}})", defaults},
        {R"({"includeIdentifiers": true, "folders": [1]})", defaults},
        {R"([true])", defaults},
        {"{\"includeIdentifiers\": true", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(loadText(c.text), c.expected) << c.text;
}

TEST_F(LibraryConfigTest, FilesOthersCouldHaveWrittenAreIgnoredButLinksToOwnFilesAreRead) {
    const std::string text = R"({"includeIdentifiers": true, "folders": ["/data"]})";
    const LibraryConfig stored({{"/data"}}, true);
    // The baseline: the same text is accepted with mode 0600, so the failures below come from mode
    // or owner alone.
    EXPECT_EQ(loadText(text), stored);
    EXPECT_EQ(loadText(text, fs::perms(0664)), LibraryConfig()) << "group-writable";
    EXPECT_EQ(loadText(text, fs::perms(0602)), LibraryConfig()) << "world-writable";
    // Another user's file (only root can hand one over).
    loadText(text);
    // The file was just rewritten with mode 0600, so only its owner can be the reason for ignoring
    // it.
    if (::chown(file.c_str(), 54321, 54321) == 0) {
        EXPECT_EQ(LibraryConfig::load(file), LibraryConfig()) << "foreign owner";
        // Handed back to this process, because the link check below expects the file to be
        // accepted again.
        ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0);
    }
    fs::permissions(file, fs::perms(0600));
    const fs::path link = home / "link.json";
    fs::create_symlink(file, link);
    // A link is followed, and the owner and mode that count are those of the file behind it.
    EXPECT_EQ(LibraryConfig::load(link), stored);
}

TEST_F(LibraryConfigTest, SavingWritesAllKeysSortedOwnerOnlyAndReadsBackEqual) {
    // The values are ones that could get lost on the way: a space, a non-ASCII letter, and
    // bookmark bytes including 0 and 255, which have to survive the base64 text.
    const LibraryConfig config({{"/home/anna/Interviews 2024", "/srv/é"}}, true, {{"/home/anna/Interviews 2024", {0, 255, 7}}});
    // The default location lies under the redirected home, so saving here does not touch the
    // configuration of whoever runs the tests.
    const fs::path target = LibraryConfig::defaultFileURL();
    config.save(target);
    EXPECT_EQ(LibraryConfig::load(target), config);
    const std::string text = platform::readFileContents(target);
    const auto bookmarks = text.find("\"bookmarks\""), folders = text.find("\"folders\""),
               include = text.find("\"includeIdentifiers\"");
    EXPECT_LT(bookmarks, folders);
    EXPECT_LT(folders, include);
    // Slashes are written as \/ in the file. The next check makes sure that no path is also
    // written with a plain slash.
    EXPECT_NE(text.find(R"("\/home\/anna\/Interviews 2024")"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"/home"), std::string::npos) << text;
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(target.parent_path()), 0700u);

    // Saving over an existing file replaces it, and the three keys are written even where the
    // value is false or an empty map.
    LibraryConfig({{}}, false).save(target);
    const std::string empty = platform::readFileContents(target);
    for (const char* key : {"\"bookmarks\"", "\"folders\"", "\"includeIdentifiers\""})
        EXPECT_NE(empty.find(key), std::string::npos) << key;
}

// The Interviews folder does not exist until add writes into it, as writeDocument creates the
// parent folders. Tests that write there by other means create it themselves.
class TranscriptLibraryTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-library"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = home / "Interviews";

    // Unless a test passes a time, documents share one modification time, so they tie in date
    // order and a rewrite does not change the time. The relative path may hold subfolders or lead
    // out of the folder with "..".
    fs::path add(const std::string& relative, const Transcript& transcript, double modified = 1714600000) {
        return writeDocument(folder / relative, ReviewDocument(transcript), modified);
    }
    // Builds a new library on each call; the tests about caching therefore hold on to one object.
    TranscriptLibrary library(bool includeIdentifiers = true) const {
        return TranscriptLibrary(LibraryConfig({{folder.string()}}, includeIdentifiers));
    }
    // Sorted by bytes, since scan order is not what these tests are about: digits come first, then
    // capitals, then small letters, which puts "B.VELLACORD.JSON" before "a.vellacord.json".
    static std::vector<std::string> names(const std::vector<fs::path>& files, const fs::path& base) {
        std::vector<std::string> result;
        for (const auto& file : files) result.push_back(fs::relative(file, base).string());
        std::sort(result.begin(), result.end());
        return result;
    }
};

TEST_F(TranscriptLibraryTest, ScanTakesTranscriptNamesFourLevelsDeepNeverThroughLinksAndEachFileOnce) {
    const auto hello = spokenTranscript({{"A", "hello"}});
    // Three of these names qualify. The suffix is matched without regard to case, "identifier-key"
    // is refused despite its suffix, hidden files and folders are passed over, and 1/2/3/ is the
    // deepest folder still read.
    for (const char* name : {"a.vellacord.json", "B.VELLACORD.JSON", "identifier-key.vellacord.json", "a.key.json",
                             "a.redacted.json", "notes.json", ".hidden.vellacord.json", "1/2/3/deep.vellacord.json",
                             "1/2/3/4/too-deep.vellacord.json", ".hidden/inside.vellacord.json"})
        add(name, hello);
    fs::create_directories(home / "elsewhere");
    add("../elsewhere/x.vellacord.json", hello);
    // One link to a file and one to a folder, both leading to a document that would qualify if it
    // lay inside.
    fs::create_symlink(home / "elsewhere" / "x.vellacord.json", folder / "link.vellacord.json");
    fs::create_symlink(home / "elsewhere", folder / "linked-folder");

    const auto lib = library();
    EXPECT_EQ(names(lib.transcriptFiles(lib.access()), folder),
              (std::vector<std::string>{"1/2/3/deep.vellacord.json", "B.VELLACORD.JSON", "a.vellacord.json"}));

    // A folder listed inside another one: its files still come once, and the depth counts from
    // each configured folder, so the inner one reaches one level further.
    TranscriptLibrary nested(LibraryConfig({{folder.string(), (folder / "1").string(), "relative/ignored"}}, true));
    // too-deep lies in the fifth level counted from Interviews but in the fourth counted from "1",
    // so the second folder brings it in. The deep file is reached from both and appears once; the
    // relative folder adds nothing.
    EXPECT_EQ(names(nested.transcriptFiles(nested.access()), folder),
              (std::vector<std::string>{"1/2/3/4/too-deep.vellacord.json", "1/2/3/deep.vellacord.json", "B.VELLACORD.JSON",
                                        "a.vellacord.json"}));
    EXPECT_EQ(nested.list().size(), 4u);
}

TEST_F(TranscriptLibraryTest, IdsAreSixteenHexDigitsOfTheStandardizedPath) {
    // The buffer holds two digits and the terminating null that snprintf writes.
    const auto hex = [](const std::array<std::uint8_t, 32>& digest) {
        std::string text;
        char two[3];
        for (auto byte : digest) std::snprintf(two, sizeof two, "%02x", byte), text += two;
        return text;
    };
    EXPECT_EQ(hex(librarytext::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(librarytext::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // This message is 56 bytes long. With the padding byte and the 8-byte length it no longer fits
    // one 64-byte block, so the second block of padding is exercised too.
    EXPECT_EQ(hex(librarytext::sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(TranscriptLibrary::id("abc-not-a-path").size(), 16u);
    // Different spellings of one path must give one id. These files do not exist, so the path is
    // resolved as text, without the file system.
    EXPECT_EQ(TranscriptLibrary::id("/a/b/../c.vellacord.json"), TranscriptLibrary::id("/a/c.vellacord.json"));
    EXPECT_EQ(TranscriptLibrary::id("/a/./c.vellacord.json/"), TranscriptLibrary::id("/a/c.vellacord.json"));
    EXPECT_NE(TranscriptLibrary::id("/a/d.vellacord.json"), TranscriptLibrary::id("/a/c.vellacord.json"));
    const std::string id = TranscriptLibrary::id("/a/c.vellacord.json");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Derived from the path's SHA-256, so a fixed path keeps its id across versions.
    EXPECT_EQ(TranscriptLibrary::id("/a/c.vellacord.json"), hex(librarytext::sha256("/a/c.vellacord.json")).substr(0, 16));
}

TEST(LibraryTextTest, StandardizedPathsAreAbsoluteAndLexicallyNormal) {
    const std::string here = fs::current_path().string();
    // Names that merely begin or end with dots are kept, and no trailing slash remains except for
    // the root itself. The standard library's lexical normalisation alone would not do: it turns
    // "/a/b/.." into "/a/" with the slash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b.vellacord.json", "/a/b.vellacord.json"},
        {"/a//b", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/..", "/a"},
        {"/a/x/../b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/a/.b", "/a/.b"},
        {"/a/..b/c..", "/a/..b/c.."},
        {"/", "/"},
        {"//", "/"},
        {"c.vellacord.json", here + "/c.vellacord.json"},
    };
    for (const auto& [path, standard] : cases) EXPECT_EQ(librarytext::standardizedPath(path), standard) << path;
}

// Titles come from the transcript's source, not from the file name. Three documents share one
// date, so their order rests on the title, compared with regard to case: Alpha, Zulu, beta.
TEST_F(TranscriptLibraryTest, ListIsNewestFirstThenByTitleWithTitlesAndSummaries) {
    add("beta.vellacord.json", spokenTranscript({{"A", "one"}}, "beta.m4a"));
    add("zulu.vellacord.json", spokenTranscript({{"A", "one"}}, "Zulu.m4a"));
    add("alpha.vellacord.json", spokenTranscript({{"A", "one"}}, "Alpha.m4a"));
    // The words start at 0 and 0.5; the pause then moves the clock from 1.0 to 11.0, and the last
    // word ends at 11.4, which is the duration expected below.
    add("new.vellacord.json", spokenTranscript({{"A", "one two"}, {"You", "three"}}, "2024_05-02 Interview.final.m4a"),
        1714700000);
    Transcript empty = spokenTranscript({}, "   .wav");
    add("empty.vellacord.json", empty, 1714500000);
    // A bare transcript file (not a review document) is listed too.
    fs::create_directories(folder);
    platform::writeFileAtomically(folder / "bare.vellacord.json", platform::encodeJsonPretty(spokenTranscript({{"B", "hi"}}, "bare.wav").toJson()));
    testing::setModified(folder / "bare.vellacord.json", 1714400000);

    const auto summaries = library().list();
    std::vector<std::string> titles;
    for (const auto& summary : summaries) titles.push_back(summary.title);
    // In the first title the underscore and the hyphen became spaces and only the last extension
    // was cut. A source with nothing but spaces before its extension gives "Untitled".
    EXPECT_EQ(titles, (std::vector<std::string>{"2024 05 02 Interview.final", "Alpha", "Zulu", "beta", "Untitled", "bare"}));
    const auto& newest = summaries.front();
    EXPECT_EQ(newest.speakers, (std::vector<std::string>{"Speaker A", "You"}));
    EXPECT_EQ(newest.wordCount, 3u);
    EXPECT_DOUBLE_EQ(newest.durationSeconds, 11.4);
    EXPECT_DOUBLE_EQ(newest.date.unixSeconds(), 1714700000);
    EXPECT_EQ(newest.path, (folder / "new.vellacord.json").string());
    // Index 4 is the empty transcript: one newer document and the three that tie come before it.
    EXPECT_EQ(summaries[4].wordCount, 0u);
    EXPECT_EQ(summaries[4].durationSeconds, 0);

    // Without identifiers the titles come from date and duration.
    const auto anonymous = library(false).list();
    // The expected text uses the same localDate helper, so the test does not depend on the
    // machine's time zone. The 11.4 seconds are cut to 00:11.
    EXPECT_EQ(anonymous.front().title, "Transcript, " + librarytext::localDate(1714700000) + ", 00:11");
    EXPECT_EQ(anonymous[4].title, "Transcript, " + librarytext::localDate(1714500000) + ", 00:00");
    EXPECT_EQ(anonymous.front().speakers, (std::vector<std::string>{"Speaker A", "You"}));
}

TEST_F(TranscriptLibraryTest, PreparedFilesAreCachedUntilSizeOrTimeChanges) {
    const auto path = add("a.vellacord.json", spokenTranscript({{"A", "apples"}}));
    const auto lib = library();
    const std::string id = TranscriptLibrary::id(path.string());
    EXPECT_EQ(lib.transcript(id)->turns.at(0).text, "apples");

    // Same size and time: the cached preparation stands.
    writeDocument(path, ReviewDocument(spokenTranscript({{"A", "grapes"}})));
    // "grapes" is as long as "apples" and writeDocument sets the same time again, so nothing tells
    // the library that the contents changed.
    EXPECT_EQ(lib.transcript(id)->turns.at(0).text, "apples");
    // A new time is seen at once, and so is a new size.
    testing::setModified(path, 1714600001);
    EXPECT_EQ(lib.transcript(id)->turns.at(0).text, "grapes");
    // Here the time stays at 1714600001 and only the size changes, through the shorter word.
    writeDocument(path, ReviewDocument(spokenTranscript({{"A", "pear"}})), 1714600001);
    EXPECT_EQ(lib.transcript(id)->turns.at(0).text, "pear");

    // Unreadable and undecodable files are left out.
    fs::create_directories(folder);
    platform::writeFileAtomically(folder / "broken.vellacord.json", "{\"transcript\": 5}");
    // The broken file is valid JSON of the wrong shape; it is left out without making the whole
    // listing fail.
    EXPECT_EQ(lib.list().size(), 1u);
    EXPECT_FALSE(lib.transcript("0000000000000000"));
}

TEST_F(TranscriptLibraryTest, DocumentsLargerThanAnyTranscriptAreSkipped) {
    add("kept.vellacord.json", spokenTranscript({{"A", "plum"}}));
    // A file above the size limit (sparse, so nothing is written) and one holding a word longer
    // than any spoken word; with identifiers shown and with them removed, neither is listed.
    fs::create_directories(folder);
    const auto large = folder / "large.vellacord.json";
    platform::writeFileAtomically(large, "{\"transcript\": {\"words\": [");
    // One byte above the limit, the smallest size that must be refused.
    fs::resize_file(large, ReviewDocument::maxFileBytes + 1);
    add("long-word.vellacord.json",
        testing::transcriptOf({testing::word(0, 1, std::string(ReviewDocument::maxWordBytes + 1, 'a'), "A")}));
    // A word just at the limit is read.
    add("at-limit.vellacord.json", testing::transcriptOf({testing::word(0, 1, std::string(ReviewDocument::maxWordBytes, 'b'), "A")}));
    for (const bool includeIdentifiers : {true, false}) {
        const auto summaries = library(includeIdentifiers).list();
        std::vector<std::string> listed;
        for (const auto& summary : summaries) listed.push_back(fs::path(summary.path).filename().string());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"at-limit.vellacord.json", "kept.vellacord.json"}));
    }
    // Looking the file up by its id is refused as well, so the limit holds for more than listing.
    EXPECT_FALSE(library().transcript(TranscriptLibrary::id(large.string())));
}

// Constructing a Share reserves its bytes, waiting while they do not fit, and destroying it gives
// them back. Eight workers ask for up to 7 each, 56 together against a budget of 16, so without
// waiting the total could pass the limit.
TEST(PreparationBudgetTest, PreparationsAtOnceStayWithinTheBudgetAndALargeOneRunsAlone) {
    PreparationBudget budget(16);
    {
        // Larger than the whole budget: it runs, alone.
        const PreparationBudget::Share large(budget, 100);
        EXPECT_EQ(budget.inUse(), 100u);
    }
    // The highest total any worker has seen, kept because the total itself is back at zero when
    // the threads have ended.
    std::atomic<std::size_t> most{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 3 to 7 and shift with worker and round: worker 2 in round 3 has
                // (2 + 3) % 5 = 0 and asks for 3.
                const PreparationBudget::Share share(budget, 3 + static_cast<std::size_t>((w + i) % 5));
                const std::size_t now = budget.inUse();
                // Raises the maximum without a lock. A failed exchange loads the current value
                // into seen, so the loop ends once this worker's value is stored or a value at
                // least as high is there; the body has nothing left to do.
                for (std::size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_LE(most.load(), 16u);
    // A worker reads the total while holding its own share of at least 3, so a lower maximum would
    // mean shares are not counted.
    EXPECT_GE(most.load(), 3u);
    EXPECT_EQ(budget.inUse(), 0u);
}

// A Share lends out a read buffer and hands it back to the budget when it is destroyed, where it
// is kept for a later share. The inner blocks matter because they decide when that happens.
TEST(PreparationBudgetTest, ReadBuffersAreReusedAndWhatIsKeptStaysWithinTheBudget) {
    PreparationBudget budget(1000);
    const char* reused = nullptr;
    {
        PreparationBudget::Share share(budget, 300);
        share.buffer().assign(301, 'x');
        // Only compared as an address later, to recognise the memory. 301 characters are too many
        // for a string's internal storage, so the address survives a move of the string.
        reused = share.buffer().data();
    }
    EXPECT_EQ(budget.keptBufferBytes(), 301u);
    {
        // A document of about the same size reads into the same memory, as it was left.
        PreparationBudget::Share share(budget, 250);
        EXPECT_EQ(share.buffer().data(), reused);
        EXPECT_EQ(share.buffer().size(), 301u);
        // While a buffer is lent out it does not count as kept.
        EXPECT_EQ(budget.keptBufferBytes(), 0u);
        // A far shorter one meanwhile gets memory of its own.
        PreparationBudget::Share small(budget, 10);
        EXPECT_TRUE(small.buffer().empty());
    }
    {
        // Larger than the whole budget: it reads into the kept memory, grown past what is kept.
        PreparationBudget::Share large(budget, 5000);
        EXPECT_EQ(large.buffer().size(), 301u);
        // 5001 bytes are more than the whole budget of 1000, so this buffer is given up on return,
        // and the count below is 0.
        large.buffer().assign(5001, 'y');
    }
    EXPECT_EQ(budget.keptBufferBytes(), 0u);

    // However many workers prepare at once, the buffers kept stay within the budget.
    std::atomic<std::size_t> most{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 16; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 500; ++i) {
                // Requests run from 20 to 219 bytes. Sixteen buffers of that size can exceed 1000
                // together, so the bound on what is kept is really put to use.
                const std::size_t bytes = 20 + static_cast<std::size_t>((w * 7 + i) % 200);
                PreparationBudget::Share share(budget, bytes);
                std::string& buffer = share.buffer();
                // Only grown, never shrunk: a reused buffer may already be larger than this share
                // needs. The reference must not be used beyond the share, which takes the buffer
                // back.
                if (buffer.size() < bytes + 1) buffer.resize(bytes + 1);
                const std::size_t kept = budget.keptBufferBytes();
                for (std::size_t seen = most.load(); kept > seen && !most.compare_exchange_weak(seen, kept);) {
                }
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_LE(most.load(), 1000u);
    // Some memory must still be kept at the end; a budget that kept nothing would pass the upper
    // bound as well.
    EXPECT_GT(budget.keptBufferBytes(), 0u);
}

TEST_F(TranscriptLibraryTest, ALibraryLargerThanTheCacheBoundStaysCachedAcrossScans) {
    // 405 is just above the 400 entries at which PreparedCacheTest below sees the cache emptied
    // for a new path.
    for (int i = 0; i < 405; ++i) add("t" + std::to_string(i) + ".vellacord.json", spokenTranscript({{"A", "plum"}}));
    const auto lib = library();
    EXPECT_EQ(lib.list().size(), 405u);
    EXPECT_EQ(lib.cache().count(), 405u);
    // Rewritten in place with the same size and time: still served from the cache.
    writeDocument(folder / "t0.vellacord.json", ReviewDocument(spokenTranscript({{"A", "kiwi"}})));
    // t0 now says "kiwi" on disk but is still found as "plum". Had it been read again, there would
    // be 404 hits; the limit of 500 is high enough not to cut the result.
    EXPECT_EQ(lib.search("plum", 500).size(), 405u);
}

TEST(PreparedCacheTest, AFullCacheIsEmptiedForANewPathOnly) {
    PreparedCache cache;
    // One empty entry serves for all paths, as only the keys and the count are tested.
    auto value = std::make_shared<const LibraryEntry>();
    for (int i = 0; i < 400; ++i) cache.store(value, "/f" + std::to_string(i), "s");
    // "/f7" is already there, so a new stamp replaces its value and the full cache stays at 400.
    // The old stamp "s" then finds nothing, since both path and stamp must match.
    cache.store(value, "/f7", "t");
    EXPECT_EQ(cache.count(), 400u);
    EXPECT_FALSE(cache.value("/f7", "s"));
    EXPECT_TRUE(cache.value("/f7", "t"));
    // The 401st path: the cache is emptied first and then takes the new entry, which leaves 1.
    cache.store(value, "/new", "s");
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.value("/new", "s"));
}

TEST_F(TranscriptLibraryTest, PreparationWithoutIdentifiersReplacesThemAndHidesNames) {
    Transcript transcript = spokenTranscript({{"A", "Please write to anna.smith@example.org today"}, {"B", "Thanks"}});
    ReviewDocument document(transcript);
    document.speakerNames["A"] = "Anna Smith";
    const auto path = writeDocument(folder / "x.vellacord.json", document);
    // Worked out from the file as saved, so the comparison does not depend on the wording of the
    // notice.
    const auto expectedNotice = ReviewDocument::load(path).detectionReport().notice();

    const auto kept = library(true).transcript(TranscriptLibrary::id(path.string()));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->identifiersRemoved);
    EXPECT_EQ(kept->turns.at(0).speaker, "Anna Smith");
    EXPECT_NE(kept->turns.at(0).text.find("anna.smith@example.org"), std::string::npos);
    // The notice goes with removal; when identifiers are shown there is none.
    EXPECT_FALSE(kept->detectionNotice);

    const auto removed = library(false).transcript(TranscriptLibrary::id(path.string()));
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->identifiersRemoved);
    // The name given to the speaker is an identifier too, so the generic label comes back in its
    // place.
    EXPECT_EQ(removed->turns.at(0).speaker, "Speaker A");
    EXPECT_EQ(removed->turns.at(0).text.find("anna.smith"), std::string::npos) << removed->turns.at(0).text;
    EXPECT_NE(removed->turns.at(0).text.find("[EMAIL 1]"), std::string::npos) << removed->turns.at(0).text;
    // Replacing an address changes the words of a turn, and texts and start times must stay in
    // step, one start for each word.
    EXPECT_EQ(removed->turns.at(0).wordTexts.size(), removed->turns.at(0).wordStarts.size());
    EXPECT_EQ(removed->summary.speakers, (std::vector<std::string>{"Speaker A", "Speaker B"}));
    EXPECT_EQ(removed->detectionNotice, expectedNotice);
    // Search works on the prepared text, so neither the hidden name nor the replaced address can
    // be found through it.
    EXPECT_TRUE(library(false).search("anna", 10).empty());
}

TEST_F(TranscriptLibraryTest, SearchPutsPhraseHitsBeforeTurnsWithEveryWord) {
    add("a.vellacord.json",
        spokenTranscript({{"A", "I met Anna Smith there"}, {"B", "Smith said Anna left"}, {"A", "only Anna"}, {"B", "José's résumé"}}));
    const auto lib = library();
    // Stray spaces, the tab and the case of the query do not matter. The first turn holds the
    // phrase itself, the second both words apart, and the third lacks "smith" and is no hit.
    const auto hits = lib.search("  anna\tSMITH ", 10);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].snippet, "I met Anna Smith there");
    EXPECT_EQ(hits[1].snippet, "Smith said Anna left");
    EXPECT_EQ(hits[1].speaker, "Speaker B");
    // The first turn has five words, 2.5 seconds, and the pause adds 10, so the second turn starts
    // at 12.5.
    EXPECT_DOUBLE_EQ(hits[1].start, 12.5);
    // Accents are ignored on the text's side: plain "jose" finds "José's".
    EXPECT_EQ(lib.search("jose", 10).size(), 1u);
    EXPECT_EQ(lib.search("RESUME", 10).size(), 1u);
    EXPECT_EQ(lib.search("anna smith", 1).size(), 1u);
    EXPECT_TRUE(lib.search("left only", 10).empty()) << "the end of one turn and the start of the next are no phrase";
    // A blank query does not match everything, and a limit of zero or below gives an empty result.
    for (const auto& [query, limit] : std::vector<std::pair<std::string, int>>{{"", 10}, {"   ", 10}, {"anna", 0}, {"anna", -3}})
        EXPECT_TRUE(lib.search(query, limit).empty()) << query << " " << limit;
}

TEST(LibraryTextTest, SnippetsAndClockTexts) {
    const std::string longText = "alpha " + std::string(100, 'b') + " gamma " + std::string(100, 'c') + " delta";
    struct Case {
        std::string text;
        librarytext::CharacterRange range;
        std::string expected;
    };
    // Ranges count characters and exclude their end: "gamma" begins after 6 + 100 + 1 = 107
    // characters and ends before 112. With room for 80 characters, a neighbouring run of 100
    // letters is left out whole rather than cut, and "..." marks each side where text is missing.
    const std::vector<Case> snippets = {
        {"a short turn about the weather today", {8, 12}, "a short turn about the weather today"},
        {longText, {0, 5}, "alpha ..."},
        {longText, {107, 112}, "... gamma ..."},
        {"start " + std::string(300, 'x'), {0, 5}, "start ..."},
        {std::string(90, 'y') + " end", {91, 94}, "... end"},
    };
    for (const auto& c : snippets) EXPECT_EQ(librarytext::makeSnippet(c.text, c.range, 80), c.expected) << c.text;
    // Characters, not bytes: an accented text of 60 characters is short.
    const std::string accented(60, 'x');
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "é";
    // The letter takes two bytes in UTF-8, so this text has 120 bytes but 60 characters; counted
    // in bytes it would be cut at 80.
    EXPECT_EQ(librarytext::makeSnippet(wide, {0, 1}, 80), wide);

    // Fractions are cut, not rounded, and hours appear from 3600 seconds on: 3723 is 3600 + 2 * 60
    // + 3. Negative, infinite and undefined values give 00:00. Large ones stop at 1e9 seconds,
    // which is why 2e9 reads 277777:46:40, as 277777 * 3600 + 46 * 60 + 40 is 1000000000.
    const std::vector<std::pair<double, std::string>> clocks = {
        {59.9, "00:59"}, {425, "07:05"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {-5, "00:00"},
        {std::nan(""), "00:00"}, {2e9, "277777:46:40"}, {std::numeric_limits<double>::infinity(), "00:00"}};
    for (const auto& [seconds, text] : clocks) EXPECT_EQ(TranscriptLibrary::timestamp(seconds), text) << seconds;

    // The fewest digits that read back as the same number, with at least one decimal and no
    // exponent in these cases. 0.1 + 0.2 is not the double nearest to 0.3, so it needs its long
    // form.
    EXPECT_EQ(librarytext::shortestDecimal(83.52), "83.52");
    EXPECT_EQ(librarytext::shortestDecimal(120), "120.0");
    EXPECT_EQ(librarytext::shortestDecimal(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(librarytext::shortestDecimal(100000), "100000.0");
    EXPECT_EQ(librarytext::shortestDecimal(1714600000.25), "1714600000.25");
}

} // namespace
} // namespace vellacord

// The library's preparations kept between runs: a new library over the same folders (as a new
// server process has) answers exactly as one that prepares every document afresh, the cache holds
// only de-identified text in owner-only files, and a changed or removed document never shows its
// old text.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/LibrarySearch.hpp"
#include "VellacordCore/Library/PreparedStore.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::spokenTranscript;
using testing::writeDocument;

// Everything a caller can ask of a library, gathered for comparison.
struct LibraryAnswers {
    std::vector<PreparedTranscript> prepared;
    std::vector<TranscriptSummary> listed;
    std::vector<std::vector<SearchHit>> searches;
    std::vector<std::vector<RankedHit>> ranked;
    std::vector<std::optional<PreparedTranscript>> byId;

    bool operator==(const LibraryAnswers&) const = default;
};

const std::vector<std::string> cacheQueries = {"consent form", "maria",  "[person", "jose", "resume",
                                               "555",          "street", "the",     "Speaker B"};

LibraryAnswers answersOf(const TranscriptLibrary& library) {
    LibraryAnswers answers;
    answers.prepared = library.preparedAll();
    answers.listed = library.list();
    for (const auto& query : cacheQueries) {
        answers.searches.push_back(library.search(query, 50));
        answers.ranked.push_back(rankedSearch(library, query, nullptr, 50));
    }
    for (const auto& summary : answers.listed) answers.byId.push_back(library.transcript(summary.id));
    return answers;
}

std::vector<fs::path> storedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) entries.push_back(item.path());
    return entries;
}

// A de-identified transcript of one turn, as the store keeps it.
PreparedTranscript oneTurnTranscript() {
    PreparedTranscript prepared;
    prepared.identifiersRemoved = true;
    prepared.summary.wordCount = 1;
    prepared.turns.push_back({"Speaker A", 1, 2, "[PERSON 1] waved", {"[PERSON 1]", "waved"}, {1, 1.5}});
    return prepared;
}

class LibraryCacheTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-library-cache"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = home / "Interviews";
    fs::path store = home / "cache" / "prepared";

    // Documents with identifiers of every kind the detectors look for, speaker names, a kept
    // word, a marked phrase, a dismissed finding, accents, a bare transcript and a broken file.
    void writeFixtureLibrary() {
        ReviewDocument first(spokenTranscript(
            {{"A", "Thanks for coming in Maria. We went over the consent form together last week"},
             {"B", "Yes, Maria Lopez here. You can reach me at maria.lopez@example.org or 555-0142"},
             {"A", "And where did you grow up?"},
             {"B", "In Chicago, at 42 Elm Street, until March 3, 2021. Then José moved us to Leeds"},
             {"A", "Your résumé says Riverside Hospital"}},
            "maria-lopez-interview.m4a"));
        first.speakerNames["A"] = "Dr. Okafor";
        first.speakerNames["B"] = "Maria Lopez";
        first.keep.insert("riverside");
        first.remove["the consent form"] = IdentifierKind::organization;
        writeDocument(folder / "maria.vellacord.json", first, 1714600000);

        ReviewDocument second(spokenTranscript(
            {{"You", "Call James Whitfield on (312) 555-0199 before Tuesday"},
             {"C", "James said the consent form is at www.example.com"},
             {"C", "Nothing else to add"}},
            "session_two.wav"));
        second.dismissed.insert("person:james");
        writeDocument(folder / "sub" / "two.vellacord.json", second, 1714700000);

        for (int i = 0; i < 6; ++i)
            writeDocument(folder / ("short-" + std::to_string(i) + ".vellacord.json"),
                          ReviewDocument(spokenTranscript({{"A", "Aisha met Santiago in Leeds on Friday " +
                                                                     std::to_string(i)},
                                                           {"B", "the naïve café was closed"}})),
                          1714500000 + i);
        fs::create_directories(folder);
        platform::writeFileAtomically(folder / "bare.vellacord.json",
                                      spokenTranscript({{"D", "A bare transcript about Maria"}}, "bare.m4a").jsonData());
        platform::writeFileAtomically(folder / "broken.vellacord.json", "{\"transcript\": 5}");
    }

    TranscriptLibrary library(bool includeIdentifiers, std::optional<fs::path> storeFolder) const {
        return TranscriptLibrary(LibraryConfig({{folder.string()}}, includeIdentifiers), std::move(storeFolder));
    }
};

TEST_F(LibraryCacheTest, ANewLibraryAnswersFromTheCacheExactlyAsWithoutIt) {
    writeFixtureLibrary();
    for (const bool includeIdentifiers : {false, true}) {
        SCOPED_TRACE(includeIdentifiers ? "identifiers shown" : "identifiers hidden");
        const auto uncached = answersOf(library(includeIdentifiers, std::nullopt));
        ASSERT_EQ(uncached.listed.size(), 9u);
        ASSERT_FALSE(uncached.searches.front().empty());

        // The first run prepares and keeps; a second run (a new process) reads what was kept.
        const fs::path kept = store / (includeIdentifiers ? "shown" : "hidden");
        const auto firstRun = answersOf(library(includeIdentifiers, kept));
        const auto stored = storedEntries(kept);
        const TranscriptLibrary secondLibrary = library(includeIdentifiers, kept);
        const auto secondRun = answersOf(secondLibrary);
        EXPECT_TRUE(firstRun == uncached);
        EXPECT_TRUE(secondRun == uncached);
        // De-identified entries leave their words to the store and read them back when a whole
        // transcript is asked for, also when the store lost them meanwhile.
        for (const auto& entry : secondLibrary.entries()) {
            EXPECT_EQ(entry->storedAs.has_value(), !includeIdentifiers);
            EXPECT_EQ(entry->wordStarts.empty(), !includeIdentifiers);
        }
        for (const auto& entry : storedEntries(kept)) fs::remove(entry);
        EXPECT_TRUE(answersOf(secondLibrary) == uncached);
        if (includeIdentifiers) {
            EXPECT_TRUE(stored.empty()) << "text with identifiers shown is never kept";
        } else {
            EXPECT_EQ(stored.size(), 9u);
            EXPECT_EQ(modeOf(kept), 0700u);
            for (const auto& entry : stored) {
                EXPECT_EQ(modeOf(entry), 0600u) << entry;
                const std::string bytes = platform::readFileContents(entry);
                for (const char* identifier : {"Maria", "maria", "Lopez", "555-0142", "Chicago", "Whitfield", "Okafor",
                                               "example.org", "Santiago"})
                    EXPECT_EQ(bytes.find(identifier), std::string::npos) << identifier << " in " << entry;
            }
        }
    }
}

TEST_F(LibraryCacheTest, AChangedOrRemovedDocumentNeverShowsItsOldText) {
    const auto path = writeDocument(folder / "a.vellacord.json", ReviewDocument(spokenTranscript({{"A", "apples"}})));
    const auto other = writeDocument(folder / "b.vellacord.json", ReviewDocument(spokenTranscript({{"A", "plums"}})));
    const std::string id = TranscriptLibrary::id(path.string());
    ASSERT_EQ(library(false, store).transcript(id)->turns.at(0).text, "apples");
    ASSERT_EQ(library(false, store).list().size(), 2u);
    ASSERT_EQ(storedEntries(store).size(), 2u);

    // Rewritten with the same size and modification time: the contents tell.
    writeDocument(path, ReviewDocument(spokenTranscript({{"A", "grapes"}})));
    EXPECT_EQ(library(false, store).transcript(id)->turns.at(0).text, "grapes");
    EXPECT_EQ(library(false, store).search("apples", 10).size(), 0u);
    EXPECT_EQ(library(false, store).search("grapes", 10).size(), 1u);

    // A removed document's entry goes with the next full pass.
    fs::remove(other);
    writeDocument(folder / "c.vellacord.json", ReviewDocument(spokenTranscript({{"A", "pears"}})));
    EXPECT_EQ(library(false, store).list().size(), 2u);
    std::set<std::string> names;
    for (const auto& entry : storedEntries(store)) names.insert(entry.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{PreparedStore::entryName(path.string()),
                                            PreparedStore::entryName((folder / "c.vellacord.json").string())}));
}

TEST_F(LibraryCacheTest, AnEntryServesOnlyWhenEveryPartOfItsKeyMatches) {
    PreparedTranscript prepared = oneTurnTranscript();
    const auto entry = LibraryEntry::make(prepared);
    DocumentIdentity identity{7, 11, 1234, 1714600000123456789, PreparedStore::contentHash("document")};
    const std::string document = "/library/a.vellacord.json";

    const PreparedStore kept(store, std::string("these detectors"));
    std::vector<std::pair<std::string, DocumentIdentity>> changes;
    for (int part = 0; part < 5; ++part) {
        DocumentIdentity changed = identity;
        if (part == 0) changed.device += 1;
        if (part == 1) changed.inode += 1;
        if (part == 2) changed.size += 1;
        if (part == 3) changed.modifiedNanoseconds += 1;
        if (part == 4) changed.contentHash = PreparedStore::contentHash("documenT");
        changes.emplace_back("part " + std::to_string(part), changed);
    }
    for (const auto& [name, changed] : changes) {
        kept.save(document, identity, *entry, 2);
        const auto loaded = kept.load(document, identity, 1714600000);
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(loaded->expanded().turns, prepared.turns);
        EXPECT_EQ(loaded->summary.title, TranscriptLibrary::anonymousTitle(platform::Date::fromUnixSeconds(1714600000), 2));
        EXPECT_FALSE(kept.load(document, changed, 1714600000)) << name;
        EXPECT_FALSE(kept.load(document, identity, 1714600000)) << name << ": an entry that no longer matches is removed";
    }
    // Another program, other word lists or another model: other settings.
    kept.save(document, identity, *entry, 2);
    EXPECT_FALSE(PreparedStore(store, std::string("other detectors")).load(document, identity, 0));
    // Text with identifiers shown is never written.
    prepared.identifiersRemoved = false;
    kept.save(document, identity, *LibraryEntry::make(prepared), 2);
    EXPECT_TRUE(storedEntries(store).empty());
}

TEST_F(LibraryCacheTest, ASettledDocumentServesUnreadOnlyWhileItIsTheSameFileUnchanged) {
    PreparedTranscript prepared = oneTurnTranscript();
    const auto entry = LibraryEntry::make(prepared);
    DocumentIdentity identity{7, 11, 1234, 1714600000123456789, PreparedStore::contentHash("document"), 1714600000987654321};
    const std::string document = "/library/a.vellacord.json";
    const PreparedStore kept(store, std::string("these detectors"));
    // What loadUnchanged() is given: the file's identity, its contents unread.
    const auto unread = [](DocumentIdentity known) {
        known.contentHash = {};
        return known;
    };

    // Kept for a document changed a moment before it was read: its contents are hashed again.
    ASSERT_TRUE(kept.save(document, identity, *entry, 2, false));
    auto probe = unread(identity);
    EXPECT_FALSE(kept.loadUnchanged(document, probe, 1714600000));
    // Found unchanged by its contents once it has settled: from then on it serves unread.
    ASSERT_TRUE(kept.load(document, identity, 1714600000, true));
    probe = unread(identity);
    const auto loaded = kept.loadUnchanged(document, probe, 1714600000);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->expanded().turns, prepared.turns);
    EXPECT_EQ(probe, identity) << "the content hash comes from the entry";
    // Read without its words, as a library scan keeps it: the words stay in the store.
    probe = unread(identity);
    const auto compact = kept.loadUnchanged(document, probe, 1714600000, PreparedStore::Words::leftInStore);
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->storedAs, identity);
    EXPECT_TRUE(compact->wordStarts.empty() && compact->wordEnds.empty());
    EXPECT_EQ(compact->texts, loaded->texts);
    EXPECT_EQ(compact->folded, loaded->folded);
    // The texts are read where the entry file lies; they outlive the file.
    const PreparedTranscript before = loaded->expanded();
    kept.keepOnly({});
    ASSERT_TRUE(storedEntries(store).empty());
    EXPECT_EQ(loaded->expanded(), before);
    EXPECT_EQ(compact->text(0), "[PERSON 1] waved");
    ASSERT_TRUE(kept.save(document, identity, *entry, 2, true));

    // Another file, or the same one written since (every write sets the change time): never
    // unread, and the entry stays for load() to judge by the contents.
    for (int part = 0; part < 5; ++part) {
        DocumentIdentity changed = unread(identity);
        if (part == 0) changed.device += 1;
        if (part == 1) changed.inode += 1;
        if (part == 2) changed.size += 1;
        if (part == 3) changed.modifiedNanoseconds += 1;
        if (part == 4) changed.changedNanoseconds += 1;
        EXPECT_FALSE(kept.loadUnchanged(document, changed, 1714600000)) << "part " << part;
    }
    probe = unread(identity);
    EXPECT_TRUE(kept.loadUnchanged(document, probe, 1714600000));
    // Saved settled at once; other detectors never serve.
    ASSERT_TRUE(kept.save(document, identity, *entry, 2, true));
    probe = unread(identity);
    EXPECT_TRUE(kept.loadUnchanged(document, probe, 1714600000));
    probe = unread(identity);
    EXPECT_FALSE(PreparedStore(store, std::string("other detectors")).loadUnchanged(document, probe, 1714600000));

    // Settled: last changed at least ten seconds before it was opened.
    const std::int64_t second = 1'000'000'000;
    EXPECT_FALSE(PreparedStore::isSettled(100 * second, 110 * second - 1));
    EXPECT_TRUE(PreparedStore::isSettled(100 * second, 110 * second));
    EXPECT_FALSE(PreparedStore::isSettled(100 * second, 90 * second)) << "a change time ahead of the clock";
}

TEST_F(LibraryCacheTest, DamagedEntriesAndAnUnsafeFolderAreNeverUsed) {
    // A short interview, whose entry is read whole at once; a long one, whose text is read after
    // its header; and a longer one, whose text is mapped.
    const auto speech = [](int sentences) {
        std::string words = "Maria Lopez";
        for (int i = 0; i < sentences; ++i) words += " afterwards everybody remembered wonderfully ordinary conversations";
        return words;
    };
    const std::vector<std::pair<std::string, std::string>> interviews = {
        {"short", "Maria Lopez likes apples"}, {"long", speech(2000)}, {"longest", speech(5000)}};
    for (const auto& [name, speech] : interviews) {
        SCOPED_TRACE(name);
        const auto path = writeDocument(folder / (name + ".vellacord.json"),
                                        ReviewDocument(spokenTranscript({{"A", speech}, {"B", "and apples"}})));
        const auto expected = library(false, std::nullopt).preparedAll();
        ASSERT_EQ(library(false, store).preparedAll(), expected);
        const fs::path entry = store / PreparedStore::entryName(path.string());
        ASSERT_TRUE(fs::exists(entry));
        if (name == "long") {
            ASSERT_GT(fs::file_size(entry), std::uintmax_t(1) << 18);
        }
        if (name == "longest") {
            ASSERT_GT(fs::file_size(entry), std::uintmax_t(3) << 18) << "a text past the memory read into";
        }

        // Every byte of the entry matters: a flipped byte anywhere makes it a miss, never other text.
        const std::string bytes = platform::readFileContents(entry);
        // (8 is the format: an entry of another format is made again, never read.)
        for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
            platform::writeFileAtomically(entry, damaged);
            EXPECT_EQ(library(false, store).preparedAll(), expected) << "byte " << at;
        }
        for (const std::size_t length : {bytes.size() / 3, bytes.size() - 1}) {
            platform::writeFileAtomically(entry, bytes.substr(0, length));
            EXPECT_EQ(library(false, store).preparedAll(), expected) << "cut to " << length;
        }
        platform::writeFileAtomically(entry, bytes + "x");
        EXPECT_EQ(library(false, store).preparedAll(), expected) << "a byte more";
        fs::remove(path);
    }
    writeDocument(folder / "a.vellacord.json", ReviewDocument(spokenTranscript({{"A", "Maria Lopez likes apples"}})));
    const auto expected = library(false, std::nullopt).preparedAll();

    // A cache folder that others may enter is not used, and nothing is written into it.
    const fs::path open = home / "open-cache";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(0755));
    // The user's own folder is tightened first; only one that cannot be made owner-only is refused.
    EXPECT_EQ(library(false, open).preparedAll(), expected);
    EXPECT_EQ(modeOf(open), 0700u);
    const fs::path link = home / "linked-cache";
    fs::create_directory_symlink(open, link);
    EXPECT_EQ(library(false, link).preparedAll(), expected);
    EXPECT_EQ(storedEntries(open).size(), 1u) << "nothing is written through a link";
}

} // namespace
} // namespace vellacord

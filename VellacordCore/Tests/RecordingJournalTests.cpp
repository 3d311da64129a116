// The recording journal's file format and its store.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "RecordingTestSupport.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Kind = RecordingJournal::Kind;
using State = RecordingJournal::State;

// Pins the journal's JSON text and checks how its store saves, loads and removes journals.
// Journals from one helper are encoded, decoded and asked for the paths of their files, where a
// name that would leave the folder gives no path. The store test runs in a temporary home, so the
// default root lies there, and it mixes valid journals with files that loading must pass over. The
// shared start time carries a fraction of 0.75 s, which the encoded form drops.
const platform::Date started = platform::Date::fromUnixSeconds(1797447970.75); // 2026-12-16T19:06:10.75Z

// Only the folder and id vary, so journals from here share their file names and differ in the
// store by id.
RecordingJournal callJournal(const fs::path& folder, std::string id = "6F1C2B8E-0D44-4F51-9A37-2B8C1E4D5A60") {
    return RecordingJournal(std::move(id), Kind::call, folder, "Call 1.wav", {"Call 1 (you).wav", "Call 1 (call).wav"},
                            started, 16000, 1);
}

// A home of its own with the application's data root in it.
struct JournalHome {
    testsupport::TemporaryDirectory folder;
    // Members are initialised in this order: the home must be replaced before the store's root and
    // the recordings folder are looked up, or both would lie in the real home.
    testsupport::ScopedHome home{folder.path().string()};
    RecordingJournalStore store{RecordingJournalStore::defaultRoot()};
    fs::path recordings = platform::StandardFolders::applicationData() / "Recordings";
};

TEST(RecordingJournal, NewJournalAndFileFormat) {
    const auto journal = callJournal("/home/ana/.local/share/Vellacord/Recordings");
    EXPECT_TRUE(journal.pauses.empty());
    EXPECT_EQ(journal.lastFlushedFrame, 0);
    EXPECT_EQ(journal.state, State::recording);
    EXPECT_EQ(journal.updatedAt, journal.startedAt);

    auto paused = journal;
    paused.pauses = {10.0, 62.5};
    paused.state = State::paused;
    paused.lastFlushedFrame = 1000000;
    // Compared byte for byte: keys in alphabetical order, two spaces of indent, slashes escaped, a
    // whole number in pauses kept as 10.0, and 10.75 s cut to 10, not rounded.
    EXPECT_EQ(paused.encode(), R"({
  "channels": 1,
  "folder": "\/home\/ana\/.local\/share\/Vellacord\/Recordings",
  "id": "6F1C2B8E-0D44-4F51-9A37-2B8C1E4D5A60",
  "kind": "call",
  "lastFlushedFrame": 1000000,
  "output": "Call 1.wav",
  "pauses": [
    10.0,
    62.5
  ],
  "sampleRate": 16000,
  "startedAt": "2026-12-16T19:06:10Z",
  "state": "paused",
  "tracks": [
    "Call 1 (you).wav",
    "Call 1 (call).wav"
  ],
  "updatedAt": "2026-12-16T19:06:10Z"
})");

    // Read back: dates lose their fraction, everything else comes back as it was; a plain "/"
    // reads as the escaped one does.
    auto expected = paused;
    expected.startedAt = expected.updatedAt = platform::Date::fromUnixSeconds(1797447970);
    EXPECT_EQ(RecordingJournal::decode(paused.encode()), expected);
    // Parsing and dumping again also removes the line breaks and indent, so decoding must not
    // depend on the layout.
    auto plain = nlohmann::json::parse(paused.encode());
    EXPECT_EQ(RecordingJournal::decode(plain.dump()), expected);
}

TEST(RecordingJournal, FileNamesStayInsideTheFolder) {
    auto journal = callJournal("/rec");
    for (const std::string name : {"", ".", "..", "a/b.wav", "/etc/passwd", "../x.wav"})
        EXPECT_EQ(journal.file(name), std::nullopt) << name;
    // Two leading dots are fine in a plain name; what is refused above is `..` as the whole name
    // or before a separator.
    EXPECT_EQ(journal.file("..wav"), fs::path("/rec/..wav"));
    EXPECT_EQ(journal.file("Call 1.wav"), fs::path("/rec/Call 1.wav"));

    journal.output = "../Call 1.wav";
    journal.tracks = {"Call 1 (you).wav", "sub/Call 1 (call).wav"};
    EXPECT_EQ(journal.outputURL(), std::nullopt);
    // The bad track is left out and the good one kept, so the list can be shorter than tracks.
    EXPECT_EQ(journal.trackURLs(), std::vector<fs::path>{"/rec/Call 1 (you).wav"});
}

TEST(RecordingJournal, ExistingFilesListEachFileOnceInOrder) {
    testsupport::TemporaryDirectory folder;
    auto call = callJournal(folder.path());
    folder.write("Call 1 (you).wav", "x");
    folder.write("Call 1.wav", "x");
    // Tracks come before the output, and the absent call track is skipped.
    EXPECT_EQ(call.existingFiles(), (std::vector<fs::path>{folder / "Call 1 (you).wav", folder / "Call 1.wav"}));

    // The output is the track itself here, one file under two fields.
    const RecordingJournal microphone("M", Kind::microphone, folder.path(), "Call 1.wav", {"Call 1.wav"}, started, 16000, 1);
    EXPECT_EQ(microphone.existingFiles(), std::vector<fs::path>{folder / "Call 1.wav"});
}

TEST(RecordingJournalStore, SavesOwnerOnlyAndLoadsValidJournalsEarliestFirst) {
    JournalHome home;
    EXPECT_EQ(home.store.root, home.folder / ".local/share/Vellacord/Recordings in progress");
    EXPECT_TRUE(home.store.load().empty()) << "no folder yet";

    // The ids sort opposite to the start times, so an order taken from file names would fail.
    auto late = callJournal(home.recordings, "A-late");
    late.startedAt = late.updatedAt = platform::Date::fromUnixSeconds(1797448000);
    auto early = callJournal(home.recordings, "Z-early");
    early.startedAt = early.updatedAt = platform::Date::fromUnixSeconds(1797440000);
    auto middle = callJournal(home.recordings, "M-middle");
    middle.startedAt = middle.updatedAt = platform::Date::fromUnixSeconds(1797445000);
    for (const auto* journal : {&late, &early, &middle}) home.store.save(*journal);
    EXPECT_EQ(testing::modeOf(home.store.root), 0700u);
    EXPECT_EQ(testing::modeOf(home.store.root / "A-late.json"), 0600u);

    // Saving again replaces the file in one step.
    late.state = State::finished;
    home.store.save(late);

    // Files that are not journals are passed over.
    auto object = nlohmann::json::parse(late.encode());
    // Each altered object starts from a valid journal, so the one changed field is the reason it
    // is passed over.
    object.erase("updatedAt");
    platform::writeFileAtomically(home.store.root / "no-date.json", object.dump());
    object = nlohmann::json::parse(late.encode());
    object["kind"] = "video";
    platform::writeFileAtomically(home.store.root / "video.json", object.dump());
    object = nlohmann::json::parse(late.encode());
    object["startedAt"] = 819151570.0;
    platform::writeFileAtomically(home.store.root / "number-date.json", object.dump());
    platform::writeFileAtomically(home.store.root / "notes.json", "just some text");
    // The content is a valid journal, so it is the name that must keep it from being loaded.
    platform::writeFileAtomically(home.store.root / ".A-late.json.1234.tmp", late.encode());

    const auto loaded = home.store.load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id, "Z-early");
    EXPECT_EQ(loaded[1].id, "M-middle");
    EXPECT_EQ(loaded[2].id, "A-late");
    EXPECT_EQ(loaded[2].state, State::finished);

    home.store.remove("M-middle");
    // Removing an id with no file is not an error.
    home.store.remove("never-saved");
    home.store.remove("../../Recordings in progress/A-late"); // not an id: nothing happens
    EXPECT_EQ(home.store.load().size(), 2u);

    // An id that is not a plain name could put the file elsewhere: it is refused.
    EXPECT_THROW(home.store.save(callJournal(home.recordings, "../escape")), platform::FileError);
    EXPECT_FALSE(fs::exists(home.store.root.parent_path() / "escape.json"));
}

} // namespace
} // namespace vellacord

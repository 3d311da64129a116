// Recovering recordings an interruption left behind, and discarding them.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/Trash.hpp"
#include "RecordingTestSupport.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Kind = RecordingJournal::Kind;
using State = RecordingJournal::State;

// Lays out the files and journals of interrupted recordings in a temporary home, then checks
// recovery, the test for audio, and discarding. The members are initialised in order, so the home
// is replaced before the data folders are looked up. Recovery repairs and mixes the tracks it
// finds, or takes the output when the recording was finished or no track is left. Discarding moves
// the files first and removes the journal last, so a failure leaves it to be tried again. Both
// leave files outside the application's data alone.
struct RecoveryHome {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedHome home{folder.path().string()};
    fs::path recordings = platform::StandardFolders::applicationData() / "Recordings";
    RecordingJournalStore store{RecordingJournalStore::defaultRoot()};

    RecoveryHome() { fs::create_directories(recordings); }

    // Not saved here; a test that needs it in the store saves it. The id is fixed, so saving
    // another journal from here replaces the first.
    RecordingJournal call(State state = State::recording) const {
        RecordingJournal journal("C", Kind::call, recordings, "N.wav", {"N (you).wav", "N (call).wav"},
                                 platform::Date::now(), 16000, 1);
        journal.state = state;
        return journal;
    }
    // A track as a crash leaves it: the header of an earlier checkpoint, more data after it.
    void track(const std::string& name, std::size_t frames, std::int16_t value) const {
        // The header claims half the frames, 24000 of 48000, so a right length can only come from
        // the file's size.
        testing::writeRawWav(recordings / name, std::vector<std::int16_t>(frames, value), frames / 2);
    }
};

TEST(RecordingRecovery, RepairsAndMixesWhatTheJournalNames) {
    struct Case {
        const char* name;
        Kind kind;
        State state;
        bool you, call, output;
        std::int64_t frames;                 // of the result
        std::vector<std::string> missing;
        std::int16_t first;                  // the result's first sample
    };
    // The microphone track holds 3 s of 100, the call track 5 s of 10, an old output 1 s of 7.
    const Case cases[] = {
        {"call, both tracks", Kind::call, State::recording, true, true, false, 80000, {}, 110},
        {"call, call track missing", Kind::call, State::recording, true, false, true, 48000, {"N (call).wav"}, 100},
        {"finished call with its output", Kind::call, State::finished, true, false, true, 16000, {"N (call).wav"}, 7},
        {"finished call without its output", Kind::call, State::finished, true, true, false, 80000, {}, 110},
        {"paused call, only the output", Kind::call, State::paused, false, false, true, 16000,
         {"N (you).wav", "N (call).wav"}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryHome home;
        auto journal = home.call(c.state);
        // -1 lies before the start and 700 after the end of even the 5 s result; 0 and 0.5 must be
        // kept.
        journal.pauses = {-1, 0, 0.5, 700};
        if (c.you) home.track("N (you).wav", 48000, 100);
        if (c.call) home.track("N (call).wav", 80000, 10);
        if (c.output) home.track("N.wav", 16000, 7);

        const auto recovered = RecordingRecovery::recover(journal);
        EXPECT_EQ(recovered.audio, home.recordings / "N.wav");
        EXPECT_DOUBLE_EQ(recovered.duration, c.frames / 16000.0);
        EXPECT_EQ(recovered.pauses, (std::vector<double>{0, 0.5}));
        EXPECT_EQ(recovered.missingTracks, c.missing);
        const auto layout = WavFile::layout(recovered.audio);
        ASSERT_TRUE(layout);
        EXPECT_EQ(testing::le32(platform::readFileContents(recovered.audio), 40), 2u * static_cast<std::uint32_t>(c.frames));
        // The first sample shows the source: 110 is both tracks mixed, 100 the one track without
        // the old output, 7 the old output itself.
        EXPECT_EQ(testing::samplesOf(recovered.audio).at(0), c.first);
        if (c.you) {
            // 48000 is the old header (24000 frames of 2 bytes), left alone when the finished
            // output is used; 96000 covers all 48000 frames.
            EXPECT_EQ(testing::le32(platform::readFileContents(home.recordings / "N (you).wav"), 40),
                      c.state == State::finished && c.output ? 48000u : 96000u)
                << "tracks are repaired only when they are mixed";
        }
    }
}

TEST(RecordingRecovery, RefusesJournalsWithNothingUsable) {
    RecoveryHome home;
    auto expectFailure = [](const RecordingJournal& journal, const RecordingFailure& expected) {
        try {
            RecordingRecovery::recover(journal);
            ADD_FAILURE() << "recovered " << journal.output;
        } catch (const RecordingFailure& failure) {
            EXPECT_EQ(failure, expected) << journal.output;
        }
    };
    const RecordingJournal microphone("M", Kind::microphone, home.recordings, "M.wav", {"M.wav"}, platform::Date::now(),
                                      16000, 1);
    expectFailure(microphone, RecordingFailure::nothingToRecover());
    expectFailure(home.call(), RecordingFailure::nothingToRecover());
    EXPECT_STREQ(RecordingFailure::nothingToRecover().what(), "None of the recording's files were found.");

    home.track("N (you).wav", 1000, 1);
    auto escaping = home.call();
    // A usable track is there, but the result's name would leave the folder, so there is no place
    // to write it.
    escaping.output = "../N.wav";
    expectFailure(escaping, RecordingFailure::nothingToRecover());

    // Long enough for a header but not WAV, so the error changes from nothing found to unreadable.
    platform::writeFileAtomically(home.recordings / "M.wav", std::string(100, 't'));
    expectFailure(microphone, RecordingFailure::unreadable("M.wav"));

    // A journal naming a folder outside the application's data: nothing there is touched.
    const auto elsewhere = home.folder / "Music";
    fs::create_directories(elsewhere);
    // The header claims 0 frames for 1000 samples, so a repair would change the bytes read next.
    testing::writeRawWav(elsewhere / "N (you).wav", std::vector<std::int16_t>(1000, 1), 0);
    const std::string before = platform::readFileContents(elsewhere / "N (you).wav");
    auto outside = home.call();
    outside.folder = elsewhere.string();
    expectFailure(outside, RecordingFailure::unreadable("N.wav"));
    EXPECT_EQ(platform::readFileContents(elsewhere / "N (you).wav"), before);
    EXPECT_FALSE(fs::exists(elsewhere / "N.wav"));
    // This path begins with the recordings folder and climbs out by `..`, so comparing the start
    // of the text would not reveal it.
    outside.folder = (home.recordings / ".." / ".." / ".." / "Music").string();
    expectFailure(outside, RecordingFailure::unreadable("N.wav"));
}

TEST(RecordingRecovery, HasAudioWhenAFileHoldsMoreThanAHeader) {
    RecoveryHome home;
    const auto journal = home.call();
    EXPECT_FALSE(RecordingRecovery::hasAudio(journal));
    // 44 bytes are a bare header and 10 not even that. 45 are enough further down, though they are
    // not WAV, so size alone decides.
    platform::writeFileAtomically(home.recordings / "N (you).wav", std::string(44, 'h'));
    platform::writeFileAtomically(home.recordings / "N.wav", std::string(10, 'h'));
    EXPECT_FALSE(RecordingRecovery::hasAudio(journal));
    platform::writeFileAtomically(home.recordings / "N (call).wav", std::string(45, 'h'));
    EXPECT_TRUE(RecordingRecovery::hasAudio(journal));
}

// Moves files to a folder of its own and refuses the n-th file.
class RefusingTrash final : public RecordingTrash {
public:
    RefusingTrash(fs::path folder, int refuse) : folder_(std::move(folder)), refuse_(refuse) {}
    void moveToTrash(const fs::path& file) const override {
        // Counted from 1 and thrown before the rename, so the refused file stays put; files before
        // and after it are moved.
        if (++calls_ == refuse_) throw std::runtime_error("The Trash is full.");
        fs::rename(file, folder_ / file.filename());
    }

private:
    fs::path folder_;
    int refuse_;
    mutable int calls_ = 0;
};

TEST(RecordingRecovery, DiscardMovesEveryFileThenForgetsTheJournal) {
    RecoveryHome home;
    const auto journal = home.call();
    for (const auto* name : {"N (you).wav", "N (call).wav", "N.wav"}) home.track(name, 100, 1);
    home.store.save(journal);
    const auto bin = home.folder / "bin";
    fs::create_directories(bin);

    try {
        // The tracks go first, then the output. The second file is refused, so the output is not
        // tried and the journal stays.
        RecordingRecovery::discard(journal, home.store, RefusingTrash(bin, 2));
        ADD_FAILURE() << "discarded with a refusing Trash";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The Trash is full.");
    }
    EXPECT_TRUE(fs::exists(bin / "N (you).wav"));
    EXPECT_TRUE(fs::exists(home.recordings / "N (call).wav"));
    EXPECT_TRUE(fs::exists(home.recordings / "N.wav"));
    EXPECT_EQ(home.store.load().size(), 1u) << "offered again";

    // The user's Trash takes what is left.
    const auto moved = RecordingRecovery::discard(journal, home.store, SystemTrash());
    // The track moved earlier is skipped, and the list holds the paths the files had before.
    EXPECT_EQ(moved, (std::vector<fs::path>{home.recordings / "N (call).wav", home.recordings / "N.wav"}));
    // The folders files and info are the two halves of the desktop Trash layout.
    EXPECT_TRUE(fs::exists(platform::homeTrashFolder() / "files" / "N (call).wav"));
    EXPECT_TRUE(fs::exists(platform::homeTrashFolder() / "info" / "N.wav.trashinfo"));
    EXPECT_TRUE(home.store.load().empty());

    // A journal naming a folder outside the application's data goes; the files there stay.
    const auto elsewhere = home.folder / "Music";
    auto outside = home.call();
    outside.folder = elsewhere.string();
    fs::create_directories(elsewhere);
    platform::writeFileAtomically(elsewhere / "N.wav", "keep");
    home.store.save(outside);
    // The list is empty, yet the journal is removed: otherwise it would be offered again with
    // nothing that may be done for it.
    EXPECT_TRUE(RecordingRecovery::discard(outside, home.store, SystemTrash()).empty());
    EXPECT_EQ(platform::readFileContents(elsewhere / "N.wav"), "keep");
    EXPECT_TRUE(home.store.load().empty());
}

} // namespace
} // namespace vellacord

// Recording control and recovery in the controller: starting (twice, failing, names taken),
// the meter, stopping into a transcription or a too-short deletion, and the journals an
// interruption left behind. The recorder here is scripted; the PulseAudio test drives the real one.

#include "AppModelRoadSupport.hpp"

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::RoadRig;

/// A recorder that does what the test tells it.
struct ScriptedRecorder : RecorderControl {
    Kind recorderKind = Kind::microphone;
    RecordingJournal recorderJournal;
    // Null lets start() succeed; anything else is thrown out of start() after the attempt is
    // counted.
    std::exception_ptr startError;
    // Left empty, stop() reports the "not scripted" error, which doubles as the failed stop in the
    // test below.
    std::optional<StopResult> stopResult;
    Snapshot reading;
    int starts = 0;
    // Empty until stop() is called, which keeps "not stopped yet" apart from "stopped with false".
    std::optional<bool> stoppedWithMarkFinished;

    void start() override {
        ++starts;
        if (startError) std::rethrow_exception(startError);
    }
    void pause() override {}
    void resume() override {}
    // The completion runs inside the call, before stop() returns, so the model has to cope with an
    // answer that arrives at once.
    void stop(bool markFinished, std::function<void(StopResult)> completion) override {
        stoppedWithMarkFinished = markFinished;
        completion(stopResult.value_or(StopResult(std::make_exception_ptr(std::runtime_error("not scripted")))));
    }
    Snapshot snapshot() const override { return reading; }
    Kind kind() const override { return recorderKind; }
    RecordingJournal journal() const override { return recorderJournal; }
};

struct RecordingRig {
    // Shared with the model, so a test can still read a recorder after the model has let go of it.
    std::vector<std::shared_ptr<ScriptedRecorder>> made;
    std::vector<std::string> names;
    // Copied into each recorder as it is made; changing it affects the next recorder and not the
    // ones already there.
    std::exception_ptr nextStartError;
    std::vector<std::pair<fs::path, std::vector<double>>> transcribed;
    // Keep this last. seams() runs while this member is built and its lambdas write to the vectors
    // above, so those must exist before the rig and outlive it. The lambdas hold this object's
    // address, so a copied or moved RecordingRig would write to the wrong place.
    RoadRig rig{seams()};
    AppModel& model() { return *rig.model; }

    AppModelSeams seams() {
        AppModelSeams wired;
        // Notes the file and the pauses instead of transcribing, so tests see what would be
        // transcribed but no document comes of it.
        wired.transcribe = [this](AppModel&, const fs::path& file, const std::optional<std::string>&,
                                 const std::vector<double>& pauses) { transcribed.emplace_back(file, pauses); };
        wired.makeRecorder = [this](RecordingJournal::Kind kind, const fs::path& folder, const std::string& name,
                                   const RecordingJournalStore&) -> RecorderHandle {
            auto recorder = std::make_shared<ScriptedRecorder>();
            recorder->recorderKind = kind;
            // The id counts the recorders made before this one: J0 for the first, J1 for the
            // second. Nothing is saved to the store here, so a test that needs a stored entry
            // saves it itself.
            recorder->recorderJournal = RecordingJournal("J" + std::to_string(made.size()), kind, folder, name + ".wav",
                                                         {name + ".wav"}, platform::Date::now(), 16000, 1);
            recorder->startError = nextStartError;
            made.push_back(recorder);
            names.push_back(name);
            return {recorder, nullptr};
        };
        return wired;
    }
};

// Starting has two stages: the recorder is made inside the call, while the result of its start
// reaches the model when the rig settles. The checks before settle() look at the time in between.
TEST(AppModelRecording, startingTwiceFailingAndTheMeter) {
    RecordingRig r;
    // A leftover error, there to show that a new start clears it.
    r.model().setErrorMessage("old");
    r.model().startRecording();
    r.model().startRecording();
    EXPECT_EQ(r.model().errorMessage(), std::nullopt);
    EXPECT_EQ(r.model().status(), "Starting the recording…");
    ASSERT_EQ(r.made.size(), 1u) << "the second click does nothing while starting";
    // rfind with position 0 can match only at the very beginning, so a result of 0 means "starts
    // with".
    EXPECT_EQ(r.names[0].rfind("Recording ", 0), 0u);
    // The name carries the current time, so its length is compared with a sample instead of its
    // text.
    EXPECT_EQ(r.names[0].size(), std::string("Recording 2026-03-14 09.05.07").size());
    r.rig.settle();
    EXPECT_TRUE(r.model().isRecording());
    EXPECT_FALSE(r.model().isCallRecording());
    EXPECT_FALSE(r.model().isStartingRecording);
    EXPECT_EQ(r.model().status(), std::nullopt);
    EXPECT_EQ(r.model().recorderControl(), r.made[0].get());

    // The meter picks this up when its timer next fires, not when it is set.
    r.made[0]->reading = {2.5, 0.4f, 0.1f, {"The call is silent."}, false};
    // The rig's clock stands still until it is advanced; 100 ms is enough for the meter timer to
    // fire and read the snapshot.
    r.rig.main->advanceClock(std::chrono::milliseconds(100));
    r.rig.settle();
    EXPECT_DOUBLE_EQ(r.model().meter().elapsed(), 2.5);
    EXPECT_EQ(r.model().meter().warnings(), std::vector<std::string>{"The call is silent."});
    r.model().startRecording();
    EXPECT_EQ(r.made.size(), 1u) << "one recording at a time";

    // Lets go of the recorder without stopping it: the timer ends and the warnings go, but the
    // last elapsed time stays on the meter.
    r.model().detachRecorder();
    EXPECT_FALSE(r.model().isRecording());
    EXPECT_FALSE(r.model().meterTimerRunning());
    EXPECT_DOUBLE_EQ(r.model().meter().elapsed(), 2.5) << "elapsed time kept";
    EXPECT_TRUE(r.model().meter().warnings().empty());

    // A failed start whose status text was replaced meanwhile leaves that text.
    r.nextStartError = std::make_exception_ptr(std::runtime_error("No microphone is connected."));
    r.model().startCallRecording();
    // Has to come before settle(): the failed start is reported there, and by then the status is
    // no longer the text the start had set.
    r.model().setStatus("Transcribing on this computer…");
    r.rig.settle();
    EXPECT_EQ(r.model().status(), "Transcribing on this computer…");
    EXPECT_EQ(r.model().errorMessage(), "Could not start the call recording. Check that Vellacord may record audio in "
                                        "the sound settings, then try again. Detail: No microphone is connected.");
    EXPECT_FALSE(r.model().isRecording());
    EXPECT_FALSE(r.model().isStartingRecording);
    EXPECT_EQ(r.model().recorderControl(), nullptr);
    EXPECT_EQ(r.names.back().rfind("Call ", 0), 0u);

    // A call recording pauses our own player and keeps it silent.
    r.nextStartError = nullptr;
    r.model().setDoc(testing::documentFromText("some words"));
    const auto audio = r.rig.home.path() / "a.wav";
    // The file must exist, because loading a missing one gives no player and the playing check
    // below could not hold.
    std::ofstream(audio) << "x";
    r.model().loadPlayer(audio);
    r.model().togglePlayback();
    ASSERT_TRUE(r.model().isPlaying());
    r.model().startCallRecording();
    r.rig.settle();
    ASSERT_TRUE(r.model().isCallRecording());
    EXPECT_FALSE(r.model().isPlaying());
    // Both ways to start playback are tried, the toggle and a seek that asks to play; each is
    // refused while the call is being recorded.
    r.model().togglePlayback();
    r.model().seek(1, true);
    EXPECT_FALSE(r.model().isPlaying());
    // Ends the recording, so the busy status set next is the one thing left that can hold the
    // consent sheet back.
    r.model().detachRecorder();
    r.model().setStatus("Transcribing on this computer…");

    // The consent sheet does not open over a busy status line or a running recording.
    r.model().offerCallRecording();
    EXPECT_FALSE(r.model().showCallConsent());
    r.model().setStatus(std::nullopt);
    r.model().offerCallRecording();
    EXPECT_TRUE(r.model().showCallConsent());
    // The sheet closes within this call, before the recording has actually started.
    r.model().startCallRecording();
    EXPECT_FALSE(r.model().showCallConsent());
}

TEST(AppModelRecording, namesTakenWithinOneSecondGetANumber) {
    testsupport::TemporaryDirectory folder;
    // One fixed time for all the names, so they collide however long the test takes.
    const auto at = std::chrono::system_clock::now();
    const std::string first = AppModel::recordingName(false, at, folder.path());
    std::ofstream(folder.path() / (first + ".wav")) << "x";
    EXPECT_EQ(AppModel::recordingName(false, at, folder.path()), first + " 2");
    // Only the (you) track of the second name exists, without a plain " 2.wav". That is enough to
    // take the name, so a new recording cannot mix its tracks with those of an old one.
    std::ofstream(folder.path() / (first + " 2 (you).wav")) << "x";
    EXPECT_EQ(AppModel::recordingName(false, at, folder.path()), first + " 3");
    EXPECT_EQ(AppModel::recordingName(true, at, folder.path()).rfind("Call ", 0), 0u);
}

TEST(AppModelRecording, stoppingTranscribesOrDeletesWhatIsTooShort) {
    struct Case {
        const char* name;
        double duration;
        bool transcribed;
    };
    // The limit is inclusive: 1.5 s is transcribed, while 1.4 s is deleted with an error message.
    for (const Case c : {Case{"1.4 s is removed", 1.4, false}, Case{"1.5 s is kept", 1.5, true}}) {
        SCOPED_TRACE(c.name);
        RecordingRig r;
        r.model().startCallRecording();
        r.rig.settle();
        ASSERT_TRUE(r.model().isCallRecording());
        auto& recorder = *r.made[0];
        const RecordingJournalStore store(RecordingJournalStore::defaultRoot());
        // The scripted recorder writes no journal, so the entry is saved by hand. The empty store
        // after the stop then shows that the model removed it.
        store.save(recorder.recorderJournal);
        const auto folder = AppModel::recordingsFolder();
        fs::create_directories(folder);
        RecordingOutput output{folder / "N.wav", folder / "N (you).wav", folder / "N (call).wav", c.duration, {0.7}};
        // Real files on disk, so that the removal of all three tracks can be seen when the
        // recording is too short.
        for (const auto& file : {output.mix, *output.you, *output.call}) std::ofstream(file) << "x";
        recorder.stopResult = RecorderControl::StopResult(output);

        r.model().stopRecording();
        // Read before settling: the model gives up the recorder inside stopRecording(), and the
        // result is handled afterwards.
        EXPECT_FALSE(r.model().isRecording()) << "detached at once";
        r.rig.settle();
        // The recorder is told not to mark the journal finished, yet the entry is gone once the
        // result has been handled.
        EXPECT_EQ(recorder.stoppedWithMarkFinished, false);
        EXPECT_TRUE(store.load().empty()) << "the journal entry goes";
        EXPECT_EQ(r.model().status(), std::nullopt);
        if (c.transcribed) {
            ASSERT_EQ(r.transcribed.size(), 1u);
            EXPECT_EQ(r.transcribed[0].first, output.mix);
            // The pauses in the recorder's output travel with the mix to the transcription; the
            // two separate tracks are not passed on.
            EXPECT_EQ(r.transcribed[0].second, std::vector<double>{0.7});
            EXPECT_TRUE(fs::exists(output.mix));
        } else {
            EXPECT_TRUE(r.transcribed.empty());
            EXPECT_EQ(r.model().errorMessage(), "That recording was too short to transcribe.");
            EXPECT_FALSE(fs::exists(output.mix) || fs::exists(*output.you) || fs::exists(*output.call));
        }
    }

    // No stop result is scripted here, so the completion carries an error and the model turns it
    // into its message.
    RecordingRig failing;
    failing.model().startRecording();
    failing.rig.settle();
    failing.model().stopRecording();
    failing.rig.settle();
    EXPECT_EQ(failing.model().errorMessage(), "Could not finish the recording: not scripted");
    // With the recorder already detached, another stop has nothing to act on and makes no new
    // recorder.
    failing.model().stopRecording();
    EXPECT_EQ(failing.made.size(), 1u);
}

// ----- Recovery -----

struct RecoveryRig : RecordingRig {
    // The base class with its RoadRig is built before these members, so both locations are asked
    // for once the rig is in place.
    fs::path folder = AppModel::recordingsFolder();
    RecordingJournalStore store{RecordingJournalStore::defaultRoot()};

    // Created up front because the audio files are written straight into it.
    RecoveryRig() { fs::create_directories(folder); }
    /// A microphone recording's journal whose file holds `seconds` of audio (none: no file).
    RecordingJournal journal(const std::string& id, std::optional<double> seconds) {
        RecordingJournal entry(id, RecordingJournal::Kind::microphone, folder, id + ".wav", {id + ".wav"},
                               platform::Date::now(), 16000, 1);
        // A recognisable value, looked for again in the transcription request after the recovery.
        entry.pauses = {0.25};
        // The sample count is the seconds times the rate: 1.5 s gives 24000 samples. Without
        // seconds the entry is saved but its audio file is missing.
        if (seconds)
            testsupport::writeWav(folder / (id + ".wav"),
                                  {std::vector<float>(static_cast<std::size_t>(*seconds * 16000), 0.01f)}, 16000,
                                  testsupport::WavSampleFormat::pcm16);
        // Saved as well as returned: loading finds the entry in the store, and the test passes the
        // returned copy to recover().
        store.save(entry);
        return entry;
    }
};

TEST(AppModelRecovery, fixtureJournalsAreOfferedRecoveredOrReported) {
    RecoveryRig r;
    const auto kept = r.journal("long", 1.5);
    const auto shortOne = r.journal("short", 1.4);
    r.journal("empty", std::nullopt);

    // Not while a recording starts.
    r.model().isStartingRecording = true;
    r.model().loadInterruptedRecordings(r.store);
    EXPECT_TRUE(r.model().interruptedRecordings().empty());
    // Loading during a start leaves the store alone too; even the entry without audio is still
    // there.
    EXPECT_EQ(r.store.load().size(), 3u);
    r.model().isStartingRecording = false;

    r.model().loadInterruptedRecordings(r.store);
    // "long" and "short" are both offered. The length is not judged when the list is loaded, only
    // when an entry is recovered.
    ASSERT_EQ(r.model().interruptedRecordings().size(), 2u);
    EXPECT_EQ(r.store.load().size(), 2u) << "the entry without audio is gone";

    r.model().recover(kept, r.store);
    // Asked for before settling, while the first recovery is still under way, so it is dropped
    // rather than queued. "short" stays in the list and is recovered by a new request below.
    r.model().recover(shortOne, r.store);
    EXPECT_TRUE(r.model().isRecovering());
    EXPECT_EQ(r.model().status(), "Recovering the recording…");
    r.rig.settle();
    ASSERT_EQ(r.transcribed.size(), 1u) << "the second request was ignored";
    EXPECT_EQ(r.transcribed[0].first, r.folder / "long.wav");
    EXPECT_EQ(r.transcribed[0].second, std::vector<double>{0.25});
    EXPECT_FALSE(r.model().isRecovering());
    // The recovered entry left both the list and the store; what remains in each is "short".
    EXPECT_EQ(r.model().interruptedRecordings().size(), 1u);
    EXPECT_EQ(r.store.load().size(), 1u);

    // At 1.4 s this falls under the same limit as a normal stop, but a recovery keeps the audio
    // where a stop deletes it. The journal entry goes in both cases, so it is not offered again.
    r.model().recover(shortOne, r.store);
    r.rig.settle();
    EXPECT_EQ(r.model().errorMessage(),
              "The recovered recording is too short to transcribe. Its files are still in the Recordings folder.");
    EXPECT_TRUE(fs::exists(r.folder / "short.wav"));
    EXPECT_TRUE(r.store.load().empty());
    EXPECT_TRUE(r.model().interruptedRecordings().empty());

    // A failure keeps the files and the journal for the next launch.
    auto broken = r.journal("broken", 2.0);
    // Written over the valid two-second WAV that journal() has just made, so the file exists but
    // cannot be read.
    std::ofstream(r.folder / "broken.wav", std::ios::trunc) << "RIFF and then nothing a WAV reader accepts at all";
    r.model().loadInterruptedRecordings(r.store);
    // Still offered, since the audio file is there; the bad content comes to light when the entry
    // is recovered.
    ASSERT_EQ(r.model().interruptedRecordings().size(), 1u);
    r.model().recover(broken, r.store);
    r.rig.settle();
    // Only the fixed beginning is compared, because the detail after it comes from the error
    // itself.
    EXPECT_EQ(r.model().errorMessage().value_or("").rfind(
                  "Could not recover the recording. Its files were left as they are. Detail: ", 0),
              0u);
    // The entry leaves the list but not the store, so a later load can offer it again.
    EXPECT_TRUE(r.model().interruptedRecordings().empty());
    EXPECT_EQ(r.store.load().size(), 1u);
    EXPECT_EQ(r.transcribed.size(), 1u);
}

} // namespace
} // namespace vellacord

namespace vellacord {
namespace {

// The real recorder on a PulseAudio server of the test's own, its microphone fed with speech:
// a recording with a pause is stopped and transcribed with that pause.
TEST(AppModelRecordingPulse, aRecordingIsStoppedAndTranscribedWithItsPause) {
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    testsupport::TemporaryDirectory serverHome;
    // Kept inside the temporary folder, apart from any sound server already running on the
    // machine.
    testsupport::PulseAudioServer server(serverHome.path() / "pulse");
    std::vector<std::int16_t> speech;
    // Samples are clamped before scaling, since a value past full scale would not fit 16 bits: 1.2
    // becomes 1.0 and then 32767, and 0.5 becomes 16383.
    for (const float sample : testing::spokenSamples(serverHome.path(), "en-us+f2", "Thank you for coming in today.", 1.0f))
        speech.push_back(static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767));
    // Adds 8000 zero samples, a stretch of silence after the sentence.
    speech.resize(speech.size() + 8000, 0);
    server.feedMicrophone(speech);
    AppModelSeams seams;
    // Only the recorder is set here. The transcription seam is left as it is, so stopping leads to
    // a real document instead of a noted request.
    seams.makeRecorder = CallRecorder::factory(platform::makePulseCaptureBackend("Vellacord tests"));
    RoadRig rig(seams);
    using Clock = std::chrono::steady_clock;
    // Waits in real time, because the server and the recorder do not follow the rig's clock. Each
    // round settles the rig so that work handed to the model can finish. The condition is asked
    // once more at the end, so one met just at the limit still counts.
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto until = Clock::now() + std::chrono::minutes(3);
        while (!done() && Clock::now() < until) {
            rig.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };

    rig.model->startRecording();
    rig.model->startRecording();
    rig.settle();
    ASSERT_TRUE(rig.model->isRecording()) << rig.model->errorMessage().value_or("");
    const auto recorder = rig.model->callRecorder();
    ASSERT_NE(recorder, nullptr);
    const RecordingJournalStore store(RecordingJournalStore::defaultRoot());
    EXPECT_EQ(store.load().size(), 1u) << "one recording for two clicks";
    // Two seconds must be recorded before the pause; the check on the document's pause below
    // relies on this.
    ASSERT_TRUE(waitFor([&] { return recorder->snapshot().elapsed >= 2.0; }));
    recorder->pause();
    ASSERT_TRUE(waitFor([&] { return recorder->snapshot().paused; }));
    recorder->resume();
    // Elapsed time is at least 2.0 here, so waiting for 1.5 more gives at least 3.5 s with sound
    // on both sides of the pause, well over the 1.5 s limit for transcribing.
    const double resumedAt = recorder->snapshot().elapsed;
    ASSERT_TRUE(waitFor([&] { return recorder->snapshot().elapsed >= resumedAt + 1.5; }));

    rig.model->stopRecording();
    EXPECT_FALSE(rig.model->isRecording());
    EXPECT_EQ(rig.model->status(), "Saving the recording…");
    // Waits for either outcome, so a failure shows its message at once instead of running out the
    // three minutes.
    ASSERT_TRUE(waitFor([&] { return rig.model->doc() != nullptr || rig.model->errorMessage().has_value(); }));
    ASSERT_NE(rig.model->doc(), nullptr) << rig.model->errorMessage().value_or("");
    const auto& document = *rig.model->doc();
    ASSERT_EQ(document.pauses().size(), 1u);
    // A pause is stored as its position in the recording, not its length: it was made after 2.0 s
    // had been recorded.
    EXPECT_GE(document.pauses()[0], 2.0);
    EXPECT_FALSE(document.transcript.words.empty());
    ASSERT_TRUE(document.audioPath);
    const fs::path mix(*document.audioPath);
    EXPECT_EQ(mix.parent_path(), AppModel::recordingsFolder());
    EXPECT_EQ(mix.filename().string().rfind("Recording ", 0), 0u);
    // The store held one entry while recording, so this shows it being removed and not merely
    // absent.
    EXPECT_TRUE(store.load().empty()) << "a normal stop leaves no journal";
    // The new transcript has not been saved by anyone yet.
    EXPECT_TRUE(rig.model->isDirty());
}

} // namespace
} // namespace vellacord

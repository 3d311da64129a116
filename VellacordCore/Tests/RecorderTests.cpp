// The call recorder on a capture backend driven by hand: files, journal, failures, pauses,
// rebuilds after device changes, and the snapshot's warnings on a hand-driven clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Platform/Foundation/StandardFolders.hpp"
#include "RecordingTestSupport.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/Capture/CaptureSources.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using platform::CaptureDevice;
using platform::CaptureError;
using Kind = RecordingJournal::Kind;

// Runs a real CallRecorder on a fake backend in a temporary home, so audio arrives only when a
// test delivers it and recording time moves only when a test sets now. Members are initialised in
// declaration order, which matters here: the home must be redirected before folder and store look
// up their paths. A typical test starts at 1000, sets now, delivers a block that ends at that
// moment, then stops and checks the result, the files and the journal. Effects that appear after a
// call has returned are awaited with eventually, which measures real time, not the hand-set clock.
struct RecorderBench {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = platform::StandardFolders::applicationData() / "Recordings";
    RecordingJournalStore store{RecordingJournalStore::defaultRoot()};
    std::shared_ptr<platform::FakeCaptureBackend> backend = std::make_shared<platform::FakeCaptureBackend>();
    // Atomic because the recorder may read the time from another thread while the test moves it.
    std::atomic<double> now{1000};

    RecorderBench() {
        backend->setFormat(CaptureDevice::microphone, {16000, 1});
        backend->setFormat(CaptureDevice::systemOutput, {16000, 1});
    }
    std::shared_ptr<CallRecorder> recorder(Kind kind, const std::string& name = "N") {
        // The clock function reads now through this, so the bench must outlive the recorder. Tests
        // declare the bench first, which destroys it last.
        return CallRecorder::make(kind, folder, name, store, backend, [this] { return now.load(); });
    }
    // A source being rebuilt is closed for a moment: the block goes to its successor.
    void deliver(CaptureDevice device, std::size_t frames, float value) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!backend->deliver(device, std::vector<float>(frames, value))) {
            // A failed ASSERT returns from deliver only; the calling test goes on, already marked
            // as failed.
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "no open stream";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Waits, as a hang guard only, until `predicate` holds.
template <class Predicate>
bool eventually(Predicate predicate) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Turns the completion callback into a blocking call. A timeout throws, because a fatal ASSERT
// cannot be used in a function that returns a value.
CallRecorder::StopResult stopAndWait(CallRecorder& recorder, bool markFinished) {
    std::promise<CallRecorder::StopResult> result;
    auto future = result.get_future();
    recorder.stop(markFinished, [&](CallRecorder::StopResult value) { result.set_value(std::move(value)); });
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) throw std::runtime_error("stop hung");
    return future.get();
}

// An exception_ptr shows its text only when rethrown. A successful result gives a placeholder, so
// this can be streamed into an assertion message whatever the outcome.
std::string failureOf(const CallRecorder::StopResult& result) {
    if (!std::holds_alternative<std::exception_ptr>(result)) return "(no failure)";
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(result));
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(CallRecorder, AMicrophoneRecordingIsOneFile) {
    RecorderBench bench;
    auto recorder = bench.recorder(Kind::microphone);
    recorder->start();
    // The journal entry already exists while recording. A microphone recording has no separate
    // mix, so its single track is also its output.
    EXPECT_EQ(bench.store.load().at(0).tracks, std::vector<std::string>{"N.wav"});
    EXPECT_EQ(bench.store.load().at(0).output, "N.wav");
    bench.now = 1001;
    bench.deliver(CaptureDevice::microphone, 16000, 0.25f);
    bench.now = 1002;
    const auto result = stopAndWait(*recorder, false);
    ASSERT_TRUE(std::holds_alternative<CallRecorder::Output>(result)) << failureOf(result);
    // Started at 1000 and stopped at 1002, hence 2.0 seconds. The two track paths stay empty
    // because only a call has them.
    EXPECT_EQ(std::get<CallRecorder::Output>(result), (CallRecorder::Output{bench.folder / "N.wav", std::nullopt, std::nullopt, 2.0, {}}));
    const auto samples = testing::samplesOf(bench.folder / "N.wav");
    ASSERT_EQ(samples.size(), 32000u);
    EXPECT_EQ(samples[0], WavFile::pcm16(0.25f));
    EXPECT_EQ(samples[20000], 0) << "the second after the block is silence up to the stop";
    EXPECT_EQ(bench.store.load().at(0).state, RecordingJournal::State::recording) << "the controller removes it";
    // 2 s at 16000 frames per second: the silence added by the stop is counted as flushed too.
    EXPECT_EQ(bench.store.load().at(0).lastFlushedFrame, 32000);
    // A second stop reports its failure through the completion instead of throwing from stop
    // itself.
    EXPECT_EQ(failureOf(stopAndWait(*recorder, false)), "The recording was not running.");
}

TEST(CallRecorder, ACallWritesTwoTracksAndTheirMix) {
    RecorderBench bench;
    auto recorder = bench.recorder(Kind::call);
    recorder->start();
    EXPECT_TRUE(fs::exists(bench.folder / "N (you).wav"));
    EXPECT_TRUE(fs::exists(bench.folder / "N (call).wav"));
    // The mix is made from the two tracks at the stop, so it must not exist yet.
    EXPECT_FALSE(fs::exists(bench.folder / "N.wav"));
    bench.now = 1001;
    bench.deliver(CaptureDevice::microphone, 16000, 0.25f);
    bench.deliver(CaptureDevice::systemOutput, 8000, 0.5f);

    // Paused after 10 s of recorded audio, twice: one pause position.
    bench.now = 1010;
    recorder->pause();
    recorder->pause();
    // The pause may take effect after the call returns. It must be visible before the next block
    // is delivered, or that block could still be written.
    ASSERT_TRUE(eventually([&] { return recorder->snapshot().paused; }));
    bench.now = 1020;
    bench.deliver(CaptureDevice::microphone, 16000, 0.9f); // while paused: not written
    recorder->resume();
    recorder->resume();
    // The resume has to take hold while now is still 1020, so that exactly one more second is
    // recorded by 1021.
    ASSERT_TRUE(eventually([&] { return !recorder->snapshot().paused; }));
    bench.now = 1021;
    const auto result = stopAndWait(*recorder, true);
    ASSERT_TRUE(std::holds_alternative<CallRecorder::Output>(result)) << failureOf(result);
    const auto& output = std::get<CallRecorder::Output>(result);
    EXPECT_EQ(output.mix, bench.folder / "N.wav");
    EXPECT_EQ(output.you, bench.folder / "N (you).wav");
    EXPECT_EQ(output.call, bench.folder / "N (call).wav");
    // 10 s before the pause (1000 to 1010) and 1 s after it (1020 to 1021); the 10 s between them
    // do not count.
    EXPECT_DOUBLE_EQ(output.duration, 11.0);
    EXPECT_EQ(output.pauses, std::vector<double>{10.0});
    // Stopping with markFinished set changes the stored state to finished; the microphone test
    // passes false and its entry stays in the recording state.
    const auto journal = bench.store.load().at(0);
    EXPECT_EQ(journal.state, RecordingJournal::State::finished);
    EXPECT_EQ(journal.pauses, std::vector<double>{10.0});

    const auto mix = testing::samplesOf(bench.folder / "N.wav");
    // 11 s at 16000 frames per second.
    ASSERT_EQ(mix.size(), 176000u);
    // The call's 8000 frames end at frame 16000, so they begin at 8000, the first frame where both
    // sources sound and their values add up.
    EXPECT_EQ(mix[8000], WavFile::pcm16(0.25f) + WavFile::pcm16(0.5f)) << "a block ending at 1 s starts at 0";
    EXPECT_EQ(mix[4000], WavFile::pcm16(0.25f)) << "the call's block is placed at 0.5 s";
    EXPECT_TRUE(std::all_of(mix.begin() + 16000, mix.end(), [](auto s) { return s == 0; })) << "paused audio is left out";
    // Track names come from the stem, so the extension does not matter and the file passed in need
    // not exist. The pair is returned only while both tracks are on disk.
    EXPECT_EQ(CallRecorder::trackFiles(bench.folder / "N.mp3"), std::make_pair(bench.folder / "N (you).wav", bench.folder / "N (call).wav"));
    fs::remove(bench.folder / "N (call).wav");
    EXPECT_EQ(CallRecorder::trackFiles(bench.folder / "N.wav"), std::nullopt);
}

TEST(CallRecorder, AFailedStartLeavesNothingBehind) {
    const std::string detail = "PulseAudio error 3: Access denied";
    struct Case {
        CaptureDevice device;
        // Without a value the device itself does not fail, and the start is refused for its
        // unusable format alone.
        std::optional<CaptureError> failure;
        platform::CaptureFormat format;
        std::string message;
    };
    // The backend's detail reaches the message for startFailed and streamRefused, but not for
    // badFormat. A zero format counts as a missing device for the microphone and as an unusable
    // format for the system output.
    const Case cases[] = {
        {CaptureDevice::microphone, CaptureError(CaptureError::Kind::noDevice, ""), {16000, 1}, "No microphone input is available."},
        {CaptureDevice::microphone, std::nullopt, {0, 0}, "No microphone input is available."},
        {CaptureDevice::microphone, CaptureError(CaptureError::Kind::startFailed, detail), {16000, 1},
         "The microphone could not be started (" + detail + ")."},
        {CaptureDevice::systemOutput, CaptureError(CaptureError::Kind::noDevice, ""), {48000, 2}, "No sound output device is available."},
        {CaptureDevice::systemOutput, CaptureError(CaptureError::Kind::badFormat, detail), {48000, 2}, "The call's sound has no usable format."},
        {CaptureDevice::systemOutput, std::nullopt, {0, 2}, "The call's sound has no usable format."},
        {CaptureDevice::systemOutput, CaptureError(CaptureError::Kind::streamRefused, detail), {48000, 2},
         "The call's sound could not be captured (" + detail + ")."},
        {CaptureDevice::systemOutput, CaptureError(CaptureError::Kind::startFailed, detail), {48000, 2},
         "The capture could not be started (" + detail + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RecorderBench bench;
        bench.backend->setFailure(c.device, c.failure);
        // Replaces the 16000 Hz mono format the bench has set for this device; the other device
        // keeps it and could open normally.
        bench.backend->setFormat(c.device, c.format);
        auto recorder = bench.recorder(Kind::call);
        try {
            recorder->start();
            ADD_FAILURE() << "started";
        } catch (const CallRecorderFailure& failure) {
            EXPECT_EQ(failure.description(), c.message);
        }
        // The bench only computes the folder's path, and iterating a missing directory throws, so
        // this also shows that the failed start had created the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(bench.folder), {}), 0) << "no track file remains";
        EXPECT_TRUE(bench.store.load().empty());
        // Both devices are checked whichever one failed, since a call needs both and a refusal by
        // one must not leave the other open.
        EXPECT_FALSE(bench.backend->isOpen(CaptureDevice::microphone));
        EXPECT_FALSE(bench.backend->isOpen(CaptureDevice::systemOutput));
        EXPECT_EQ(bench.backend->listenerCount(), 0u);
        // After a failed start the snapshot equals a default one: no elapsed time, levels or
        // warnings are left from the attempt.
        EXPECT_EQ(recorder->snapshot(), CallRecorder::Snapshot{});
        EXPECT_EQ(failureOf(stopAndWait(*recorder, false)), "The recording was not running.");
    }
}

TEST(CallRecorder, ANameAlreadyTakenFailsTheStartAndKeepsTheEarlierRecording) {
    RecorderBench bench;
    fs::create_directories(bench.folder);
    platform::writeFileAtomically(bench.folder / "N (call).wav", "an earlier call");
    auto recorder = bench.recorder(Kind::call);
    // A name clash surfaces as a file error, not as the CallRecorderFailure used for device
    // problems.
    EXPECT_THROW(recorder->start(), RecordingFileError);
    // The clean-up after the failure may remove only what this start created, so the earlier file
    // must keep its exact content.
    EXPECT_EQ(platform::readFileContents(bench.folder / "N (call).wav"), "an earlier call");
    EXPECT_FALSE(fs::exists(bench.folder / "N (you).wav")) << "the track this start made is gone";
    EXPECT_TRUE(bench.store.load().empty());
}

TEST(CallRecorder, SnapshotWarningsFollowTheTracks) {
    RecorderBench bench;
    auto recorder = bench.recorder(Kind::call);
    recorder->start();
    bench.now = 1003;
    bench.deliver(CaptureDevice::microphone, 160, 0.0f);
    bench.deliver(CaptureDevice::systemOutput, 160, 0.0f);
    EXPECT_TRUE(recorder->snapshot().warnings.empty()) << "the call may be quiet for its first 6 seconds";
    bench.now = 1007; // steps of under 5 s: the health check sees no stall
    bench.deliver(CaptureDevice::microphone, 160, 0.0f);
    bench.deliver(CaptureDevice::systemOutput, 160, 0.0f);

    bench.now = 1010;
    bench.deliver(CaptureDevice::microphone, 160, 0.0f);
    bench.deliver(CaptureDevice::systemOutput, 160, 0.0f);
    auto snapshot = recorder->snapshot();
    // The microphone has been silent since the start at 1000. Its warning needs more than 10 s, so
    // 10.0 is not enough, while the call is already past its 6 s.
    EXPECT_DOUBLE_EQ(snapshot.elapsed, 10);
    EXPECT_EQ(snapshot.warnings, std::vector<std::string>{
        "No sound from the call has been captured yet. If the call is playing, check that it plays through the "
        "default sound output."}) << "after exactly 10.0 silent seconds the microphone has no warning yet";

    bench.now = 1010.5;
    // Silent for 10.5 s by now, so the microphone's warning appears. The call's first audible
    // block removes its own warning in the same snapshot.
    bench.deliver(CaptureDevice::microphone, 160, 0.0f);
    bench.deliver(CaptureDevice::systemOutput, 160, 0.5f);
    snapshot = recorder->snapshot();
    EXPECT_EQ(snapshot.warnings, std::vector<std::string>{
        "No sound from the microphone for 10 seconds. Check the input device in the sound settings."});
    EXPECT_GT(snapshot.callLevel, 0.5f);

    // The last blocks came at 1010.5, so both sources have been still for 5.5 s, over the limit of
    // 5. The microphone has also been silent for 16 s, but the stall warning takes the place of
    // the silence warning.
    bench.now = 1016;
    EXPECT_EQ(recorder->snapshot().warnings, (std::vector<std::string>{
        "The microphone is not delivering sound. Vellacord is trying to reconnect it.",
        "The call's sound is not arriving. Vellacord is trying to reconnect it."}));

    recorder->pause();
    ASSERT_TRUE(eventually([&] { return recorder->snapshot().paused; }));
    bench.now = 1030;
    snapshot = recorder->snapshot();
    // Elapsed time stays at the pause (1016 - 1000), both levels read zero, and 19.5 s without a
    // block raise no warning while paused.
    EXPECT_EQ(snapshot, (CallRecorder::Snapshot{16, 0, 0, {}, true}));
    recorder->resume();
    ASSERT_TRUE(eventually([&] { return !recorder->snapshot().paused; }));
    bench.now = 1031;
    ASSERT_TRUE(std::holds_alternative<CallRecorder::Output>(stopAndWait(*recorder, false)));
    bench.now = 1100;
    // 16 s up to the pause plus 1 s from 1030 to 1031.
    EXPECT_DOUBLE_EQ(recorder->snapshot().elapsed, 17) << "stopped: the elapsed time stays at the stop";
}

// The clock stays at 1000 until the stall check near the end, so until then no warning can come
// from passing time, only from a source's own problem.
TEST(CallRecorder, DeviceChangesRebuildTheSourceAndFailuresAreRetried) {
    RecorderBench bench;
    auto recorder = bench.recorder(Kind::microphone);
    recorder->start();
    EXPECT_EQ(bench.backend->listenerCount(), 1u) << "a microphone recording does not listen to the output";
    bench.backend->changeDefault(CaptureDevice::systemOutput);
    bench.backend->changeDefault(CaptureDevice::microphone);
    bench.backend->changeDefault(CaptureDevice::microphone);
    // One opening at the start and one for the rebuild: the two microphone changes in a row share
    // it, and the output's change causes none.
    ASSERT_TRUE(eventually([&] { return bench.backend->opened(CaptureDevice::microphone) == 2; }));
    EXPECT_EQ(bench.backend->opened(CaptureDevice::systemOutput), 0);

    // The new source fails: the track says why, and it is tried again until it works.
    bench.backend->setFailure(CaptureDevice::microphone, CaptureError(CaptureError::Kind::noDevice, ""));
    // The failure is set before the change is announced; the other way round the rebuild could
    // open the microphone and nothing would need a retry.
    bench.backend->changeStream(CaptureDevice::microphone);
    const std::string retrying = "Microphone: No microphone input is available. Trying again.";
    ASSERT_TRUE(eventually([&] {
        // One snapshot serves both checks. Taking a second one could find the list empty after the
        // first had not, and index past its end.
        const auto warnings = recorder->snapshot().warnings;
        return !warnings.empty() && warnings[0] == retrying;
    }));
    EXPECT_FALSE(bench.backend->isOpen(CaptureDevice::microphone));
    const int attempts = bench.backend->opened(CaptureDevice::microphone);
    // No device event follows, so the reopening below can only come from the recorder's own
    // retries.
    bench.backend->setFailure(CaptureDevice::microphone, std::nullopt);
    ASSERT_TRUE(eventually([&] { return bench.backend->isOpen(CaptureDevice::microphone); }));
    EXPECT_GT(bench.backend->opened(CaptureDevice::microphone), attempts);
    bench.deliver(CaptureDevice::microphone, 160, 0.5f);
    // The track's problem clears just after the source has opened, on the rebuilding thread.
    EXPECT_TRUE(eventually([&] { return recorder->snapshot().warnings.empty(); }));

    // A stalled microphone (no block for more than 5 s) is rebuilt by the health check.
    const int before = bench.backend->opened(CaptureDevice::microphone);
    // 6 s without a block is over the 5 s limit. The check is then called directly, so the test
    // need not wait for a periodic one.
    bench.now = bench.now + 6;
    recorder->checkHealthNow();
    ASSERT_TRUE(eventually([&] { return bench.backend->opened(CaptureDevice::microphone) == before + 1; }));
    ASSERT_TRUE(std::holds_alternative<CallRecorder::Output>(stopAndWait(*recorder, false)));
    // Stopping also removes the device listener that the start registered.
    EXPECT_EQ(bench.backend->listenerCount(), 0u);
}

// Moves files into a folder of its own, refusing those whose name holds `refused`.
class PickyTrash final : public RecordingTrash {
public:
    PickyTrash(fs::path folder, std::string refused) : folder_(std::move(folder)), refused_(std::move(refused)) {}
    // Mutable because moveToTrash is const, and atomic because the recorder may call it on another
    // thread.
    mutable std::atomic<int> attempts{0};
    void moveToTrash(const fs::path& file) const override {
        // Counted before the refusal, so a refused file is an attempt too and both rounds of the
        // test expect 2.
        ++attempts;
        // Searching for an empty string succeeds in any name, so without the first check an empty
        // refused_ would refuse each file.
        if (!refused_.empty() && file.filename().string().find(refused_) != std::string::npos)
            throw std::runtime_error("refused");
        // A rename works only within one file system and needs an existing target folder; the test
        // creates the bin inside the same temporary home as the recordings.
        fs::rename(file, folder_ / file.filename());
    }

private:
    fs::path folder_;
    std::string refused_;
};

TEST(CallRecorder, DiscardMovesTheFilesAndKeepsTheJournalOfWhatStayed) {
    for (const std::string refused : {"", "(call)"}) {
        SCOPED_TRACE(refused);
        RecorderBench bench;
        auto recorder = bench.recorder(Kind::call);
        recorder->start();
        const auto bin = bench.home / "bin";
        fs::create_directories(bin);
        const auto trash = std::make_shared<PickyTrash>(bin, refused);
        std::promise<std::vector<fs::path>> keptPromise;
        recorder->discard(trash, [&](std::vector<fs::path> kept) { keptPromise.set_value(std::move(kept)); });
        // Fetching the future after discard is fine even if the completion has already run,
        // because the promise keeps the value.
        auto keptFuture = keptPromise.get_future();
        ASSERT_EQ(keptFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto kept = keptFuture.get();
        EXPECT_EQ(trash->attempts, 2) << "both tracks; the mix was never made";
        EXPECT_EQ(kept, refused.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{bench.folder / "N (call).wav"})
            << "the completion names what stayed";
        EXPECT_TRUE(fs::exists(bin / "N (you).wav"));
        EXPECT_FALSE(bench.backend->isOpen(CaptureDevice::microphone));
        if (refused.empty()) {
            // The journal entry may go only after the completion has run, so its removal is
            // awaited.
            ASSERT_TRUE(eventually([&] { return bench.store.load().empty(); }));
            EXPECT_TRUE(fs::exists(bin / "N (call).wav"));
        } else {
            // The call track stays on disk, so its journal stays to offer it again.
            EXPECT_TRUE(fs::exists(bench.folder / "N (call).wav"));
            EXPECT_EQ(bench.store.load().size(), 1u);
        }
    }
}

TEST(CallRecorderResampler, GrowsItsBufferAndIgnoresEmptyBlocks) {
    // A format without a rate or without channels yields no resampler, so callers must check for
    // null.
    EXPECT_EQ(Resampler::make({0, 1}), nullptr);
    EXPECT_EQ(Resampler::make({48000, 0}), nullptr);
    auto resampler = Resampler::make({48000, 2});
    ASSERT_NE(resampler, nullptr);
    std::size_t received = 0;
    auto count = [&](std::span<const float> block) { received += block.size(); };
    resampler->convert(nullptr, 0, count);
    EXPECT_EQ(received, 0u);

    // Interleaved stereo: 96000 samples are 48000 frames, one second of input.
    const std::vector<float> large(2 * 48000, 0.5f);
    resampler->convert(large.data(), 48000, count);
    // 48000 frames at 48 kHz become 16000 at 16 kHz, and the buffer keeps room for 64 more.
    EXPECT_GE(resampler->outputCapacity(), 16064u);
    const auto capacity = resampler->outputCapacity();
    resampler->convert(large.data(), 300, count);
    EXPECT_EQ(resampler->outputCapacity(), capacity) << "never shrinks";
    EXPECT_GT(received, 15000u) << "about a third of the frames";
    // Both calls together bring 48300 frames, a third of which is 16100. The lower bound leaves
    // room for frames the resampler may still hold back.
    EXPECT_LT(received, 16200u);

    auto small = Resampler::make({48000, 1});
    small->convert(large.data(), 300, count);
    // 300 / 3 + 64 = 164: a new resampler sizes its buffer for its own blocks.
    EXPECT_GE(small->outputCapacity(), 164u);
}

} // namespace
} // namespace vellacord

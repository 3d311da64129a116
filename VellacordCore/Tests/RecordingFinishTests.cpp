// Finishing a recording's files at stop, and the time limit on finishing at quit.

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "RecordingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/RecordingClock.hpp"
#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/RecordingFinish.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Outcome = FinishWithDeadline::Outcome;

// Checks how stopped tracks are padded to one length, closed and mixed, and how finishing work is
// raced against a time limit. The file tests write real tracks to a temporary folder and take the
// length from a clock started at 100. To break a track, a writer gets calls whose first write goes
// through, while each later one returns -1 with the given errno; the count lives in the returned
// object, so two writers do not share it. The deadline tests drive a queue by hand, then repeat
// the time-out on a real serial queue.
StreamingWavWriter::FileCalls failingAfterHeader(int error) {
    return {[calls = 0, error](int fd, const void* data, size_t size) mutable -> ssize_t {
        if (++calls == 1) return ::write(fd, data, size);
        errno = error;
        return -1;
    }};
}

// The clock runs at 16000 frames a second from time 100, so a stop at 100.5 stands for 8000
// frames.
struct Recording {
    testsupport::TemporaryDirectory folder;
    RecordingClock clock{16000};
    Recording() { clock.start(100); }
};

TEST(RecordingFinish, AlignsFinishesAndMixesTheTracks) {
    Recording recording;
    StreamingWavWriter you(recording.folder / "N (you).wav", 16000, 2), call(recording.folder / "N (call).wav", 16000, 2);
    // Half a second for one track and 1.25 s for the other, so both need silence at the end to
    // reach a common length.
    ASSERT_TRUE(you.push(std::span<const std::int16_t>(std::vector<std::int16_t>(8000, 100))));
    ASSERT_TRUE(call.push(std::span<const std::int16_t>(std::vector<std::int16_t>(20000, 10))));

    // Stopped 1.5 s in: 24000 frames recorded, more than either track holds.
    EXPECT_EQ(RecordingFinish::finish({&you, &call}, recording.folder / "N.wav", recording.clock, 101.5, 16000), 24000);
    for (const auto* name : {"N (you).wav", "N (call).wav", "N.wav"}) {
        const auto layout = WavFile::layout(recording.folder / name);
        ASSERT_TRUE(layout) << name;
        EXPECT_EQ(fs::file_size(recording.folder / name), 44u + 48000) << name;
        EXPECT_EQ(testing::le32(platform::readFileContents(recording.folder / name), 40), 48000u) << name;
    }
    const auto mixed = testing::samplesOf(recording.folder / "N.wav");
    // Sample 0 lies in both tracks (100 + 10), sample 10000 is past the first track's 8000 and
    // sample 23999 is past both.
    EXPECT_EQ(mixed[0], 110);
    EXPECT_EQ(mixed[10000], 10);
    EXPECT_EQ(mixed[23999], 0);

    // A microphone recording: its one track is the finished file; finishing twice repeats.
    StreamingWavWriter alone(recording.folder / "M.wav", 16000, 1);
    // Nothing was pushed, so these 8000 frames are padding for the 0.5 s on the clock.
    EXPECT_EQ(RecordingFinish::finish({&alone}, std::nullopt, recording.clock, 100.5, 16000), 8000);
    EXPECT_EQ(RecordingFinish::finish({&alone}, std::nullopt, recording.clock, 101.5, 16000), 8000)
        << "a closed writer is neither padded nor rewritten";
    EXPECT_EQ(RecordingFinish::finish({}, std::nullopt, recording.clock, 101.5, 16000), 0);
}

TEST(RecordingFinish, AFailedTrackClosesEveryTrackAndWritesNoMix) {
    const std::string full = "The recording could not be written to disk (No space left on device).";
    const std::string broken = "The recording could not be written to disk (Input/output error).";
    struct Case {
        bool firstFails, secondFails;
        std::string message;
    };
    // With both tracks failing, the error reported is EIO, that of the first in the list, and not
    // the ENOSPC of the second.
    for (const Case& c : {Case{false, true, full}, Case{true, true, broken}}) {
        Recording recording;
        StreamingWavWriter first(recording.folder / "a.wav", 16000, 1,
                                 c.firstFails ? failingAfterHeader(EIO) : StreamingWavWriter::FileCalls::system());
        StreamingWavWriter second(recording.folder / "b.wav", 16000, 1,
                                  c.secondFails ? failingAfterHeader(ENOSPC) : StreamingWavWriter::FileCalls::system());
        // push still returns true for a track that cannot be written; the error comes out when the
        // track is finished.
        ASSERT_TRUE(first.push(std::span<const std::int16_t>(std::vector<std::int16_t>(1600, 1))));
        ASSERT_TRUE(second.push(std::span<const std::int16_t>(std::vector<std::int16_t>(1600, 1))));
        first.flush();
        second.flush();
        try {
            // 0.2 s makes 3200 frames, twice what was pushed, so a track that still works has to
            // be padded as well as closed.
            RecordingFinish::finish({&first, &second}, recording.folder / "mix.wav", recording.clock, 100.2, 16000);
            ADD_FAILURE() << "finished with a failed track";
        } catch (const RecordingFailure& failure) {
            EXPECT_EQ(failure, RecordingFailure::writeFailed(c.message));
        }
        EXPECT_FALSE(fs::exists(recording.folder / "mix.wav"));
        // Both were closed: finishing again only repeats their results.
        if (c.firstFails) {
            EXPECT_THROW(first.finish(), RecordingFailure);
        } else {
            EXPECT_EQ(first.finish(), 3200);
            EXPECT_EQ(testing::le32(platform::readFileContents(recording.folder / "a.wav"), 40), 2u * 3200)
                << "the good track got its final header";
        }
        EXPECT_THROW(second.finish(), RecordingFailure);
    }
}

// A queue driven by hand: tasks run when the test says, delayed tasks once the test's clock has
// reached them. It records the thread that ran `run`, to show completions never run inside it.
class HandQueue final : public FinishWithDeadline::Queue {
public:
    void async(std::function<void()> task) override {
        std::lock_guard guard(lock_);
        ready_.push_back(std::move(task));
    }
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) override {
        std::lock_guard guard(lock_);
        // Keyed by the moment it is due, not by the delay. A multimap keeps tasks due at the same
        // moment, in the order they were added.
        delayed_.emplace(now_ + delay, std::move(task));
    }
    /// Moves the clock on and runs whatever is due.
    void advance(std::chrono::nanoseconds by) {
        {
            // The inner block gives up the lock before runReady takes it again; std::mutex is not
            // recursive, so holding it would deadlock.
            std::lock_guard guard(lock_);
            now_ += by;
            // The earliest task is at the front, so the loop can stop at the first one not yet
            // due. A task due exactly now is taken.
            while (!delayed_.empty() && delayed_.begin()->first <= now_) {
                ready_.push_back(std::move(delayed_.begin()->second));
                delayed_.erase(delayed_.begin());
            }
        }
        runReady();
    }
    void runReady() {
        // Looks at the queue afresh each round, so tasks added by a running task are run in the
        // same call.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(lock_);
                if (ready_.empty()) return;
                task = std::move(ready_.front());
                ready_.pop_front();
            }
            // Run without the lock, because a task may call async or asyncAfter on this queue.
            task();
        }
    }

private:
    std::mutex lock_;
    std::chrono::nanoseconds now_{0};
    std::deque<std::function<void()>> ready_;
    std::multimap<std::chrono::nanoseconds, std::function<void()>> delayed_;
};

using std::chrono::seconds;

TEST(FinishWithDeadline, CompletesOnceWithWhicheverComesFirst) {
    struct Case {
        const char* name;
        // When the work calls `done`: inside `work`, after some seconds, or never (-1).
        double doneAfter;
        bool doneTwice;
        Outcome outcome;
    };
    const Case cases[] = {
        {"done inside the work", 0, false, Outcome::finished},
        {"done before the limit, twice", 5, true, Outcome::finished},
        {"never done", -1, false, Outcome::timedOut},
        {"done after the limit", 25, false, Outcome::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = std::make_shared<HandQueue>();
        std::vector<Outcome> outcomes;
        std::function<void()> done;
        bool insideRun = true;
        FinishWithDeadline::run(20, queue, [&](std::function<void()> finished) {
            done = std::move(finished);
            if (c.doneAfter == 0) done();
        }, [&](Outcome outcome) {
            EXPECT_FALSE(insideRun) << "the completion runs later, from the queue";
            outcomes.push_back(outcome);
        });
        insideRun = false;
        EXPECT_TRUE(outcomes.empty());
        if (c.doneAfter > 0) {
            // At 5 s the limit of 20 s has not passed and done decides the outcome. At 25 s the
            // time-out has already been delivered here, so the late done must change nothing.
            queue->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.doneAfter)));
            done();
            if (c.doneTwice) done();
        }
        // Delivers a completion queued by done while the clock stands still; the move of 30 s
        // after it then reaches the time limit, which must not add a second outcome.
        queue->runReady();
        queue->advance(seconds(30)); // past the limit in every case
        EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome});
    }
}

TEST(FinishWithDeadline, ASerialQueueDeliversTheTimeOut) {
    platform::SerialQueue queue("test.finish.deadline");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Outcome> outcomes;
    bool onQueue = false;
    // The work drops its callback, so the 0.01 s limit alone can end the wait.
    FinishWithDeadline::run(0.01, FinishWithDeadline::on(queue), [](std::function<void()>) {}, [&](Outcome outcome) {
        std::lock_guard guard(lock);
        onQueue = queue.isCurrent();
        outcomes.push_back(outcome);
        changed.notify_all();
    });
    std::unique_lock guard(lock);
    // The predicate also covers a completion that ran before the wait began; the two minutes only
    // bound a hang.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(2), [&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::timedOut});
    EXPECT_TRUE(onQueue);
}

} // namespace
} // namespace vellacord

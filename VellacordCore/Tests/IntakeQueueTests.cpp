// The transcription queue with a scripted engine: the test decides when each file's job ends and
// how, and pumps the main queue by hand.

#include "VellacordCore/Transcription/Queue/TranscriptionQueue.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using vellacord::TranscriptionQueue;
using State = TranscriptionQueue::State;
using namespace std::chrono_literals;

/// How a scripted job ends.
enum class Ending { returnDocument, throwError, throwCancellation, throwWhenCancelled };

/// A fake engine: each job waits until the test ends it, and records what it saw.
class ScriptedEngine {
public:
    // The returned callable captures `this`, so the engine has to outlive every job the queue runs
    // with it.
    TranscriptionQueue::Job job() {
        return [this](const fs::path& audio, const TranscriptionQueue::ProgressReporter& progress,
                      const platform::CancellationToken& cancellation) -> fs::path {
            const std::string name = audio.filename().string();
            Ending ending;
            {
                // A unique_lock, because the wait below must release the mutex while the job is
                // blocked; otherwise `end`, `report` and `started` would block too.
                std::unique_lock lock(mutex_);
                started_.push_back(name);
                ++running_;
                // Keeps the highest count seen, so even a brief overlap of two jobs would leave a
                // 2 behind.
                maxRunning_ = std::max(maxRunning_, running_);
                // Kept after the job ends, which lets a test report progress late. A second job of
                // the same name replaces it.
                reporters_[name] = progress;
                changed_.notify_all();
                // The predicate looks at the stored ending, so one that was set before the job got
                // here is not lost.
                changed_.wait(lock, [&] { return endings_.contains(name); });
                ending = endings_[name];
                // Used up here, so a second run of the same file waits for an ending of its own.
                endings_.erase(name);
                --running_;
            }
            switch (ending) {
            // "/recordings/a.m4a" gives "/recordings/a.vellacord.json". Only the path is made; no
            // file is written.
            case Ending::returnDocument: return audio.parent_path() / (audio.stem().string() + ".vellacord.json");
            case Ending::throwError: throw std::runtime_error("The file " + name + " could not be decoded.");
            case Ending::throwCancellation: throw platform::CancellationError();
            case Ending::throwWhenCancelled:
                // The token is read after the ending has arrived, so a cancellation requested
                // before `end` is seen. Without a request the job returns normally.
                if (cancellation.isCancelled()) throw std::runtime_error("stopped on request");
                return audio;
            }
            return audio;
        };
    }

    // May be called before the job starts: the ending stays in the map until a job of that name
    // takes it.
    void end(const std::string& name, Ending ending) {
        std::lock_guard lock(mutex_);
        endings_[name] = ending;
        changed_.notify_all();
    }
    /// Waits (on the test thread) until the job for `name` has started.
    bool waitForStart(const std::string& name) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return std::find(started_.begin(), started_.end(), name) != started_.end(); });
    }
    // Copies the reporter under the lock and calls it outside, so the engine's mutex is not held
    // while the queue's code runs. The job must have started first: an unknown name yields an
    // empty function, and calling that throws.
    void report(const std::string& name, const std::string& text) {
        TranscriptionQueue::ProgressReporter reporter;
        {
            std::lock_guard lock(mutex_);
            reporter = reporters_[name];
        }
        reporter(text);
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int maxRunning() {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::map<std::string, Ending> endings_;
    std::map<std::string, TranscriptionQueue::ProgressReporter> reporters_;
    int running_ = 0;
    int maxRunning_ = 0;
};

// Joins the queue to the scripted engine and a main queue that moves only when pumped. A job's
// outcome therefore reaches the items only during a pump, which lets a test look at the moment
// between a job's end and its arrival.
class TranscriptionQueueTest : public ::testing::Test {
protected:
    TranscriptionQueueTest() {
        queue->onBatchStart = [this] { events.push_back("start"); };
        queue->onBatchEnd = [this] { events.push_back("end"); };
    }
    ~TranscriptionQueueTest() override {
        // Let every job end so that no worker outlives the test.
        for (const auto& name : engine.started()) engine.end(name, Ending::throwCancellation);
        // Job outcomes are delivered on the main queue, so it has to be pumped here for the queue
        // to become idle.
        main->runUntil([&] { return !queue->isRunning(); }, 10s);
    }

    // Nothing needs to exist at these paths, since the scripted job looks only at the name.
    fs::path file(const std::string& name) const { return fs::path("/recordings") / name; }
    /// The state of the item for `name` (the first one added).
    State stateOf(const std::string& name) const {
        for (const auto& item : queue->items())
            if (item.url.filename() == name) return item.state;
        ADD_FAILURE() << "no item for " << name;
        return State::waiting();
    }
    bool pumpUntil(const std::function<bool()>& predicate) { return main->runUntil(predicate, 10s); }
    bool pumpUntilState(const std::string& name, State::Kind kind) {
        return pumpUntil([&] { return stateOf(name).kind == kind; });
    }
    /// Pumps until the job for `name` has started and the item shows it running.
    void pumpUntilRunning(const std::string& name) {
        // An ASSERT in a helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(pumpUntil([&] {
            const auto started = engine.started();
            return std::find(started.begin(), started.end(), name) != started.end();
        }));
        // Equality with a plain `running()` also requires that no progress text has been set yet.
        ASSERT_EQ(stateOf(name), State::running());
    }

    // The order of these members matters: `queue` is built from `engine` and `main`, so both come
    // before it. The constructor body runs once all of them exist, which is why its callbacks may
    // use `events`.
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    ScriptedEngine engine;
    std::shared_ptr<TranscriptionQueue> queue = TranscriptionQueue::make(engine.job(), main);
    std::vector<std::string> events;
};

TEST_F(TranscriptionQueueTest, RunsFilesOneAtATimeInOrderAndAFailureNeverStopsTheBatch) {
    EXPECT_EQ(queue->add({file("a.m4a"), file("b.m4a"), file("c.m4a")}), 3u);
    EXPECT_TRUE(queue->isRunning());
    bool idle = false;
    queue->waitUntilIdle([&] { idle = true; });

    pumpUntilRunning("a.m4a");
    // The second file stays waiting for as long as the first job is blocked.
    EXPECT_EQ(stateOf("b.m4a"), State::waiting());
    engine.end("a.m4a", Ending::returnDocument);
    pumpUntilRunning("b.m4a");
    EXPECT_EQ(stateOf("a.m4a"), State::done("/recordings/a.vellacord.json"));
    engine.end("b.m4a", Ending::throwError);
    pumpUntilRunning("c.m4a");
    engine.end("c.m4a", Ending::returnDocument);
    ASSERT_TRUE(pumpUntil([&] { return idle; }));

    // The text of the thrown error becomes the failure message of the item.
    EXPECT_EQ(stateOf("b.m4a"), State::failed("The file b.m4a could not be decoded."));
    EXPECT_EQ(stateOf("c.m4a"), State::done("/recordings/c.vellacord.json"));
    EXPECT_EQ(engine.started(), (std::vector<std::string>{"a.m4a", "b.m4a", "c.m4a"}));
    EXPECT_EQ(engine.maxRunning(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_FALSE(queue->isRunning());
}

TEST_F(TranscriptionQueueTest, AFileIsQueuedOnceWhileWaitingOrRunningAndAgainOnceFinished) {
    // Same file twice in one call, and spelled with "." and ".." components.
    EXPECT_EQ(queue->add({file("a.m4a"), file("a.m4a"), fs::path("/recordings/./x/../b.m4a")}), 2u);
    pumpUntilRunning("a.m4a");
    // None is accepted: a.m4a is running and b.m4a is waiting, and its second spelling reduces to
    // the same file.
    EXPECT_EQ(queue->add({file("a.m4a"), file("b.m4a"), fs::path("/recordings/../recordings/b.m4a")}), 0u);
    EXPECT_EQ(queue->items().size(), 2u);
    EXPECT_EQ(queue->items()[1].url, fs::path("/recordings/./x/../b.m4a")) << "the location is kept as given";

    // Files added during the batch join it, without a second start callback.
    EXPECT_EQ(queue->add({file("c.m4a")}), 1u);
    engine.end("a.m4a", Ending::throwError);
    EXPECT_EQ(queue->add({file("a.m4a")}), 0u) << "still running until its job's outcome arrives";
    ASSERT_TRUE(pumpUntilState("a.m4a", State::Kind::failed));
    EXPECT_EQ(queue->add({file("a.m4a")}), 1u) << "a failed file may be added again";
    for (const char* name : {"b.m4a", "c.m4a"}) {
        pumpUntilRunning(name);
        engine.end(name, Ending::returnDocument);
    }
    // The file a.m4a now has two items, and `stateOf` would find the first, failed one. The
    // engine's list already holds the name too, so `pumpUntilRunning` would not do; the last item
    // is watched instead.
    ASSERT_TRUE(pumpUntil([&] { return queue->items().back().state.kind == State::Kind::running; }));
    engine.end("a.m4a", Ending::returnDocument);
    ASSERT_TRUE(pumpUntil([&] { return !queue->isRunning(); }));
    EXPECT_EQ(engine.started(), (std::vector<std::string>{"a.m4a", "b.m4a", "c.m4a", "a.m4a"}));
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));

    // A new batch after the first ended gets its own pair of callbacks.
    queue->add({file("d.m4a")});
    pumpUntilRunning("d.m4a");
    engine.end("d.m4a", Ending::returnDocument);
    ASSERT_TRUE(pumpUntil([&] { return !queue->isRunning(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end", "start", "end"}));
}

TEST_F(TranscriptionQueueTest, CancellationFollowsTheItemsStateAndTheJobsOutcome) {
    struct Case {
        const char* name;
        bool cancelFirst;
        Ending ending;
        State::Kind expected;
    };
    // A job that returns a document after a stop request still counts as done; any error after
    // a stop request, and a cancellation error without one, count as cancelled.
    const std::vector<Case> cases = {
        {"returns anyway.m4a", true, Ending::returnDocument, State::Kind::done},
        {"stops with an error.m4a", true, Ending::throwWhenCancelled, State::Kind::cancelled},
        {"throws cancellation.m4a", false, Ending::throwCancellation, State::Kind::cancelled},
        {"plain error.m4a", false, Ending::throwError, State::Kind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second file gives each round an item that is still waiting while the first one runs.
        queue->add({file(c.name), file("later.m4a")});
        pumpUntilRunning(c.name);
        if (c.cancelFirst) {
            // Waiting items are cancelled at once and never reach the engine.
            queue->cancel(queue->items().back().id);
            EXPECT_EQ(stateOf("later.m4a"), State::cancelled());
            // Two items are present in each round: the last is later.m4a, the one before it is the
            // case under test.
            queue->cancel(queue->items()[queue->items().size() - 2].id);
            EXPECT_EQ(stateOf(c.name), State::running()) << "stays running until the job ends";
        } else {
            queue->cancel(queue->items().back().id);
        }
        engine.end(c.name, c.ending);
        ASSERT_TRUE(pumpUntil([&] { return !queue->isRunning(); }));
        EXPECT_EQ(stateOf(c.name).kind, c.expected);
        // Empties the list between rounds, so the positions counted from the end and the lookup of
        // later.m4a by name stay right.
        queue->clearFinished();
        EXPECT_TRUE(queue->items().empty());
    }
    const auto started = engine.started();
    EXPECT_EQ(std::count(started.begin(), started.end(), "later.m4a"), 0);
    queue->cancel(platform::UUID()); // unknown ids are ignored
}

TEST_F(TranscriptionQueueTest, CancelAllAndClearFinishedLeaveFinishedAndPendingItemsAlone) {
    // On an empty queue both calls do nothing, and the events checked at the end show that they
    // start no batch.
    queue->cancelAll();
    queue->clearFinished();
    EXPECT_TRUE(queue->items().empty());
    EXPECT_FALSE(queue->isRunning());

    queue->add({file("a.m4a"), file("b.m4a")});
    pumpUntilRunning("a.m4a");
    engine.end("a.m4a", Ending::returnDocument);
    pumpUntilRunning("b.m4a");
    queue->add({file("c.m4a"), file("d.m4a")});
    // The items are now a (done), b (running), c and d (waiting), so index 2 is c. Clearing then
    // removes a and c and keeps the two unfinished ones.
    queue->cancel(queue->items()[2].id);
    queue->clearFinished();
    ASSERT_EQ(queue->items().size(), 2u);
    EXPECT_EQ(queue->items()[0].url, file("b.m4a"));
    EXPECT_EQ(queue->items()[1].url, file("d.m4a"));

    // The waiting d is cancelled at once, while the running b only receives the request and stays
    // running until its job ends below.
    queue->cancelAll();
    EXPECT_EQ(stateOf("d.m4a"), State::cancelled());
    engine.end("b.m4a", Ending::throwWhenCancelled);
    ASSERT_TRUE(pumpUntil([&] { return !queue->isRunning(); }));
    EXPECT_EQ(stateOf("b.m4a"), State::cancelled());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
}

TEST_F(TranscriptionQueueTest, ProgressShowsWhileRunningAndIsDroppedAfterwards) {
    queue->add({file("a.m4a")});
    pumpUntilRunning("a.m4a");
    engine.report("a.m4a", "Transcribing… 40%");
    // Progress, like an outcome, shows only after the main queue has been pumped.
    ASSERT_TRUE(pumpUntil([&] { return stateOf("a.m4a") == State::running("Transcribing… 40%"); }));
    EXPECT_NE(stateOf("a.m4a"), State::running()) << "an absent text never equals a present one";
    engine.end("a.m4a", Ending::returnDocument);
    ASSERT_TRUE(pumpUntilState("a.m4a", State::Kind::done));
    // The engine still holds the reporter after the job ended. The late text must not turn a
    // finished item back into a running one.
    engine.report("a.m4a", "late");
    main->runPending();
    EXPECT_EQ(stateOf("a.m4a"), State::done("/recordings/a.vellacord.json"));

    // A reporter that outlives its queue does nothing.
    queue.reset();
    engine.report("a.m4a", "after the queue");
    EXPECT_NO_THROW(main->runPending());
    // The fixture's destructor asks the queue whether it is running, so there must be one again.
    queue = TranscriptionQueue::make(engine.job(), main);
}

TEST(TranscriptionQueueDestination, TakesTheFirstFreeNameInTheFolder) {
    testsupport::TemporaryDirectory folder;
    EXPECT_EQ(TranscriptionQueue::destination("/in/interview.m4a", folder.path()),
              folder.path() / "interview.vellacord.json");
    // Only the last extension is replaced, so inner dots survive.
    EXPECT_EQ(TranscriptionQueue::destination("/in/a.b.wav", folder.path()), folder.path() / "a.b.vellacord.json");
    EXPECT_EQ(TranscriptionQueue::destination("/in/notes", folder.path()), folder.path() / "notes.vellacord.json");

    folder.write("talk.vellacord.json", "{}");
    fs::create_directory(folder.path() / "talk-2.vellacord.json"); // a folder takes the name too
    // Numbering starts at 2: the plain name and "-2" are taken, which leaves "-3".
    EXPECT_EQ(TranscriptionQueue::destination("/in/talk.wav", folder.path()), folder.path() / "talk-3.vellacord.json");
}

} // namespace

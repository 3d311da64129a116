/*
 * Runs audio files through a job one after another and keeps a list of their states. add() appends
 * waiting items and starts a batch through startRunnerIfNeeded(). Within a batch, runNext() hands
 * one file to the worker pool and finish() records its outcome, then calls runNext() again, until
 * nothing waits and endBatch() closes the batch. runner_ is both the sign that a batch runs and
 * the reference that keeps the queue alive. The state changes only on the main queue and so needs
 * no lock; the worker posts its outcome back there.
 */
#include "VellacordCore/Transcription/Queue/TranscriptionQueue.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "Platform/Dispatch/WorkerPool.hpp"

namespace vellacord {

namespace fs = std::filesystem;
using platform::UUID;

// MARK: - State

TranscriptionQueue::State TranscriptionQueue::State::running(std::optional<std::string> progress) {
    State state;
    state.kind = Kind::running;
    state.progress = std::move(progress);
    return state;
}

TranscriptionQueue::State TranscriptionQueue::State::done(fs::path location) {
    State state;
    state.kind = Kind::done;
    state.location = std::move(location);
    return state;
}

TranscriptionQueue::State TranscriptionQueue::State::failed(std::string message) {
    State state;
    state.kind = Kind::failed;
    state.message = std::move(message);
    return state;
}

// A default-constructed State is already waiting, so there is nothing to fill in.
TranscriptionQueue::State TranscriptionQueue::State::waiting() { return State{}; }

TranscriptionQueue::State TranscriptionQueue::State::cancelled() {
    State state;
    state.kind = Kind::cancelled;
    return state;
}

bool TranscriptionQueue::State::isFinished() const {
    return kind == Kind::done || kind == Kind::failed || kind == Kind::cancelled;
}

// Only the payload belonging to the case is compared. An absent progress differs from an empty
// sentence, so the first report counts as a change even if its text is empty.
bool TranscriptionQueue::State::operator==(const State& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::running: return progress == other.progress;
    case Kind::done: return location == other.location;
    case Kind::failed: return message == other.message;
    case Kind::waiting:
    case Kind::cancelled: return true;
    }
    return true;
}

// MARK: - Queue

namespace {

// Works on the text alone: "/a/x/../b.wav" and "/a/./b.wav" both give "/a/b.wav", but links are
// not resolved, so two links to one file count as two files.
std::string standardizedPath(const fs::path& url) { return url.lexically_normal().string(); }

bool isPending(const TranscriptionQueue::State& state) {
    return state.kind == TranscriptionQueue::State::Kind::waiting ||
           state.kind == TranscriptionQueue::State::Kind::running;
}

} // namespace

std::shared_ptr<TranscriptionQueue> TranscriptionQueue::make(Job job, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    return std::shared_ptr<TranscriptionQueue>(new TranscriptionQueue(std::move(job), std::move(mainQueue)));
}

TranscriptionQueue::TranscriptionQueue(Job job, std::shared_ptr<platform::MainQueue> mainQueue)
    : job_(std::move(job)), main_(std::move(mainQueue)) {}

TranscriptionQueue::Item* TranscriptionQueue::find(const UUID& id) {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.id == id; });
    return found == items_.end() ? nullptr : &*found;
}

// Calls a copy of the observer, so an observer that replaces itself through setItemsObserver()
// does not destroy the function that is still running.
void TranscriptionQueue::publish() {
    if (const auto observer = itemsObserver_) observer();
}

std::size_t TranscriptionQueue::add(const std::vector<fs::path>& urls) {
    // Holds the paths of pending items only, so a done, failed or cancelled file can be added
    // again. With a.wav waiting, adding a.wav, b.wav and b.wav appends one item and returns 1.
    std::set<std::string> taken;
    for (const auto& item : items_)
        if (isPending(item.state)) taken.insert(standardizedPath(item.url));
    std::size_t added = 0;
    for (const auto& url : urls) {
        if (!taken.insert(standardizedPath(url)).second) continue;
        items_.push_back(Item{UUID(), url, State::waiting()});
        ++added;
    }
    if (added > 0) publish();
    startRunnerIfNeeded();
    return added;
}

void TranscriptionQueue::cancel(const UUID& id) {
    Item* item = find(id);
    if (!item) return;
    switch (item->state.kind) {
    case State::Kind::waiting:
        item->state = State::cancelled();
        publish();
        break;
    case State::Kind::running:
        // The request is remembered as well as signalled, so that finish() can record a job that
        // stops with an ordinary error as cancelled rather than failed.
        stopRequested_.insert(id);
        if (current_ && current_->id == id) current_->cancellation->cancel();
        break;
    default: break;
    }
}

void TranscriptionQueue::cancelAll() {
    // cancel() publishes, and the observer may change items_ in the middle of the loop, so the
    // loop walks a copy. A stale entry does no harm because cancel() looks the id up again.
    const auto snapshot = items_;
    for (const auto& item : snapshot)
        if (isPending(item.state)) cancel(item.id);
}

void TranscriptionQueue::clearFinished() {
    const auto before = items_.size();
    std::erase_if(items_, [](const Item& item) { return item.state.isFinished(); });
    if (items_.size() != before) publish();
}

void TranscriptionQueue::waitUntilIdle(Callback then) {
    if (!then) return;
    if (!runner_) {
        then();
        return;
    }
    idleWaiters_.push_back(std::move(then));
}

fs::path TranscriptionQueue::destination(const fs::path& audio, const fs::path& folder) {
    // Only the last extension goes: "talk.v2.m4a" becomes "talk.v2.vellacord.json", then
    // "talk.v2-2.vellacord.json" if that is taken.
    const std::string base = audio.filename().has_extension() ? audio.stem().string() : audio.filename().string();
    const auto isFree = [](const fs::path& path) {
        std::error_code error;
        // The link itself is examined, not its target, so a dangling link also counts as a taken
        // name.
        return !fs::exists(fs::symlink_status(path, error));
    };
    fs::path candidate = folder / (base + ".vellacord.json");
    for (std::uint64_t counter = 2; !isFree(candidate); ++counter)
        candidate = folder / (base + "-" + std::to_string(counter) + ".vellacord.json");
    return candidate;
}

// MARK: - Runner

void TranscriptionQueue::startRunnerIfNeeded() {
    if (runner_) return;
    const bool anyWaiting = std::any_of(items_.begin(), items_.end(),
                                        [](const Item& item) { return item.state.kind == State::Kind::waiting; });
    if (!anyWaiting) return;
    // Set before the post, so a further add() made before beginBatch() runs joins this batch
    // instead of starting a second one. If every item is cancelled in the meantime, the batch
    // still begins and ends, which keeps the two callbacks paired.
    runner_ = shared_from_this();
    main_->post([self = runner_] { self->beginBatch(); });
}

void TranscriptionQueue::beginBatch() {
    if (const auto callback = onBatchStart) callback();
    runNext();
}

TranscriptionQueue::ProgressReporter TranscriptionQueue::reporter(const UUID& id) {
    std::weak_ptr<TranscriptionQueue> weak = weak_from_this();
    std::shared_ptr<platform::MainQueue> main = main_;
    return [weak, main, id](const std::string& text) {
        main->post([weak, id, text] {
            const auto queue = weak.lock();
            if (!queue) return;
            Item* item = queue->find(id);
            // A report can arrive after its file has finished or been removed; without this check
            // it would turn a finished item back into a running one.
            if (!item || item->state.kind != State::Kind::running) return;
            item->state = State::running(text);
            queue->publish();
        });
    };
}

void TranscriptionQueue::runNext() {
    const auto next = std::find_if(items_.begin(), items_.end(),
                                   [](const Item& item) { return item.state.kind == State::Kind::waiting; });
    if (next == items_.end()) {
        endBatch();
        return;
    }
    // Copied before publish(), since the observer may add or remove items and leave the iterator
    // dangling.
    const UUID id = next->id;
    const fs::path url = next->url;
    next->state = State::running();
    publish();

    auto cancellation = std::make_shared<platform::CancellationSource>();
    current_ = Current{id, cancellation};
    platform::WorkerPool::shared().post(
        [self = shared_from_this(), job = job_, url, progress = reporter(id), cancellation, id] {
            Outcome outcome;
            // Whatever the job throws is turned into an Outcome here, because finish() must be
            // reached for the batch to go on to the next file.
            try {
                outcome.location = job(url, progress, cancellation->token());
            } catch (const platform::CancellationError&) {
                outcome.cancelledError = true;
            } catch (const std::exception& error) {
                outcome.message = error.what();
            } catch (...) {
                outcome.message = "Unknown error";
            }
            self->main_->post([self, id, outcome] { self->finish(id, outcome); });
        });
}

void TranscriptionQueue::finish(const UUID& id, const Outcome& outcome) {
    current_.reset();
    // Erasing answers the question and clears the request in one step, so no id outlives its run.
    const bool stopRequested = stopRequested_.erase(id) > 0;
    if (Item* item = find(id)) {
        // A returned location wins over a stop request: the job completed despite the cancel, so
        // the item is done and keeps its document.
        if (outcome.location)
            item->state = State::done(*outcome.location);
        else if (stopRequested || outcome.cancelledError)
            item->state = State::cancelled();
        else
            item->state = State::failed(outcome.message);
        publish();
    }
    runNext();
}

void TranscriptionQueue::endBatch() {
    // runner_ is still set during this callback, so files added from it are only appended; the
    // startRunnerIfNeeded() call below then opens a new batch for them.
    if (const auto callback = onBatchEnd) callback();
    // Keep the queue alive until this step is over, whoever else still holds it.
    const auto self = std::move(runner_);
    runner_.reset();
    startRunnerIfNeeded();
    // The callback's files started another batch, so the waiters stay in place until that one
    // ends.
    if (runner_) return;
    // Taken out of the member first, because a waiter may add files and register a new waiter,
    // which would otherwise grow the vector during the loop.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

} // namespace vellacord

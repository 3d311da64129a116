#pragma once
// The transcription queue: audio files run through one job, one file at a time and in the order
// they were added, with the state of every file published for the queue window. The queue knows
// nothing of engines or documents; its owner hands it the job that transcribes a file and saves
// its document.
//
// Confinement. Every member is called on the main queue, and every change of `items()` happens
// there. The job runs on a worker thread; progress it reports reaches the items through tasks
// posted to the main queue. While a batch runs the queue keeps itself alive; progress reporters
// hold it only weakly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace vellacord {

class TranscriptionQueue : public std::enable_shared_from_this<TranscriptionQueue> {
public:
    /// Thread-safe; takes one progress sentence.
    using ProgressReporter = std::function<void(const std::string&)>;
    /// Transcribes the file and returns the saved document's location. Runs off the main queue;
    /// the token is cancelled when the user cancels the file. Throwing
    /// platform::CancellationError marks the file cancelled, any other error failed.
    using Job = std::function<std::filesystem::path(const std::filesystem::path& audio, const ProgressReporter& progress,
                                                    const platform::CancellationToken& cancellation)>;
    /// Runs on the main queue.
    using Callback = std::function<void()>;

    struct State {
        enum class Kind { running, done, failed, waiting, cancelled };

        Kind kind = Kind::waiting;
        /// `running`: the job's latest progress sentence, absent until it first reports.
        std::optional<std::string> progress;
        /// `done`: the saved document, as the job returned it.
        std::filesystem::path location;
        /// `failed`: the error's description.
        std::string message;

        static State running(std::optional<std::string> progress = std::nullopt);
        static State done(std::filesystem::path location);
        static State failed(std::string message);
        static State waiting();
        static State cancelled();

        /// done, failed and cancelled.
        bool isFinished() const;
        /// The cases match and so do the payloads of that case.
        bool operator==(const State& other) const;
    };

    struct Item {
        platform::UUID id;
        /// The file exactly as it was added.
        std::filesystem::path url;
        State state;
        bool operator==(const Item&) const = default;
    };

    /// A queue on `mainQueue` (by default the process-wide main queue).
    static std::shared_ptr<TranscriptionQueue> make(Job job, std::shared_ptr<platform::MainQueue> mainQueue = nullptr);

    TranscriptionQueue(const TranscriptionQueue&) = delete;
    TranscriptionQueue& operator=(const TranscriptionQueue&) = delete;

    /// Every file the queue knows, in the order added.
    const std::vector<Item>& items() const { return items_; }
    /// Called on the main queue after every change of `items()`.
    void setItemsObserver(Callback observer) { itemsObserver_ = std::move(observer); }

    /// Called once when a batch starts and once when it has no waiting file left, always in pairs.
    /// Read at the moment of the call, so they may be changed at any time.
    Callback onBatchStart;
    Callback onBatchEnd;

    /// True while a batch runs.
    bool isRunning() const { return runner_ != nullptr; }

    /// Appends a waiting item for each file not already waiting or running (compared by their
    /// standardized paths; a file given twice counts once) and starts a batch when none runs.
    /// Returns how many were added.
    std::size_t add(const std::vector<std::filesystem::path>& urls);
    /// A waiting item is cancelled at once; for the running item the job is asked to stop, and
    /// its outcome decides the final state. Unknown ids and finished items are ignored.
    void cancel(const platform::UUID& id);
    /// Cancels every waiting and running item, in list order.
    void cancelAll();
    /// Removes every finished item; the others keep their order.
    void clearFinished();
    /// Runs `then` on the main queue once no batch runs (at once when idle), also waiting for a
    /// batch that starts while the previous one ends.
    void waitUntilIdle(Callback then);

    /// The document's location for `audio` in `folder`: its name without the last extension
    /// followed by ".vellacord.json", or "-2", "-3" … before the suffix while the name is taken.
    static std::filesystem::path destination(const std::filesystem::path& audio, const std::filesystem::path& folder);

private:
    TranscriptionQueue(Job job, std::shared_ptr<platform::MainQueue> mainQueue);

    struct Current {
        platform::UUID id;
        std::shared_ptr<platform::CancellationSource> cancellation;
    };
    struct Outcome {
        std::optional<std::filesystem::path> location;
        bool cancelledError = false;
        std::string message;
    };

    Item* find(const platform::UUID& id);
    void publish();
    void startRunnerIfNeeded();
    void beginBatch();
    void runNext();
    void finish(const platform::UUID& id, const Outcome& outcome);
    void endBatch();
    ProgressReporter reporter(const platform::UUID& id);

    Job job_;
    std::shared_ptr<platform::MainQueue> main_;
    std::vector<Item> items_;
    Callback itemsObserver_;
    /// The runner's own reference, which keeps the queue alive while a batch runs.
    std::shared_ptr<TranscriptionQueue> runner_;
    std::optional<Current> current_;
    std::set<platform::UUID> stopRequested_;
    std::vector<Callback> idleWaiters_;
};

} // namespace vellacord

#pragma once
// A cancellable worker: one thread that runs a body with a cancellation token. `cancel()`
// requests the stop, `join()` waits for the body to return; destroying the task does both. A
// task destroyed or joined from its own thread (the body dropped the last owner of the task)
// lets the thread finish on its own instead of waiting for itself.
//
//     platform::WorkerTask worker([queue](const platform::CancellationToken& token) {
//         while (auto text = queue->next(token)) speak(*text, token);
//     });
//     worker.cancel();
//     worker.join();

#include "Platform/Dispatch/Cancellation.hpp"

#include <functional>
#include <thread>

namespace platform {

class WorkerTask {
public:
    WorkerTask() = default;
    explicit WorkerTask(std::function<void(const CancellationToken&)> body);
    WorkerTask(WorkerTask&&) noexcept = default;
    WorkerTask& operator=(WorkerTask&& other) noexcept;
    WorkerTask(const WorkerTask&) = delete;
    WorkerTask& operator=(const WorkerTask&) = delete;
    ~WorkerTask();

    /// Requests cancellation; the body sees it at its next check. Idempotent.
    void cancel() noexcept;
    bool isCancelled() const noexcept;
    /// Waits until the body has returned; at once when called from the body's own thread or
    /// when there is no thread.
    void join();
    /// True while the body may still be running.
    bool joinable() const noexcept { return thread_.joinable(); }

private:
    std::jthread thread_;
};

} // namespace platform

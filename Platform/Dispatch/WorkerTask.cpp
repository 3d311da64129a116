/*
 * Runs a body on a thread of its own and passes it that thread's stop token; replacing or
 * destroying the task ends the old thread through cancel() and join().
 */
#include "Platform/Dispatch/WorkerTask.hpp"

namespace platform {

WorkerTask::WorkerTask(std::function<void(const CancellationToken&)> body)
    : thread_([body = std::move(body)](std::stop_token stop) { body(CancellationToken(std::move(stop))); }) {}

WorkerTask& WorkerTask::operator=(WorkerTask&& other) noexcept {
    if (this != &other) {
        cancel();
        join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

WorkerTask::~WorkerTask() {
    cancel();
    join();
}

void WorkerTask::cancel() noexcept { thread_.request_stop(); }

bool WorkerTask::isCancelled() const noexcept { return thread_.get_stop_token().stop_requested(); }

void WorkerTask::join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Detaching leaves thread_ non-joinable, so the std::jthread destructor does not try to
        // join its own thread.
        thread_.detach();
        return;
    }
    thread_.join();
}

} // namespace platform

#pragma once
// One piece of work that overlapping callers share: the first caller runs it on its own thread
// and the others wait for that run and see its outcome (its error included). Once a run has
// ended, the next call starts a new one, so a failed load is tried again by the next caller.
// No lock is held while the work runs.

#include <functional>
#include <future>
#include <mutex>

namespace halvenmoor {

class SharedAttempt {
public:
    /// Runs `work`, or waits for the run in progress; throws that run's error.
    void run(const std::function<void()>& work);

private:
    std::mutex mutex_;
    std::shared_future<void> inFlight_;
};

} // namespace halvenmoor

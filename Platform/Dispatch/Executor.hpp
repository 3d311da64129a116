#pragma once
// Anything that runs submitted work later: dispatch queues and the main queue.

#include <functional>

namespace platform {

class Executor {
public:
    virtual ~Executor() = default;
    /// Schedules `task` and returns at once. Tasks posted from one thread start in the order
    /// they were posted.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace platform

#include "Platform/Dispatch/ThreadPriority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

void lowerCurrentThreadToUtility() noexcept {
    // A nice value of 5 lets the thread's work go on at about a third of an ordinary thread's share
    // of a busy core; failing to lower it changes only who runs first.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
}

} // namespace platform

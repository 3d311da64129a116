#include "Platform/Dispatch/ThreadPriority.hpp"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

void lowerCurrentThreadToUtility() noexcept {
    // A nice value of 5 lets the thread's work go on at about a third of an ordinary thread's share
    // of a busy core; failing to lower it changes only who runs first. A thread already niced
    // further (the whole program started under nice) keeps its value: lowering never raises.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= 5) return;
    (void)::setpriority(PRIO_PROCESS, thread, 5);
}

} // namespace platform

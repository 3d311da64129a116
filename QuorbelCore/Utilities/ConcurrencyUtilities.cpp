/*
 * Asks the system for its online processor count and keeps stop flags by UUID in a map, with each
 * access made under one mutex.
 */
#include "QuorbelCore/Utilities/ConcurrencyUtilities.hpp"

#include <unistd.h>

namespace quorbel {

std::int64_t ConcurrencyUtilities::activeProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, so callers get at least 1.
    return online > 0 ? online : 1;
}

void EarlyStopActor::set(bool value, const platform::UUID& id) {
    std::lock_guard guard(mutex_);
    shouldStop_[id] = value;
}

bool EarlyStopActor::get(const platform::UUID& id) const {
    std::lock_guard guard(mutex_);
    // A lookup with find adds no entry for an unknown id.
    const auto found = shouldStop_.find(id);
    return found != shouldStop_.end() && found->second;
}

std::optional<bool> EarlyStopActor::remove(const platform::UUID& id) {
    std::lock_guard guard(mutex_);
    const auto found = shouldStop_.find(id);
    if (found == shouldStop_.end()) return std::nullopt;
    const bool value = found->second;
    shouldStop_.erase(found);
    return value;
}

} // namespace quorbel

#pragma once
// Background work that should yield to the rest of the machine (the user's windows, other
// programs) runs its thread at a lower priority.

namespace platform {

/// Lowers the calling thread alone to utility priority (Linux keeps a nice value per thread).
void lowerCurrentThreadToUtility() noexcept;

} // namespace platform

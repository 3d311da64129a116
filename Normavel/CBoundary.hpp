#pragma once
// What keeps faults inside the library at the C entry points.

#include <cstdlib>
#include <utility>

namespace normavel {

/// Runs one operation of a C entry point. Anything thrown inside means a broken invariant or
/// exhausted memory: the process ends here instead of unwinding into a C caller.
template <class Operation>
auto run_at_boundary(Operation&& operation) noexcept {
    try {
        return std::forward<Operation>(operation)();
    } catch (...) {
        std::abort();
    }
}

} // namespace normavel

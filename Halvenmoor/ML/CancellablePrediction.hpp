#pragma once
// A model prediction stopped because the caller cancelled ends the call as a cancellation, not as
// a model failure, so callers can tell "the user stopped it" from "the model broke".

#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModelError.hpp"

namespace halvenmoor {

template <typename Action>
std::invoke_result_t<Action> withCancellationAsCancellation(const platform::CancellationToken& token, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const platform::MLModelError& error) {
        if (error.kind() == platform::MLModelError::Kind::cancelled && token.isCancelled())
            throw platform::CancellationError();
        throw;
    }
}

} // namespace halvenmoor

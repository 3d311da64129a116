#pragma once
// The kind of ASRError an action throws, for tests that expect a particular failure.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace halvenmoor::testing {

/// The kind of the ASRError `action` throws; a test failure (and processingFailed) when it
/// throws none.
inline ASRError::Kind asrErrorKind(const std::function<void()>& action) {
    try {
        action();
    } catch (const ASRError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no ASRError";
    return ASRError::Kind::processingFailed;
}

} // namespace halvenmoor::testing

#pragma once
// Asks the desktop's accessibility bus (AT-SPI) whether the object with the keyboard focus is a
// password field, so a dictation typed into one stays out of the history. Where no accessibility
// bus answers (none runs, or there is no session bus) nothing can tell, and the answer is none.
// Safe from any thread (the calls are made one at a time).

#include <optional>

namespace platform {

struct AccessibleFocus {
    /// True for a focused password field, false for anything else (or no focus); none when no
    /// accessibility bus answers.
    static std::optional<bool> passwordFieldFocused();
};

} // namespace platform

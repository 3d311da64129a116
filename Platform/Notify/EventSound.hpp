#pragma once
// Short sounds of the desktop's sound theme (freedesktop sound naming, played through
// libcanberra): dictation's start and stop. Silent where no theme, sound server or sound exists.

#include <string>

namespace platform {

struct EventSound {
    /// The theme's sound for a dictation sound name: "Tink" (start) and "Pop" (stop); empty for
    /// any other name.
    static std::string themeSoundFor(const std::string& name);
    /// Plays the theme's sound for the name without waiting for it; false when nothing could be
    /// played.
    static bool play(const std::string& name);
};

} // namespace platform

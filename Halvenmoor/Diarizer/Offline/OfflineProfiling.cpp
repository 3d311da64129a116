/*
 * Turns printf-style arguments into a string of whatever length they need, and sends prefixed
 * diagnostic lines to standard error, with the application logger as the fallback when that stream
 * refuses them.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"

#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace halvenmoor::offline_internal {

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The measuring pass consumes the list it is given, so it runs on a copy and leaves
    // `arguments` intact for the second pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A negative length is a formatting error; like zero, it yields an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(arguments);
    return text;
}

void writeProfilingLine(const std::string& line, const char* category) {
    const std::string text = "[Profiling] " + line + "\n";
    // Cleared first, so that an older error is not reported as the reason.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size() && std::fflush(stderr) == 0;
    if (!written) {
        const std::string reason = errno != 0 ? std::strerror(errno) : "the write was incomplete";
        AppLogger(category).warning("Failed to write profiling log: " + reason);
    }
}

} // namespace halvenmoor::offline_internal

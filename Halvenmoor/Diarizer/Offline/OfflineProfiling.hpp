#pragma once
// Text helpers of the offline pipeline's diagnostics: printf-style formatting into a string, the
// milliseconds of a monotonic duration, and the "[Profiling] " lines written to standard error.

#include <chrono>
#include <string>

namespace halvenmoor::offline_internal {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

/// Writes "[Profiling] " + line + "\n" to standard error; a failed write is logged at warning
/// under `category` ("Failed to write profiling log: " + reason), never thrown.
void writeProfilingLine(const std::string& line, const char* category);

} // namespace halvenmoor::offline_internal

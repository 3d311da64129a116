/*
 * Reads the launch arguments without touching the disk: one scan looks for the server flag, the
 * other picks a single file and joins a relative path to the working directory.
 */
#include "VellacordApp/Shell/CommandLine.hpp"

#include <algorithm>

namespace vellacord::app {

bool wantsServerMode(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--mcp") != arguments.end();
}

std::optional<std::filesystem::path> launchFile(const std::vector<std::string>& arguments,
                                                const std::optional<std::string>& openVariable,
                                                const std::filesystem::path& workingDirectory) {
    // An empty variable or argument names no file (a shell's "$FILE" with nothing in it).
    std::optional<std::string> chosen = openVariable && !openVariable->empty() ? openVariable : std::nullopt;
    // Index 0 is the program path, so the scan starts at 1: app, -v, talk.wav gives talk.wav.
    if (!chosen)
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (!arguments[i].empty() && !arguments[i].starts_with("-")) {
                chosen = arguments[i];
                break;
            }
    if (!chosen) return std::nullopt;
    std::filesystem::path path(*chosen);
    if (path.is_relative()) path = workingDirectory / path;
    // Purely textual: from /home/u, ../a.wav becomes /home/a.wav, and the file need not exist.
    return path.lexically_normal();
}

} // namespace vellacord::app

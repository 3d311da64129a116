#pragma once
// What the command line asks of the process: the MCP server ("--mcp" exactly, anywhere) or the
// windowed application, and which file the application opens at launch.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellacord::app {

/// True when an argument, the program path included, is exactly "--mcp".
bool wantsServerMode(const std::vector<std::string>& arguments);

/// The file to open at launch: `openVariable` (VELLACORD_OPEN) when set, whatever its value,
/// else the first argument after the program path that does not begin with "-". A relative
/// path is taken from `workingDirectory`.
std::optional<std::filesystem::path> launchFile(const std::vector<std::string>& arguments,
                                                const std::optional<std::string>& openVariable,
                                                const std::filesystem::path& workingDirectory);

} // namespace vellacord::app

#pragma once
// The entry point of the window's shared object, which the vellacord program opens when it is not
// asked for the MCP server.

namespace vellacord::app {

/// The shared object's file name.
inline constexpr const char* windowLibraryName = "libvellacord-window.so";
/// The name under which it exports its entry point, a `WindowMain`.
inline constexpr const char* windowMainSymbol = "vellacord_window_main";
/// Runs the windowed application with the process's arguments and returns the exit status. The
/// process's background services are shut down before it returns.
using WindowMain = int(int argc, char** argv);

} // namespace vellacord::app

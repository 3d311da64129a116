// The process entry point. With "--mcp" among the arguments (exactly that text) the process
// serves the transcript library over standard input and output until input ends, and no part of
// the windowed application is made; otherwise the application opens its window.
//
// The window lives in a shared object of its own (libvellacord-window.so, beside this program in
// a build, in <prefix>/lib/vellacord once installed), opened only on that road: this program
// itself links only what the server needs, so an assistant that starts "vellacord --mcp" waits
// for none of the speech engines, FFmpeg, the sound server or Qt to load.

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
#include "VellacordApp/Shell/CommandLine.hpp"
#include "VellacordApp/WindowEntry.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

namespace {

namespace fs = std::filesystem;

// The window's shared object: beside the program (a build), else in the install's lib/vellacord.
std::optional<fs::path> windowLibrary() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path beside = program.parent_path() / vellacord::app::windowLibraryName;
    if (fs::is_regular_file(beside, error)) return beside;
    if (const auto installed = platform::Bundle::installedFolder(program, "lib/vellacord")) {
        const fs::path library = *installed / vellacord::app::windowLibraryName;
        if (fs::is_regular_file(library, error)) return library;
    }
    return std::nullopt;
}

int runWindow(int argc, char** argv) {
    const auto library = windowLibrary();
    if (!library) {
        std::fprintf(stderr, "vellacord: %s was not found beside the program or in its lib/vellacord folder\n",
                     vellacord::app::windowLibraryName);
        return 1;
    }
    // Global: the libraries it brings (Qt, FFmpeg, ...) are found by plugins and libraries that
    // look symbols up process-wide, as when they were linked into the program; the object itself
    // exports only its entry point, so its copies of the shared code stay its own. Lazy: its many
    // functions are bound on first call.
    void* handle = ::dlopen(library->c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "vellacord: the window could not be loaded: %s\n", reason ? reason : library->c_str());
        return 1;
    }
    auto* entry = reinterpret_cast<vellacord::app::WindowMain*>(::dlsym(handle, vellacord::app::windowMainSymbol));
    if (!entry) {
        std::fprintf(stderr, "vellacord: %s has no %s\n", library->c_str(), vellacord::app::windowMainSymbol);
        return 1;
    }
    // Never closed: objects of the window may still be torn down after main returns.
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!vellacord::app::wantsServerMode(arguments)) return runWindow(argc, argv);
    // First made, last gone: the background services stop before main returns.
    const platform::ProcessLifetime lifetime;
    // A client that goes away must not kill the process; the server notices the failed write.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string version = platform::Bundle::main().shortVersionString().value_or("1.0");
    vellacord::MCPServer server([] { return vellacord::LibraryConfig::load(vellacord::LibraryConfig::defaultFileURL()); },
                                version);
    server.run(STDIN_FILENO, STDOUT_FILENO);
    // The server ends as soon as its input does: the services stop, and the library's entries
    // (which read the prepared store's files in place) go with the process at once rather than
    // one by one.
    platform::ProcessServices::shutDown();
    std::fflush(nullptr);
    std::_Exit(0);
}

// The process entry point. With "--mcp" among the arguments (exactly that text) the process
// serves the transcript library over standard input and output until input ends, and no part of
// the windowed application is made; otherwise the application opens its window.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/CommandLine.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

int main(int argc, char** argv) {
    // First made, last gone: the background services stop before main returns.
    const platform::ProcessLifetime lifetime;
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!vellacord::app::wantsServerMode(arguments)) return vellacord::app::runApplication(argc, argv);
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

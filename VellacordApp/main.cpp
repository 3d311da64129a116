// The process entry point. With "--mcp" among the arguments the process serves the transcript
// library over standard input and output until input ends; the window comes later.

#include <csignal>
#include <cstdio>
#include <string_view>

#include <unistd.h>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

int main(int argc, char** argv) {
    // First made, last gone: the background services stop before main returns.
    const platform::ProcessLifetime lifetime;
    bool mcp = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp") mcp = true;
    if (!mcp) {
        std::fprintf(stderr, "The Vellacord window is not built yet; run \"vellacord --mcp\" to serve the transcript "
                             "library to an AI assistant.\n");
        return 1;
    }
    // A client that goes away must not kill the process; the server notices the failed write.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string version = platform::Bundle::main().shortVersionString().value_or("1.0");
    vellacord::MCPServer server([] { return vellacord::LibraryConfig::load(vellacord::LibraryConfig::defaultFileURL()); },
                                version);
    server.run(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}

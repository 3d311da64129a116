// Fuzz target: one line from an MCP client, through the server's dispatcher, over a small library
// of the test fixtures (one server that keeps identifiers, one that codes them; the input's
// length picks). Whatever the line, the server answers with one JSON value or not at all, and
// never throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TestSupport/FuzzCorpus.hpp"
#include "TestSupport/ProjectPaths.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

namespace {

struct McpFuzzServers {
    std::unique_ptr<vellacord::MCPServer> keeping;
    std::unique_ptr<vellacord::MCPServer> coding;

    McpFuzzServers() {
        const auto folder = testsupport::fuzzScratchFolder() / "Library";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(testsupport::sourceDirectory() / "VellacordCore/Tests/Fixtures/Library", folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const auto server = [&](bool includeIdentifiers) {
            return std::make_unique<vellacord::MCPServer>(
                vellacord::TranscriptLibrary(vellacord::LibraryConfig({{folder.string()}}, includeIdentifiers)), "2.5");
        };
        keeping = server(true);
        coding = server(false);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static McpFuzzServers servers;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto& server = size % 2 ? *servers.coding : *servers.keeping;
    if (const auto reply = server.handle(line)) {
        const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) throw std::logic_error("the reply is not a JSON object: " + *reply);
    }
    return 0;
}

#pragma once
// The read-only Model Context Protocol server: JSON-RPC 2.0, one message per line on a pair of
// file descriptors, with the tools "list_transcripts", "search_transcripts" and "get_transcript"
// over the transcript library. Nothing but replies is written to the output.

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "VellacordCore/Library/LibrarySearch.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace vellacord {

class MCPServer {
public:
    using ConfigProvider = std::function<LibraryConfig()>;

    static constexpr std::array<std::string_view, 3> supportedVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};
    static constexpr std::size_t maxOutputCharacters = 40000;

    /// Reads the configuration once now and again before every tool call.
    MCPServer(ConfigProvider config, std::string version, RelatedWordSource* relatedWords = &AppleRelatedWords::shared());
    /// Serves one fixed library.
    MCPServer(TranscriptLibrary library, std::string version, RelatedWordSource* relatedWords = &AppleRelatedWords::shared());

    /// Serves requests from `input` until it ends (or `output` can no longer be written).
    void run(int input, int output);
    /// The reply to one line (without its line feed), or none when no reply is due.
    std::optional<std::string> handle(std::string_view line);

    /// The longest accepted input line in bytes, line feed not counted.
    std::size_t maxLineBytes = 8388608;

private:
    nlohmann::json dispatch(const std::string& method, const nlohmann::json& params, const nlohmann::json& id);
    nlohmann::json callTool(const nlohmann::json& params, const nlohmann::json& id);
    TranscriptLibrary refreshedLibrary();
    std::string lineTooLongReply() const;

    ConfigProvider configProvider_;
    std::string version_;
    std::mutex libraryLock_;
    RelatedWordSource* relatedWords_;
    TranscriptLibrary current_;
};

/// The entry that registers the MCP server in an AI assistant's client configuration.
struct MCPConfigSnippet {
    /// {"mcpServers": {"vellacord": {"args": ["--mcp"], "command": path}}}, pretty-printed with
    /// sorted keys, "/" unescaped, " : " between keys and values; no final line feed.
    static std::string json(std::string_view executablePath);
    /// Where Claude Desktop keeps its configuration on Linux, "~" for the home folder.
    static constexpr std::string_view claudeDesktopConfigPath = "~/.config/Claude/claude_desktop_config.json";
};

} // namespace vellacord

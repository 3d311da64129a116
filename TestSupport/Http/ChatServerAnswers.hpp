#pragma once
// Answers of an OpenAI-compatible chat server (as llama.cpp's llama-server gives them), for
// scripting the loopback server in tests of the local language model.

#include <cstddef>
#include <string>
#include <string_view>

#include "TestSupport/Http/HttpTestServer.hpp"

namespace testsupport {

/// The body of GET /v1/models listing one model.
std::string chatModelList(std::string_view modelId);

/// A streamed chat answer: `content` in pieces of `pieceSize` bytes as server-sent events, then
/// an event with `finishReason` (none when empty) and "[DONE]".
HttpAnswer streamedChatAnswer(std::string_view content, std::string_view finishReason = "stop",
                              std::size_t pieceSize = 7);

/// The server-sent event of one streamed piece of content.
std::string chatContentEvent(std::string_view content);

/// An error answer: {"error": {"code": status, "message": …, "type": …}}.
HttpAnswer chatErrorAnswer(int status, std::string_view message, std::string_view type);

} // namespace testsupport

#include "TestSupport/Http/ChatServerAnswers.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace testsupport {

std::string chatModelList(std::string_view modelId) {
    return nlohmann::json{{"object", "list"},
                          {"data", nlohmann::json::array({{{"id", modelId}, {"object", "model"}, {"owned_by", "llamacpp"}}})}}
        .dump();
}

std::string chatContentEvent(std::string_view content) {
    return HttpAnswer::serverSentEvent(
        nlohmann::json{{"object", "chat.completion.chunk"},
                       {"choices", nlohmann::json::array({{{"index", 0},
                                                           {"delta", {{"content", content}}},
                                                           {"finish_reason", nullptr}}})}}
            .dump());
}

HttpAnswer streamedChatAnswer(std::string_view content, std::string_view finishReason, std::size_t pieceSize) {
    std::vector<std::string> events;
    for (std::size_t at = 0; at < content.size();) {
        // Pieces end on character boundaries, as a server's tokens do.
        std::size_t end = std::min(content.size(), at + std::max<std::size_t>(pieceSize, 1));
        while (end < content.size() && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) ++end;
        events.push_back(chatContentEvent(content.substr(at, end - at)));
        at = end;
    }
    if (!finishReason.empty())
        events.push_back(HttpAnswer::serverSentEvent(
            nlohmann::json{{"object", "chat.completion.chunk"},
                           {"choices", nlohmann::json::array({{{"index", 0},
                                                               {"delta", nlohmann::json::object()},
                                                               {"finish_reason", finishReason}}})}}
                .dump()));
    events.push_back(HttpAnswer::serverSentEvent("[DONE]"));
    return HttpAnswer::stream(std::move(events));
}

HttpAnswer chatErrorAnswer(int status, std::string_view message, std::string_view type) {
    return HttpAnswer::json(nlohmann::json{{"error", {{"code", status}, {"message", message}, {"type", type}}}}.dump(),
                            status);
}

} // namespace testsupport

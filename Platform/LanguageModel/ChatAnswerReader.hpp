#pragma once
// The reader of a chat server's answer: server-sent events ("data:" lines, an event ending at a
// blank line) carrying chat-completion chunks, or one completion sent whole. It keeps the text of
// the answer and throws GenerationError for an answer that failed, stopped early or cannot be
// read. Everything it holds is bounded by `maximumBytes`: the text, an unfinished line and an
// event still gathering lines, so a server cannot make it hold more whatever it sends.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class ChatAnswerReader {
public:
    /// The bound of the summaries' answers: far beyond any summary a model writes.
    static constexpr std::size_t defaultMaximumBytes = 4 * 1024 * 1024;

    explicit ChatAnswerReader(std::size_t maximumBytes = defaultMaximumBytes) : maximumBytes_(maximumBytes) {}

    /// Takes bytes of a streamed answer, cut anywhere.
    void consume(std::string_view bytes);
    /// The stream ended; the text when the answer was complete.
    std::string finish();
    /// An answer sent whole, as one JSON object.
    std::string whole(const std::string& body);

private:
    void takeLine(std::string_view line);
    void dispatch();
    void takeCompletion(const nlohmann::json& completion, const char* part);

    std::size_t maximumBytes_;
    std::string buffer_;
    std::string data_;
    std::string content_;
    bool finished_ = false;
};

} // namespace platform

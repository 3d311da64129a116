// Fuzz target: a chat server's answer, as a local model server (or something posing as one)
// streams it. The first byte chooses where the stream is cut into pieces; the rest is the
// stream. Read in those pieces it must end exactly as when read in one piece: the same text, or
// a GenerationError of the same kind and sentence. A text never passes the reader's bound. The
// bytes read as one answer sent whole fail only with a GenerationError.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/LanguageModel/ChatAnswerReader.hpp"
#include "Platform/LanguageModel/LanguageModel.hpp"

namespace {

/// Small, so that the bound is reached as easily as the rest.
constexpr std::size_t chatStreamBound = 2048;

/// "text:" and the answer, or "error <kind>:" and the sentence.
std::string chatStreamOutcome(std::string_view stream, std::size_t pieceSize) {
    platform::ChatAnswerReader reader(chatStreamBound);
    try {
        while (!stream.empty()) {
            const auto piece = stream.substr(0, pieceSize);
            stream.remove_prefix(piece.size());
            reader.consume(piece);
        }
        const auto text = reader.finish();
        if (text.size() > chatStreamBound) throw std::logic_error("an answer passed the bound");
        return "text:" + text;
    } catch (const platform::GenerationError& error) {
        return "error " + std::to_string(static_cast<int>(error.kind())) + ":" + error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = 1 + data[0] % 32;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto whole = chatStreamOutcome(stream, stream.size() + 1);
    const auto pieces = chatStreamOutcome(stream, pieceSize);
    if (whole != pieces) throw std::logic_error("the answer reads differently in pieces: " + whole + " / " + pieces);
    try {
        const auto text = platform::ChatAnswerReader(chatStreamBound).whole(std::string(stream));
        if (text.size() > chatStreamBound) throw std::logic_error("an answer passed the bound");
    } catch (const platform::GenerationError&) {
    }
    return 0;
}

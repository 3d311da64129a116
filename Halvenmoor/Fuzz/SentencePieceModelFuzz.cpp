// Fuzz target: a SentencePiece model file as a language pack ships it. The reader either refuses
// it with one of its parse errors or gives a tokenizer whose ids, for a fixed text and for the
// input's own first bytes read as text, all name pieces of the model.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<halvenmoor::SentencePieceTokenizer> tokenizer;
    try {
        tokenizer.emplace(bytes);
    } catch (const halvenmoor::SentencePieceProto::ParseError&) {
        return 0;
    }
    const auto count = tokenizer->pieces().size();
    for (const auto text : {std::string_view("hello w\u00F6rld \u20AC 42"), bytes.substr(0, 64)})
        for (const int id : tokenizer->encode(text))
            if (id < 0 || static_cast<std::size_t>(id) >= count) throw std::logic_error("an id names no piece");
    return 0;
}

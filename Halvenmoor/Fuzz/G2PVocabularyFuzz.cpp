// Fuzz target: the English grapheme-to-phoneme model's "g2p_vocab.json". The reader refuses it
// with its own error or the JSON parser's, or gives graphemes of one character each.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto vocabulary = halvenmoor::G2PModel::parseVocabulary(text);
        for (const auto& [grapheme, id] : vocabulary.graphemeToId)
            if (platform::characterCount(grapheme) != 1) throw std::logic_error("a grapheme of several characters");
    } catch (const halvenmoor::G2PModelError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}

// Fuzz target: a pronunciation lexicon file as the front-end downloads place it (French, Spanish
// or the English cache). The readers refuse it with their decoding error or the JSON parser's,
// or give entries that write and read back as themselves.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto payload = halvenmoor::KokoroAneLexicon::Payload::decode(text);
        if (halvenmoor::KokoroAneLexicon::Payload::decode(payload.encode()).lower != payload.lower)
            throw std::logic_error("a lexicon does not read back as itself");
    } catch (const halvenmoor::LexiconDecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    try {
        const auto payload = halvenmoor::LexiconAssetCache::CachePayload::decode(text);
        const auto again = halvenmoor::LexiconAssetCache::CachePayload::decode(payload.encode());
        if (again.lower != payload.lower || again.caseSensitive != payload.caseSensitive)
            throw std::logic_error("an English lexicon does not read back as itself");
    } catch (const halvenmoor::LexiconDecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}

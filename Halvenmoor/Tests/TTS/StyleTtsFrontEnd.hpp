#pragma once
// The English front end the StyleTTS2 and Morvane engines read, for tests: the tiny
// grapheme-to-phoneme pair placed in the Kokoro folder of a private synthesis cache, and a small
// lexicon cache file served by a fake hub's server where the engines fetch it.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2PModels.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor::testing {

/// The Kokoro folder of the synthesis cache under `home`.
inline std::filesystem::path kokoroFolderUnder(const std::filesystem::path& home) {
    return home / ".cache" / "halvenmoor" / "Models" / "kokoro";
}

/// The echoing G2P pair: graphemes a to e say A to E.
inline void writeStyleTtsG2PAssets(const std::filesystem::path& kokoroFolder) {
    std::filesystem::create_directories(kokoroFolder);
    const nlohmann::json vocabulary{
        {"grapheme_to_id", {{"a", 4}, {"b", 5}, {"c", 6}, {"d", 7}, {"e", 8}, {"<pad>", 0}}},
        {"id_to_phoneme", {{"4", "A"}, {"5", "B"}, {"6", "C"}, {"7", "D"}, {"8", "E"}}}};
    std::ofstream(kokoroFolder / "g2p_vocab.json") << vocabulary.dump();
    writeTinyG2PEncoder(kokoroFolder / "G2PEncoder.mlmodelc");
    writeTinyG2PDecoder(kokoroFolder / "G2PDecoder.mlmodelc", {});
}

/// A few words and the letters; "ˈ" and "X" are dropped by the engines' token filter.
inline std::string styleTtsLexiconJson() {
    LexiconAssetCache::CachePayload payload;
    payload.lower = {{"hello", {"h", "ə", "l", "O"}},     {"world", {"w", "ɜ", "ɹ", "l", "d"}},
                     {"speech", {"s", "p", "ˈ", "i", "ʧ"}}, {"quiet", {"k", "w", "I", "ə", "t", "X"}},
                     {"sound", {"s", "W", "n", "d"}},        {"river", {"ɹ", "ɪ", "v", "ɚ"}}};
    payload.caseSensitive = {{"A", {"A"}}, {"I", {"I"}}, {"U", {"j", "u"}}, {"S", {"ɛ", "s"}}};
    return payload.encode();
}

/// Serves the lexicon file where the engines fetch it (the Kokoro repository on the hub).
inline void serveStyleTtsLexicon(FakeHub& hub) {
    hub.server.setFile("/Dravenholt/kokoro-82m-coreml/resolve/main/us_lexicon_cache.json", styleTtsLexiconJson());
}

} // namespace halvenmoor::testing

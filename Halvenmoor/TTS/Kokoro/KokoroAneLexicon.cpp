/*
 * Reads and writes a JSON lexicon that maps each word to a list of phoneme tokens, and turns it
 * into the form used for lookup. Payload keeps the token lists apart and records which optional
 * sections were present; load decodes a file into a Payload and then joins each list into one
 * string. Decoding is strict, so one entry of the wrong shape fails the whole file.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

LexiconTokenMap lexiconTokenMap(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) throw LexiconDecodingError(std::string("\"") + key + "\" is not an object");
    LexiconTokenMap map;
    map.reserve(value.size());
    for (const auto& [word, tokens] : value.items()) {
        if (!tokens.is_array()) throw LexiconDecodingError("the entry \"" + word + "\" of \"" + key + "\" is not a list");
        std::vector<std::string> list;
        list.reserve(tokens.size());
        for (const auto& token : tokens) {
            if (!token.is_string())
                throw LexiconDecodingError("the entry \"" + word + "\" of \"" + key + "\" holds something other than text");
            list.push_back(token.get<std::string>());
        }
        // Composed, so a word spelled with e plus a combining accent and one with the single
        // character é share an entry; if a file has both, the one read later replaces the other.
        map[platform::canonicalComposition(word)] = std::move(list);
    }
    return map;
}

nlohmann::json lexiconTokenMapJson(const LexiconTokenMap& map) {
    auto object = nlohmann::json::object();
    for (const auto& [word, tokens] : map) object[word] = tokens;
    return object;
}

} // namespace

// The key lower is required. An absent optional section stays unset, which differs from an empty
// one, and encode keeps that difference.
KokoroAneLexicon::Payload KokoroAneLexicon::Payload::decode(std::string_view text, bool readsHAspire) {
    const auto json = nlohmann::json::parse(text);
    if (!json.is_object()) throw LexiconDecodingError("the lexicon is not a JSON object");
    Payload payload;
    const auto lower = json.find("lower");
    if (lower == json.end()) throw LexiconDecodingError("the key \"lower\" is missing");
    payload.lower = lexiconTokenMap(*lower, "lower");
    if (const auto found = json.find("caseSensitive"); found != json.end())
        payload.caseSensitive = lexiconTokenMap(*found, "caseSensitive");
    // With readsHAspire false the section is skipped unchecked, so a malformed one does not fail
    // the decoding.
    if (const auto found = json.find("hAspire"); readsHAspire && found != json.end()) {
        if (!found->is_array()) throw LexiconDecodingError("\"hAspire\" is not a list");
        std::vector<std::string> words;
        for (const auto& word : *found) {
            if (!word.is_string()) throw LexiconDecodingError("\"hAspire\" holds something other than text");
            words.push_back(word.get<std::string>());
        }
        payload.hAspire = std::move(words);
    }
    return payload;
}

std::string KokoroAneLexicon::Payload::encode() const {
    nlohmann::json json{{"lower", lexiconTokenMapJson(lower)}};
    if (caseSensitive) json["caseSensitive"] = lexiconTokenMapJson(*caseSensitive);
    if (hAspire) json["hAspire"] = *hAspire;
    return json.dump();
}

// No separator is added, so token boundaries are lost: "b", "o" and "n" give "bon", and an empty
// list gives an empty string.
std::string joinedPhonemeTokens(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return joined;
}

// Failures to read, parse or decode come out as inputProcessingFailed, with the file name and not
// the full path.
KokoroAneLexicon KokoroAneLexicon::load(const std::filesystem::path& url) {
    Payload payload;
    try {
        payload = Payload::decode(platform::readFileContents(url));
    } catch (const std::exception& error) {
        throw KokoroAneError::inputProcessingFailed("Failed to load lexicon cache " + url.filename().string() + ": " +
                                                    error.what());
    }
    KokoroAneLexicon lexicon;
    lexicon.lower.reserve(payload.lower.size());
    for (const auto& [word, tokens] : payload.lower) lexicon.lower[word] = joinedPhonemeTokens(tokens);
    if (payload.caseSensitive)
        for (const auto& [word, tokens] : *payload.caseSensitive) lexicon.caseSensitive[word] = joinedPhonemeTokens(tokens);
    if (payload.hAspire) lexicon.hAspireWords.insert(payload.hAspire->begin(), payload.hAspire->end());
    return lexicon;
}

// Callers such as spanishLexicon point to this object without owning it, so it must stay static.
const KokoroAneLexicon& KokoroAneLexicon::empty() {
    static const KokoroAneLexicon lexicon;
    return lexicon;
}

} // namespace halvenmoor

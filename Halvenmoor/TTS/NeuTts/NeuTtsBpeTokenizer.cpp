/*
 * Loads a tokenizer description once and then encodes text against it. The constructor fills the
 * vocabulary, the merge ranks and the split expression; encode cuts the text with that expression,
 * turns each piece's bytes into single-character symbols, lets applyMerges join them and looks the
 * results up. Added tokens are only kept for callers: encode does not consult them, so text
 * spelled like one is encoded as ordinary text.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"

#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Platform/Text/Utf16Text.hpp"

namespace halvenmoor {
namespace {

// The pattern of a pre-tokenizer object of type "Split" whose "pattern" holds a text "Regex".
std::optional<std::string> neuTtsSplitRegex(const nlohmann::json& object) {
    // Any unexpected shape gives no pattern instead of an error, so the search can go on to the
    // next candidate or the default.
    if (!object.is_object()) return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string() || type->get<std::string>() != "Split") return std::nullopt;
    const auto pattern = object.find("pattern");
    if (pattern == object.end() || !pattern->is_object()) return std::nullopt;
    const auto regex = pattern->find("Regex");
    if (regex == pattern->end() || !regex->is_string()) return std::nullopt;
    return regex->get<std::string>();
}

// Looks at the pre-tokenizer itself, then at its direct list entries, where the first usable Split
// wins. Lists nested deeper are not searched.
std::optional<std::string> neuTtsPreTokenizerPattern(const nlohmann::json& root) {
    const auto preTokenizer = root.find("pre_tokenizer");
    if (preTokenizer == root.end() || !preTokenizer->is_object()) return std::nullopt;
    if (auto pattern = neuTtsSplitRegex(*preTokenizer)) return pattern;
    const auto list = preTokenizer->find("pretokenizers");
    if (list == preTokenizer->end() || !list->is_array()) return std::nullopt;
    for (const auto& element : *list)
        if (auto pattern = neuTtsSplitRegex(element)) return pattern;
    return std::nullopt;
}

} // namespace

NeuTtsBpeTokenizer::TokenizerError NeuTtsBpeTokenizer::TokenizerError::malformedTokenizerJson(const std::string& what) {
    return TokenizerError("Malformed tokenizer.json: " + what);
}

const std::string& NeuTtsBpeTokenizer::defaultSplitPattern() {
    // The order of alternatives matters. Letters take one preceding space along, digits stand
    // alone ("2024" is four pieces), and a run of spaces leaves its last one to the next word: "a
    // b" splits into "a", " " and " b".
    static const std::string pattern =
        "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|"
        "\\s+(?!\\S)|\\s+";
    return pattern;
}

NeuTtsBpeTokenizer::NeuTtsBpeTokenizer(const std::filesystem::path& url) {
    std::ifstream input(url, std::ios::binary);
    if (!input) throw std::runtime_error("The file " + url.string() + " could not be read.");
    std::ostringstream buffer;
    buffer << input.rdbuf();
    const auto root = nlohmann::json::parse(buffer.str());
    if (!root.is_object()) throw TokenizerError::malformedTokenizerJson("root is not an object");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object() || !model->contains("vocab") || !model->at("vocab").is_object())
        throw TokenizerError::malformedTokenizerJson("missing model.vocab");
    for (const auto& [key, value] : model->at("vocab").items())
        if (value.is_number_integer()) vocab_[key] = value.get<std::int64_t>();
    if (!model->contains("merges") || !model->at("merges").is_array())
        throw TokenizerError::malformedTokenizerJson("missing model.merges");
    // A merge's rank is its place in the list, and a lower rank is applied earlier.
    std::int64_t position = 0;
    for (const auto& merge : model->at("merges")) {
        // Both notations, "a b" and ["a", "b"], end up under the key "a b", the form applyMerges
        // builds for its lookup.
        if (merge.is_string()) {
            mergeRank_[merge.get<std::string>()] = position;
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            mergeRank_[merge[0].get<std::string>() + " " + merge[1].get<std::string>()] = position;
        }
        // Advances for unusable entries too, so the ranks of later merges still equal their list
        // positions.
        ++position;
    }
    if (const auto added = root.find("added_tokens"); added != root.end() && added->is_array())
        for (const auto& token : *added)
            if (token.is_object() && token.contains("content") && token.at("content").is_string() &&
                token.contains("id") && token.at("id").is_number_integer())
                addedTokens_[token.at("content").get<std::string>()] = token.at("id").get<std::int64_t>();
    splitPattern_ = neuTtsPreTokenizerPattern(root).value_or(defaultSplitPattern());
    splitRegex_ = std::make_unique<platform::RegularExpression>(splitPattern_);
}

// Defined here because the header only forward-declares RegularExpression, and unique_ptr needs
// the complete type to delete it.
NeuTtsBpeTokenizer::~NeuTtsBpeTokenizer() = default;

// Joins one pair per pass, the one with the lowest rank, until no neighbours have a merge. With "o
// w" at rank 2 and "l o" at rank 5, {l, o, w} becomes {l, ow}, and the next pass looks for "l ow".
// Each pass removes one symbol, so the loop ends.
std::vector<std::string> NeuTtsBpeTokenizer::applyMerges(std::vector<std::string> symbols) const {
    while (symbols.size() >= 2) {
        std::optional<std::size_t> best;
        std::int64_t bestRank = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto found = mergeRank_.find(symbols[i] + " " + symbols[i + 1]);
            if (found == mergeRank_.end()) continue;
            // The strict comparison keeps the leftmost of several equal pairs.
            if (!best || found->second < bestRank) {
                best = i;
                bestRank = found->second;
            }
        }
        if (!best) break;
        symbols[*best] += symbols[*best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*best + 1));
    }
    return symbols;
}

std::vector<std::int64_t> NeuTtsBpeTokenizer::encode(std::string_view text) const {
    std::vector<std::int64_t> ids;
    if (text.empty()) return ids;
    const platform::Utf16Text utf16(text);
    const auto& byteCharacters = platform::byteLevelCharacters();
    for (const auto& match : splitRegex_->matches(utf16)) {
        const auto piece = utf16.substring(match.range());
        std::vector<std::string> symbols;
        symbols.reserve(piece.size());
        // Works on bytes, not characters: "é" in UTF-8 starts as two symbols. The unsigned type
        // keeps the index within 0 to 255.
        for (const unsigned char byte : piece) symbols.push_back(byteCharacters[byte]);
        for (const auto& symbol : applyMerges(std::move(symbols)))
            if (const auto found = vocab_.find(symbol); found != vocab_.end()) ids.push_back(found->second);
    }
    return ids;
}

} // namespace halvenmoor

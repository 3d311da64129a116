/*
 * Reads a BPE model from a tokenizer.json file and turns text into token ids with it. Loading
 * fills the vocabulary, the ordered merge rules and the added tokens, and hands the result out as
 * const. Encoding splits the prepared text into characters, joins neighbours by the best-ranked
 * rule until none applies, and then looks up an id for each remaining piece. A rule's position in
 * the list is its rank, so the order of the file must be preserved.
 */
#include "Halvenmoor/Vocabulary/BpeTokenizer.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

constexpr std::string_view bpeWordBoundary = "\u2581";

/// "left right": leading spaces skipped, split at the next space; the right part keeps any
/// further spaces. None unless both parts are non-empty.
std::optional<std::pair<std::string, std::string>> splitMergeRule(const std::string& rule) {
    const auto begin = rule.find_first_not_of(' ');
    if (begin == std::string::npos) return std::nullopt;
    const auto space = rule.find(' ', begin);
    if (space == std::string::npos) return std::nullopt;
    std::string left = rule.substr(begin, space - begin);
    // Only the first space after the left part separates: "a b c" gives "a" and "b c", while "a "
    // has an empty right part and gives none.
    std::string right = rule.substr(space + 1);
    if (left.empty() || right.empty()) return std::nullopt;
    return std::make_pair(std::move(left), std::move(right));
}

bool isIntegerId(const nlohmann::json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

} // namespace

BpeTokenizer::Error::Error(Kind kind, std::string detail, const std::string& message)
    : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}

BpeTokenizer::Error BpeTokenizer::Error::fileNotFound(const std::filesystem::path& file) {
    return {Kind::fileNotFound, file.string(), "tokenizer.json not found at " + file.string()};
}
BpeTokenizer::Error BpeTokenizer::Error::invalidJSON(std::string text) {
    return {Kind::invalidJSON, text, "Invalid JSON: " + text};
}
BpeTokenizer::Error BpeTokenizer::Error::missingField(std::string path) {
    return {Kind::missingField, path, "Missing required field: " + path};
}
BpeTokenizer::Error BpeTokenizer::Error::unsupportedTokenizerType(std::string type) {
    return {Kind::unsupportedTokenizerType, type, "Unsupported tokenizer type: " + type + ". Only 'BPE' is supported."};
}

// Throws on the first required part that is absent or of the wrong type. The model type is checked
// before the vocabulary and merges, so another kind of tokenizer is reported as unsupported rather
// than as lacking a field.
std::shared_ptr<const BpeTokenizer> BpeTokenizer::load(const std::filesystem::path& folder) {
    const auto file = folder / "tokenizer.json";
    std::error_code error;
    // With the error code overload a failed check does not throw; it counts as a file that was not
    // found.
    if (!std::filesystem::exists(file, error)) throw Error::fileNotFound(file);
    const auto root = platform::decodeJson(platform::readFileContents(file));
    if (!root.is_object()) throw Error::invalidJSON("Root is not a dictionary");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object()) throw Error::missingField("model");
    const auto type = model->find("type");
    if (type == model->end() || !type->is_string()) throw Error::missingField("model.type");
    if (type->get<std::string>() != "BPE") throw Error::unsupportedTokenizerType(type->get<std::string>());

    std::shared_ptr<BpeTokenizer> tokenizer(new BpeTokenizer());
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) throw Error::missingField("model.vocab");
    for (const auto& [piece, id] : vocab->items()) {
        if (!isIntegerId(id)) throw Error::missingField("model.vocab");
        tokenizer->vocab_[piece] = id.get<std::int64_t>();
    }
    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw Error::missingField("model.merges");
    for (const auto& rule : *merges)
        if (!rule.is_string()) throw Error::missingField("model.merges");
    // A string that does not split into two parts is skipped without an error. Later rules move up
    // one rank, but their relative order, which is what encoding depends on, stays the same.
    for (const auto& rule : *merges)
        if (auto pair = splitMergeRule(rule.get<std::string>())) tokenizer->merges_.push_back(std::move(*pair));

    // Added tokens are optional: an absent list or a malformed entry is passed over, unlike the
    // required fields above.
    if (const auto added = root.find("added_tokens"); added != root.end() && added->is_array()) {
        for (const auto& token : *added) {
            if (!token.is_object()) continue;
            const auto content = token.find("content");
            const auto id = token.find("id");
            if (content == token.end() || !content->is_string() || id == token.end() || !isIntegerId(*id)) continue;
            tokenizer->addedTokens_[content->get<std::string>()] = id->get<std::int64_t>();
        }
    }
    return tokenizer;
}

// Added tokens win over the vocabulary when both hold the piece. An unknown piece takes the id of
// "<unk>", looked up in the same order, and 0 if neither table has it.
std::int64_t BpeTokenizer::idOf(const std::string& piece) const {
    if (const auto found = addedTokens_.find(piece); found != addedTokens_.end()) return found->second;
    if (const auto found = vocab_.find(piece); found != vocab_.end()) return found->second;
    if (const auto found = addedTokens_.find("<unk>"); found != addedTokens_.end()) return found->second;
    if (const auto found = vocab_.find("<unk>"); found != vocab_.end()) return found->second;
    return 0;
}

// The second parameter is unnamed and has no effect. Empty text gives no ids, or just the id of
// the boundary mark when one is prepended.
std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text, bool, bool prependWordBoundary) const {
    const std::string prepared = platform::normalized(platform::lowercased(text), platform::NormalizationForm::nfkc);
    std::string marked = prependWordBoundary ? std::string(bpeWordBoundary) : std::string();
    // Going byte by byte is sound for UTF-8, where the space byte never occurs inside a longer
    // character.
    for (const char character : prepared) {
        if (character == ' ')
            marked += bpeWordBoundary;
        else
            marked += character;
    }
    std::vector<std::string> pieces;
    for (const auto character : platform::characters(marked)) pieces.emplace_back(character);

    // With the rules "l o" and "lo w" in that order, the pieces l, o, w become lo, w and then low.
    // Each round joins at least one pair, so the loop ends.
    while (pieces.size() >= 2) {
        std::size_t bestRank = std::numeric_limits<std::size_t>::max();
        for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
            // Stopping at `bestRank` means a later pair can only win with a strictly lower rank.
            for (std::size_t rank = 0; rank < merges_.size() && rank < bestRank; ++rank) {
                if (merges_[rank].first == pieces[index] && merges_[rank].second == pieces[index + 1]) {
                    bestRank = rank;
                    break;
                }
            }
        }
        if (bestRank == std::numeric_limits<std::size_t>::max()) break;
        const auto& [left, right] = merges_[bestRank];
        std::vector<std::string> merged;
        merged.reserve(pieces.size());
        // Joins all occurrences of the chosen pair in one pass from left to right, without
        // overlap: for the rule "a a", three pieces a, a, a become aa, a.
        for (std::size_t index = 0; index < pieces.size();) {
            if (index + 1 < pieces.size() && pieces[index] == left && pieces[index + 1] == right) {
                merged.push_back(pieces[index] + pieces[index + 1]);
                index += 2;
            } else {
                merged.push_back(pieces[index]);
                ++index;
            }
        }
        pieces = std::move(merged);
    }

    std::vector<std::int64_t> ids;
    ids.reserve(pieces.size());
    for (const auto& piece : pieces) ids.push_back(idOf(piece));
    return ids;
}

} // namespace halvenmoor

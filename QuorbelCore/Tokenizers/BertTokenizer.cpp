/*
 * Turns text into vocabulary pieces and maps pieces to ids and back. The constructor fills one
 * canonical vocabulary, then derives the reverse map and the special ids from it. Tokenizing has
 * two stages: the basic tokenizer yields words and single punctuation characters, and the
 * wordpiece tokenizer looks up pieces of each word through a pointer to that same vocabulary.
 * Nothing here changes this state after construction.
 */
#include "QuorbelCore/Tokenizers/BertTokenizer.hpp"

#include <algorithm>

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/Normalizer.hpp"

namespace quorbel {
namespace {

// The ASCII ranges take in signs such as "$", "+" and "^", which Unicode classes as symbols, so
// the category test alone would leave them inside words. An empty view reads as U+0000, which is
// not punctuation.
bool isPunctuationCharacter(std::string_view character) {
    const char32_t first = platform::firstScalar(character).value_or(0);
    if ((first >= 33 && first <= 47) || (first >= 58 && first <= 64) || (first >= 91 && first <= 96) || (first >= 123 && first <= 126))
        return true;
    return platform::isPunctuationCategory(platform::generalCategory(first));
}

bool isWordSeparator(std::string_view character) {
    const char32_t first = platform::firstScalar(character).value_or(0);
    return first == U'\t' || platform::generalCategory(first) == platform::GeneralCategory::Zs;
}

std::string canonicalKey(std::string_view token) { return platform::normalized(token, platform::NormalizationForm::nfc); }

} // namespace

// Replaces both id and text when an equivalent token is already held, so the last call wins.
void CanonicalVocabulary::set(const std::string& token, std::int64_t id) { ids_[canonicalKey(token)] = {id, token}; }

std::optional<std::int64_t> CanonicalVocabulary::find(std::string_view token) const {
    const auto found = ids_.find(canonicalKey(token));
    if (found == ids_.end()) return std::nullopt;
    return found->second.id;
}

std::unordered_map<std::int64_t, std::string> CanonicalVocabulary::tokensById() const {
    std::unordered_map<std::int64_t, std::string> tokens;
    for (const auto& [key, entry] : ids_) tokens.emplace(entry.id, entry.text);
    return tokens;
}

const std::vector<std::string>& BasicTokenizer::neverSplit() {
    static const std::vector<std::string> words = {"[UNK]", "[SEP]", "[PAD]", "[CLS]", "[MASK]"};
    return words;
}

std::vector<std::string> BasicTokenizer::tokenize(const std::string& text) const {
    // Accents are folded on the whole text, but lower-casing waits until the never-split words
    // have been recognised, because those are matched in capitals.
    const std::string folded = doLowerCase_ ? platform::foldingDiacritics(text) : text;
    // Words are cut at space separators and tab only.
    std::vector<std::string> words;
    std::string current;
    for (const auto character : platform::characters(folded)) {
        if (isWordSeparator(character)) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        } else {
            current.append(character);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));

    std::vector<std::string> output;
    for (const auto& word : words) {
        const auto& never = neverSplit();
        // Only a whole word is spared: with lower-casing on, "[MASK]" passes unchanged, while
        // "[MASK]." becomes "[", "mask", "]" and ".".
        if (std::find(never.begin(), never.end(), word) != never.end()) {
            output.push_back(word);
            continue;
        }
        const std::string lowered = doLowerCase_ ? platform::lowercased(word) : word;
        std::string piece;
        for (const auto character : platform::characters(lowered)) {
            if (isPunctuationCharacter(character)) {
                if (!piece.empty()) output.push_back(std::move(piece));
                piece.clear();
                output.emplace_back(character);
            } else {
                piece.append(character);
            }
        }
        if (!piece.empty()) output.push_back(std::move(piece));
    }
    return output;
}

// Takes the longest known piece at each position and goes on from its end. If "un", "##aff" and
// "##able" are the only matching entries, "unaffable" gives "un" (characters 0 to 2), "##aff" (2
// to 5) and "##able" (5 to 9). An empty word gives no pieces.
std::vector<std::string> WordpieceTokenizer::tokenize(const std::string& word) const {
    const auto characters = platform::characters(word);
    if (characters.size() > maxInputCharsPerWord) return {unkToken};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < characters.size()) {
        std::optional<std::string> found;
        std::size_t end = characters.size();
        for (; end > start; --end) {
            // The character views point into word, so pointer differences give byte offsets;
            // character indexes would be wrong for substr once a character takes several bytes.
            const auto begin = static_cast<std::size_t>(characters[start].data() - word.data());
            const auto stop = static_cast<std::size_t>(characters[end - 1].data() - word.data()) + characters[end - 1].size();
            std::string candidate = (start > 0 ? "##" : "") + word.substr(begin, stop - begin);
            if (vocab_->find(candidate)) {
                found = std::move(candidate);
                break;
            }
        }
        // One position without a match gives up the whole word, including the pieces already
        // found.
        if (!found) return {unkToken};
        pieces.push_back(std::move(*found));
        start = end;
    }
    return pieces;
}

// The wordpiece tokenizer keeps the address of vocab_, so it sees the entries set below; a copied
// object would point into the other one's vocabulary.
BertTokenizer::BertTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens& addedTokens)
    : basicTokenizer_(tokenizerConfig["doLowerCase"].boolean(true)),
      wordpieceTokenizer_(vocab_),
      tokenizeChineseChars_(tokenizerConfig["handleChineseChars"].boolean(true)),
      fuseUnknownTokens_(tokenizerConfig["fuseUnk"].boolean(false)) {
    const auto* vocab = tokenizerData["model"]["vocab"].dictionaryMembers();
    if (!vocab) throw TokenizerError::missingVocab();
    eosToken_ = tokenizerConfig["eosToken"].string();
    bosToken_ = tokenizerConfig["bosToken"].string();

    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const auto& [key, value] : *vocab)
        if (const auto id = value.integer()) entries.emplace_back(key.string(), *id);
    // Canonically equivalent keys are one entry; the one with the lower id is kept, so the
    // outcome does not hang on the order of the map.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [token, id] : entries) vocab_.set(token, id);
    if (const auto* added = tokenizerData["addedTokens"].arrayElements()) {
        for (const auto& element : *added) {
            const auto id = element["id"].integer();
            const auto content = element["content"].string();
            if (id && content) vocab_.set(*content, *id);
        }
    }
    // Set last, these take over from any equivalent key of the model's vocabulary or the
    // description's list.
    for (const auto& [text, id] : addedTokens) vocab_.set(text, id);
    // The reverse map is a snapshot and the special ids are looked up once, so every set call must
    // come before this point.
    idsToTokens_ = vocab_.tokensById();
    if (bosToken_) bosTokenId_ = vocab_.find(*bosToken_);
    if (eosToken_) eosTokenId_ = vocab_.find(*eosToken_);
}

std::vector<std::string> BertTokenizer::tokenize(const std::string& text) const {
    const std::string spaced = tokenizeChineseChars_ ? spacedChineseCharacters(text) : text;
    std::vector<std::string> tokens;
    for (const auto& word : basicTokenizer_.tokenize(spaced))
        for (auto& piece : wordpieceTokenizer_.tokenize(word)) tokens.push_back(std::move(piece));
    return tokens;
}

// A token that is not held gets the id of "[UNK]"; the result is none only when the vocabulary
// lacks that entry too.
std::optional<std::int64_t> BertTokenizer::convertTokenToId(const std::string& token) const {
    if (const auto id = vocab_.find(token)) return id;
    return vocab_.find(WordpieceTokenizer::unkToken);
}

std::optional<std::string> BertTokenizer::convertIdToToken(std::int64_t id) const {
    const auto found = idsToTokens_.find(id);
    if (found == idsToTokens_.end()) return std::nullopt;
    return found->second;
}

} // namespace quorbel

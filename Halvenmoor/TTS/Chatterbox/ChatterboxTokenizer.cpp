/*
 * Turns text and a language code into token ids using a vocabulary, special tokens and merge ranks
 * loaded from a JSON file. The constructor fills these once and encode only reads them. Encoding
 * lower-cases and decomposes the text, prefixes the language tag, cuts out special tokens, then
 * splits the rest into words and punctuation runs whose symbols are merged and looked up. The
 * constructor does not check id ranges, so validate should run before the ids are used as indices.
 * normalizePunctuation is a separate step that encode does not call.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTokenizer.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <system_error>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

nlohmann::json readChatterboxJsonFile(const std::filesystem::path& url) {
    std::ifstream input(url, std::ios::binary);
    if (!input)
        throw std::filesystem::filesystem_error("cannot open file", url,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    return nlohmann::json::parse(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

} // namespace

// The vocabulary is mandatory, while added tokens and merges may be absent. Without merges, each
// scalar outside a special token is looked up by itself.
ChatterboxTokenizer::ChatterboxTokenizer(const std::filesystem::path& url) {
    const auto json = readChatterboxJsonFile(url);
    const auto missing = [] { return ChatterboxError::malformedAsset("tokenizer json missing model.vocab"); };
    if (!json.is_object()) throw missing();
    const auto model = json.find("model");
    if (model == json.end() || !model->is_object() || model->empty()) throw missing();
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) throw missing();
    for (const auto& [token, id] : vocab->items()) {
        if (!id.is_number_integer())
            throw ChatterboxError::malformedAsset("tokenizer json: non-integer id for vocab entry '" + token + "'");
        vocab_[token] = id.get<std::int64_t>();
    }
    const auto added = json.find("added_tokens");
    // One item that is not an object makes the whole list be ignored, whereas an object with a
    // missing or mistyped field is an error.
    if (added != json.end() && added->is_array() &&
        std::all_of(added->begin(), added->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        for (const auto& item : *added) {
            const auto content = item.find("content");
            const auto id = item.find("id");
            if (content == item.end() || !content->is_string() || id == item.end() || !id->is_number_integer())
                throw ChatterboxError::malformedAsset("tokenizer json: malformed added_tokens entry");
            const auto text = content->get<std::string>();
            // The length is counted in characters, not bytes, because splitAtAddedTokens cuts its
            // candidates by character count.
            addedTokens_.push_back({text, id->get<std::int64_t>(), platform::characterCount(text)});
        }
        chatterbox_internal::sortAddedTokens(addedTokens_);
    }
    const auto merges = model->find("merges");
    if (merges != model->end() && merges->is_array()) {
        std::int64_t rank = 0;
        // Both spellings of a merge, "a b" and ["a", "b"], end up as the key "a b" that
        // mergeSymbols looks up.
        for (const auto& merge : *merges) {
            if (merge.is_string()) {
                mergeRank_[merge.get<std::string>()] = rank;
            } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
                mergeRank_[merge[0].get<std::string>() + " " + merge[1].get<std::string>()] = rank;
            }
            // The rank is the position in the file, so an entry of another form still uses up a
            // number: ["a b", 5, "c d"] gives the ranks 0 and 2.
            ++rank;
        }
    }
    const auto unknown = vocab_.find("[UNK]");
    unkId_ = unknown == vocab_.end() ? 1 : unknown->second;
    // Matches runs of word characters or runs of other characters that are not white space. White
    // space matches neither and yields no ids.
    splitRegex_ = std::make_unique<platform::RegularExpression>("[\\w]+|[^\\w\\s]+");
}

// Defined here because the header only forward-declares RegularExpression, and unique_ptr needs
// the complete type to delete it.
ChatterboxTokenizer::~ChatterboxTokenizer() = default;

void ChatterboxTokenizer::validate(std::int64_t vocabSize) const {
    for (const auto& [token, id] : vocab_)
        if (id < 0 || id >= vocabSize)
            throw ChatterboxError::malformedAsset("tokenizer vocab id " + std::to_string(id) + " for '" + token +
                                                  "' outside 0..<" + std::to_string(vocabSize));
    for (const auto& token : addedTokens_)
        if (token.id < 0 || token.id >= vocabSize)
            throw ChatterboxError::malformedAsset("tokenizer added-token id " + std::to_string(token.id) + " for '" +
                                                  token.content + "' outside 0..<" + std::to_string(vocabSize));
    // Checked separately because the fallback id 1 need not belong to any vocabulary entry; a
    // vocabSize of 1 would fail here.
    if (unkId_ < 0 || unkId_ >= vocabSize)
        throw ChatterboxError::malformedAsset("tokenizer [UNK] id " + std::to_string(unkId_) + " out of range");
}

// For "Hi you" and "en" the text becomes "hi you", then "[en]hi you", then "[en]hi[SPACE]you". A
// bracketed tag yields one id only if it is among the added tokens; otherwise it is split and
// merged like ordinary text.
std::vector<std::int64_t> ChatterboxTokenizer::encode(std::string_view text, std::string_view language) const {
    // Lower-casing has to precede the insertion of "[SPACE]", whose capitals must survive to match
    // its token. NFKD splits "é" into "e" and a combining accent, which become separate symbols
    // below.
    auto prepared = platform::normalized(platform::lowercased(text), platform::NormalizationForm::nfkd);
    prepared = "[" + platform::lowercased(language) + "]" + prepared;
    std::string spaced;
    // Going byte by byte is sound in UTF-8, since the space byte never occurs inside a multi-byte
    // sequence.
    for (const char character : prepared) {
        if (character == ' ')
            spaced += "[SPACE]";
        else
            spaced += character;
    }
    std::vector<std::int64_t> ids;
    // Tokens are tried only at "[", so an added token that starts with another character is never
    // matched here.
    for (const auto& segment : chatterbox_internal::splitAtAddedTokens(spaced, addedTokens_, true)) {
        if (const auto* id = std::get_if<std::int64_t>(&segment)) {
            ids.push_back(*id);
            continue;
        }
        const platform::Utf16Text segmentText(std::get<std::string>(segment));
        for (const auto& match : splitRegex_->matches(segmentText)) {
            const auto piece = segmentText.substring(match.range());
            std::vector<std::string> symbols;
            // Merging starts from single Unicode scalars, not characters, so a letter and its
            // accent begin apart and join only if a merge has a rank.
            for (const auto scalar : platform::scalars(piece)) {
                std::string symbol;
                platform::appendUtf8(symbol, scalar);
                symbols.push_back(std::move(symbol));
            }
            chatterbox_internal::mergeSymbols(symbols, mergeRank_);
            for (const auto& symbol : symbols) {
                const auto found = vocab_.find(symbol);
                // An unknown symbol still produces one id, so nothing that the pattern matched
                // disappears from the output.
                ids.push_back(found == vocab_.end() ? unkId_ : found->second);
            }
        }
    }
    return ids;
}

std::string ChatterboxTokenizer::normalizePunctuation(std::string_view text) {
    // The order matters. " ," follows ";", so "yes ; no" first becomes "yes ,  no" and then "yes,
    // no". " - " precedes the long dashes, so a spaced em dash ends as a spaced hyphen and not as
    // a comma.
    static const std::vector<std::pair<std::string_view, std::string_view>> replacements{
        {"...", ", "},     {"\u2026", ", "}, {":", ","},       {" - ", ", "},    {";", ", "},    {"\u2014", "-"},
        {"\u2013", "-"},   {" ,", ","},      {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"}};
    static const std::vector<std::string_view> finalMarks{".", "!", "?", "-", ",", "\u3001", "\uFF0C", "\u3002", "\uFF1F", "\uFF01"};
    return chatterbox_internal::cleanChatterboxText(text, replacements, finalMarks, ".");
}

} // namespace halvenmoor

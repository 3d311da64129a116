/*
 * Converts text to token ids by byte-level pair merging. The constructor reads vocabulary, merge
 * ranks and added tokens and compiles the split pattern; `encode` then cuts out added tokens,
 * splits the rest into pieces, maps bytes to characters, merges them by rank and looks up the
 * results. `validate` is a separate step, to be run before ids are used as table rows. Callers
 * pass raw text through `normalizePunctuation` first.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoTokenizer.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <system_error>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// Binary mode keeps the bytes unchanged on every platform, including any CR, which the merge
// reader handles itself.
std::string readNanoTokenizerFile(const std::filesystem::path& url) {
    std::ifstream input(url, std::ios::binary);
    if (!input)
        throw std::filesystem::filesystem_error("cannot open file", url,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

/// A JSON object of token → integer id, in the object's order.
std::vector<std::pair<std::string, std::int64_t>> readNanoIdTable(const std::filesystem::path& url) {
    const auto name = url.filename().string();
    const auto json = nlohmann::json::parse(readNanoTokenizerFile(url));
    if (!json.is_object()) throw ChatterboxError::malformedAsset(name + ": not an object");
    std::vector<std::pair<std::string, std::int64_t>> table;
    for (const auto& [token, id] : json.items()) {
        // Rejects fractions, strings and nulls before conversion; the range of the ids is left to
        // `validate`.
        if (!id.is_number_integer()) throw ChatterboxError::malformedAsset(name + ": non-integer id for '" + token + "'");
        table.emplace_back(token, id.get<std::int64_t>());
    }
    return table;
}

} // namespace

const std::array<std::string, 256>& ChatterboxNanoTokenizer::byteChars() { return platform::byteLevelCharacters(); }

ChatterboxNanoTokenizer::ChatterboxNanoTokenizer(const std::filesystem::path& vocabURL, const std::filesystem::path& mergesURL,
                                                 const std::filesystem::path& addedTokensURL) {
    for (auto& [token, id] : readNanoIdTable(vocabURL)) vocab_[token] = id;
    const auto merges = readNanoTokenizerFile(mergesURL);
    // Counts the kept lines, so skipped ones use up no rank: the first kept merge has rank 0, the
    // next 1.
    std::int64_t rank = 0;
    std::size_t start = 0;
    // The `<=` allows one last pass with an empty line when the text ends in a newline. For "a
    // b\n" start goes 0, 4, 5, and the pass at 4 yields an empty line that is skipped.
    while (start <= merges.size()) {
        auto end = merges.find('\n', start);
        if (end == std::string::npos) end = merges.size();
        std::string line = merges.substr(start, end - start);
        start = end + 1;
        // Lines ending in CR LF read as their LF twins.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        mergeRank_[line] = rank++;
    }
    for (auto& [content, id] : readNanoIdTable(addedTokensURL))
        addedTokens_.push_back({content, id, platform::characterCount(content)});
    chatterbox_internal::sortAddedTokens(addedTokens_);
    // Alternatives are tried from left to right, so "it's" gives "it" and "'s". The lookahead
    // leaves the last space of a run to the following word: "a  b" with two spaces becomes "a", "
    // " and " b".
    splitRegex_ = std::make_unique<platform::RegularExpression>(
        "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+");
}

// Defined here because the header only forward-declares `RegularExpression`, and `unique_ptr`
// needs the complete type to delete it.
ChatterboxNanoTokenizer::~ChatterboxNanoTokenizer() = default;

// The loader passes the row count of the text embedding table, so that no id from `encode` can
// index past it. Valid ids for a size of 100 are 0 to 99; the first one outside throws.
void ChatterboxNanoTokenizer::validate(std::int64_t vocabSize) const {
    for (const auto& [token, id] : vocab_)
        if (id < 0 || id >= vocabSize)
            throw ChatterboxError::malformedAsset("vocab id " + std::to_string(id) + " for '" + token + "' outside 0..<" +
                                                  std::to_string(vocabSize));
    for (const auto& token : addedTokens_)
        if (token.id < 0 || token.id >= vocabSize)
            throw ChatterboxError::malformedAsset("added-token id " + std::to_string(token.id) + " for '" + token.content +
                                                  "' outside 0..<" + std::to_string(vocabSize));
}

std::vector<std::string> ChatterboxNanoTokenizer::pieces(std::string_view text) const {
    const platform::Utf16Text segmentText(text);
    std::vector<std::string> result;
    // Match ranges refer to the UTF-16 text, so the pieces must be cut from it and not from the
    // UTF-8 input.
    for (const auto& match : splitRegex_->matches(segmentText)) result.push_back(segmentText.substring(match.range()));
    return result;
}

std::vector<std::int64_t> ChatterboxNanoTokenizer::encode(std::string_view text) const {
    const auto& table = byteChars();
    std::vector<std::int64_t> ids;
    for (const auto& segment : chatterbox_internal::splitAtAddedTokens(text, addedTokens_, false)) {
        if (const auto* id = std::get_if<std::int64_t>(&segment)) {
            // An added token contributes its id directly and takes no part in splitting or
            // merging.
            ids.push_back(*id);
            continue;
        }
        for (const auto& piece : pieces(std::get<std::string>(segment))) {
            std::vector<std::string> symbols;
            symbols.reserve(piece.size());
            // One symbol per UTF-8 byte, so "é" starts as two. Reading the byte as unsigned keeps
            // values from 128 up from becoming negative indices.
            for (const unsigned char byte : piece) symbols.push_back(table[byte]);
            // Joins symbols in place, so the lookup below sees the merged ones.
            chatterbox_internal::mergeSymbols(symbols, mergeRank_);
            for (const auto& symbol : symbols) {
                const auto found = vocab_.find(symbol);
                if (found != vocab_.end()) ids.push_back(found->second);
            }
        }
    }
    return ids;
}

// Supplies this engine's tables to the shared clean-up. Typographic quotes and dashes map to their
// ASCII forms, so a curly apostrophe in "it's" can match the contractions of the split pattern.
std::string ChatterboxNanoTokenizer::normalizePunctuation(std::string_view text) {
    static const std::vector<std::pair<std::string_view, std::string_view>> replacements{
        {"\u2026", ", "}, {":", ","}, {"\u2014", "-"}, {"\u2013", "-"}, {" ,", ","},
        {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"}};
    static const std::vector<std::string_view> finalMarks{".", "!", "?", "-", ","};
    return chatterbox_internal::cleanChatterboxText(text, replacements, finalMarks, "");
}

} // namespace halvenmoor

/*
 * Turns a table of tokens into a map from strings to integer ids, then uses the map to turn
 * phoneme text into id sequences. The constructor reads the whole file, insists on UTF-8 and hands
 * the text to parse, which either gives a complete table or throws, so a half-filled tokenizer
 * never comes out. Both tokenIds overloads only read the map and drop what it lacks; the one
 * taking a string also logs what it dropped.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsTokenizer.hpp"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

const AppLogger& luxTokenizerLogger() {
    static const AppLogger logger("LuxTtsTokenizer");
    return logger;
}

// A decimal integer with an optional sign and nothing else.
bool parseLuxTokenId(const std::string& text, std::int64_t& value) {
    // Both an empty text and a lone sign end at the size check below, so text[0] can be read after
    // it.
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
    if (start == text.size()) return false;
    for (std::size_t index = start; index < text.size(); ++index)
        if (text[index] < '0' || text[index] > '9') return false;
    // from_chars accepts a leading minus but not a plus, so only the plus is stepped over: "+12"
    // is read from the 1, "-12" from its sign. An id beyond 64 bits comes back as an error and
    // counts as malformed.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

LuxTtsTokenizer::LuxTtsTokenizer(const std::filesystem::path& tokensFileURL) {
    // Cleared first so that a stale code from an earlier call is not reported; the value is saved
    // right after the open, before later calls can change it. EIO stands in when the open left no
    // code.
    errno = 0;
    std::ifstream input(tokensFileURL, std::ios::binary);
    const int openError = errno;
    std::string text;
    if (input.is_open()) text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (!input.is_open() || input.bad()) {
        const std::error_code code(openError ? openError : EIO, std::generic_category());
        throw LuxTtsError::tokenizerFailed("cannot read " + tokensFileURL.string() + ": " + code.message());
    }
    if (!platform::isWellFormedUtf8(text))
        throw LuxTtsError::tokenizerFailed("cannot read " + tokensFileURL.string() + ": the file is not UTF-8 text");
    *this = parse(text);
}

LuxTtsTokenizer LuxTtsTokenizer::parse(const std::string& text) {
    LuxTtsTokenizer tokenizer;
    // Lines end at a bare line feed: a carriage return with its line feed is one character.
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\n' && !(index > 0 && text[index - 1] == '\r')) {
            if (!current.empty()) lines.push_back(current);
            current.clear();
        } else {
            current += text[index];
        }
    }
    // The last line need not end in a line feed; empty lines are dropped here and in the loop.
    if (!current.empty()) lines.push_back(current);

    for (const auto& line : lines) {
        // The first tab splits the line, so "a\t17" gives token "a" with id 17, while a second tab
        // lands in the id part and fails the parse. Only tokens must be unique; two of them may
        // share an id.
        const auto tab = line.find('\t');
        std::int64_t id = 0;
        if (tab == std::string::npos || !parseLuxTokenId(line.substr(tab + 1), id))
            throw LuxTtsError::tokenizerFailed("malformed tokens.txt line: " + line);
        auto token = line.substr(0, tab);
        if (tokenizer.tokenToId_.count(token)) throw LuxTtsError::tokenizerFailed("duplicate token: " + token);
        tokenizer.tokenToId_.emplace(std::move(token), id);
    }
    const auto pad = tokenizer.tokenToId_.find("_");
    if (pad == tokenizer.tokenToId_.end()) throw LuxTtsError::tokenizerFailed("tokens.txt has no pad token '_'");
    tokenizer.padId_ = pad->second;
    return tokenizer;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::string& phonemes) const {
    std::vector<std::int64_t> ids;
    std::set<std::string> unknown;
    // Each lookup covers a single scalar, so a table entry of several scalars is reachable only
    // through the overload taking whole strings.
    for (const char32_t scalar : platform::scalars(phonemes)) {
        std::string symbol;
        platform::appendUtf8(symbol, scalar);
        const auto found = tokenToId_.find(symbol);
        if (found != tokenToId_.end()) ids.push_back(found->second);
        else unknown.insert(std::move(symbol));
    }
    if (!unknown.empty()) {
        std::string joined;
        for (const auto& symbol : unknown) joined += (joined.empty() ? "" : " ") + symbol;
        luxTokenizerLogger().warning("Skipped OOV phoneme tokens: " + joined);
    }
    return ids;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::vector<std::string>& tokens) const {
    std::vector<std::int64_t> ids;
    for (const auto& token : tokens)
        if (const auto found = tokenToId_.find(token); found != tokenToId_.end()) ids.push_back(found->second);
    return ids;
}

} // namespace halvenmoor

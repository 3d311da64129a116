/*
 * Turns texts into rows of token ids and masks, all of one fixed width. For each text, process
 * checks the language, normalises, adds the tags and then looks every scalar up in the indexer
 * table, which loadIndexer reads from a JSON file. The steps of normalize build on each other:
 * decomposition and symbol removal come first, then the replacements, then white space, and the
 * closing full stop last. Unsupported languages, empty texts and unreadable tables end in
 * exceptions.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3UnicodeProcessor.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

bool isSupertonic3DroppedSymbol(char32_t scalar) {
    return (scalar >= 0x1F300 && scalar <= 0x1F64F) || (scalar >= 0x1F680 && scalar <= 0x1FAFF) ||
           (scalar >= 0x2600 && scalar <= 0x27BF) || (scalar >= 0x1F1E6 && scalar <= 0x1F1FF);
}

// Makes one pass from left to right and does not search the inserted text again, so a replacement
// may contain the text it replaces, as "@" to " at " does.
void replaceEverywhere(std::string& text, std::string_view from, std::string_view to) {
    // An empty search text would be found at the same place over and over, and the loop would not
    // end.
    if (from.empty()) return;
    std::string result;
    std::size_t at = 0;
    while (true) {
        const auto found = text.find(from, at);
        if (found == std::string::npos) break;
        result.append(text, at, found - at);
        result.append(to);
        at = found + from.size();
    }
    // A match moves the position past at least one byte, so 0 here means there was none and the
    // text stays as it is.
    if (at == 0) return;
    result.append(text, at, std::string::npos);
    text = std::move(result);
}

// Runs of white space (the White_Space property, as "\s" reads it) become one space.
std::string collapsedWhiteSpace(std::string_view text) {
    std::vector<char32_t> out;
    bool inRun = false;
    for (const auto scalar : platform::scalars(text)) {
        if (platform::isWhiteSpaceScalar(scalar)) {
            if (!inRun) out.push_back(U' ');
            inRun = true;
        } else {
            out.push_back(scalar);
            inRun = false;
        }
    }
    return platform::utf8FromScalars(out);
}

bool endsWithClosingMark(const std::string& text) {
    static const std::vector<std::string_view> marks{".", "!", "?", ";", ":", ",", "'", "\"", "\u201C", "\u201D",
                                                     "\u2018", "\u2019", ")", "]", "}", "\u2026", "\u3002", "\u300D",
                                                     "\u300F", "\u3011", "\u3009", "\u300B", "\u203A", "\u00BB"};
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view mark) { return text.ends_with(mark); });
}

} // namespace

std::string Supertonic3UnicodeProcessor::normalize(std::string_view input) {
    std::vector<char32_t> kept;
    // The compatibility decomposition runs first, so the filter and the replacements see its
    // result: "é" becomes "e" plus a combining accent, two scalars and later two token ids.
    for (const auto scalar : platform::scalars(platform::normalized(input, platform::NormalizationForm::nfkd)))
        if (!isSupertonic3DroppedSymbol(scalar)) kept.push_back(scalar);
    std::string text = platform::utf8FromScalars(kept);
    // The pairs run in this order, each on the result of the one before. The rules that drop a
    // space before punctuation come last so that they also catch spaces made earlier: "a_, b"
    // becomes "a , b" and then "a, b".
    static const std::vector<std::pair<std::string_view, std::string_view>> replacements{
        {"\u2013", "-"}, {"\u2011", "-"}, {"\u2014", "-"}, {"_", " "}, {"\u201C", "\""}, {"\u201D", "\""},
        {"\u2018", "'"}, {"\u2019", "'"}, {"\u00B4", "'"}, {"`", "'"}, {"[", " "}, {"]", " "}, {"|", " "},
        {"/", " "}, {"#", " "}, {"\u2192", " "}, {"\u2190", " "}, {"\u2665", ""}, {"\u2606", ""}, {"\u2661", ""},
        {"\u00A9", ""}, {"\\", ""}, {"@", " at "}, {"e.g.,", "for example, "}, {"i.e.,", "that is, "},
        {" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ;", ";"}, {" :", ":"}, {" '", "'"}};
    for (const auto& [from, to] : replacements) replaceEverywhere(text, from, to);
    // One pass only shortens a run, so it repeats until no pair is left: four quotes become two,
    // then one.
    for (const std::string_view pair : {"\"\"", "''", "``"}) {
        const std::string single(1, pair.front());
        while (text.find(pair) != std::string::npos) replaceEverywhere(text, pair, single);
    }
    // Must follow the replacements, which can leave double spaces or spaces at the ends.
    text = platform::trimmingWhitespaceAndNewlines(collapsedWhiteSpace(text));
    // An empty text gets no full stop, which lets process recognise a text made only of removed
    // symbols and refuse it.
    if (!text.empty() && !endsWithClosingMark(text)) text += ".";
    return text;
}

std::string Supertonic3UnicodeProcessor::preprocess(std::string_view text, std::string_view language) {
    const std::string tag(language);
    return "<" + tag + ">" + normalize(text) + "</" + tag + ">";
}

Supertonic3UnicodeProcessor::Batch Supertonic3UnicodeProcessor::process(const std::vector<std::string>& texts,
                                                                        const std::vector<std::string>& languages) const {
    if (texts.size() != languages.size())
        throw std::invalid_argument("Supertonic3 text processing needs one language per text");
    std::vector<std::string> tagged;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!Supertonic3Constants::isAvailableLanguage(languages[i]))
            throw Supertonic3Error::unsupportedLanguage(languages[i]);
        // The emptiness check needs the text without its tags, because the tagged form is never
        // empty.
        const auto normalized = normalize(texts[i]);
        if (normalized.empty()) throw Supertonic3Error::emptyText();
        tagged.push_back("<" + languages[i] + ">" + normalized + "</" + languages[i] + ">");
    }
    constexpr std::size_t width = Supertonic3Constants::textTFixed;
    Batch batch;
    for (const auto& text : tagged) {
        const auto scalarList = platform::scalars(text);
        // The tags count towards the width: "Hi" tagged "en" becomes "<en>Hi.</en>", 12 scalars,
        // so a row of 128 holds 12 ids and 116 zeros, and its mask 12 ones.
        const auto length = std::min(width, scalarList.size());
        std::vector<std::int64_t> ids(width, 0);
        for (std::size_t j = 0; j < length; ++j) {
            const auto value = static_cast<std::size_t>(scalarList[j]);
            // Scalars beyond the end of the table get -1, while the unused places of the row keep
            // 0.
            ids[j] = value < indexer.size() ? indexer[value] : -1;
        }
        std::vector<float> mask(width, 0.0f);
        std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(length), 1.0f);
        batch.textIds.push_back(std::move(ids));
        // The extra braces make the mask a list of one row, the middle dimension that textMask has
        // and textIds lacks.
        batch.textMask.push_back({std::move(mask)});
    }
    return batch;
}

std::vector<std::int64_t> Supertonic3UnicodeProcessor::loadIndexer(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) throw Supertonic3Error::unicodeIndexerLoadFailed("The file " + path + " could not be opened.");
    std::ostringstream buffer;
    buffer << input.rdbuf();
    try {
        const auto document = nlohmann::json::parse(buffer.str());
        if (!document.is_array()) throw Supertonic3Error::unicodeIndexerLoadFailed("expected a JSON array of integers");
        std::vector<std::int64_t> table;
        table.reserve(document.size());
        for (const auto& value : document) {
            // A position in the array is a scalar value, so a bad element fails the whole load;
            // skipping it would shift the ids of all later scalars. A number written as 1.0 is
            // refused too.
            if (!value.is_number_integer())
                throw Supertonic3Error::unicodeIndexerLoadFailed("expected a JSON array of integers");
            table.push_back(value.get<std::int64_t>());
        }
        return table;
    } catch (const nlohmann::json::exception& error) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(error.what());
    }
}

} // namespace halvenmoor

/*
 * Reads custom vocabularies, as JSON or as plain lines, into a CustomVocabularyContext and can
 * attach CTC token ids to the terms. loadVocabularyFile picks the reader by the first visible
 * byte. Both readers send each term through sanitize, throw on one that is only white space and
 * skip one that ends up empty. The JSON helpers carry the path of the member they read, so an
 * error names the exact place. loadWithCtcTokens joins the result with the models and the
 * tokenizer of the same variant.
 */
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

const AppLogger& vocabularyLogger() {
    static const AppLogger logger("CustomVocabulary");
    return logger;
}

// An unset value stays unset instead of becoming 0; 1.4 becomes 1 and -0.2 becomes 0.
std::optional<float> clampedSimilarity(std::optional<float> value) {
    if (!value) return std::nullopt;
    return std::clamp(*value, 0.0f, 1.0f);
}

// MARK: JSON members

const nlohmann::json* vocabularyMember(const nlohmann::json& object, const char* key) {
    // A JSON null is treated like an absent member. The pointer leads into the given object and is
    // valid only as long as that lives.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Being noreturn, it lets vocabularyInteger end without a return value. A path such as
// "terms[2].aliases[0]" leads the user to the entry.
[[noreturn]] void wrongVocabularyType(const std::string& path, const char* expected) {
    throw platform::JsonError("The vocabulary member " + path + " is not " + expected + ".");
}

float vocabularyFloat(const nlohmann::json& value, const std::string& path) {
    if (!value.is_number()) wrongVocabularyType(path, "a number");
    return static_cast<float>(value.get<double>());
}

std::int64_t vocabularyInteger(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A float is accepted when it has no fraction: 3.0 gives 3, 3.5 is refused. The bound lies
        // just under 2^63 (about 9.22e18), beyond which the cast would be undefined.
        if (std::trunc(number) == number && std::abs(number) < 9.2e18) return static_cast<std::int64_t>(number);
    }
    wrongVocabularyType(path, "an integer");
}

std::optional<float> optionalVocabularyFloat(const nlohmann::json& object, const char* key, const std::string& path) {
    const auto* value = vocabularyMember(object, key);
    if (!value) return std::nullopt;
    return vocabularyFloat(*value, path + "." + key);
}

// An absent list gives nullopt, an empty array gives an empty list; the two stay distinct. One
// wrong element fails the whole read.
std::optional<std::vector<std::int64_t>> optionalIdList(const nlohmann::json& object, const char* key,
                                                        const std::string& path) {
    const auto* value = vocabularyMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_array()) wrongVocabularyType(path + "." + key, "an array of integers");
    std::vector<std::int64_t> ids;
    for (std::size_t index = 0; index < value->size(); ++index)
        ids.push_back(vocabularyInteger((*value)[index], path + "." + key + "[" + std::to_string(index) + "]"));
    return ids;
}

// Only "text" is required, and members not asked for here are ignored. The text and the aliases
// are taken over as written; load sanitises them afterwards, decodeJson does not.
CustomVocabularyTerm termFromJson(const nlohmann::json& object, const std::string& path) {
    if (!object.is_object()) wrongVocabularyType(path, "an object");
    const auto* text = vocabularyMember(object, "text");
    if (!text) throw platform::JsonError("The vocabulary member " + path + ".text is missing.");
    if (!text->is_string()) wrongVocabularyType(path + ".text", "a string");
    std::optional<std::vector<std::string>> aliases;
    if (const auto* list = vocabularyMember(object, "aliases")) {
        if (!list->is_array()) wrongVocabularyType(path + ".aliases", "an array of strings");
        // Set before the loop so that an empty array is kept as an empty list and not as no list.
        aliases.emplace();
        for (std::size_t index = 0; index < list->size(); ++index) {
            if (!(*list)[index].is_string())
                wrongVocabularyType(path + ".aliases[" + std::to_string(index) + "]", "a string");
            aliases->push_back((*list)[index].get<std::string>());
        }
    }
    return CustomVocabularyTerm(text->get<std::string>(), optionalVocabularyFloat(object, "weight", path),
                                std::move(aliases), optionalIdList(object, "tokenIds", path),
                                optionalIdList(object, "ctcTokenIds", path),
                                optionalVocabularyFloat(object, "minSimilarity", path));
}

// Unset optionals are left out, so termFromJson reads them back as unset. The lowercased text is
// not written, because the constructor derives it again.
nlohmann::json termToJson(const CustomVocabularyTerm& term) {
    nlohmann::json object = nlohmann::json::object();
    object["text"] = term.text;
    if (term.weight) object["weight"] = *term.weight;
    if (term.aliases) object["aliases"] = *term.aliases;
    if (term.tokenIds) object["tokenIds"] = *term.tokenIds;
    if (term.ctcTokenIds) object["ctcTokenIds"] = *term.ctcTokenIds;
    if (term.minSimilarity) object["minSimilarity"] = *term.minSimilarity;
    return object;
}

// MARK: Sanitising

bool isVocabularyControl(char32_t scalar) {
    // Cc includes the tab and the line breaks, Cf invisible format characters such as the
    // zero-width joiner. One of them in a text is what makes sanitize rewrite it.
    const auto category = platform::generalCategory(scalar);
    return category == platform::GeneralCategory::Cc || category == platform::GeneralCategory::Cf;
}

bool isUsualVocabularyScalar(char32_t scalar) {
    using platform::GeneralCategory;
    const auto category = platform::generalCategory(scalar);
    // The range test relies on the declared order of the categories, with the letters and marks
    // standing together from Lu to Me.
    if (category >= GeneralCategory::Lu && category <= GeneralCategory::Me) return true;
    return category == GeneralCategory::Zs || scalar == U'\t' || scalar == U'-' || scalar == U'\'';
}

/// Aliases sanitised, empty results dropped; none when nothing remains.
std::optional<std::vector<std::string>> cleanedAliases(const std::vector<std::string>& aliases) {
    std::vector<std::string> cleaned;
    for (const auto& alias : aliases) {
        // Warnings about aliases are dropped; load logs only those about the term itself.
        auto [text, warnings] = CustomVocabularyContext::sanitize(alias);
        if (!text.empty()) cleaned.push_back(std::move(text));
    }
    // A list that cleaning has emptied becomes the same as no list.
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

// Cuts only spaces and tabs, so other white space at the ends is kept.
std::string trimmedSpacesAndTabsOnly(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

/// Text with characters, all of them white space: a term that would stand for no word at all.
bool isWhiteSpaceOnlyTerm(std::string_view text) {
    const auto scalars = platform::scalars(text);
    // all_of holds for an empty range, hence the separate test. Empty text has to give false here,
    // because the loaders skip an empty term but throw on a blank one.
    return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        return platform::isWhiteSpaceScalar(scalar) || platform::isLineBreakScalar(scalar);
    });
}

std::string readVocabularyText(const std::filesystem::path& file) {
    std::string text = platform::readFileContents(file);
    // Checked before the text is split into lines; bytes that are not UTF-8 fail the load instead
    // of reaching the terms.
    if (!platform::isWellFormedUtf8(text)) throw platform::FileError(file, EILSEQ, "read as UTF-8 text");
    return text;
}

} // namespace

// The parameter text has been moved from by the time the lowercased form is built, so that reads
// this->text. Members are initialised in the order of their declaration, so text must be declared
// before textLowercased.
CustomVocabularyTerm::CustomVocabularyTerm(std::string text, std::optional<float> weight,
                                           std::optional<std::vector<std::string>> aliases,
                                           std::optional<std::vector<std::int64_t>> tokenIds,
                                           std::optional<std::vector<std::int64_t>> ctcTokenIds,
                                           std::optional<float> minSimilarity)
    : text(std::move(text)), weight(weight), aliases(std::move(aliases)), tokenIds(std::move(tokenIds)),
      ctcTokenIds(std::move(ctcTokenIds)), minSimilarity(clampedSimilarity(minSimilarity)),
      textLowercased(platform::lowercased(this->text)) {}

// dump throws when a string is not valid UTF-8.
std::string CustomVocabularyTerm::encodedJson() const { return termToJson(*this).dump(); }

CustomVocabularyTerm CustomVocabularyTerm::decodeJson(std::string_view json) {
    return termFromJson(platform::decodeJson(json), "term");
}

// Returns the text to use and the warnings about it. The text is changed only if it holds a
// control or format character; all the other findings are merely reported. Nothing is trimmed, so
// a text of plain spaces comes back as it was and the loaders have to test for that.
std::pair<std::string, std::vector<std::string>> CustomVocabularyContext::sanitize(std::string_view text) {
    std::vector<std::string> warnings;
    std::string cleaned(text);
    const auto scalars = platform::scalars(text);
    if (std::any_of(scalars.begin(), scalars.end(), isVocabularyControl)) {
        warnings.emplace_back("contains control characters");
        cleaned.clear();
        // Walks whole characters, not scalars, and judges each by its first scalar, so a letter
        // keeps its combining marks. White space other than the plain space is dropped without a
        // replacement: "a", tab, "b" becomes "ab".
        for (const auto character : platform::characters(text)) {
            const char32_t first = platform::firstScalar(character).value_or(0);
            const bool dropped = character != " " &&
                                 (platform::isLineBreakScalar(first) || platform::isWhiteSpaceScalar(first));
            if (!dropped) cleaned += character;
        }
    }
    if (platform::foldingDiacritics(cleaned) != cleaned)
        warnings.emplace_back("contains diacritics - consider adding ASCII alias");
    // Decoded again from the cleaned text, so characters already dropped cause no further
    // warnings.
    const auto cleanedScalars = platform::scalars(cleaned);
    if (std::any_of(cleanedScalars.begin(), cleanedScalars.end(),
                    [](char32_t scalar) { return platform::generalCategory(scalar) == platform::GeneralCategory::Nd; }))
        warnings.emplace_back("contains numbers");
    if (!std::all_of(cleanedScalars.begin(), cleanedScalars.end(), isUsualVocabularyScalar))
        warnings.emplace_back("contains unusual characters");
    return {std::move(cleaned), std::move(warnings)};
}

CustomVocabularyContext CustomVocabularyContext::load(const std::filesystem::path& file) {
    const auto document = platform::decodeJson(platform::readFileContents(file));
    if (!document.is_object()) throw platform::JsonError("The vocabulary file " + file.string() + " is not a JSON object.");
    const auto* terms = vocabularyMember(document, "terms");
    if (!terms) throw platform::JsonError("The vocabulary file " + file.string() + " has no \"terms\".");
    if (!terms->is_array()) wrongVocabularyType("terms", "an array");

    // Each entry is decoded before the first is sanitised, so a malformed one fails the load
    // before any term warning is logged.
    std::vector<CustomVocabularyTerm> read;
    for (std::size_t index = 0; index < terms->size(); ++index)
        read.push_back(termFromJson((*terms)[index], "terms[" + std::to_string(index) + "]"));

    // Starts from the defaults of the context; a setting that is absent or null in the file leaves
    // its default in place.
    CustomVocabularyContext context;
    if (const auto* value = vocabularyMember(document, "alpha")) context.alpha = vocabularyFloat(*value, "alpha");
    if (const auto* value = vocabularyMember(document, "minCtcScore"))
        context.minCtcScore = vocabularyFloat(*value, "minCtcScore");
    if (const auto* value = vocabularyMember(document, "minSimilarity"))
        context.minSimilarity = vocabularyFloat(*value, "minSimilarity");
    if (const auto* value = vocabularyMember(document, "minCombinedConfidence"))
        context.minCombinedConfidence = vocabularyFloat(*value, "minCombinedConfidence");
    if (const auto* value = vocabularyMember(document, "minTermLength"))
        context.minTermLength = vocabularyInteger(*value, "minTermLength");

    const auto& logger = vocabularyLogger();
    for (std::size_t index = 0; index < read.size(); ++index) {
        const auto& term = read[index];
        auto [text, warnings] = sanitize(term.text);
        // Tested on the sanitised text. A term of one space holds no control character, stays as
        // it is and throws; a term of one tab is emptied by sanitize and skipped below.
        if (isWhiteSpaceOnlyTerm(text))
            throw platform::JsonError("The vocabulary file " + file.string() + " holds a term of white space only at terms[" +
                                      std::to_string(index) + "].");
        if (!warnings.empty()) {
            std::string joined;
            for (const auto& warning : warnings) joined += (joined.empty() ? "" : ", ") + warning;
            logger.warning("Term '" + term.text + "': " + joined);
        }
        if (text.empty()) {
            logger.warning("Term '" + term.text + "' is empty after sanitization, skipping");
            continue;
        }
        // Built anew instead of edited, so that the lowercased form follows from the sanitised
        // text. Token ids from the file are carried over unchanged.
        context.terms.emplace_back(std::move(text), term.weight, term.aliases ? cleanedAliases(*term.aliases) : std::nullopt,
                                   term.tokenIds, term.ctcTokenIds, term.minSimilarity);
    }
    return context;
}

// Each line is "term" or "term: alias, alias". The format has no place for a weight or token ids.
CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const std::filesystem::path& file) {
    CustomVocabularyContext context;
    std::size_t lineNumber = 0;
    for (const auto& rawLine : platform::splitAtLineBreaks(readVocabularyText(file))) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's position in the file.
        ++lineNumber;
        const std::string line = platform::trimmingWhitespaceAndNewlines(rawLine);
        // The line is already trimmed here, so an indented # also starts a comment.
        if (line.empty() || line.front() == '#') continue;
        // The first colon ends the term, so a term cannot contain one; later colons belong to the
        // aliases.
        const auto colon = line.find(':');
        std::string textPart = colon == std::string::npos ? line : trimmedSpacesAndTabsOnly(line.substr(0, colon));
        auto [text, warnings] = sanitize(textPart);
        if (isWhiteSpaceOnlyTerm(text))
            throw platform::JsonError("The vocabulary file " + file.string() + " holds a term of white space only on line " +
                                      std::to_string(lineNumber) + ".");
        // Also reached by a line that begins with a colon: its term is empty, and the line is
        // passed over without a warning.
        if (text.empty()) continue;
        std::optional<std::vector<std::string>> aliases;
        if (colon != std::string::npos) {
            std::vector<std::string> entries;
            const std::string list = line.substr(colon + 1);
            // Without a further comma, comma becomes list.size() and the next start passes the
            // end. For " foo, bar" (9 bytes) the first comma is at 4, giving "foo"; the second
            // pass runs from 5 to 9, giving "bar", and start = 10 ends the loop. start may equal
            // the size after a trailing comma; the entry is then empty and dropped.
            for (std::size_t start = 0; start <= list.size();) {
                const auto comma = std::min(list.find(',', start), list.size());
                auto entry = trimmedSpacesAndTabsOnly(std::string_view(list).substr(start, comma - start));
                if (!entry.empty()) entries.push_back(std::move(entry));
                start = comma + 1;
            }
            aliases = cleanedAliases(entries);
        }
        // Every term of this format gets the same weight, 10.
        context.terms.emplace_back(std::move(text), 10.0f, std::move(aliases));
    }
    return context;
}

// The bytes read here only decide the format; the chosen reader opens the file again. Anything
// that does not begin with a brace is read as lines, and an empty file yields no terms.
CustomVocabularyContext CustomVocabularyContext::loadVocabularyFile(const std::filesystem::path& file) {
    const std::string bytes = platform::readFileContents(file);
    const auto first = bytes.find_first_not_of(" \t\n\r");
    if (first != std::string::npos && bytes[first] == '{') return load(file);
    return loadFromSimpleFormat(file);
}

CustomVocabularyWithModels CustomVocabularyContext::loadWithCtcTokens(const std::string& path,
                                                                      CtcModelVariant ctcVariant) {
    const auto folder = CtcModels::download(std::nullopt, ctcVariant);
    auto models = CtcModels::load(folder, ctcVariant);
    auto vocabulary = loadVocabularyFile(path);
    // Must come from the same variant as the models, since token ids mean something only within
    // their own vocabulary. CtcTokenizer::load() without a folder would take the 110M one whatever
    // the variant.
    const auto tokenizer = CtcTokenizer::load(CtcModels::defaultCacheDirectory(ctcVariant));
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& term : vocabulary.terms) {
        // Encoded with the word-boundary marker, as for a term at the start of a word. Only the
        // term's text is encoded; aliases pass through as strings.
        auto ids = tokenizer->encode(term.text);
        // A term without tokens could not be aligned with the audio, so it is left out of the
        // result.
        if (ids.empty()) continue;
        // The new ids replace any ctcTokenIds from the file, and tokenIds are cleared.
        terms.emplace_back(term.text, term.weight, term.aliases, std::nullopt, std::move(ids), term.minSimilarity);
    }
    // Only the terms are exchanged; the thresholds and other settings read from the file stay.
    vocabulary.terms = std::move(terms);
    return {std::move(vocabulary), std::move(models)};
}

} // namespace halvenmoor

/*
 * Rewrites text through the C normaliser library, and falls back to the caller's input whenever
 * that library gives nothing back. Single items and written-to-spoken text go straight through
 * textOrInput. Sentences first pass through protectSymbolWords, which swaps guarded words for
 * placeholders, and restorePlaceholders undoes the swap in the library's answer. The class holds
 * no rules of its own: the rule methods forward to the library, so each instance works with the
 * same rules.
 */
#include "Halvenmoor/ASR/TextNormalizer/TextNormalizer.hpp"

#include <array>
#include <memory>
#include <vector>

#include "Normavel/Normavel.h"
#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// Owns one string returned by the normaliser and releases it exactly once.
struct NormaliserStringRelease {
    void operator()(char* text) const { nemo_free_string(text); }
};
using NormaliserString = std::unique_ptr<char, NormaliserStringRelease>;

// The C entry points read up to the first NUL: a text holding one would lose its rest, so such a
// text is never handed over and is answered as it stands.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Runs one library call on a NUL-terminated copy of the text, since a string_view need not end in
// NUL. Gives nullopt both for a text that holds a NUL and for a null answer, so callers need one
// fallback for both.
template <typename Call>
std::optional<std::string> callNormaliser(std::string_view text, Call call) {
    if (holdsNul(text)) return std::nullopt;
    const std::string owned(text);
    // The answer is owned from here on, so it is released even if copying it into a std::string
    // throws.
    const NormaliserString result(call(owned.c_str()));
    if (!result) return std::nullopt;
    return std::string(result.get());
}

std::string textOrInput(std::string_view text, char* (*entry)(const char*)) {
    return callNormaliser(text, entry).value_or(std::string(text));
}

// Kept in lower case, because isSymbolWord compares them with a lowercased piece.
constexpr std::array<std::string_view, 9> symbolWords = {"period", "dash", "colon", "pipe", "slash",
                                                         "dot",    "plus", "hash",  "percent"};

// The whole piece must match: "Dash" counts, but "dash," with its comma does not.
bool isSymbolWord(std::string_view piece) {
    const std::string lowered = platform::lowercased(piece);
    for (const auto word : symbolWords)
        if (word == lowered) return true;
    return false;
}

// U+E000 + index as UTF-8.
std::string placeholderFor(std::size_t index) {
    // Each scalar in this range takes three bytes. Index 1 gives U+E001, written as EE 80 81.
    const char32_t scalar = U'\uE000' + static_cast<char32_t>(index);
    std::string out;
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
    return out;
}

bool isOrdinaryWordClass(platform::NLTag tag) {
    return tag == platform::NLTag::noun || tag == platform::NLTag::verb || tag == platform::NLTag::adjective ||
           tag == platform::NLTag::adverb;
}

std::string restorePlaceholders(std::string text, const GuardedText& guarded) {
    for (const auto& [placeholder, piece] : guarded.placeholders) {
        // The search resumes behind the inserted piece, so restored text is not scanned again for
        // the same placeholder.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + piece.size()))
            text.replace(at, placeholder.size(), piece);
    }
    return text;
}

} // namespace

TextNormalizer& TextNormalizer::shared() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static TextNormalizer instance;
    return instance;
}

std::string TextNormalizer::normalize(std::string_view text) const { return textOrInput(text, nemo_normalize); }

std::string TextNormalizer::tnNormalize(std::string_view text) const { return textOrInput(text, nemo_tn_normalize); }

std::string TextNormalizer::tnNormalizeSentence(std::string_view text) const {
    return textOrInput(text, nemo_tn_normalize_sentence);
}

// Splits at spaces, looks up the word class of each symbol word in the full text, and rebuilds the
// text with a placeholder for each one used as an ordinary word. The caller must keep the returned
// map to undo the swap.
GuardedText TextNormalizer::protectSymbolWords(std::string_view text) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const auto space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        // Empty pieces are dropped, so "a  dash" gives "a" and "dash", and the rebuilt text has a
        // single space between them.
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool anySymbolWord = false;
    for (const auto& piece : pieces) anySymbolWord = anySymbolWord || isSymbolWord(piece);
    // Returning here spares the tagger's work and keeps the original spacing, which the rebuild
    // below would not.
    if (!anySymbolWord) return {std::string(text), {}};

    GuardedText guarded;
    // Without the tagger's statistics no word has a class, so nothing is guarded.
    std::vector<platform::NLTaggedToken> tokens;
    platform::NLTagger tagger({platform::NLTagScheme::lexicalClass});
    tagger.setString(text);
    if (!platform::NLTagger::unavailability(platform::NLTagScheme::lexicalClass))
        tokens = tagger.tags(platform::NLTokenUnit::word, platform::NLTagScheme::lexicalClass,
                             {.omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
    // A word the tagger gave no token for has no class, and so stays unguarded.
    const auto tagAt = [&](std::size_t utf16Offset) -> std::optional<platform::NLTag> {
        for (const auto& token : tokens)
            if (utf16Offset >= token.range.location && utf16Offset < token.range.end()) return token.tag;
        return std::nullopt;
    };

    std::size_t counter = 0;
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string piece = pieces[i];
        // A text that is one lone symbol word has no sentence around it and goes to the normaliser
        // as it is.
        if (pieces.size() >= 2 && isSymbolWord(piece)) {
            const auto at = text.find(piece);
            if (at != std::string_view::npos) {
                // find counts bytes while token ranges count UTF-16 units: after "é " the byte
                // offset is 3 but the UTF-16 offset is 2.
                const auto tag = tagAt(tagger.string().utf16Offset(at));
                if (tag && isOrdinaryWordClass(*tag)) {
                    // The counter moves only when a word is guarded, so each guarded occurrence
                    // gets its own placeholder, even for a repeated word.
                    const std::string placeholder = placeholderFor(counter++);
                    guarded.placeholders.emplace(placeholder, piece);
                    piece = placeholder;
                }
            }
        }
        if (i > 0) out += ' ';
        out += piece;
    }
    guarded.text = std::move(out);
    return guarded;
}

std::string TextNormalizer::normalizeSentence(std::string_view text) const { return normalizeSentence(text, 0); }

std::string TextNormalizer::normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const {
    if (holdsNul(text)) return std::string(text);
    const GuardedText guarded = protectSymbolWords(text);
    const auto written = callNormaliser(guarded.text, [&](const char* c) {
        return nemo_normalize_sentence_with_options(c, false, maxSpanTokens, false);
    });
    // Falls back to the caller's text and not to guarded.text, which may hold placeholders.
    if (!written) return std::string(text);
    return restorePlaceholders(*written, guarded);
}

ASRResult TextNormalizer::normalize(const ASRResult& result) const {
    const std::string text = normalizeSentence(result.text);
    // A failed call also ends here, because normalizeSentence then answers with its input.
    if (text == result.text) return result;
    ASRResult changed = result;
    changed.text = text;
    changed.performanceMetrics.reset();
    return changed;
}

void TextNormalizer::addRule(std::string_view spoken, std::string_view written) const {
    // A rule with a NUL on either side is dropped silently; cut short at the NUL, it would
    // register a different rule.
    if (holdsNul(spoken) || holdsNul(written)) return;
    // The temporary strings live until the end of the full expression, so both pointers hold for
    // the whole call.
    nemo_add_rule(std::string(spoken).c_str(), std::string(written).c_str());
}

bool TextNormalizer::removeRule(std::string_view spoken) const {
    if (holdsNul(spoken)) return false;
    return nemo_remove_rule(std::string(spoken).c_str());
}

void TextNormalizer::clearRules() const { nemo_clear_rules(); }

std::int64_t TextNormalizer::ruleCount() const { return static_cast<std::int64_t>(nemo_rule_count()); }

std::optional<std::string> TextNormalizer::version() const {
    // Unlike the normalised texts, this string is only copied and is not handed to
    // nemo_free_string.
    const char* version = nemo_version();
    if (version == nullptr) return std::nullopt;
    return std::string(version);
}

} // namespace halvenmoor

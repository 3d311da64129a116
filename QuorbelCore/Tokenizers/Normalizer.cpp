/*
 * Turns a description into an object that rewrites a string: makeNormalizer matches the "type" and
 * hands the description to the chosen class where that class has settings. These are read once in
 * the constructors and normalize is const, so a built object carries nothing over between calls. A
 * Sequence builds its members through the same factory and pipes the text through them in order.
 * Replacement rules are compiled up front by StringReplacePattern, so a bad regular expression
 * fails at construction and not while text is processed.
 */
#include "QuorbelCore/Tokenizers/Normalizer.hpp"

#include <vector>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {
namespace {

using platform::NormalizationForm;

// Tests six inclusive ranges of Han ideographs; U+4E2D falls in the first. Kana and Hangul lie
// outside them, so U+3042 gets no spaces from spacedChineseCharacters.
bool isCjkIdeograph(char32_t s) {
    return (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x20000 && s <= 0x2A6DF) ||
           (s >= 0x2A700 && s <= 0x2CEAF) || (s >= 0xF900 && s <= 0xFAFF) || (s >= 0x2F800 && s <= 0x2FA1F);
}

class FormNormalizer : public Normalizer {
public:
    explicit FormNormalizer(NormalizationForm form) : form_(form) {}
    std::string normalize(const std::string& text) const override { return platform::normalized(text, form_); }

private:
    NormalizationForm form_;
};

class LowercaseNormalizer : public Normalizer {
public:
    std::string normalize(const std::string& text) const override { return platform::lowercased(text); }
};

// The prefix goes in front of whatever text arrives, even an empty one.
// PreTrainedTokenizer::tokenize normalizes section by section, so each section between added
// tokens gets its own prefix.
class PrependNormalizer : public Normalizer {
public:
    explicit PrependNormalizer(const Config& config) : prepend_(config["prepend"].string("")) {}
    std::string normalize(const std::string& text) const override { return prepend_ + text; }

private:
    std::string prepend_;
};

class ReplaceNormalizer : public Normalizer {
public:
    explicit ReplaceNormalizer(const Config& config) : pattern_(StringReplacePattern::from(config)) {}
    std::string normalize(const std::string& text) const override { return pattern_ ? pattern_->replace(text) : text; }

private:
    std::optional<StringReplacePattern> pattern_;
};

class StripNormalizer : public Normalizer {
public:
    explicit StripNormalizer(const Config& config)
        : leftStrip_(config["stripLeft"].boolean(true)), rightStrip_(config["stripRight"].boolean(true)) {}
    // Moves two indexes over the characters, then cuts the original bytes once. For "  ab " the
    // indexes stop at 2 and 4, the byte offsets are also 2 and 4, and substr(2, 2) gives "ab".
    std::string normalize(const std::string& text) const override {
        const auto characters = platform::characters(text);
        std::size_t first = 0;
        std::size_t last = characters.size();
        if (leftStrip_)
            while (first < last && platform::isWhitespaceCharacter(characters[first])) ++first;
        if (rightStrip_)
            while (last > first && platform::isWhitespaceCharacter(characters[last - 1])) --last;
        // Nothing is left, as for an empty text or for whitespace with a side stripped; the
        // offsets below need at least one kept character.
        if (first == last) return {};
        // The characters are views into text, so the distance between data pointers is a byte
        // offset, which differs from the index once a multi-byte character comes before it.
        const auto begin = static_cast<std::size_t>(characters[first].data() - text.data());
        const auto end = static_cast<std::size_t>(characters[last - 1].data() - text.data()) + characters[last - 1].size();
        return text.substr(begin, end - begin);
    }

private:
    bool leftStrip_;
    bool rightStrip_;
};

class BertNormalizer : public Normalizer {
public:
    explicit BertNormalizer(const Config& config)
        : shouldCleanText_(config["cleanText"].boolean(true)),
          shouldHandleChineseChars_(config["handleChineseChars"].boolean(true)),
          shouldLowercase_(config["lowercase"].boolean(true)) {
        // Without its own setting, accent stripping follows lowercasing: a description with
        // "lowercase" false and no "stripAccents" keeps its accents. Hence shouldLowercase_ has to
        // be set first.
        shouldStripAccents_ = config["stripAccents"].boolean(shouldLowercase_);
    }

    std::string normalize(const std::string& text) const override {
        std::string output = text;
        if (shouldCleanText_) output = cleanText(output);
        if (shouldHandleChineseChars_) output = spacedChineseCharacters(output);
        if (shouldStripAccents_) {
            std::string stripped;
            // NFD splits a precomposed letter into base and marks: "é" becomes U+0065 U+0301, and
            // dropping U+0300 to U+036F leaves "e". Nothing recomposes the result, so other
            // decomposed characters stay decomposed.
            for (const char32_t scalar : platform::scalars(platform::normalized(output, NormalizationForm::nfd)))
                if (scalar < 0x300 || scalar > 0x36F) platform::appendUtf8(stripped, scalar);
            output = std::move(stripped);
        }
        if (shouldLowercase_) output = platform::lowercased(output);
        return output;
    }

private:
    static std::string cleanText(const std::string& text) {
        std::string output;
        output.reserve(text.size());
        for (const auto character : platform::characters(text)) {
            const char32_t first = platform::firstScalar(character).value_or(0);
            // These three are control characters (Cc) too, so they must become spaces before the
            // category test below, which would drop them and join the words on either side.
            if (first == U'\t' || first == U'\n' || first == U'\r') {
                output.push_back(' ');
                continue;
            }
            // U+FFFD is a symbol by category, so the test below would let it through. Zero also
            // stands for a character without a first scalar.
            if (first == 0 || first == 0xFFFD) continue;
            const auto category = platform::generalCategory(first);
            using platform::GeneralCategory;
            if (category == GeneralCategory::Cc || category == GeneralCategory::Cf || category == GeneralCategory::Cs ||
                category == GeneralCategory::Co || category == GeneralCategory::Cn)
                continue;
            output.append(character);
        }
        return output;
    }

    bool shouldCleanText_;
    bool shouldHandleChineseChars_;
    bool shouldLowercase_;
    bool shouldStripAccents_;
};

class PrecompiledNormalizer : public Normalizer {
public:
    std::string normalize(const std::string& text) const override {
        std::string cleaned;
        cleaned.reserve(text.size());
        bool tilde = false;
        for (const char32_t s : platform::scalars(text)) {
            // Dropped outright, so the neighbours join up, whereas the next test puts a space:
            // between "a" and "b", U+0007 gives "ab" and U+200B gives "a b".
            if ((s >= 0x01 && s <= 0x08) || s == 0x0B || (s >= 0x0E && s <= 0x1F) || s == 0x7F || s == 0x8F || s == 0x9F) continue;
            if (s == 0x09 || s == 0x0A || s == 0x0C || s == 0x0D || s == 0x1680 || (s >= 0x200B && s <= 0x200F) || s == 0x2028 ||
                s == 0x2029 || s == 0x2581 || s == 0xFEFF || s == 0xFFFD) {
                cleaned.push_back(' ');
                continue;
            }
            if (s == 0xFF5E) tilde = true;
            platform::appendUtf8(cleaned, s);
        }
        if (!tilde) return platform::normalized(cleaned, NormalizationForm::nfkc);
        // Form KC would turn the fullwidth tilde into "~": normalise the pieces between tildes.
        std::string output;
        for (const auto& piece : splitAround(cleaned, "\uFF5E", PatternKind::literal, false)) {
            if (!output.empty()) output += "\uFF5E";
            output += platform::normalized(piece, NormalizationForm::nfkc);
        }
        return output;
    }
};

class NormalizerSequence : public Normalizer {
public:
    explicit NormalizerSequence(const Config& config)
        : normalizers_(sequenceMembers<Normalizer>(config, "normalizers", "No normalizers in Sequence", makeNormalizer)) {}
    std::string normalize(const std::string& text) const override {
        std::string output = text;
        // The order in the description matters: Prepend "_" followed by Replace " " with "_" turns
        // "a b" into "_a b" and then "_a_b".
        for (const auto& member : normalizers_) output = (*member)(output);
        return output;
    }

private:
    std::vector<std::shared_ptr<const Normalizer>> normalizers_;
};

} // namespace

// Spaces are added without a look at the neighbours, so two ideographs in a row end up with two
// spaces between them.
std::string spacedChineseCharacters(const std::string& text) {
    std::string output;
    output.reserve(text.size());
    for (const auto character : platform::characters(text)) {
        if (isCjkIdeograph(platform::firstScalar(character).value_or(0))) {
            output.push_back(' ');
            output.append(character);
            output.push_back(' ');
        } else {
            output.append(character);
        }
    }
    return output;
}

std::optional<StringReplacePattern> StringReplacePattern::from(const Config& config) {
    const auto content = config["content"].string();
    if (!content) return std::nullopt;
    const Config pattern = config["pattern"];
    StringReplacePattern made;
    made.replacement_ = *content;
    // A "String" pattern wins when both kinds are present.
    if (const auto literal = pattern["String"].string()) {
        made.literal_ = *literal;
        return made;
    }
    if (const auto regex = pattern["Regex"].string()) {
        auto compiled = platform::RegularExpression::make(*regex, {.timeLimit = platform::defaultUntrustedPatternTimeLimit});
        if (!compiled) throw TokenizerBuildError("Cannot build regexp from " + *regex);
        made.regex_ = std::make_shared<const platform::RegularExpression>(std::move(*compiled));
        return made;
    }
    return std::nullopt;
}

std::string StringReplacePattern::replace(const std::string& text) const {
    if (regex_) return regex_->stringByReplacingMatches(text, replacement_);
    // An empty literal marks no place to replace, so the text stays as it is.
    if (literal_.empty()) return text;
    return platform::replacingCanonicalOccurrences(text, literal_, replacement_);
}

// A null result means there is no normalizing step, and tokenize then uses the section as it
// stands.
std::shared_ptr<const Normalizer> makeNormalizer(const std::optional<Config>& config) {
    if (!config) return nullptr;
    const auto type = (*config)["type"].string();
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<NormalizerSequence>(*config);
    if (*type == "Prepend") return std::make_shared<PrependNormalizer>(*config);
    if (*type == "Replace") return std::make_shared<ReplaceNormalizer>(*config);
    if (*type == "Lowercase") return std::make_shared<LowercaseNormalizer>();
    if (*type == "NFD") return std::make_shared<FormNormalizer>(NormalizationForm::nfd);
    if (*type == "NFC") return std::make_shared<FormNormalizer>(NormalizationForm::nfc);
    if (*type == "NFKD") return std::make_shared<FormNormalizer>(NormalizationForm::nfkd);
    if (*type == "NFKC" || *type == "StripAccents") return std::make_shared<FormNormalizer>(NormalizationForm::nfkc);
    if (*type == "Bert" || *type == "BertNormalizer") return std::make_shared<BertNormalizer>(*config);
    if (*type == "Precompiled") return std::make_shared<PrecompiledNormalizer>();
    if (*type == "Strip") return std::make_shared<StripNormalizer>(*config);
    throw TokenizerBuildError("Unsupported Normalizer type: " + *type);
}

} // namespace quorbel

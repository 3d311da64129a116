/*
 * Cuts a string into the pieces that the model later tokenizes separately: by a fixed pattern, by
 * a pattern from the description, or at marked spaces. makePreTokenizer chooses the class by
 * "type", and the settings and compiled patterns are fixed at construction. Lists of texts go
 * through the base class overload, which a Sequence uses to feed the pieces of one member to the
 * next. A pattern from the description that does not compile leaves the text in one piece instead
 * of failing.
 */
#include "QuorbelCore/Tokenizers/PreTokenizer.hpp"

#include "Platform/Text/RegularExpression.hpp"
#include "QuorbelCore/Tokenizers/Gpt2Pattern.hpp"
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {
namespace {

using Pieces = std::vector<std::string>;

// All matches of a fixed pattern of ours; the text no match covers is dropped.
class RegexMatchesPreTokenizer : public PreTokenizer {
public:
    explicit RegexMatchesPreTokenizer(const char* pattern) : re_(pattern) {}
    Pieces preTokenize(const std::string& text, const PreTokenizerOptions&) const override {
        Pieces pieces;
        for (const auto& range : matchRanges(text, re_)) pieces.push_back(text.substr(range.location, range.length));
        return pieces;
    }

private:
    platform::RegularExpression re_;
};

class ByteLevelPreTokenizer : public PreTokenizer {
public:
    explicit ByteLevelPreTokenizer(const Config& config)
        : addPrefixSpace_(config["addPrefixSpace"].boolean(false)),
          trimOffsets_(config["trimOffsets"].boolean(true)),
          useRegex_(config["useRegex"].boolean(true)) {}

    Pieces preTokenize(const std::string& text, const PreTokenizerOptions&) const override {
        Pieces pieces;
        if (useRegex_) {
            for (const auto& range : gpt2PatternMatches(text)) pieces.push_back(text.substr(range.location, range.length));
        } else {
            pieces.push_back(text);
        }
        const auto& table = byteToUnicode();
        for (auto& piece : pieces) {
            // The space goes in before the mapping so that it is translated along with the other
            // bytes; an empty piece gets one as well.
            if (addPrefixSpace_ && (piece.empty() || piece[0] != ' ')) piece.insert(piece.begin(), ' ');
            std::string mapped;
            mapped.reserve(piece.size() * 2);
            // The mapping works on bytes, not characters: "é" contributes two entries, for 0xC3
            // and 0xA9. The cast is needed because char may be signed, and 0xC3 would then index
            // the table at -61.
            for (const char byte : piece) mapped += table[static_cast<unsigned char>(byte)];
            piece = std::move(mapped);
        }
        return pieces;
    }

private:
    bool addPrefixSpace_;
    bool trimOffsets_;  // read and kept; pieces carry no offsets
    bool useRegex_;
};

class SplitPreTokenizer : public PreTokenizer {
public:
    explicit SplitPreTokenizer(const Config& config) : invert_(config["invert"].boolean(false)) {
        const Config pattern = config["pattern"];
        if (const auto literal = pattern["String"].string()) {
            literal_ = *literal;
        } else if (const auto regex = pattern["Regex"].string()) {
            // A pattern from the file runs under the time limit; one that does not compile
            // finds no match.
            regex_ = platform::RegularExpression::make(*regex, {.timeLimit = platform::defaultUntrustedPatternTimeLimit});
            // Set whether or not the pattern compiled, so that preTokenize can tell a failed
            // pattern from a description without one.
            hasRegex_ = true;
        }
    }

    Pieces preTokenize(const std::string& text, const PreTokenizerOptions&) const override {
        if (literal_) return splitAround(text, *literal_, PatternKind::literal, !invert_);
        if (regex_) return splitAround(text, *regex_, true);
        // Here an empty text gives no pieces, whereas without any pattern the last line gives one
        // empty piece.
        if (hasRegex_) return text.empty() ? Pieces{} : Pieces{text};
        return {text};
    }

private:
    bool invert_;
    std::optional<std::string> literal_;
    std::optional<platform::RegularExpression> regex_;
    bool hasRegex_ = false;
};

class MetaspacePreTokenizer : public PreTokenizer {
public:
    enum class PrependScheme { first, never, always };

    explicit MetaspacePreTokenizer(const Config& config)
        : addPrefixSpace_(config["addPrefixSpace"].boolean(false)),
          replacement_(config["replacement"].string(" ")),
          stringReplacement_(config["strRep"].string(replacement_)) {
        const auto scheme = config["prependScheme"].string();
        // A missing or unknown scheme counts as always.
        prependScheme_ = scheme == "first" ? PrependScheme::first : scheme == "never" ? PrependScheme::never : PrependScheme::always;
        // The replacement serves as a pattern: it runs under the time limit, and one that does not
        // compile finds no match.
        pattern_ = platform::RegularExpression::make(replacement_, {.timeLimit = platform::defaultUntrustedPatternTimeLimit});
    }

    // Rewrites the spaces, adds the prefix, then cuts at the replacement. With "_" for both
    // replacements, addPrefixSpace_ on and the scheme always, "a b" becomes "a_b" and then "_a_b";
    // "_a b" already starts with the mark and becomes "_a_b" without a second one.
    Pieces preTokenize(const std::string& text, const PreTokenizerOptions& options) const override {
        std::string normalized;
        normalized.reserve(text.size());
        // Going byte by byte is enough, because 0x20 does not occur inside a multi-byte UTF-8
        // sequence.
        for (const char c : text) {
            if (c == ' ')
                normalized += stringReplacement_;
            else
                normalized.push_back(c);
        }
        std::string prefix;
        if (addPrefixSpace_ && !normalized.starts_with(replacement_)) {
            // Under first, the prefix depends on firstSection, which PreTrainedTokenizer::tokenize
            // sets for the section at index 0.
            if (prependScheme_ == PrependScheme::always ||
                (prependScheme_ == PrependScheme::first && options.contains(PreTokenizerOption::firstSection)))
                prefix = stringReplacement_;
        }
        const std::string whole = prefix + normalized;
        if (!pattern_) return whole.empty() ? Pieces{} : Pieces{whole};
        return splitBeforeMatches(whole, *pattern_);
    }

private:
    bool addPrefixSpace_;
    // Must stay declared before stringReplacement_, whose default is read from it during
    // construction.
    std::string replacement_;
    std::string stringReplacement_;
    PrependScheme prependScheme_;
    std::optional<platform::RegularExpression> pattern_;
};

class PreTokenizerSequence : public PreTokenizer {
public:
    explicit PreTokenizerSequence(const Config& config)
        : preTokenizers_(sequenceMembers<PreTokenizer>(config, "pretokenizers", "No pretokenizers in Sequence", makePreTokenizer)) {}

    Pieces preTokenize(const std::string& text, const PreTokenizerOptions& options) const override {
        // Starting from a list of one lets every member take and return a list; without members
        // the text comes back whole.
        Pieces pieces{text};
        for (const auto& member : preTokenizers_) pieces = (*member)(pieces, options);
        return pieces;
    }

private:
    std::vector<std::shared_ptr<const PreTokenizer>> preTokenizers_;
};


} // namespace

// The derived classes override the single-text form, which hides this one in their scope, so it is
// called through the base type, as operator() does.
std::vector<std::string> PreTokenizer::preTokenize(const std::vector<std::string>& texts, const PreTokenizerOptions& options) const {
    Pieces pieces;
    for (const auto& text : texts)
        for (auto& piece : preTokenize(text, options)) pieces.push_back(std::move(piece));
    return pieces;
}

std::shared_ptr<const PreTokenizer> makePreTokenizer(const std::optional<Config>& config) {
    if (!config) return nullptr;
    const auto type = (*config)["type"].string();
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<PreTokenizerSequence>(*config);
    if (*type == "ByteLevel") return std::make_shared<ByteLevelPreTokenizer>(*config);
    // The ASCII ranges are needed next to \p{P} because symbols such as "$", "+" and "<" are not
    // punctuation in Unicode. The two alternatives complement each other, so no text is dropped:
    // "a,,b" gives "a", ",,", "b".
    if (*type == "Punctuation")
        return std::make_shared<RegexMatchesPreTokenizer>(
            R"([^\p{P}\u0021-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u007E]+|[\p{P}\u0021-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u007E]+)");
    // "ab12" gives "ab", "1", "2" with individualDigits and "ab", "12" without it.
    if (*type == "Digits")
        return std::make_shared<RegexMatchesPreTokenizer>((*config)["individualDigits"].boolean(false) ? R"([^\d]+|\d)" : R"([^\d]+|\d+)");
    if (*type == "Split") return std::make_shared<SplitPreTokenizer>(*config);
    if (*type == "Whitespace" || *type == "WhitespaceSplit") return std::make_shared<RegexMatchesPreTokenizer>(R"(\S+)");
    if (*type == "Metaspace") return std::make_shared<MetaspacePreTokenizer>(*config);
    // Whitespace belongs to neither alternative and is dropped, and a punctuation mark stands
    // alone: "hi, you!!" gives "hi", ",", "you", "!", "!".
    if (*type == "BertPreTokenizer")
        return std::make_shared<RegexMatchesPreTokenizer>(
            R"([^\s\p{P}\u0021-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u007E]+|[\p{P}\u0021-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u007E])");
    throw TokenizerBuildError("Unsupported PreTokenizer type: " + *type);
}

} // namespace quorbel

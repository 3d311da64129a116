#pragma once
// Normalizers rewrite a text before it is pre-tokenized. They are built once from the
// "normalizer" description by makeNormalizer and are immutable.

#include <memory>
#include <optional>
#include <string>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace platform {
class RegularExpression;
}

namespace quorbel {

class Normalizer {
public:
    virtual ~Normalizer() = default;
    virtual std::string normalize(const std::string& text) const = 0;
    std::string operator()(const std::string& text) const { return normalize(text); }
};

/// A replacement rule read from a description's "pattern" and "content": a literal text or a
/// regular expression (whose replacement is a template, "$1" standing for group 1).
class StringReplacePattern {
public:
    /// None without a text "content" or a "pattern" holding "String" or "Regex"; throws
    /// TokenizerBuildError ("Cannot build regexp from …") for a pattern that does not compile.
    static std::optional<StringReplacePattern> from(const Config& config);
    /// Every occurrence (literal) or match (regular expression) replaced. A regular expression
    /// that runs past its time limit throws platform::RegularExpressionError naming it.
    std::string replace(const std::string& text) const;

private:
    std::shared_ptr<const platform::RegularExpression> regex_;
    std::string literal_;
    std::string replacement_;
};

/// The text with a space on each side of every CJK ideograph.
std::string spacedChineseCharacters(const std::string& text);

/// The normalizer a description names by its "type"; none without a description or a "type"
/// text. Throws TokenizerBuildError for an unsupported type or a Sequence without a list.
std::shared_ptr<const Normalizer> makeNormalizer(const std::optional<Config>& config);

} // namespace quorbel

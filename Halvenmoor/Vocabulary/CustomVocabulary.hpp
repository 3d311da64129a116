#pragma once
// A user's custom vocabulary: terms with aliases, weights and thresholds, the vocabulary-wide
// thresholds, the two file formats (a JSON document, or one term per line with "text: alias,
// alias") with detection between them, and the sanitising of texts with its warnings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Halvenmoor/Vocabulary/ContextBiasingConstants.hpp"
#include "Halvenmoor/Vocabulary/CtcModels.hpp"

namespace halvenmoor {


struct CustomVocabularyTerm {
    /// Clamps `minSimilarity` into [0, 1] and derives `textLowercased`.
    explicit CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
                                  std::optional<std::vector<std::string>> aliases = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> tokenIds = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> ctcTokenIds = std::nullopt,
                                  std::optional<float> minSimilarity = std::nullopt);

    std::string text;
    std::optional<float> weight;
    std::optional<std::vector<std::string>> aliases;
    std::optional<std::vector<std::int64_t>> tokenIds;
    /// The term in the vocabulary of the CTC keyword-spotting model.
    std::optional<std::vector<std::int64_t>> ctcTokenIds;
    std::optional<float> minSimilarity;
    /// `text` lower-cased; never read from or written to a file.
    std::string textLowercased;

    /// The JSON object: "text", then each optional member that is present.
    std::string encodedJson() const;
    /// From a JSON object; throws platform::JsonError for a missing "text" or a member of the
    /// wrong type. Does not sanitise.
    static CustomVocabularyTerm decodeJson(std::string_view json);

    bool operator==(const CustomVocabularyTerm&) const = default;
};

struct CustomVocabularyWithModels;

struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = ContextBiasingConstants::defaultAlpha;
    float minCtcScore = ContextBiasingConstants::defaultMinVocabCtcScore;
    float minSimilarity = ContextBiasingConstants::defaultMinSimilarity;
    float minCombinedConfidence = ContextBiasingConstants::defaultMinCombinedConfidence;
    std::int64_t minTermLength = 3;

    /// Reads a JSON vocabulary file. Throws the file layer's FileError and platform::JsonError,
    /// also for a term whose text is white space only (naming its place in "terms").
    static CustomVocabularyContext load(const std::filesystem::path& file);
    /// Reads a one-term-per-line file. Throws FileError, and platform::JsonError for text that is
    /// not UTF-8 and for a term of white space only (naming its line).
    static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& file);
    /// JSON when the first byte past spaces, tabs, LF and CR is "{", the line format otherwise.
    static CustomVocabularyContext loadVocabularyFile(const std::filesystem::path& file);
    /// Fetches and loads the CTC models of the variant into the default folder, reads the
    /// vocabulary and gives every term its CTC token ids (terms without any are dropped).
    static CustomVocabularyWithModels loadWithCtcTokens(const std::string& path, CtcModelVariant ctcVariant);

    /// The cleaned text and its warnings, in order: control characters (white space removed,
    /// plain spaces kept), diacritics, numbers, unusual characters.
    static std::pair<std::string, std::vector<std::string>> sanitize(std::string_view text);

    bool operator==(const CustomVocabularyContext&) const = default;
};

/// A vocabulary whose terms carry CTC token ids, with the models that spot them.
struct CustomVocabularyWithModels {
    CustomVocabularyContext vocab;
    CtcModels models;
};

} // namespace halvenmoor

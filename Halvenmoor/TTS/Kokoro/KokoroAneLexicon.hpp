#pragma once
// Pronunciation lexicons of the Kokoro front ends. A lexicon file is a UTF-8 JSON object whose
// "lower" (and optional "caseSensitive") maps a word to its list of phoneme tokens; a word's
// pronunciation is its tokens joined with nothing between them. The French and Spanish files
// ("fr_lexicon_cache.json", "es_lexicon_cache.json") may also list the "hAspire" words. Words are
// kept in canonical composition, so canonically equivalent spellings find one entry.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace halvenmoor {

/// Word to phoneme tokens.
using LexiconTokenMap = std::unordered_map<std::string, std::vector<std::string>>;

/// A lexicon file that is not JSON of the expected shape; `what()` says what is wrong.
class LexiconDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KokoroAneLexicon {
    /// The file's content as written (keys composed).
    struct Payload {
        LexiconTokenMap lower;
        std::optional<LexiconTokenMap> caseSensitive;
        std::optional<std::vector<std::string>> hAspire;

        /// Reads "lower" (required), "caseSensitive" and, when asked, "hAspire"; other keys are
        /// ignored. Throws LexiconDecodingError, or the JSON parser's error for text that is not JSON.
        static Payload decode(std::string_view json, bool readsHAspire = true);
        /// The JSON text of the payload ("lower" and the keys present).
        std::string encode() const;
    };

    /// Each "lower" and "caseSensitive" entry's tokens joined.
    std::unordered_map<std::string, std::string> lower;
    std::unordered_map<std::string, std::string> caseSensitive;
    std::unordered_set<std::string> hAspireWords;

    /// Reads a French or Spanish lexicon file. Throws KokoroAneError (inputProcessingFailed
    /// "Failed to load lexicon cache <file name>: <reason>").
    static KokoroAneLexicon load(const std::filesystem::path& url);
    /// No entries and no words.
    static const KokoroAneLexicon& empty();
};

/// The tokens joined with nothing between them.
std::string joinedPhonemeTokens(const std::vector<std::string>& tokens);

} // namespace halvenmoor

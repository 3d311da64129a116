#pragma once
// English text to phonemes for LuxTTS, from a packaged pronunciation lexicon and a small table
// of phrases, homographs, word flags and letter names; no model. The tables are read once and
// shared by every copy.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace halvenmoor {

class LuxTtsG2p {
public:
    /// One lexicon line: the plain pronunciation and the forms for particular contexts.
    struct Row {
        std::string mid;
        std::optional<std::string> final;
        std::optional<std::string> unstr;
        std::optional<std::string> vowel;
        std::optional<std::string> pause;
        std::optional<std::string> start;
        std::optional<std::string> rvar;
        bool operator==(const Row&) const = default;
    };

    struct PhraseEntry {
        std::optional<std::string> mid;
        std::optional<std::string> midcap;
        std::optional<std::string> final;
        std::optional<std::string> vowel;
        std::optional<std::string> start;
        std::optional<std::string> startcap;
        std::optional<std::string> rvar;
        bool atEndOnly = false;
        std::vector<std::string> flagWords;
        bool operator==(const PhraseEntry&) const = default;
    };

    struct RawToken {
        std::string text;
        /// Positions in Unicode scalars of the normalised text; `end` exclusive.
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const RawToken&) const = default;
    };

    /// What a group is made of: a word as written, the parts of a hyphenated compound, or
    /// ready phonemes.
    struct Item {
        enum class Kind { word, hyph, literal };
        Kind kind = Kind::word;
        std::string text;
        std::vector<std::string> parts;
        static Item word(std::string text) { return {Kind::word, std::move(text), {}}; }
        static Item hyph(std::vector<std::string> parts) { return {Kind::hyph, {}, std::move(parts)}; }
        static Item literal(std::string phonemes) { return {Kind::literal, std::move(phonemes), {}}; }
    };

    struct Tables {
        std::unordered_map<std::string, Row> entries;
        std::unordered_map<std::string, PhraseEntry> phrases;
        std::int64_t maxPhraseLength = 1;
        std::unordered_map<std::string, std::unordered_map<std::string, std::string>> homographs;
        std::unordered_set<std::string> verbf;
        std::unordered_set<std::string> verbsf;
        std::unordered_set<std::string> nounf;
        std::unordered_set<std::string> pastf;
        std::unordered_set<std::string> verbextend;
        std::unordered_set<std::string> pauseWords;
        std::unordered_set<std::string> allcapsWords;
        std::unordered_map<std::string, std::string> letters;
    };

    /// Reads "luxtts_en_us_lexicon.tsv.zz" and "luxtts_en_us_g2p_aux.json" from the library's
    /// resource bundle. Throws LuxTtsError (tokenizerFailed) "bundled G2P resources missing" and
    /// the errors of loadTables.
    LuxTtsG2p();
    /// Throws LuxTtsError (tokenizerFailed): "cannot decompress lexicon: …", "lexicon is not
    /// UTF-8", "malformed G2P aux JSON"; std::filesystem::filesystem_error when a file cannot be
    /// read; the JSON parser's error for text that is not JSON.
    static LuxTtsG2p loadTables(const std::filesystem::path& lexiconURL, const std::filesystem::path& auxURL);
    explicit LuxTtsG2p(std::shared_ptr<const Tables> tables);

    const Tables& tables() const { return *tables_; }

    /// Normalises the text and returns its phonemes, clause punctuation kept. Never fails.
    std::string phonemize(const std::string& text) const;
    std::string phonemizeNormalized(const std::string& text) const;
    static std::vector<RawToken> tokenizeRaw(const std::string& text);
    /// One pronunciation per unit of a group (phrases cover several items); may hold empty strings.
    std::vector<std::string> phonemizeGroup(const std::vector<Item>& items, const std::vector<bool>& breakFlags) const;

    /// "verb", "past" or "noun" from the expectation counters.
    static std::optional<std::string> homographKey(const std::string& word, int verb, int verbs, int noun, int past);
    static std::optional<std::string> firstNonStressCharacter(const std::string& text);
    static bool isAllLetters(const std::string& text);

    std::optional<Row> lookupRow(const std::string& word) const;
    std::string phonemizeUnknown(const std::string& word) const;
    std::string spellOut(const std::string& word) const;
    static std::vector<std::string> splitCamelCase(const std::string& word);
    static std::string restress(const std::string& phonemes, const std::string& mark);
    static std::string appendPluralSuffix(const std::string& phonemes);

private:
    struct GroupContext;
    std::string chooseRow(const Row& row, bool stressFlag, bool startAllowed, const GroupContext& context,
                          bool* tookUnstressed) const;
    std::string phonemizeHyphenated(const std::vector<std::string>& parts, const GroupContext& context) const;

    std::shared_ptr<const Tables> tables_;
};

} // namespace halvenmoor

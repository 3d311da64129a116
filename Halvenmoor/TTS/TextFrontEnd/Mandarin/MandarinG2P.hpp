#pragma once
// Mandarin text to the phoneme string of the Kokoro Mandarin voices: numbers written out,
// punctuation folded to ASCII, words found by longest match in the user's lexicon and the
// phrase table, the remaining runs cut by the jieba HMM, polyphonic characters decided by g2pW,
// then erhua, tone sandhi and one bopomofo token per syllable ("你好。" gives "ㄋㄧ2ㄏㄠ3.").
// Immutable apart from the custom lexicon; phonemize() may run on several threads at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinPinyin.hpp"

namespace halvenmoor {

class MandarinG2pwModel;

class MandarinG2P {
public:
    /// One unit of segmentation, consumed by rendering.
    struct Segment {
        enum class Kind { pinyin, syllables, punctuation, literal, bopomofoOverride };
        Kind kind = Kind::literal;
        /// `pinyin`: tone-marked syllables, one per character.
        std::vector<std::string> pinyin;
        /// `pinyin`: characters covered (informational).
        int hanziCount = 0;
        /// `syllables`: a custom-lexicon word's pinyin syllables.
        std::vector<MandarinPinyinNormalizer::Syllable> syllables;
        /// `punctuation`, `literal` and `bopomofoOverride`: the text written out.
        std::string text;
        bool operator==(const Segment&) const = default;
    };

    /// A character with several readings: its one-reading `pinyin` segment and its position in
    /// the character array of the cleaned text.
    struct PolyphoneTarget {
        int segmentIdx = 0;
        int charPos = 0;
        bool operator==(const PolyphoneTarget&) const = default;
    };

    /// The full pipeline; without the HMM every unmatched character is its own word, without
    /// g2pW the dictionary's first reading is always used. The custom lexicon starts empty.
    MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                std::shared_ptr<const MandarinG2pwModel> g2pw);
    /// A dictionary-only pipeline with a lexicon.
    explicit MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon = MandarinCustomLexicon::empty());

    const MandarinPinyinDict& dict() const { return *dict_; }
    const MandarinCustomLexicon& customLexicon() const { return customLexicon_; }
    void setCustomLexicon(MandarinCustomLexicon lexicon) { customLexicon_ = std::move(lexicon); }
    bool hasJiebaHmm() const { return jiebaHmm_ != nullptr; }
    bool hasG2pw() const { return g2pw_ != nullptr; }

    /// The phoneme string; throws KokoroAneError (inputProcessingFailed) for text that is empty
    /// after cleaning or that yields no phonemes.
    std::string phonemize(std::string_view text) const;

    /// True when a scalar of the text is a CJK ideograph (the unified blocks, their extensions,
    /// the compatibility block) or 〇.
    static bool looksLikeHanzi(std::string_view text);

    /// The text after number normalisation and the punctuation and whitespace pass.
    static std::string cleanedText(std::string_view text);

    struct Segmentation {
        std::vector<Segment> segments;
        std::vector<PolyphoneTarget> targets;
    };
    /// Segmentation of the characters of a cleaned text.
    Segmentation segment(const std::vector<std::string_view>& chars) const;

private:
    std::shared_ptr<const MandarinPinyinDict> dict_;
    std::shared_ptr<const MandarinJiebaHmm> jiebaHmm_;
    std::shared_ptr<const MandarinG2pwModel> g2pw_;
    MandarinCustomLexicon customLexicon_;
};

} // namespace halvenmoor

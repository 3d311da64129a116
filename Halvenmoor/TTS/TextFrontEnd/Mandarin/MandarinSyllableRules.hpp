#pragma once
// The last stage of the Mandarin front end, over lists of syllables: erhua merging, tone sandhi
// (不, 一 and runs of third tones; a word-aware variant for tagged segmentations) and the
// spelling of a syllable as a token of the Kokoro Mandarin vocabulary: initial symbol, final
// symbol, an optional ㄦ and the tone digit ("zhi4" is ㄓ十4).

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinPinyin.hpp"

namespace halvenmoor {

using MandarinSyllable = MandarinPinyinNormalizer::Syllable;

namespace MandarinErhua {
/// Folds every "er" that follows a syllable with another non-empty base into it (erhua set).
void merge(std::vector<MandarinSyllable>& syllables);
} // namespace MandarinErhua

namespace MandarinToneSandhi {
/// 不 and 一 before their neighbour's tone, then every run of third tones but its last to 2.
void apply(std::vector<MandarinSyllable>& syllables);
} // namespace MandarinToneSandhi

namespace MandarinToneSandhiPOS {
/// One word: the half-open range of syllable indices it covers.
struct WordRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;
};
/// The sandhi rules with word boundaries and part-of-speech tags ("m" numeral). Throws
/// KokoroAneError (inputProcessingFailed) when `words` and `tags` differ in length or a range
/// does not lie within the syllables; the syllables are then unchanged.
void apply(std::vector<MandarinSyllable>& syllables, const std::vector<WordRange>& words,
           const std::vector<std::string>& tags);
} // namespace MandarinToneSandhiPOS

namespace MandarinBopomofoMap {
/// The token of a syllable, or none when its letters form no known initial and final.
std::optional<std::string> encode(std::string_view syllable, int tone, bool erhua);
/// The 15 punctuation characters (blank included) the phoneme string may hold.
const std::set<std::string, std::less<>>& allowedPunctuation();
/// Every symbol of the initial and final tables, in table order.
const std::vector<std::string>& initialAndFinalSymbols();
} // namespace MandarinBopomofoMap

} // namespace halvenmoor

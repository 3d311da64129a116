#pragma once
// Spanish text to the phoneme string of the Kokoro Spanish voices: letter-to-sound rules,
// syllables, stress placement and allophones within and across words, with the Spanish
// lexicon's two tables overriding the rules for whole words. Pure and stateless; never fails:
// characters it cannot pronounce are dropped.

#include <string>
#include <string_view>
#include <unordered_map>

namespace halvenmoor {

namespace SpanishG2P {

/// The stress class of a word in the sentence, and the mode in which a word's stress is marked.
enum class Stress { primary, secondary, none };

using PhonemeTable = std::unordered_map<std::string, std::string>;

/// The phoneme string of a text: words separated by one blank, punctuation attached as written.
/// `caseSensitive` is consulted with the word as written, then `lower` with it lower-cased.
std::string phonemize(std::string_view text, const PhonemeTable& lower, const PhonemeTable& caseSensitive);

/// One word in a stress mode, by the rules alone (no allophones).
std::string pronounceWord(std::string_view word, Stress stress);

} // namespace SpanishG2P

} // namespace halvenmoor

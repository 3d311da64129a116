#pragma once
// Splits Japanese text into words with a compiled MeCab dictionary: a lattice of every dictionary
// word and unknown-word candidate at each character, each node keeping its cheapest way in, and
// the cheapest path to the end of the text. Stateless beyond the shared read-only dictionary.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/JapaneseMecabDictionary.hpp"

namespace halvenmoor {

class JapaneseTokenizer {
public:
    struct Word {
        std::string surface;
        std::string pron; ///< feature field 1; empty for unknown words
        std::string kana; ///< feature field 2; empty for unknown words
        int charType = 0; ///< default category index of the first character
        bool isUnknown = false;
        bool operator==(const Word&) const = default;
    };

    explicit JapaneseTokenizer(std::shared_ptr<const JapaneseMecabDictionary> dictionary);

    /// The words of the cheapest segmentation, in text order; empty when no path reaches the end.
    std::vector<Word> tokenize(std::string_view text) const;

private:
    std::shared_ptr<const JapaneseMecabDictionary> dictionary_;
};

} // namespace halvenmoor

#pragma once
// Japanese text to the phoneme text of the Kokoro Japanese voices: numbers to kana and forms
// folded, segmentation with the asset's compiled dictionary, each word's reading converted to
// phonemes, and spaces and punctuation laid out. Built once from the asset folder ("sys.dic",
// "unk.dic", "char.bin", "matrix.bin", "ja_words.txt"); immutable and thread-safe afterwards.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "Halvenmoor/TTS/TextFrontEnd/JapaneseTokenizer.hpp"

namespace halvenmoor {

namespace JapaneseCutlet {
/// The pipeline behind JapaneseG2P: possibly empty, never throws.
std::string phonemize(std::string_view text, const JapaneseTokenizer& tokenizer,
                      const std::set<std::string, std::less<>>& dictionaryWords);
} // namespace JapaneseCutlet

class JapaneseG2P {
public:
    /// Throws KokoroAneError (modelNotLoaded) for damaged dictionary files, or the platform's
    /// read error for unreadable files or a word list that is not UTF-8.
    explicit JapaneseG2P(const std::filesystem::path& directory);

    /// Throws KokoroAneError (inputProcessingFailed) for empty text or text without phonemes.
    std::string phonemize(std::string_view text) const;

private:
    JapaneseTokenizer tokenizer_;
    std::set<std::string, std::less<>> dictionaryWords_;
};

} // namespace halvenmoor

#pragma once
// French text to the phoneme string of the Kokoro French voice. Words come from the French
// lexicon first; each distinct word the lexicon lacks is sent once to a fallback converter (the
// engine backs it with the multilingual grapheme-to-phoneme model) and its answer, or the lack of
// one, is remembered for the converter's lifetime. Thread-safe: no lock is held while the fallback
// runs, so other calls go on meanwhile and a fallback may itself call back into this converter.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"

namespace halvenmoor {

class FrenchG2P {
public:
    /// Phonemes for a word made of letters, or nothing; may throw, must be thread-safe.
    using Fallback = std::function<std::optional<std::string>(const std::string& word)>;

    FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback);

    /// The phoneme string of the text (numbers spelled out beforehand). Throws only what the
    /// fallback throws; answers received before the error stay remembered.
    std::string phonemize(std::string_view text);

private:
    bool isKnown(const std::string& word) const;

    const KokoroAneLexicon lexicon_;
    const Fallback fallback_;
    mutable std::mutex cacheMutex_;
    std::unordered_map<std::string, std::string> fallbackCache_; // empty answer: the fallback had none
};

} // namespace halvenmoor

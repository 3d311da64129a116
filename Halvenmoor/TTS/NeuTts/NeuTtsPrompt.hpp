#pragma once
// What the NeuTTS language model is given and what comes back: the speaker reference files
// ("samples/<speaker>.json": the reference recording as codec codes and its transcript), the
// prompt (text markers, transcript and text tokens, an optional emotion tag, then the reference
// codes as speech tokens), and the mapping of generated speech tokens back to codec codes.
// Pure functions of their inputs and the tokenizer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"

namespace halvenmoor {

class NeuTtsBpeTokenizer;

struct NeuTtsPrompt {
    using PromptError = NeuTtsPromptError;

    /// One speaker preset's reference: a JSON object with "codes" (integers) and "text"; other
    /// keys are ignored.
    struct SpeakerReference {
        /// In time order, each expected in 0 to 65535; not checked here.
        std::vector<std::int64_t> codes;
        std::string text;

        /// Throws platform::JsonError for text that is no JSON object with an integer array
        /// "codes" and a string "text".
        static SpeakerReference decode(std::string_view json);
        /// Throws platform::FileError when the file cannot be read, else as `decode`.
        static SpeakerReference read(const std::filesystem::path& file);
        /// The same two keys.
        std::string encode() const;

        bool operator==(const SpeakerReference&) const = default;
    };

    /// "samples/<speaker>.json" inside the repository folder.
    static std::filesystem::path speakerFile(const std::filesystem::path& repoDir, std::string_view speaker);

    /// The id of a token text: the added tokens first, then the vocabulary. Throws PromptError
    /// (missingSpecialToken).
    static std::int64_t specialTokenId(std::string_view token, const NeuTtsBpeTokenizer& tokenizer);

    /// The prompt ids: "<|TEXT_PROMPT_START|>", the text tokens, "<|TEXT_PROMPT_END|>",
    /// "<|SPEECH_GENERATION_START|>", then "<|speech_0|>" + code for every reference code. The
    /// text tokens are transcript + " " + text in one piece for "neutral", else the transcript's
    /// tokens, the emotion's tag ("<|SAD|>") and the text's tokens. Both texts get straight
    /// quotation marks and NFKC first. Throws PromptError: unknownEmotion (exact match),
    /// missingSpecialToken, promptTooLong (over NeuTtsConstants::prefillLength ids).
    static std::vector<std::int64_t> build(const NeuTtsBpeTokenizer& tokenizer, std::string_view text,
                                           const std::vector<std::int64_t>& referenceCodes,
                                           std::string_view referenceText, std::string_view emotion);

    /// The codec codes of generated ids: id − id("<|speech_0|>") where that lies in 0 to 65535;
    /// every other id is dropped. Throws PromptError (missingSpecialToken).
    static std::vector<std::int64_t> speechCodes(const std::vector<std::int64_t>& generated,
                                                 const NeuTtsBpeTokenizer& tokenizer);

    /// The text as the prompt holds it: curly quotation marks made straight, then NFKC.
    static std::string normalizedText(std::string_view text);
};

} // namespace halvenmoor

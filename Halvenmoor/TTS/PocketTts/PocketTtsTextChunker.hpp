#pragma once
// Text chunking of PocketTTS: the caller's text becomes chunks short enough in SentencePiece
// pieces, and in the frames they will need, to fit the 512-position key/value cache after the
// voice; each chunk is prepared for the model (punctuation, capital, leading spaces for a very
// short chunk) and gets its number of tail frames.

#include <string>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"

namespace halvenmoor {

class SentencePieceTokenizer;
struct PocketTtsVoiceData;

namespace PocketTtsSynthesizer {

struct TextChunk {
    /// The chunk's text before preparation.
    std::string text;
    /// The chunk continues a sentence cut into pieces: no capital, no final punctuation.
    bool isMidSentence = false;
    bool operator==(const TextChunk&) const = default;
};

struct PreparedChunkText {
    std::string text;
    /// Tail frames after end of speech: 3 for a short chunk, 1 otherwise.
    int padFrames = 0;
    bool operator==(const PreparedChunkText&) const = default;
};

/// min(511 − position, limit). Throws PocketTTSError (processingFailed) for a limit below 1, a
/// negative position or a position above 510.
int effectiveMaxTokensPerChunk(int maxTokens, int voiceCachePosition);
/// The cache position after conditioning the voice: the largest layer offset of a snapshot,
/// else prompt length + 1 for a cloned voice, else 0.
int estimateVoiceCachePosition(const PocketTtsVoiceData& voice);
/// The SentencePiece ids of the text with each space as "▁" and one "▁" in front; 0 for "".
int pieceCount(const std::string& text, const SentencePieceTokenizer& tokenizer);
/// Trimmed, curly quotes straightened (guillemets and no-break spaces too for French), runs of
/// white space made one space.
std::string normalizeChunkText(const std::string& text, PocketTtsLanguage language);
PreparedChunkText prepareChunkText(const std::string& text, bool isMidSentence, PocketTtsLanguage language);
/// max(1, ⌈(0.5 × words + 2) × 12.5⌉): frames planned for the text (two words a second).
int estimatedFrames(const std::string& text);
/// ⌊(words + 2) × 12.5⌋: the most frames generation may produce (one word a second).
int maxGenerationFrames(const std::string& text);
std::vector<std::string> splitSentences(const std::string& text, PocketTtsLanguage language);
std::vector<std::string> splitClauses(const std::string& text);
std::vector<std::string> splitByWords(const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens,
                                      int voiceCachePosition, PocketTtsLanguage language);
std::vector<std::string> splitLongSentence(const std::string& sentence, const SentencePieceTokenizer& tokenizer,
                                           int maxTokens, int voiceCachePosition, PocketTtsLanguage language);
/// The text's chunks, never empty (an empty text gives one empty chunk).
std::vector<TextChunk> makeTextChunks(const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens,
                                      int preferredTokens, int voiceCachePosition, PocketTtsLanguage language);

} // namespace PocketTtsSynthesizer
} // namespace halvenmoor

/*
 * Cuts a caller's text into chunks that fit a model with a bounded cache, and shapes each chunk's
 * wording for it. makeTextChunks drives the work: it normalizes the text, returns it whole if it
 * is small, and otherwise splits at sentence ends, then at clause marks, then between words,
 * before joining neighbours up to a preferred size. Fit is judged by candidateFits on the prepared
 * form, not the raw piece, so a change in prepareChunkText also moves the cuts. No state passes
 * between calls; the abbreviation sets are built once and only read.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsTextChunker.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

// Entries are lower case and have no final dot, because splitSentences lowercases the word and
// drops the dot before the lookup; an entry written "Dr." would never match. Every language except
// French uses the English set, so a German "Str." followed by a space ends a sentence.
const std::set<std::string, std::less<>>& chunkAbbreviations(PocketTtsLanguage language) {
    static const std::set<std::string, std::less<>> english{
        "dr",  "mr",  "mrs",    "ms",  "prof", "sr",  "jr",  "st",  "vs",  "etc", "inc",  "ltd",
        "co",  "corp", "dept",  "univ", "govt", "approx", "avg", "est", "gen", "gov", "hon", "sgt",
        "cpl", "pvt", "capt",   "lt",  "col",  "maj", "cmdr", "adm", "rev", "sen", "rep"};
    static const std::set<std::string, std::less<>> french{
        "m",   "mm",  "mme", "mmes", "mlle", "mlles", "mtre", "mtres", "dr",   "drs",  "pr", "prs", "me",
        "mes", "st",  "ste", "sts",  "stes", "etc",   "cf",   "ibid",  "op",   "cit",  "ndlr", "nb", "p",
        "pp",  "vol", "chap", "tome", "fig", "av",    "bd",   "bld",   "rte",  "no",   "nos"};
    return language == PocketTtsLanguage::french24L ? french : english;
}

/// The pieces between single spaces, empty pieces left out.
std::vector<std::string> chunkWordsAtSpaces(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto space = text.find(' ', start);
        const auto end = space == std::string_view::npos ? text.size() : space;
        if (end > start) words.emplace_back(text.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

std::string joinWithSpaces(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

// Tab, line feed, form feed and carriage return are control characters, so they are tested by
// value, and the separators by category. No-break spaces are in Zs and count as white space for
// every language; a vertical tab does not.
bool isRegexWhiteSpace(char32_t scalar) {
    if (scalar == U'\t' || scalar == U'\n' || scalar == U'\f' || scalar == U'\r') return true;
    const auto category = platform::generalCategory(scalar);
    return category == platform::GeneralCategory::Zs || category == platform::GeneralCategory::Zl ||
           category == platform::GeneralCategory::Zp;
}

bool isNumberCharacter(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    return scalar && platform::numericType(*scalar) != platform::NumericType::none;
}

bool isClauseBreak(std::string_view character) { return character == "," || character == ";" || character == ":"; }
bool isSentenceEnd(std::string_view character) { return character == "." || character == "!" || character == "?"; }

/// Characters of the text as separate strings.
std::vector<std::string> chunkCharacters(std::string_view text) {
    std::vector<std::string> list;
    for (const auto character : platform::characters(text)) list.emplace_back(character);
    return list;
}

// Measures the text as prepared, since an added dot, capital or leading spaces can change the
// piece count. The piece limit and the cache must both hold. With the voice at 126 and 20 words,
// estimatedFrames gives 12 × 12.5 = 150, so at most 512 − 126 − 150 = 236 pieces pass, even if
// maxTokens is 512.
bool candidateFits(const std::string& candidate, bool isMidSentence, const SentencePieceTokenizer& tokenizer,
                   int maxTokens, int voiceCachePosition, PocketTtsLanguage language) {
    const auto prepared = prepareChunkText(candidate, isMidSentence, language);
    const int pieces = pieceCount(prepared.text, tokenizer);
    return pieces <= maxTokens &&
           voiceCachePosition + pieces + estimatedFrames(prepared.text) <= PocketTtsConstants::kvCacheMaxLen;
}

} // namespace

// The checks make the result at least 1: once the position is known to be 0 to 510, 511 − position
// lies between 1 and 511. A voice at 126 with a limit of 512 gives min(385, 512) = 385.
int effectiveMaxTokensPerChunk(int maxTokens, int voiceCachePosition) {
    if (maxTokens < 1) throw PocketTTSError::processingFailed("PocketTTS maxTokensPerChunk must be greater than zero");
    if (voiceCachePosition < 0)
        throw PocketTTSError::processingFailed("PocketTTS voice cache position cannot be negative");
    if (voiceCachePosition > PocketTtsConstants::kvCacheMaxLen - 2)
        throw PocketTTSError::processingFailed("PocketTTS voice conditioning uses " + std::to_string(voiceCachePosition) +
                                               " of " + std::to_string(PocketTtsConstants::kvCacheMaxLen) +
                                               " cache positions, leaving too little room for generation");
    return std::min(PocketTtsConstants::kvCacheMaxLen - 1 - voiceCachePosition, maxTokens);
}

int estimateVoiceCachePosition(const PocketTtsVoiceData& voice) {
    if (voice.cacheSnapshot) {
        const auto& snapshot = *voice.cacheSnapshot;
        if (snapshot.layers.empty()) return snapshot.cacheSeqLen;
        std::int64_t largest = snapshot.layers.front().offset;
        for (const auto& layer : snapshot.layers) largest = std::max(largest, layer.offset);
        // Offsets are compared as 64-bit values; clamping before the cast turns a huge one into
        // the largest int instead of a wrapped, possibly negative number.
        return static_cast<int>(std::clamp<std::int64_t>(largest, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    return voice.promptLength >= 1 ? voice.promptLength + 1 : 0;
}

int pieceCount(const std::string& text, const SentencePieceTokenizer& tokenizer) {
    if (text.empty()) return 0;
    return static_cast<int>(tokenizer.encode(text).size());
}

std::string normalizeChunkText(const std::string& text, PocketTtsLanguage language) {
    const auto trimmed = platform::trimmingWhitespaceAndNewlines(text);
    const bool french = language == PocketTtsLanguage::french24L;
    std::string normalized;
    bool inWhiteSpace = false;
    for (char32_t scalar : platform::scalars(trimmed)) {
        if (scalar == U'\u2018' || scalar == U'\u2019') scalar = U'\'';
        if (scalar == U'\u201C' || scalar == U'\u201D') scalar = U'"';
        if (french && (scalar == U'\u00AB' || scalar == U'\u00BB')) scalar = U'"';
        if (french && (scalar == U'\u00A0' || scalar == U'\u202F')) scalar = U' ';
        if (isRegexWhiteSpace(scalar)) {
            if (!inWhiteSpace) normalized += ' ';
            inWhiteSpace = true;
            continue;
        }
        inWhiteSpace = false;
        platform::appendUtf8(normalized, scalar);
    }
    return normalized;
}

// A chunk that is not mid-sentence loses trailing commas, semicolons and colons, gets a capital if
// it starts with a letter, and ends in a sentence mark. A mid-sentence chunk is only normalized
// and never padded. "hello there," becomes "Hello there."; its 2 words are below the threshold of
// 5, so it also gets eight leading spaces and 3 tail frames.
PreparedChunkText prepareChunkText(const std::string& text, bool isMidSentence, PocketTtsLanguage language) {
    auto prepared = normalizeChunkText(text, language);
    if (!isMidSentence) {
        auto characters = chunkCharacters(prepared);
        while (!characters.empty() && isClauseBreak(characters.back())) characters.pop_back();
        std::string joined;
        for (const auto& character : characters) joined += character;
        prepared = platform::trimmingHorizontalWhitespace(joined);
        characters = chunkCharacters(prepared);
        if (!characters.empty()) {
            const auto first = platform::firstScalar(characters.front());
            if (first && platform::isAlphabeticScalar(*first)) {
                // In Unicode an upper-case form can take more bytes than the original, so the text
                // is rebuilt from the character list rather than changed in place.
                characters.front() = platform::uppercased(characters.front());
                prepared.clear();
                for (const auto& character : characters) prepared += character;
            }
            if (!isSentenceEnd(characters.back())) prepared += '.';
        }
    }
    const auto words = chunkWordsAtSpaces(prepared).size();
    if (isMidSentence || words >= static_cast<std::size_t>(PocketTtsConstants::shortTextWordThreshold))
        return {prepared, PocketTtsConstants::longTextExtraFrames};
    return {std::string(8, ' ') + prepared, PocketTtsConstants::shortTextPadFrames};
}

// The factor 12.5 is frames per second, 24000 samples divided by 1920 per frame. Rounding up keeps
// the plan on the large side: 5 words give 4.5 × 12.5 = 56.25, so 57. A text without words still
// gets 25.
int estimatedFrames(const std::string& text) {
    const auto words = static_cast<double>(platform::splitAtWhitespace(text).size());
    return std::max(1, static_cast<int>(std::ceil((0.5 * words + 2.0) * 12.5)));
}

// Five words give 7 × 12.5 = 87.5, cut to 87, against the 57 frames that estimatedFrames plans for
// them.
int maxGenerationFrames(const std::string& text) {
    const auto words = static_cast<double>(chunkWordsAtSpaces(text).size());
    return static_cast<int>((words + 2.0) * 12.5);
}

// Splits after ".", "!" or "?" and keeps the mark with its sentence. A dot does not split after a
// known abbreviation, after a single capital such as an initial, or directly before a number. "Dr.
// Smith paid 3.50. He left." gives two sentences: the first dot follows "dr", the second stands
// before "5", and the third passes all three tests.
std::vector<std::string> splitSentences(const std::string& text, PocketTtsLanguage language) {
    const auto& abbreviations = chunkAbbreviations(language);
    const auto characters = chunkCharacters(text);
    std::vector<std::string> sentences;
    std::string buffer;
    const auto endSentence = [&] {
        auto sentence = platform::trimmingHorizontalWhitespace(buffer);
        if (!sentence.empty()) sentences.push_back(std::move(sentence));
        buffer.clear();
    };
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const auto& character = characters[index];
        buffer += character;
        if (!isSentenceEnd(character)) continue;
        if (character != ".") {
            endSentence();
            continue;
        }
        auto rest = platform::trimmingHorizontalWhitespace(buffer);
        // The buffer ends in the dot just added, so the trimmed text holds at least this one byte
        // and pop_back has something to remove.
        rest.pop_back(); // the dot
        const auto pieces = chunkWordsAtSpaces(rest);
        const std::string word = pieces.empty() ? rest : pieces.back();
        if (abbreviations.contains(platform::lowercased(word))) continue;
        if (platform::characterCount(word) == 1) {
            const auto scalar = platform::firstScalar(word);
            if (scalar && platform::isUppercaseScalar(*scalar)) continue;
        }
        if (index + 1 < characters.size() && isNumberCharacter(characters[index + 1])) continue;
        endSentence();
    }
    auto rest = platform::trimmingHorizontalWhitespace(buffer);
    if (!rest.empty()) sentences.push_back(std::move(rest));
    return sentences;
}

// Cuts after commas, semicolons and colons, which stay at the end of their clause. A comma
// directly between two number characters is no cut: "1,000 men, 20 ships" gives "1,000 men," and
// "20 ships", because a space follows the second comma.
std::vector<std::string> splitClauses(const std::string& text) {
    const auto characters = chunkCharacters(text);
    std::vector<std::string> clauses;
    std::string buffer;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const auto& character = characters[index];
        buffer += character;
        if (!isClauseBreak(character)) continue;
        if (character == "," && index > 0 && index + 1 < characters.size() && isNumberCharacter(characters[index - 1]) &&
            isNumberCharacter(characters[index + 1]))
            continue;
        auto clause = platform::trimmingHorizontalWhitespace(buffer);
        if (!clause.empty()) clauses.push_back(std::move(clause));
        buffer.clear();
    }
    auto rest = platform::trimmingHorizontalWhitespace(buffer);
    if (!rest.empty()) clauses.push_back(std::move(rest));
    return clauses;
}

// Adds words to a piece until the next one no longer fits, then starts a new piece with that word.
// A word that does not fit alone still becomes a piece, so no text is dropped, but that piece is
// above the limit.
std::vector<std::string> splitByWords(const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens,
                                      int voiceCachePosition, PocketTtsLanguage language) {
    const auto words = chunkWordsAtSpaces(text);
    if (words.size() < 2) return {text};
    const auto fits = [&](const std::string& candidate) {
        return candidateFits(candidate, false, tokenizer, maxTokens, voiceCachePosition, language);
    };
    std::vector<std::string> pieces;
    std::vector<std::string> current;
    for (const auto& word : words) {
        auto candidate = current;
        candidate.push_back(word);
        if (fits(joinWithSpaces(candidate))) {
            current = std::move(candidate);
        } else {
            if (!current.empty()) pieces.push_back(joinWithSpaces(current));
            current = {word};
        }
    }
    if (!current.empty()) pieces.push_back(joinWithSpaces(current));

    // A last piece of one word takes a word from its neighbour: "a b c" and "d" become "a b" and
    // "c d". Both new pieces are tested before either is stored, because the last one grows and
    // the shortened one may now fall under the short-text padding. A one-word neighbour is left
    // alone, as it would become empty.
    if (pieces.size() >= 2 && chunkWordsAtSpaces(pieces.back()).size() == 1) {
        auto before = chunkWordsAtSpaces(pieces[pieces.size() - 2]);
        if (before.size() > 1) {
            const auto moved = before.back();
            before.pop_back();
            const auto newBefore = joinWithSpaces(before);
            const auto newLast = moved + " " + pieces.back();
            if (fits(newBefore) && fits(newLast)) {
                pieces[pieces.size() - 2] = newBefore;
                pieces.back() = newLast;
            }
        }
    }
    return pieces;
}

// Packs clauses greedily and turns to splitByWords only for a clause that does not fit alone.
// Every test uses the full-sentence form, although makeTextChunks later marks all pieces but the
// first as mid-sentence.
std::vector<std::string> splitLongSentence(const std::string& sentence, const SentencePieceTokenizer& tokenizer,
                                           int maxTokens, int voiceCachePosition, PocketTtsLanguage language) {
    const auto fits = [&](const std::string& candidate) {
        return candidateFits(candidate, false, tokenizer, maxTokens, voiceCachePosition, language);
    };
    std::vector<std::string> result;
    std::string current;
    for (const auto& clause : splitClauses(sentence)) {
        const auto candidate = current.empty() ? clause : current + " " + clause;
        if (fits(candidate)) {
            current = candidate;
            continue;
        }
        if (!current.empty()) result.push_back(current);
        if (fits(clause)) {
            current = clause;
        } else {
            for (auto& piece : splitByWords(clause, tokenizer, maxTokens, voiceCachePosition, language))
                result.push_back(std::move(piece));
            // The old text in current was stored above; without this it would be emitted a second
            // time with the next clause.
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(current);
    if (result.empty()) result.push_back(sentence);
    return result;
}

// maxTokens decides whether a sentence must be cut, while target governs only the early return and
// the joining; a sentence above target that still fits stays whole. With a target of 50, two
// sentences whose joined text counts 45 pieces share a chunk, and a third that would bring it to
// 70 starts a new one.
std::vector<TextChunk> makeTextChunks(const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens,
                                      int preferredTokens, int voiceCachePosition, PocketTtsLanguage language) {
    const int target = std::min(preferredTokens, maxTokens);
    const auto normalized = normalizeChunkText(text, language);
    const auto fits = [&](const std::string& candidate, bool isMidSentence) {
        return candidateFits(candidate, isMidSentence, tokenizer, maxTokens, voiceCachePosition, language);
    };
    if (pieceCount(normalized, tokenizer) <= target && fits(normalized, false)) return {{normalized, false}};

    std::vector<TextChunk> pieces;
    for (const auto& sentence : splitSentences(normalized, language)) {
        if (fits(sentence, false)) {
            pieces.push_back({sentence, false});
            continue;
        }
        bool first = true;
        for (auto& piece : splitLongSentence(sentence, tokenizer, maxTokens, voiceCachePosition, language)) {
            pieces.push_back({std::move(piece), !first});
            first = false;
        }
    }
    if (pieces.empty()) return {{normalized, false}};

    std::vector<TextChunk> chunks;
    TextChunk current = pieces.front();
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        const auto& next = pieces[index];
        const auto joined = current.text + " " + next.text;
        // The flags must match because a chunk is prepared under a single flag, which decides its
        // capital and ending. So the first piece of a cut sentence can join the sentence before
        // it, but not its own continuation.
        const bool refused = current.isMidSentence != next.isMidSentence || pieceCount(joined, tokenizer) > target ||
                             !fits(joined, current.isMidSentence);
        if (refused) {
            chunks.push_back(std::move(current));
            current = next;
        } else {
            current.text = joined;
        }
    }
    chunks.push_back(std::move(current));
    return chunks;
}

} // namespace halvenmoor::PocketTtsSynthesizer

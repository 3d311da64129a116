/*
 * Resolves Whisper's special and language ids once, at construction, and groups token ids into
 * words with their text. Grouping first detects the language from the text tokens alone, then
 * always builds the smallest runs of ids that decode to complete characters. For languages written
 * without spaces those runs are the words; for others a second pass merges them at spaces,
 * punctuation and special tokens.
 */
#include "Ostrivox/Models/WhisperTokenizer.hpp"

#include <array>

#include "Ostrivox/Models/Constants.hpp"
#include "Platform/NaturalLanguage/NLLanguageRecognizer.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace ostrivox {
namespace {

// U+FFFD in UTF-8, the mark a decoder puts where bytes do not form a whole character.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The languages written without spaces between words.
bool isCharacterSplitLanguage(const std::string& code) {
    static constexpr std::array<std::string_view, 6> codes{"zh", "ja", "th", "lo", "my", "yue"};
    for (auto candidate : codes)
        if (candidate == code) return true;
    return false;
}

// Compares the start only, since combining marks may follow the replacement scalar within one
// character.
bool startsWithReplacement(std::string_view character) { return character.substr(0, replacementCharacter.size()) == replacementCharacter; }

// One scalar after trimming spaces and tabs, and that scalar a punctuation mark.
bool isLonePunctuation(const std::string& subword) {
    auto scalars = platform::scalars(subword);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && platform::isHorizontalWhitespaceScalar(scalars[first])) ++first;
    while (last > first && platform::isHorizontalWhitespaceScalar(scalars[last - 1])) --last;
    // Text of nothing but blanks leaves a length of 0, so the first test fails before
    // scalars[first] is read. " ," counts as lone punctuation; "..." has three scalars and does
    // not.
    return last - first == 1 && platform::isPunctuationCategory(platform::generalCategory(scalars[first]));
}

} // namespace

std::optional<std::string> dominantLanguageCode(const std::string& text) {
    platform::NLLanguageRecognizer recognizer;
    recognizer.processString(text);
    const auto identifier = recognizer.dominantLanguage();
    if (!identifier) return std::nullopt;
    // The identifier's language part: "zh-Hant" gives "zh". Cantonese is recognised as
    // Chinese (the recogniser has no separate code for it), which groups it the same way.
    const auto code = identifier->substr(0, identifier->find_first_of("-_"));
    if (code.empty()) return std::nullopt;
    return code;
}

WhisperTokenizerWrapper::WhisperTokenizerWrapper(quorbel::TokenizerWrapper tokenizer,
                                                 std::optional<std::filesystem::path> tokenizerFolder)
    : tokenizer_(std::move(tokenizer)), tokenizerFolder_(std::move(tokenizerFolder)) {
    // Safe to call here because tokenizer_ is already set by the initialiser list.
    auto idOf = [this](const std::string& token, std::int64_t fallback) { return vocabularyId(token).value_or(fallback); };
    specialTokens_ = SpecialTokens{
        .endToken = idOf("<|endoftext|>", 50257),
        .englishToken = idOf("<|en|>", 50259),
        .noSpeechToken = idOf("<|nospeech|>", 50362),
        .noTimestampsToken = idOf("<|notimestamps|>", 50363),
        .specialTokenBegin = idOf("<|endoftext|>", 50257),
        .startOfPreviousToken = idOf("<|startofprev|>", 50361),
        .startOfTranscriptToken = idOf("<|startoftranscript|>", 50258),
        .timeTokenBegin = idOf("<|0.00|>", 50364),
        .transcribeToken = idOf("<|transcribe|>", 50359),
        .translateToken = idOf("<|translate|>", 50358),
        .whitespaceToken = idOf(" ", 220),
    };
    for (const auto& [name, code] : Constants::languageTable()) {
        const auto id = vocabularyId("<|" + code + "|>");
        // Compares with specialTokenBegin, so specialTokens_ has to be filled before this loop.
        // With the fallback start 50257, an id of 50259 is kept. Names that share a code collapse
        // into one entry of the set.
        if (id && *id > specialTokens_.specialTokenBegin) allLanguageTokens_.insert(*id);
    }
}

std::optional<std::int64_t> WhisperTokenizerWrapper::vocabularyId(const std::string& token) const {
    const auto id = tokenizer_.convertTokenToId(token);
    // The tokenizer answers a string it lacks with its unknown token's id ("<|endoftext|>" in
    // Whisper vocabularies): that is no id of the string itself.
    if (id && id == tokenizer_.unknownTokenId() && token != tokenizer_.unknownToken()) return std::nullopt;
    return id;
}

WordTokens WhisperTokenizerWrapper::splitToWordTokens(const std::vector<std::int64_t>& tokenIds) const {
    std::vector<std::int64_t> textTokens;
    for (auto id : tokenIds)
        if (id < specialTokens_.specialTokenBegin) textTokens.push_back(id);
    // Special ids are left out so that their marker text cannot sway the detection. No recognised
    // language leads to splitting at spaces.
    const auto code = dominantLanguageCode(decode(textTokens));
    if (code && isCharacterSplitLanguage(*code)) return splitByDecodedCharacters(tokenIds);
    return splitBySpaces(tokenIds);
}

WordTokens WhisperTokenizerWrapper::splitByDecodedCharacters(const std::vector<std::int64_t>& tokenIds) const {
    WordTokens result;
    if (tokenIds.empty()) return result;
    const std::string full = decode(tokenIds);
    const auto fullCharacters = platform::characters(full);
    std::vector<std::int64_t> pending;
    std::size_t emitted = 0;
    // Ids gather in pending until their joint text is whole. If a character's bytes are spread
    // over two ids, the first decodes to a replacement character and waits; the second completes
    // it, and both ids form one entry.
    for (auto id : tokenIds) {
        pending.push_back(id);
        std::string piece = decode(pending);
        const auto pieceCharacters = platform::characters(piece);
        bool complete = true;
        for (std::size_t position = 0; position < pieceCharacters.size(); ++position) {
            if (!startsWithReplacement(pieceCharacters[position])) continue;
            // The first replacement character: real text only where the full text has one too.
            const std::size_t fullPosition = emitted + position;
            // emitted counts the characters already handed out, so it turns a position in the
            // piece into one in the full text: with 3 emitted, position 1 is compared with full
            // character 4.
            complete = fullPosition < fullCharacters.size() && startsWithReplacement(fullCharacters[fullPosition]);
            break;
        }
        if (!complete) continue;
        emitted += pieceCharacters.size();
        result.words.push_back(std::move(piece));
        result.wordTokens.push_back(std::move(pending));
        // A moved-from vector has no guaranteed content; clearing it makes it a valid empty start
        // for the next run.
        pending.clear();
    }
    return result;
}

WordTokens WhisperTokenizerWrapper::splitBySpaces(const std::vector<std::int64_t>& tokenIds) const {
    const WordTokens subwords = splitByDecodedCharacters(tokenIds);
    WordTokens result;
    for (std::size_t index = 0; index < subwords.words.size(); ++index) {
        const auto& subword = subwords.words[index];
        const auto& ids = subwords.wordTokens[index];
        // An entry holds at least one id, because splitByDecodedCharacters() adds an id before it
        // emits, so front() is valid.
        const bool special = ids.front() >= specialTokens_.specialTokenBegin;
        const bool withSpace = !subword.empty() && subword.front() == ' ';
        // " Hel", "lo", ",", " world" become " Hello", ",", " world". The last test opens a word
        // for a first subword without a space, since back() below needs one to exist.
        if (special || withSpace || isLonePunctuation(subword) || result.words.empty()) {
            result.words.push_back(subword);
            result.wordTokens.push_back(ids);
        } else {
            result.words.back() += subword;
            result.wordTokens.back().insert(result.wordTokens.back().end(), ids.begin(), ids.end());
        }
    }
    return result;
}

} // namespace ostrivox

/*
 * Converts between speaker files, text and the token ids of the language model. `read` and
 * `decode` turn a speaker file into codec codes and a transcript; `build` normalizes and tokenizes
 * the transcript and the new text, sets markers around them and appends the codes shifted into the
 * speech token range. `speechCodes` undoes that shift on what the model generates. Both directions
 * look up the same first speech token in the tokenizer, so they agree as long as they are given
 * the same tokenizer.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// These texts must match the tokenizer's entries exactly, as `specialTokenId` looks them up whole;
// one that is absent ends in missingSpecialToken.
constexpr std::string_view neuTtsTextPromptStart = "<|TEXT_PROMPT_START|>";
constexpr std::string_view neuTtsTextPromptEnd = "<|TEXT_PROMPT_END|>";
constexpr std::string_view neuTtsSpeechGenerationStart = "<|SPEECH_GENERATION_START|>";
// Base of the speech range: code n is taken to be this token's id plus n. If the id were 1000,
// code 5 would be 1005.
constexpr std::string_view neuTtsFirstSpeechToken = "<|speech_0|>";

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position.
void neuTtsReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void neuTtsAppend(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
    ids.insert(ids.end(), more.begin(), more.end());
}

} // namespace

NeuTtsPrompt::SpeakerReference NeuTtsPrompt::SpeakerReference::decode(std::string_view json) {
    const auto root = platform::decodeJson(json);
    if (!root.is_object()) throw platform::JsonError("Speaker reference: the root is not an object");
    const auto codes = root.find("codes");
    if (codes == root.end() || !codes->is_array())
        throw platform::JsonError("Speaker reference: \"codes\" is missing or not an array");
    const auto text = root.find("text");
    if (text == root.end() || !text->is_string())
        throw platform::JsonError("Speaker reference: \"text\" is missing or not a string");
    SpeakerReference reference;
    reference.codes.reserve(codes->size());
    for (std::size_t index = 0; index < codes->size(); ++index) {
        const auto& code = (*codes)[index];
        // Unsigned values count as integers too, so those above the signed maximum are refused
        // before the conversion could turn them negative: 9223372036854775808 fails, and so does a
        // fraction such as 12.5. Negative integers and an empty array pass.
        if (!code.is_number_integer() || (code.is_number_unsigned() && code.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            throw platform::JsonError("Speaker reference: codes[" + std::to_string(index) + "] is not an integer");
        reference.codes.push_back(code.get<std::int64_t>());
    }
    reference.text = text->get<std::string>();
    return reference;
}

NeuTtsPrompt::SpeakerReference NeuTtsPrompt::SpeakerReference::read(const std::filesystem::path& file) {
    return decode(platform::readFileContents(file));
}

std::string NeuTtsPrompt::SpeakerReference::encode() const {
    return platform::encodeJsonCompact(nlohmann::json{{"codes", codes}, {"text", text}});
}

// The name goes into the path as it is; `synthesize` compares it with the speaker list before
// calling this.
std::filesystem::path NeuTtsPrompt::speakerFile(const std::filesystem::path& repoDir, std::string_view speaker) {
    return repoDir / "samples" / (std::string(speaker) + ".json");
}

std::int64_t NeuTtsPrompt::specialTokenId(std::string_view token, const NeuTtsBpeTokenizer& tokenizer) {
    const std::string key(token);
    if (const auto added = tokenizer.addedTokens().find(key); added != tokenizer.addedTokens().end()) return added->second;
    if (const auto entry = tokenizer.vocab().find(key); entry != tokenizer.vocab().end()) return entry->second;
    throw PromptError::missingSpecialToken(key);
}

// The quotation marks need their own step because NFKC leaves curly ones unchanged, while it does
// rewrite compatibility characters such as the single-character ligature for "fi". The
// replacements match UTF-8 byte sequences, so the text has to be UTF-8.
std::string NeuTtsPrompt::normalizedText(std::string_view text) {
    std::string straight(text);
    neuTtsReplaceAll(straight, "\u2018", "'");
    neuTtsReplaceAll(straight, "\u2019", "'");
    neuTtsReplaceAll(straight, "\u201C", "\"");
    neuTtsReplaceAll(straight, "\u201D", "\"");
    return platform::normalized(straight, platform::NormalizationForm::nfkc);
}

std::vector<std::int64_t> NeuTtsPrompt::build(const NeuTtsBpeTokenizer& tokenizer, std::string_view text,
                                              const std::vector<std::int64_t>& referenceCodes,
                                              std::string_view referenceText, std::string_view emotion) {
    const auto& emotions = NeuTtsConstants::emotions;
    // Tested before any tokenizing, so an unknown emotion is reported as such and not as a missing
    // tag token.
    if (std::find(emotions.begin(), emotions.end(), emotion) == emotions.end())
        throw PromptError::unknownEmotion(std::string(emotion));
    const auto transcript = normalizedText(referenceText);
    const auto spoken = normalizedText(text);

    std::vector<std::int64_t> textTokens;
    if (emotion == NeuTtsConstants::defaultEmotion) {
        // Encoded as one string, so the tokenizer sees the join and its space in context; encoding
        // the two halves apart could give other ids.
        textTokens = tokenizer.encode(transcript + " " + spoken);
    } else {
        // The tag enters the list as an id, not as text, and separates the two encodings; no
        // joining space is added in this branch.
        const auto tag = specialTokenId("<|" + platform::uppercased(emotion) + "|>", tokenizer);
        textTokens = tokenizer.encode(transcript);
        textTokens.push_back(tag);
        neuTtsAppend(textTokens, tokenizer.encode(spoken));
    }

    const auto firstSpeech = specialTokenId(neuTtsFirstSpeechToken, tokenizer);
    const auto start = specialTokenId(neuTtsTextPromptStart, tokenizer);
    const auto end = specialTokenId(neuTtsTextPromptEnd, tokenizer);
    const auto generationStart = specialTokenId(neuTtsSpeechGenerationStart, tokenizer);

    std::vector<std::int64_t> prompt;
    // The 3 stands for the start, end and generation markers: 100 text tokens and 300 codes make
    // 403 ids.
    prompt.reserve(textTokens.size() + referenceCodes.size() + 3);
    prompt.push_back(start);
    neuTtsAppend(prompt, textTokens);
    prompt.push_back(end);
    prompt.push_back(generationStart);
    // Wrapping addition: a code far outside the codebook gives an id the model input refuses,
    // never undefined arithmetic.
    for (const auto code : referenceCodes)
        prompt.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(firstSpeech) + static_cast<std::uint64_t>(code)));
    const auto limit = static_cast<std::size_t>(NeuTtsConstants::prefillLength);
    // Exactly `prefillLength` ids are accepted. A longer prompt is refused and not cut, and the
    // error carries the full count because the test comes after assembly.
    if (prompt.size() > limit)
        throw PromptError::promptTooLong(static_cast<std::int64_t>(prompt.size()), NeuTtsConstants::prefillLength);
    return prompt;
}

// Keeps the order of the generated ids and leaves out those beyond the speech range, so a list
// that ends with an end marker outside that range can be passed whole.
std::vector<std::int64_t> NeuTtsPrompt::speechCodes(const std::vector<std::int64_t>& generated,
                                                    const NeuTtsBpeTokenizer& tokenizer) {
    const auto firstSpeech = specialTokenId(neuTtsFirstSpeechToken, tokenizer);
    std::vector<std::int64_t> codes;
    codes.reserve(generated.size());
    for (const auto id : generated) {
        // Unsigned difference: exact for id ≥ firstSpeech, and no overflow at the ends of the range.
        if (id < firstSpeech) continue;
        const auto code = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(firstSpeech);
        // With the first speech token at 1000 and a codebook of 65536, id 1005 gives code 5, id
        // 66535 gives 65535, and id 66536 is dropped.
        if (code < static_cast<std::uint64_t>(NeuTtsConstants::codebookSize)) codes.push_back(static_cast<std::int64_t>(code));
    }
    return codes;
}

} // namespace halvenmoor

/*
 * Builds the NeuTTS errors, pairing a kind that callers can branch on with a finished message. The
 * choices listed for an unknown speaker or emotion come from the constant tables, so they follow
 * any change there.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"

namespace halvenmoor {
namespace {

// A template because the two tables are arrays of different lengths. The separator is added once
// something has been joined, giving "amber, basil, coral, dorian" with no comma at either end.
template <typename List> std::string neuTtsJoined(const List& names) {
    std::string joined;
    for (const auto name : names) joined += (joined.empty() ? "" : ", ") + std::string(name);
    return joined;
}

} // namespace

NeuTtsPromptError NeuTtsPromptError::unknownSpeaker(std::string name) {
    return {Kind::unknownSpeaker, "Unknown speaker '" + name + "'. Available: " + neuTtsJoined(NeuTtsConstants::speakers)};
}

NeuTtsPromptError NeuTtsPromptError::unknownEmotion(std::string name) {
    return {Kind::unknownEmotion, "Unknown emotion '" + name + "'. Available: " + neuTtsJoined(NeuTtsConstants::emotions)};
}

NeuTtsPromptError NeuTtsPromptError::missingSpecialToken(std::string token) {
    return {Kind::missingSpecialToken, "Special token " + token + " missing from tokenizer vocabulary"};
}

// The numbers are only reported; the comparison with the limit is the caller's.
NeuTtsPromptError NeuTtsPromptError::promptTooLong(std::int64_t count, std::int64_t limit) {
    return {Kind::promptTooLong, "Prompt is " + std::to_string(count) + " tokens; prefill window is " +
                                     std::to_string(limit) + ". Use shorter text."};
}

NeuTtsSynthesisError NeuTtsSynthesisError::missingOutput(std::string output) {
    return {Kind::missingOutput, "Model output '" + output + "' missing or has unexpected type"};
}

NeuTtsSynthesisError NeuTtsSynthesisError::noSpeechGenerated() {
    return {Kind::noSpeechGenerated, "The language model produced no speech tokens"};
}

} // namespace halvenmoor

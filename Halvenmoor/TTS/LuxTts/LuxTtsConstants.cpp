/*
 * Builds the exceptions that LuxTTS code throws. Each factory composes the full sentence that
 * what() returns, then stores the variable parts in separate fields, so a caller can branch on
 * kind() and read the failing name, stage or counts without parsing text. The constructor is
 * private, so outside code has to go through a factory, which keeps kind, wording and fields
 * consistent.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"

namespace halvenmoor {

LuxTtsError::LuxTtsError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

LuxTtsError LuxTtsError::downloadFailed(std::string message) {
    LuxTtsError error(Kind::downloadFailed, "LuxTTS model download failed: " + message);
    // The move has to come after the constructor call, because the description is built from the
    // same string. Moving first would leave the sentence without its message. The other factories
    // with text arguments keep this order too.
    error.detail_ = std::move(message);
    return error;
}

LuxTtsError LuxTtsError::modelFileNotFound(std::string name) {
    LuxTtsError error(Kind::modelFileNotFound, "LuxTTS model file not found: " + name);
    error.detail_ = std::move(name);
    return error;
}

LuxTtsError LuxTtsError::corruptedModel(std::string name, std::string underlying) {
    LuxTtsError error(Kind::corruptedModel, "LuxTTS model " + name + " failed to load: " + underlying);
    error.detail_ = std::move(name);
    error.underlying_ = std::move(underlying);
    return error;
}

LuxTtsError LuxTtsError::tokenizerFailed(std::string message) {
    LuxTtsError error(Kind::tokenizerFailed, "LuxTTS tokenizer failure: " + message);
    error.detail_ = std::move(message);
    return error;
}

LuxTtsError LuxTtsError::invalidPromptAudio(std::string message) {
    LuxTtsError error(Kind::invalidPromptAudio, "LuxTTS prompt audio invalid: " + message);
    error.detail_ = std::move(message);
    return error;
}

LuxTtsError LuxTtsError::inputTooLong(std::string message) {
    LuxTtsError error(Kind::inputTooLong, "LuxTTS input exceeds the fixed CoreML shape bucket: " + message);
    error.detail_ = std::move(message);
    return error;
}

LuxTtsError LuxTtsError::degenerateDuration(long long featuresLength, long long tokensCount) {
    LuxTtsError error(Kind::degenerateDuration,
                      "LuxTTS duration estimate is degenerate: features length " + std::to_string(featuresLength) +
                          " < token count " + std::to_string(tokensCount) +
                          " yields < 1 frame per token, which would collapse every frame onto the pad slot "
                          "(prompt too short or too many tokens)");
    // No detail text is set here. The two counts go into numeric fields, which stay 0 for the
    // other kinds.
    error.featuresLength_ = featuresLength;
    error.tokensCount_ = tokensCount;
    return error;
}

LuxTtsError LuxTtsError::inferenceFailed(std::string stage, std::string underlying) {
    LuxTtsError error(Kind::inferenceFailed, "LuxTTS inference failed at " + stage + ": " + underlying);
    error.detail_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    return error;
}

LuxTtsError LuxTtsError::notInitialized() {
    return LuxTtsError(Kind::notInitialized, "LuxTTS is not initialized. Call initialize() first.");
}

} // namespace halvenmoor

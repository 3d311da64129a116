/*
 * Builds each engine error in two steps: the private constructor fixes the kind and the user's
 * sentence, then the factory fills the payload fields that belong to that kind. Fields a factory
 * does not set stay empty or zero, so callers should look at kind() before reading them.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"

#include <algorithm>

#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"

namespace halvenmoor {

// The sentence goes to the base class, so what() returns it; the payload starts out empty.
StyleTTS2Error::StyleTTS2Error(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

StyleTTS2Error StyleTTS2Error::modelFileNotFound(std::string name) {
    StyleTTS2Error error(Kind::modelFileNotFound, "StyleTTS2 model file not found: " + name);
    // Moved only after the sentence above has been built from it; the other text factories keep
    // the same order.
    error.detail_ = std::move(name);
    return error;
}

StyleTTS2Error StyleTTS2Error::corruptedModel(std::string name, std::string underlying) {
    StyleTTS2Error error(Kind::corruptedModel, "StyleTTS2 model appears corrupted: " + name + " (" + underlying + ")");
    // The model name is the main detail and the cause the second, matching the order in the
    // sentence.
    error.detail_ = std::move(name);
    error.secondDetail_ = std::move(underlying);
    return error;
}

StyleTTS2Error StyleTTS2Error::downloadFailed(std::string what) {
    StyleTTS2Error error(Kind::downloadFailed, "StyleTTS2 download failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

StyleTTS2Error StyleTTS2Error::unsupportedReferenceAudio(std::string what) {
    StyleTTS2Error error(Kind::unsupportedReferenceAudio, "StyleTTS2 reference audio could not be loaded: " + what);
    error.detail_ = std::move(what);
    return error;
}

// Carries numbers only, so detail() stays empty. The limit comes from the caller, unlike in
// noBucketAvailable.
StyleTTS2Error StyleTTS2Error::textTooLong(int tokenCount, int maxLength) {
    StyleTTS2Error error(Kind::textTooLong, "Text produced " + std::to_string(tokenCount) +
                                                " tokens; StyleTTS2 max bucket holds " + std::to_string(maxLength) + ".");
    error.tokenCount_ = tokenCount;
    error.maxLength_ = maxLength;
    return error;
}

StyleTTS2Error StyleTTS2Error::noBucketAvailable(int tokenCount) {
    const auto& sizes = StyleTTS2Constants::bucketTokenSizes;
    // Taken from the bucket table, so sentence and payload follow it when sizes change. With 300
    // tokens the text reads "fits 300 tokens (max bucket = 256)" and maxLength() is 256.
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    StyleTTS2Error error(Kind::noBucketAvailable, "No StyleTTS2 token-axis bucket fits " + std::to_string(tokenCount) +
                                                      " tokens (max bucket = " + std::to_string(largest) + ").");
    error.tokenCount_ = tokenCount;
    error.maxLength_ = largest;
    return error;
}

StyleTTS2Error StyleTTS2Error::phonemizationFailed(std::string what) {
    StyleTTS2Error error(Kind::phonemizationFailed, "StyleTTS2 phonemization failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

StyleTTS2Error StyleTTS2Error::inferenceFailed(std::string stage, std::string underlying) {
    StyleTTS2Error error(Kind::inferenceFailed, "StyleTTS2 " + stage + " inference failed: " + underlying);
    // The stage, not the cause, is the main detail here; the cause is in secondDetail().
    error.detail_ = std::move(stage);
    error.secondDetail_ = std::move(underlying);
    return error;
}

StyleTTS2Error StyleTTS2Error::invalidTensorShape(std::string stage, std::string expected, std::string got) {
    StyleTTS2Error error(Kind::invalidTensorShape,
                         "StyleTTS2 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got);
    // This is the one kind that fills all three texts: stage, expected shape, actual shape.
    error.detail_ = std::move(stage);
    error.secondDetail_ = std::move(expected);
    error.thirdDetail_ = std::move(got);
    return error;
}

StyleTTS2Error StyleTTS2Error::notInitialized() {
    // There is no payload, so the kind and the sentence are all a caller gets.
    return StyleTTS2Error(Kind::notInitialized, "StyleTTS2 manager has not been initialized. Call initialize() first.");
}

} // namespace halvenmoor

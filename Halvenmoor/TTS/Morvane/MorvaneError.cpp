/*
 * Builds the engine's exceptions: each factory words the message for one kind, then stores the raw
 * values behind it so that callers can read them without parsing the text. The private constructor
 * sets only the message and the kind.
 */
#include "Halvenmoor/TTS/Morvane/MorvaneError.hpp"

namespace halvenmoor {

MorvaneError::MorvaneError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

MorvaneError MorvaneError::downloadFailed(std::string what) {
    // The message is built from the argument before the next line moves it away; the other
    // factories that carry text keep the same order.
    MorvaneError error(Kind::downloadFailed, "Morvane model download failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

MorvaneError MorvaneError::modelFileNotFound(std::string fileName) {
    MorvaneError error(Kind::modelFileNotFound, "Morvane model file not found: " + fileName);
    error.detail_ = std::move(fileName);
    return error;
}

MorvaneError MorvaneError::corruptedModel(std::string fileName, std::string underlying) {
    MorvaneError error(Kind::corruptedModel, "Morvane model " + fileName + " failed to load: " + underlying);
    // The file name goes to detail and the loader's own message to underlying.
    error.detail_ = std::move(fileName);
    error.underlying_ = std::move(underlying);
    return error;
}

MorvaneError MorvaneError::phonemizationFailed(std::string what) {
    MorvaneError error(Kind::phonemizationFailed, "Morvane phonemization failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

MorvaneError MorvaneError::inputProcessingFailed(std::string what) {
    MorvaneError error(Kind::inputProcessingFailed, "Morvane input processing failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

// Carries numbers and leaves detail empty. With 2100 and 2048 the message says that 2100 frames
// exceed the largest bucket (2048).
MorvaneError MorvaneError::durationOverflow(int frames, int maxFrames) {
    MorvaneError error(Kind::durationOverflow, "Predicted duration " + std::to_string(frames) +
                                                   " frames exceeds the largest bucket (" + std::to_string(maxFrames) +
                                                   "); shorten the input chunk.");
    error.frames_ = frames;
    error.maxFrames_ = maxFrames;
    return error;
}

MorvaneError MorvaneError::predictionFailed(std::string what) {
    MorvaneError error(Kind::predictionFailed, "Morvane CoreML prediction failed: " + what);
    error.detail_ = std::move(what);
    return error;
}

MorvaneError MorvaneError::notInitialized() {
    return MorvaneError(Kind::notInitialized, "Morvane backend is not initialized; call initialize() first.");
}

} // namespace halvenmoor

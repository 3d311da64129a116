/*
 * Builds the Kokoro engine's errors, one factory for each kind. A factory writes the full message
 * for what(), then stores the raw values in fields so that a handler need not parse the text. The
 * message has to be made first, because the arguments are moved into the fields afterwards and
 * would be left unspecified. What detail_, secondDetail_ and count_ mean depends on the kind, so a
 * reader must check the kind before using them.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"

#include "Platform/Foundation/ErrorText.hpp"

namespace halvenmoor {

// The text goes to std::runtime_error, which keeps its own copy; the other fields are filled in by
// the factories.
KokoroAneError::KokoroAneError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

KokoroAneError KokoroAneError::modelNotLoaded(std::string model) {
    KokoroAneError error(Kind::modelNotLoaded, "KokoroAne model '" + model + "' not loaded. Call initialize() first.");
    error.detail_ = std::move(model);
    return error;
}

KokoroAneError KokoroAneError::downloadFailed(std::string reason) {
    KokoroAneError error(Kind::downloadFailed, "KokoroAne download failed: " + reason);
    error.detail_ = std::move(reason);
    return error;
}

// Here the path is kept in url_ and detail_ stays unset.
KokoroAneError KokoroAneError::vocabMissing(std::filesystem::path url) {
    KokoroAneError error(Kind::vocabMissing, "KokoroAne vocab.json not found at " + url.string() + ".");
    error.url_ = std::move(url);
    return error;
}

// The parser's explanation goes to secondDetail_, while detail_ is left alone, unlike in the kinds
// that carry a single reason.
KokoroAneError KokoroAneError::vocabParseFailed(std::filesystem::path url, std::string detail) {
    KokoroAneError error(Kind::vocabParseFailed, "KokoroAne vocab.json at " + url.string() + " is malformed: " + detail);
    error.url_ = std::move(url);
    error.secondDetail_ = std::move(detail);
    return error;
}

KokoroAneError KokoroAneError::voicePackMissing(std::filesystem::path url) {
    KokoroAneError error(Kind::voicePackMissing, "KokoroAne voice pack not found at " + url.string() + ".");
    error.url_ = std::move(url);
    return error;
}

KokoroAneError KokoroAneError::voiceNotFound(std::string voice, KokoroAneVariant variant,
                                             std::vector<std::string> available) {
    std::string joined;
    // The empty string marks the first id, so {"ef_dora", "em_alex"} becomes "ef_dora, em_alex".
    // With no voices the message simply ends after "Available: ".
    for (const auto& id : available) joined += (joined.empty() ? "" : ", ") + id;
    KokoroAneError error(Kind::voiceNotFound, "KokoroAne voice '" + voice + "' is not available for the " +
                                                  std::string(rawValue(variant)) + " variant. Available: " + joined);
    error.detail_ = std::move(voice);
    error.variant_ = variant;
    error.available_ = std::move(available);
    return error;
}

KokoroAneError KokoroAneError::invalidVoicePack(std::string reason) {
    KokoroAneError error(Kind::invalidVoicePack, "KokoroAne voice pack is invalid: " + reason);
    error.detail_ = std::move(reason);
    return error;
}

// The limit in the text comes from the constant and is not stored; count_ holds the actual length.
// A length of 600 reads "has 600 characters (max 510)".
KokoroAneError KokoroAneError::phonemeSequenceTooLong(int length) {
    KokoroAneError error(Kind::phonemeSequenceTooLong,
                         "KokoroAne phoneme sequence has " + std::to_string(length) + " characters (max " +
                             std::to_string(KokoroAneConstants::maxPhonemeLength) + ").");
    error.count_ = length;
    return error;
}

// The phonemizer throws this for blank text and for text that leaves no phonemes, with the cause
// as the detail.
KokoroAneError KokoroAneError::inputProcessingFailed(std::string detail) {
    KokoroAneError error(Kind::inputProcessingFailed, "KokoroAne input processing failed: " + detail);
    error.detail_ = std::move(detail);
    return error;
}

// The cap is passed in by the caller and kept beside the actual count, so a handler can work out
// from the two how far the input must be cut.
KokoroAneError KokoroAneError::acousticFramesExceedCap(int have, int cap) {
    KokoroAneError error(Kind::acousticFramesExceedCap, "KokoroAne PostAlbert produced T_a=" + std::to_string(have) +
                                                            " frames > MAX_FRAMES=" + std::to_string(cap) +
                                                            ". Chunk the input.");
    error.count_ = have;
    error.cap_ = cap;
    return error;
}

// The cause is written into the message and also kept as an exception pointer, which keeps the
// original exception alive and lets a handler rethrow it with its own type.
KokoroAneError KokoroAneError::predictionFailed(std::string stage, std::exception_ptr underlying) {
    KokoroAneError error(Kind::predictionFailed,
                         "KokoroAne stage '" + stage + "' failed: " + platform::errorText(underlying));
    error.detail_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    return error;
}

// Three values are stored: the stage in detail_, the expected shape in secondDetail_ and the
// actual one in got_.
KokoroAneError KokoroAneError::unexpectedOutputShape(std::string stage, std::string expected, std::string got) {
    KokoroAneError error(Kind::unexpectedOutputShape, "KokoroAne stage '" + stage + "' returned unexpected shape (expected " +
                                                          expected + ", got " + got + ").");
    error.detail_ = std::move(stage);
    error.secondDetail_ = std::move(expected);
    error.got_ = std::move(got);
    return error;
}

// Here secondDetail_ is the name of the output that held a NaN or an infinity, not an expected
// value as in unexpectedOutputShape().
KokoroAneError KokoroAneError::nonFiniteModelOutput(std::string stage, std::string output) {
    KokoroAneError error(Kind::nonFiniteModelOutput,
                         "KokoroAne stage '" + stage + "' returned non-finite values in '" + output + "'. " +
                             "The onnxruntime runtime mis-executed the model on this OS (" +
                             "see Halvenmoor issue " + std::to_string(nonFiniteOutputIssue) + ").");
    error.detail_ = std::move(stage);
    error.secondDetail_ = std::move(output);
    return error;
}

KokoroAneError KokoroAneError::audioConversionFailed(std::string detail) {
    KokoroAneError error(Kind::audioConversionFailed, "KokoroAne audio conversion failed: " + detail);
    error.detail_ = std::move(detail);
    return error;
}

} // namespace halvenmoor

/*
 * Answers two language membership questions and builds the engine's exceptions. Each factory
 * composes a full message for std::runtime_error and stores the error kind beside it, together
 * with one short detail, such as a path or a stage, where there is one. The factories only return
 * the error; throwing it is left to the caller, as Supertonic3VoiceStyle::load does.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"

#include <algorithm>

namespace halvenmoor {

// The comparison is exact and case-sensitive, so a code in other capitals or with a region suffix
// matches only if it is listed that way.
bool Supertonic3Constants::isAvailableLanguage(std::string_view code) {
    return std::find(availableLanguages.begin(), availableLanguages.end(), code) != availableLanguages.end();
}

bool Supertonic3Constants::isCjkLanguage(std::string_view code) {
    return std::find(cjkLanguages.begin(), cjkLanguages.end(), code) != cjkLanguages.end();
}

Supertonic3Error::Supertonic3Error(Kind kind, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

// The separator goes before each item but the first, so {1, 50, 256} gives "[1, 50, 256]" and an
// empty vector gives "[]".
std::string Supertonic3Error::bracketedList(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    return text + "]";
}

Supertonic3Error Supertonic3Error::modelFileNotFound(std::string name) {
    // The text must be built before name is moved into the detail, because a moved-from string has
    // no dependable content. The other factories that move a string keep the same order.
    const auto description = "Supertonic3 model file not found: " + name;
    return {Kind::modelFileNotFound, std::move(name), description};
}

Supertonic3Error Supertonic3Error::corruptedModel(std::string name, std::string underlying) {
    // Only the file name becomes the detail; the underlying cause appears in the message alone.
    const auto description = "Supertonic3 model appears corrupted: " + name + " (" + underlying + ")";
    return {Kind::corruptedModel, std::move(name), description};
}

Supertonic3Error Supertonic3Error::downloadFailed(std::string message) {
    const auto description = "Supertonic3 download failed: " + message;
    return {Kind::downloadFailed, std::move(message), description};
}

Supertonic3Error Supertonic3Error::unsupportedLanguage(std::string code) {
    std::string available;
    // An empty accumulator marks the first code, which keeps a comma from leading the list.
    for (const auto language : Supertonic3Constants::availableLanguages)
        available += (available.empty() ? "" : ", ") + std::string(language);
    const auto description = "Supertonic3 unsupported language '" + code + "'. Available: " + available;
    return {Kind::unsupportedLanguage, std::move(code), description};
}

Supertonic3Error Supertonic3Error::voiceStyleLoadFailed(std::string path, std::string underlying) {
    const auto description = "Supertonic3 voice style load failed at " + path + ": " + underlying;
    return {Kind::voiceStyleLoadFailed, std::move(path), description};
}

Supertonic3Error Supertonic3Error::voiceStyleShapeMismatch(std::string component, std::vector<std::int64_t> expected,
                                                           std::vector<std::int64_t> got) {
    // The detail names just the component, while both shapes go into the message. A "style_ttl" of
    // [1, 8, 16] reads "expected [1, 50, 256], got [1, 8, 16]".
    const auto description = "Supertonic3 voice style " + component + " shape mismatch: expected " +
                             bracketedList(expected) + ", got " + bracketedList(got);
    return {Kind::voiceStyleShapeMismatch, std::move(component), description};
}

Supertonic3Error Supertonic3Error::unicodeIndexerLoadFailed(std::string message) {
    const auto description = "Supertonic3 unicode_indexer.json load failed: " + message;
    return {Kind::unicodeIndexerLoadFailed, std::move(message), description};
}

Supertonic3Error Supertonic3Error::configLoadFailed(std::string message) {
    const auto description = "Supertonic3 tts.json load failed: " + message;
    return {Kind::configLoadFailed, std::move(message), description};
}

Supertonic3Error Supertonic3Error::textTooLong(std::int64_t charCount, std::int64_t maxLength) {
    // Both numbers appear in the message only, and the detail stays empty.
    return {Kind::textTooLong, {},
            "Supertonic3 input chunk has " + std::to_string(charCount) + " chars; max chunk length is " +
                std::to_string(maxLength) + "."};
}

Supertonic3Error Supertonic3Error::inferenceFailed(std::string stage, std::string underlying) {
    const auto description = "Supertonic3 " + stage + " inference failed: " + underlying;
    return {Kind::inferenceFailed, std::move(stage), description};
}

Supertonic3Error Supertonic3Error::invalidTensorShape(std::string stage, std::string expected, std::string got) {
    // Both shapes arrive as finished text, unlike the integer vectors of voiceStyleShapeMismatch,
    // so the caller does the formatting.
    const auto description = "Supertonic3 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got;
    return {Kind::invalidTensorShape, std::move(stage), description};
}

Supertonic3Error Supertonic3Error::notInitialized() {
    return {Kind::notInitialized, {}, "Supertonic3 manager has not been initialized. Call initialize() first."};
}

Supertonic3Error Supertonic3Error::emptyText() {
    return {Kind::emptyText, {}, "Supertonic3 received empty text after normalization."};
}

} // namespace halvenmoor

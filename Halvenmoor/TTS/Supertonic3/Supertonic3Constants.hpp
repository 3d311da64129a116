/*
 * Holds the fixed limits and default settings that callers fall back on when they chunk and
 * synthesise text, together with an exception that pairs a kind for code to branch on with a text
 * payload for people to read. The manager picks a chunk limit by asking whether the language is
 * CJK, and its default arguments come from the same set of values. Errors are created through the
 * named static factories, one for each kind, because the constructor is private. A catcher can
 * therefore rely on kind() and detail() being set together.
 */
#pragma once
// The Supertonic 3 engine's shared vocabulary: its named constants and the one error through
// which every Supertonic 3 failure is reported.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

struct Supertonic3Constants {
    // The manager and the synthesiser compute sample counts from the loaded configuration's
    // ae.sampleRate, not from this constant.
    static constexpr int sampleRate = 44100;
    static constexpr int baseChunkSize = 512;
    static constexpr int chunkCompressFactor = 6;
    static constexpr int latentDim = 24;
    static constexpr int ttlStyleTokens = 50;
    static constexpr int ttlStyleDim = 256;
    static constexpr int dpStyleTokens = 8;
    static constexpr int dpStyleDim = 16;
    static constexpr int textEmbDim = 256;
    /// Token positions of every chunk.
    static constexpr int textTFixed = 128;
    // Counts the vector estimator runs for each chunk: 8 gives the steps 0 to 7.
    static constexpr int defaultTotalSteps = 8;
    // Predicted durations are divided by the speed, so 2.1 s at 1.05 becomes 2.0 s of speech.
    static constexpr float defaultSpeed = 1.05f;
    // In seconds, inserted between chunks and not after the last one: 0.05 s at 44100 Hz is 2205
    // zero samples.
    static constexpr float defaultSilenceDuration = 0.05f;
    /// Chunk length limits in characters.
    static constexpr int maxChunkLengthLatin = 70;
    static constexpr int maxChunkLengthCJK = 57;
    static constexpr std::array<std::string_view, 32> availableLanguages{
        "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
        "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};
    // Both codes must also stay in availableLanguages, as this list only selects the shorter chunk
    // limit.
    static constexpr std::array<std::string_view, 2> cjkLanguages{"ko", "ja"};

    static bool isAvailableLanguage(std::string_view code);
    static bool isCjkLanguage(std::string_view code);
};

class Supertonic3Error : public std::runtime_error {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedLanguage,
        voiceStyleLoadFailed,
        voiceStyleShapeMismatch,
        unicodeIndexerLoadFailed,
        configLoadFailed,
        textTooLong,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
        emptyText,
    };

    static Supertonic3Error modelFileNotFound(std::string name);
    static Supertonic3Error corruptedModel(std::string name, std::string underlying);
    static Supertonic3Error downloadFailed(std::string message);
    static Supertonic3Error unsupportedLanguage(std::string code);
    static Supertonic3Error voiceStyleLoadFailed(std::string path, std::string underlying);
    static Supertonic3Error voiceStyleShapeMismatch(std::string component, std::vector<std::int64_t> expected,
                                                    std::vector<std::int64_t> got);
    static Supertonic3Error unicodeIndexerLoadFailed(std::string message);
    static Supertonic3Error configLoadFailed(std::string message);
    static Supertonic3Error textTooLong(std::int64_t charCount, std::int64_t maxLength);
    static Supertonic3Error inferenceFailed(std::string stage, std::string underlying);
    static Supertonic3Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    static Supertonic3Error notInitialized();
    static Supertonic3Error emptyText();

    Kind kind() const { return kind_; }
    /// The first text of the payload (name, message, code, path, component or stage).
    const std::string& detail() const { return detail_; }

    /// Integers as "[1, 50, 256]".
    static std::string bracketedList(const std::vector<std::int64_t>& values);

private:
    // Private, so that a kind can't be thrown without the payload its factory asks for.
    Supertonic3Error(Kind kind, std::string detail, const std::string& description);
    Kind kind_;
    std::string detail_;
};

} // namespace halvenmoor

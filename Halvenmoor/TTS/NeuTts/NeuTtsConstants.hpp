#pragma once
// The NeuTTS engine's fixed values (audio and codec sizes, the language model's prefill window
// and key-value cache, the sampling values offered to callers, speakers and emotions) and the
// errors of its prompt builder and synthesizer.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvenmoor {

struct NeuTtsConstants {
    static constexpr int sampleRate = 24000;
    /// Audio samples per speech code (20 ms); informational.
    static constexpr int hopLength = 480;
    static constexpr int codebookSize = 65536;
    /// The prefill window in tokens: the longest prompt accepted.
    static constexpr int prefillLength = 768;
    /// Slots of the language model's key-value cache.
    static constexpr int maxContext = 2048;
    /// At most this many speech codes reach the codec.
    static constexpr int maxCodecCodes = 2000;
    static constexpr float temperature = 1.0f;
    static constexpr int topK = 50;
    /// The end of speech cannot be drawn before this many tokens.
    static constexpr int minNewTokens = 50;
    /// The speaker presets, lower case in alphabetical order, the first the default. Each is
    /// also the base name of its reference file "samples/<name>.json" in the model repository,
    /// so this table must list exactly the files the repository publishes.
    static constexpr std::array<std::string_view, 4> speakers{"amber", "basil", "coral", "dorian"};
    static constexpr std::array<std::string_view, 7> emotions{"angry",   "disgusted", "fearful", "happy",
                                                              "neutral", "sad",       "surprised"};
    static constexpr std::string_view defaultSpeaker = speakers[0];
    static constexpr std::string_view defaultEmotion = "neutral";
    static constexpr int layerCount = 28;
    static constexpr int kvHeads = 4;
    static constexpr int headDim = 128;
    /// Elements of one key or value cache buffer.
    static constexpr std::int64_t kvBufferElements = static_cast<std::int64_t>(kvHeads) * maxContext * headDim;
};

/// What the prompt builder refuses.
class NeuTtsPromptError : public std::runtime_error {
public:
    enum class Kind { unknownSpeaker, unknownEmotion, missingSpecialToken, promptTooLong };

    static NeuTtsPromptError unknownSpeaker(std::string name);
    static NeuTtsPromptError unknownEmotion(std::string name);
    static NeuTtsPromptError missingSpecialToken(std::string token);
    static NeuTtsPromptError promptTooLong(std::int64_t count, std::int64_t limit);

    Kind kind() const { return kind_; }

private:
    NeuTtsPromptError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

/// What the synthesizer reports.
class NeuTtsSynthesisError : public std::runtime_error {
public:
    enum class Kind { missingOutput, noSpeechGenerated };

    static NeuTtsSynthesisError missingOutput(std::string output);
    static NeuTtsSynthesisError noSpeechGenerated();

    Kind kind() const { return kind_; }

private:
    NeuTtsSynthesisError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

} // namespace halvenmoor

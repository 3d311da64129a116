#pragma once
// The fixed numbers of the two Chatterbox engines: model sizes, special token ids, buckets and
// sampling defaults, plus the tensor sizes a model set is run with (production sizes unless a
// test shrinks them).

#include <array>
#include <cstdint>
#include <string_view>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"

namespace halvenmoor {

/// The multilingual engine.
namespace ChatterboxConstants {
inline constexpr std::int64_t hiddenSize = 1024;
inline constexpr std::int64_t textVocabSize = 2454;
inline constexpr std::int64_t outputVocabSize = 8194;
inline constexpr std::int64_t prefillLength = 256;
inline constexpr std::int64_t maxContext = 1024;
inline constexpr std::int64_t melFrameBucket = 1000;
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t samplesPerMelFrame = 480;
inline constexpr std::int64_t layerCount = 30;
inline constexpr std::int64_t kvHeads = 16;
inline constexpr std::int64_t headDim = 64;
inline constexpr std::int64_t condLength = 34;
inline constexpr std::int64_t startTextToken = 255;
inline constexpr std::int64_t stopTextToken = 0;
inline constexpr std::int64_t startSpeechToken = 6561;
inline constexpr std::int64_t stopSpeechToken = 6562;
inline constexpr std::int64_t speechVocabSize = 6561;
inline constexpr std::int64_t flowTokenBucket = 500;
inline constexpr std::int64_t hiftHarmonics = 9;
inline constexpr float cfgWeight = 0.5f;
inline constexpr float temperature = 0.8f;
inline constexpr float repetitionPenalty = 2.0f;
inline constexpr float minP = 0.05f;
inline constexpr float topP = 1.0f;
inline constexpr std::int64_t maxNewTokens = 1000;
/// Sorted ascending.
inline constexpr std::array<std::string_view, 18> supportedLanguages{
    "ar", "da", "de", "el", "en", "es", "fi", "fr", "hi", "it", "ms", "nl", "no", "pl", "pt", "sv", "sw", "tr"};
/// Listed for callers; no check of the engines reads it.
inline constexpr std::array<std::string_view, 5> unsupportedLanguages{"zh", "ja", "he", "ko", "ru"};
inline constexpr std::string_view defaultLanguage = "en";
inline constexpr std::string_view defaultVoice = "default";

bool isSupportedLanguage(std::string_view code);
} // namespace ChatterboxConstants

/// The Nano engine.
namespace ChatterboxNanoConstants {
inline constexpr std::int64_t hiddenSize = 768;
inline constexpr std::int64_t textVocabSize = 50276;
inline constexpr std::int64_t outputVocabSize = 6563;
inline constexpr std::int64_t melFrameBucket = 1000;
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t samplesPerMelFrame = 480;
inline constexpr std::int64_t prefillLength = 512;
inline constexpr std::int64_t maxContext = 1536;
inline constexpr std::int64_t layerCount = 12;
inline constexpr std::int64_t kvHeads = 12;
inline constexpr std::int64_t headDim = 64;
inline constexpr std::int64_t startSpeechToken = 6561;
inline constexpr std::int64_t stopSpeechToken = 6562;
inline constexpr std::int64_t speechVocabSize = 6561;
inline constexpr std::int64_t silenceToken = 4299;
inline constexpr std::int64_t silenceTokenCount = 3;
inline constexpr std::int64_t flowTokenBucket = 500;
inline constexpr std::int64_t hiftHarmonics = 9;
inline constexpr float temperature = 0.8f;
inline constexpr std::int64_t topK = 1000;
inline constexpr float topP = 0.95f;
inline constexpr float repetitionPenalty = 1.2f;
inline constexpr std::int64_t maxNewTokens = 1000;
inline constexpr std::string_view defaultVoice = "default";
} // namespace ChatterboxNanoConstants

/// The tensor sizes one model set runs with. The production values are those of the constants
/// above; tests shrink them to run tiny models (token ids, vocabulary widths of the logits and
/// the 480 samples per mel frame never change).
struct ChatterboxDimensions {
    std::int64_t hiddenSize;
    /// Rows the text embedding table must have at least.
    std::int64_t textVocabSize;
    std::int64_t prefillLength;
    std::int64_t maxContext;
    std::int64_t layerCount;
    std::int64_t kvHeads;
    std::int64_t headDim;
    /// Batch rows of the key/value caches (2 with guidance, 1 without).
    std::int64_t batch;
    std::int64_t maxNewTokens;
    std::int64_t flowTokenBucket;
    std::int64_t melFrameBucket;

    /// Values of one layer's key (or value) cache.
    std::int64_t cacheValuesPerLayer() const { return batch * kvHeads * maxContext * headDim; }

    static ChatterboxDimensions multilingual();
    /// The Nano engine with the buckets of the capacity.
    static ChatterboxDimensions nano(ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard);

    bool operator==(const ChatterboxDimensions&) const = default;
};

} // namespace halvenmoor

#pragma once
// Fixed facts of the Cohere transcription models: audio and window sizes, model dimensions, the
// front end's reference values, the special token ids, and the fourteen languages with the
// ten-token prompt that primes the decoder for each.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor::CohereAsrConfig {

inline constexpr int sampleRate = 16000;
inline constexpr float maxAudioSeconds = 35;
/// Samples of one encoder window (35 s).
inline constexpr int maxSamples = 560000;
inline constexpr float chunkOverlapSeconds = 5;
inline constexpr float chunkHopSeconds = maxAudioSeconds - chunkOverlapSeconds;
inline constexpr int vocabSize = 16384;
inline constexpr int encoderHiddenSize = 1280;
inline constexpr int decoderHiddenSize = 1024;
inline constexpr int numEncoderLayers = 48;
inline constexpr int numDecoderLayers = 8;
inline constexpr int numDecoderHeads = 8;
inline constexpr int headDim = 128;
/// Decoder positions, prompt and generated tokens together.
inline constexpr int maxSeqLen = 108;
inline constexpr int numMelBins = 128;
/// Mel frames of one window, and the encoder frames they become.
inline constexpr int melFrames = 3500;
inline constexpr int encoderFrames = 438;

namespace MelSpec {
inline constexpr int nFFT = 512;
inline constexpr int hopLength = 160;
inline constexpr int nMels = 128;
inline constexpr float fMin = 0;
inline constexpr float fMax = 8000;
inline constexpr float preemphasis = 0.97f;
} // namespace MelSpec

namespace SpecialTokens {
inline constexpr int unkToken = 0;
inline constexpr int noSpeechToken = 1;
inline constexpr int padToken = 2;
inline constexpr int eosToken = 3;
inline constexpr int startToken = 4;
inline constexpr int pnc = 5;
inline constexpr int startOfContext = 7;
inline constexpr int noitn = 9;
inline constexpr int notimestamp = 11;
inline constexpr int nodiarize = 13;
inline constexpr int emoUndefined = 16;
inline constexpr int wordBoundary = 13764;
} // namespace SpecialTokens

enum class Language { english, french, german, spanish, italian, portuguese, dutch, polish, greek, arabic, japanese, chinese, vietnamese, korean };

/// "English", "French", …
std::string_view englishName(Language language);
int tokenId(Language language);
/// Word boundary, start of context, start, undefined emotion, the language twice, punctuation,
/// no inverse normalisation, no timestamps, no diarization.
std::array<int, 10> promptSequence(Language language);

/// "en", "fr", "de", "es", "it", "pt", "nl", "pl", "el", "ar", "ja", "zh", "vi", "ko".
std::string_view rawValue(Language language);
std::optional<Language> caseForRawValue(std::type_identity<Language>, std::string_view text);

} // namespace halvenmoor::CohereAsrConfig

namespace halvenmoor {
template <> std::span<const CohereAsrConfig::Language> allCases<CohereAsrConfig::Language>();
} // namespace halvenmoor

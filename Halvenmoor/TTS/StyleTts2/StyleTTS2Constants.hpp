#pragma once
// The fixed numbers of the StyleTTS2 engine: audio rates, token buckets, the reference mel's
// parameters, the diffusion schedule's parameters and the style-vector sizes.

#include <array>

namespace halvenmoor::StyleTTS2Constants {

inline constexpr int sampleRate = 24000;
inline constexpr int hopSamples = 300;
/// Samples dropped from the end of every waveform.
inline constexpr int tailTrimSamples = 50;
/// Token length of the default BERT and sampler models; longer inputs use a bucket.
inline constexpr int defaultBertTokens = 57;
/// Token lengths of the bucket models, ascending.
inline constexpr std::array<int, 3> bucketTokenSizes{64, 128, 256};
/// The largest bucket minus one: the longest phoneme chunk the engine hands over at once.
int maxPhonemeChunkChars();

inline constexpr int melFilterSampleRate = 16000;
inline constexpr int melNFFT = 2048;
inline constexpr int melWinLength = 1200;
inline constexpr int melHopLength = 300;
inline constexpr int melNMels = 80;
inline constexpr float melLogEpsilon = 0.00001f;
inline constexpr float melLogMean = -4.0f;
inline constexpr float melLogStd = 4.0f;

inline constexpr int diffusionSteps = 5;
inline constexpr double sigmaMin = 0.0001;
inline constexpr double sigmaMax = 3.0;
inline constexpr double rhoSchedule = 9.0;

/// Weight of the sampled acoustic style in the blend, and of the sampled prosodic style.
inline constexpr float defaultAlpha = 0.3f;
inline constexpr float defaultBeta = 0.7f;
inline constexpr int styleDim = 256;
/// Values of a style vector below this index are acoustic, the rest prosodic.
inline constexpr int refSplit = 128;
/// The expanded features move one frame later before the pitch model and the decoder.
inline constexpr bool applyHifiganAsrShift = true;

} // namespace halvenmoor::StyleTTS2Constants

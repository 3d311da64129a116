#pragma once
// Fixed values of the Paraformer recognizer.

#include <array>

namespace halvenmoor::ParaformerConfig {

/// Integrate-and-fire threshold, and the weight added after the last frame.
inline constexpr float cifThreshold = 1.0f;
inline constexpr float cifTailThreshold = 0.45f;
/// Width of an encoder row and of a token embedding.
inline constexpr int encoderDim = 512;
/// Width of a preprocessor feature frame.
inline constexpr int featureDim = 560;
/// Frame counts the encoder input is padded to.
inline constexpr std::array<int, 5> encoderBuckets = {128, 256, 512, 1024, 1800};
/// Encoder frames and tokens the decoder accepts at once.
inline constexpr int decoderEncFrames = 512;
inline constexpr int decoderMaxTokens = 128;
inline constexpr int blankId = 0;
inline constexpr int sosId = 1;
inline constexpr int eosId = 2;
inline constexpr int sampleRate = 16000;
/// Applied to each sample before the preprocessor.
inline constexpr float waveformScale = 32768.0f;
/// Samples of audio behind one feature frame (60 ms: six 10-ms mel frames stacked).
inline constexpr int samplesPerFeatureFrame = 960;

/// The first bucket not below `frames`; 1800 beyond every bucket.
int pickEncoderBucket(int frames);

} // namespace halvenmoor::ParaformerConfig

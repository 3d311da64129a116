#pragma once
// The arithmetic between the StyleTTS2 stage models, over flat row-major arrays: durations from
// logits, the token-to-frame alignment, expansion over frames, a transpose, the one-frame shift
// and the style blend. Pure functions; sizes that do not match throw std::invalid_argument.

#include <cstdint>
#include <vector>

namespace platform {
class MLMultiArray;
} // namespace platform

namespace halvenmoor::StyleTTS2GlueOps {

/// For each token t of logits [1, T, K]: the sum over k of sigmoid(x[0][t][k]) in single
/// precision, rounded half away from zero, at least 1. Throws StyleTTS2Error
/// (invalidTensorShape "duration_logits") unless the rank is 3.
std::vector<int> roundDurations(const platform::MLMultiArray& logits);

struct Alignment {
    /// One row per duration, `totalFrames` columns.
    std::vector<float> matrix;
    int totalFrames = 0;
};
/// Row i holds ones over the frames of token i. Durations must not be negative.
Alignment buildAlignmentMatrix(const std::vector<int>& durations);

/// features [channels, realN] × alignment [realN, totalFrames].
std::vector<float> matmulAligned(const std::vector<float>& features, int channels, int realN,
                                 const std::vector<float>& alignment, int totalFrames);

/// [rows, cols] to [cols, rows].
std::vector<float> transposeLast2D(const std::vector<float>& input, int rows, int cols);

/// Every row moves one frame later, its first frame repeated.
std::vector<float> hifiganShift(const std::vector<float>& input, int channels, int frames);

struct BlendedStyle {
    /// Acoustic style for the decoder.
    std::vector<float> ref128;
    /// Prosodic style for the predictors.
    std::vector<float> s128;
};
/// ref128 = alpha·sampled[0..128) + (1 − alpha)·ref[0..128); s128 likewise with beta over
/// [128..256). Both inputs must hold 256 values.
BlendedStyle blendStyle(const std::vector<float>& sPred256, const std::vector<float>& refS256, float alpha, float beta);

} // namespace halvenmoor::StyleTTS2GlueOps

/*
 * Does the plain arithmetic between the engine's models on row-major float buffers, without shared
 * state. Duration logits become whole frame counts, the counts become a token-by-frame matrix, and
 * multiplying features by that matrix stretches them from tokens to frames. The remaining helpers
 * transpose a matrix, delay frames by one, and mix two style vectors. Sizes are checked before the
 * buffers are indexed, and a mismatch throws.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2GlueOps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Platform/DSP/Matrix.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

namespace {

// Guards the raw indexing and pointer use below: a buffer whose length disagrees with its stated
// dimensions is refused before it is read.
void requireGlueCount(std::size_t actual, std::size_t expected, const char* what) {
    if (actual != expected)
        throw std::invalid_argument(std::string("StyleTTS2 ") + what + " holds " + std::to_string(actual) +
                                    " values, expected " + std::to_string(expected));
}

} // namespace

std::vector<int> StyleTTS2GlueOps::roundDurations(const platform::MLMultiArray& logits) {
    const auto shape = StyleTTS2MultiArray::shape(logits);
    if (shape.size() != 3)
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", StyleTTS2MultiArray::shapeText(shape));
    const auto values = StyleTTS2MultiArray::extractFloats(logits);
    const auto tokens = static_cast<std::size_t>(shape[1]);
    const auto classes = static_cast<std::size_t>(shape[2]);
    std::vector<int> durations(tokens);
    for (std::size_t t = 0; t < tokens; ++t) {
        float sum = 0;
        // A token's length is the sum of the sigmoids of its class logits, so it lies between 0
        // and the class count. Three logits of 0 give 3 × 0.5 = 1.5, which rounds to 2 frames.
        for (std::size_t k = 0; k < classes; ++k) sum += 1.0f / (1.0f + std::exp(-values[t * classes + k]));
        // Halves round away from zero, and the floor of 1 keeps a token with a tiny sum, such as
        // 0.2, from vanishing.
        durations[t] = std::max(1, static_cast<int>(std::round(sum)));
    }
    return durations;
}

// Each row is a token and holds a run of ones over its frames, starting where the previous row's
// run ended. Durations {2, 1} give 3 frames and the rows 1 1 0 and 0 0 1. A duration of 0 leaves
// its row all zero.
StyleTTS2GlueOps::Alignment StyleTTS2GlueOps::buildAlignmentMatrix(const std::vector<int>& durations) {
    // Summed in 64 bits so that the range check after the loop sees the true total.
    std::int64_t total = 0;
    for (const int duration : durations) {
        if (duration < 0) throw std::invalid_argument("StyleTTS2 alignment: negative duration");
        total += duration;
    }
    if (total > std::numeric_limits<int>::max()) throw std::invalid_argument("StyleTTS2 alignment: too many frames");
    Alignment alignment;
    alignment.totalFrames = static_cast<int>(total);
    const auto frames = static_cast<std::size_t>(total);
    alignment.matrix.assign(durations.size() * frames, 0.0f);
    std::size_t start = 0;
    for (std::size_t row = 0; row < durations.size(); ++row) {
        for (int offset = 0; offset < durations[row]; ++offset) alignment.matrix[row * frames + start + offset] = 1.0f;
        start += static_cast<std::size_t>(durations[row]);
    }
    return alignment;
}

// Computes (channels × realN) · (realN × totalFrames). With a matrix from buildAlignmentMatrix,
// this repeats each token's feature column for as many frames as the token lasts.
std::vector<float> StyleTTS2GlueOps::matmulAligned(const std::vector<float>& features, int channels, int realN,
                                                   const std::vector<float>& alignment, int totalFrames) {
    if (channels < 0 || realN < 0 || totalFrames < 0) throw std::invalid_argument("StyleTTS2 expansion: negative size");
    const auto c = static_cast<std::size_t>(channels);
    const auto n = static_cast<std::size_t>(realN);
    const auto f = static_cast<std::size_t>(totalFrames);
    requireGlueCount(features.size(), c * n, "features");
    requireGlueCount(alignment.size(), n * f, "alignment");
    std::vector<float> result(c * f, 0.0f);
    // Empty sizes skip the multiplication; with no tokens the result stays all zero at its full
    // size.
    if (!result.empty() && n > 0) platform::dsp::matrixMultiply(features.data(), alignment.data(), result.data(), c, n, f);
    return result;
}

std::vector<float> StyleTTS2GlueOps::transposeLast2D(const std::vector<float>& input, int rows, int cols) {
    if (rows < 0 || cols < 0) throw std::invalid_argument("StyleTTS2 transpose: negative size");
    const auto r = static_cast<std::size_t>(rows);
    const auto c = static_cast<std::size_t>(cols);
    requireGlueCount(input.size(), r * c, "transpose input");
    std::vector<float> result(input.size());
    // Element (row, col) moves to (col, row), so the result's row length is the old row count.
    for (std::size_t row = 0; row < r; ++row)
        for (std::size_t col = 0; col < c; ++col) result[col * r + row] = input[row * c + col];
    return result;
}

std::vector<float> StyleTTS2GlueOps::hifiganShift(const std::vector<float>& input, int channels, int frames) {
    if (channels < 0 || frames < 0) throw std::invalid_argument("StyleTTS2 frame shift: negative size");
    const auto c = static_cast<std::size_t>(channels);
    const auto f = static_cast<std::size_t>(frames);
    requireGlueCount(input.size(), c * f, "frame shift input");
    // Zero frames pass the count check with an empty buffer, but the loop below reads and writes
    // frame 0 of every channel.
    if (c > 0 && f == 0) throw std::invalid_argument("StyleTTS2 frame shift: no frames");
    std::vector<float> result(input.size());
    for (std::size_t row = 0; row < c; ++row) {
        const float* source = input.data() + row * f;
        float* target = result.data() + row * f;
        // The first frame is kept and repeated, since nothing precedes it: a, b, c becomes a, a,
        // b, and the last frame drops out.
        target[0] = source[0];
        for (std::size_t t = 1; t < f; ++t) target[t] = source[t - 1];
    }
    return result;
}

StyleTTS2GlueOps::BlendedStyle StyleTTS2GlueOps::blendStyle(const std::vector<float>& sPred256,
                                                            const std::vector<float>& refS256, float alpha, float beta) {
    constexpr auto dim = static_cast<std::size_t>(StyleTTS2Constants::styleDim);
    constexpr auto split = static_cast<std::size_t>(StyleTTS2Constants::refSplit);
    requireGlueCount(sPred256.size(), dim, "sampled style");
    requireGlueCount(refS256.size(), dim, "reference style");
    BlendedStyle blended;
    blended.ref128.resize(split);
    blended.s128.resize(dim - split);
    // One loop fills both halves, which works because refSplit is exactly half of styleDim. A
    // smaller split would leave the end of s128 at zero, and a larger one would run past it.
    for (std::size_t i = 0; i < split; ++i) {
        // The weight applies to the sampled style and the remainder to the reference. With alpha
        // 0.3, a sample of 1 and a reference of 2 give 0.3 + 1.4 = 1.7; a weight of 0 keeps the
        // reference.
        blended.ref128[i] = sPred256[i] * alpha + (1 - alpha) * refS256[i];
        blended.s128[i] = sPred256[split + i] * beta + (1 - beta) * refS256[split + i];
    }
    return blended;
}

} // namespace halvenmoor

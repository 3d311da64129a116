/*
 * Filters speech samples in place, in one pass over the vector for each filter.
 * applyTtsPostProcessing chains the steps: high-pass, then the shelf, then the low-pass. Filter
 * state lives in local variables and starts afresh on each call, so a signal split over several
 * calls is not filtered as one.
 */
#include "Halvenmoor/Audio/AudioPostProcessor.hpp"

#include <cmath>

namespace halvenmoor {
namespace {
constexpr float kFilterTwoPi = 6.283185f;
}

void AudioPostProcessor::removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float rc = 1.0f / (kFilterTwoPi * cutoffHz);
    const float a = rc / (1.0f / sampleRate + rc);
    float y = 0.0f;
    // The raw input is kept apart because samples[i - 1] already holds filtered output. The first
    // sample itself stays unchanged.
    float previous = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float x = samples[i];
        y = a * (y + x - previous);
        previous = x;
        samples[i] = y;
    }
}

void AudioPostProcessor::smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float dt = 1.0f / sampleRate;
    const float a = dt / (dt + 1.0f / (kFilterTwoPi * cutoffHz));
    // Starting from the first sample instead of zero avoids a fade-in.
    float y = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        y = (1.0f - a) * y + a * samples[i];
        samples[i] = y;
    }
}

namespace {

void highShelf(std::vector<float>& samples, float w0, float reductionDb) {
    // Dividing by 40 gives the square root of the shelf's gain: -6 dB makes A about 0.708, and
    // high frequencies end at A² = 0.5 while low ones keep gain 1.
    const float A = std::pow(10.0f, reductionDb / 40.0f);
    const float alpha = std::sin(w0) / 1.414f;
    const float k = 2.0f * std::sqrt(A) * alpha;
    const float cosw = std::cos(w0);
    const float a0 = (A + 1.0f) - (A - 1.0f) * cosw + k;
    const float b0 = A * ((A + 1.0f) + (A - 1.0f) * cosw + k) / a0;
    const float b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosw) / a0;
    const float b2 = A * ((A + 1.0f) + (A - 1.0f) * cosw - k) / a0;
    const float a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosw) / a0;
    const float a2 = ((A + 1.0f) - (A - 1.0f) * cosw - k) / a0;
    float s1 = 0.0f, s2 = 0.0f;
    for (auto& sample : samples) {
        const float x = sample;
        const float y = b0 * x + s1;
        // s1 must take the old s2 before the next line replaces it.
        s1 = s2 + b1 * x - a1 * y;
        s2 = b2 * x - a2 * y;
        sample = y;
    }
}

} // namespace

void AudioPostProcessor::deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb) {
    if (samples.size() < 3) return;
    highShelf(samples, kFilterTwoPi * cutoffHz / sampleRate, reductionDb);
}

void AudioPostProcessor::applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount,
                                                bool smoothing) {
    removeRumble(samples, sampleRate, 80.0f);
    // Zero or a positive amount skips the shelf, so this path can cut but not boost.
    if (deEssAmount < 0.0f && samples.size() >= 3) highShelf(samples, 37699.109375f / sampleRate, deEssAmount);
    if (smoothing) smoothHighFrequencies(samples, sampleRate, 10000.0f);
}

} // namespace halvenmoor

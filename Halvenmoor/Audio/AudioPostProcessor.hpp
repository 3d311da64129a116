#pragma once
// Clean-up of synthesized speech, in place: rumble removal, an optional high-shelf cut of
// sibilance and optional smoothing of the highest frequencies.

#include <vector>

namespace halvenmoor {

struct AudioPostProcessor {
    static void applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing);
    /// One-pole high-pass.
    static void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz);
    /// High-shelf biquad (shelf slope 1); a negative `reductionDb` cuts above the cutoff.
    static void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb);
    /// One-pole low-pass.
    static void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz);
};

} // namespace halvenmoor

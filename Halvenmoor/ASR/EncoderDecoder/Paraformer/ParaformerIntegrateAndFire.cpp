/*
 * Turns per-frame weights into token embeddings in a single pass, carrying a running weight and a
 * weighted sum from frame to frame. A frame that crosses the threshold is split between the token
 * it closes and the next one.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerIntegrateAndFire.hpp"

#include <algorithm>

#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerConfig.hpp"

namespace halvenmoor {

std::vector<std::vector<float>> integrateAndFire(const std::vector<std::vector<float>>& frames,
                                                 const std::vector<float>& alphas) {
    std::vector<std::vector<float>> fired;
    if (frames.empty()) return fired;
    const std::size_t width = frames.front().size();
    std::vector<float> accumulator(width, 0.0f);
    float integrator = 0.0f;
    const std::size_t count = std::min(frames.size(), alphas.size());
    for (std::size_t index = 0; index < count; ++index) {
        const float weight = alphas[index];
        const auto& frame = frames[index];
        const std::size_t used = std::min(width, frame.size());
        integrator += weight;
        if (integrator < ParaformerConfig::cifThreshold) {
            for (std::size_t d = 0; d < used; ++d) accumulator[d] += weight * frame[d];
            continue;
        }
        const float remainder = integrator - ParaformerConfig::cifThreshold;
        // For weights 0.6 and 0.6 the sum is 1.2: 0.4 of the second frame completes the token and
        // 0.2 is carried into the next.
        const float completing = weight - remainder;
        for (std::size_t d = 0; d < used; ++d) accumulator[d] += completing * frame[d];
        fired.push_back(accumulator);
        const float carried = weight - completing;
        for (std::size_t d = 0; d < width; ++d) accumulator[d] = d < used ? carried * frame[d] : 0.0f;
        integrator = remainder;
    }
    integrator += ParaformerConfig::cifTailThreshold;
    // The tail weight counts towards the threshold but adds nothing to the accumulator, so a
    // leftover of about 0.55 is enough to fire.
    if (!(integrator < ParaformerConfig::cifThreshold)) fired.push_back(accumulator);
    return fired;
}

} // namespace halvenmoor

#pragma once
// The seeded generator of one Chatterbox synthesis call and the two sampling chains that draw a
// speech token from a row of logits. The generator feeds, in order, every token draw, the flow
// noise and the vocoder's phases and noise, so one seed reproduces a whole call.

#include <cstdint>
#include <vector>

namespace halvenmoor {

/// SplitMix64: one 64-bit word of state.
struct ChatterboxRandom {
    std::uint64_t state = 0;

    /// Advances the state; a uniform value in [0, 1).
    double next();
    /// A standard normal value from two draws (Box–Muller, cosine branch), rounded to float.
    float gaussian();
};

/// The multilingual chain: repetition penalty over the history, temperature (floored at 1e-6),
/// softmax, min-p, top-p, then one draw. `logits` is edited.
std::int64_t chatterboxSampleMultilingual(std::vector<float>& logits, const std::vector<std::int64_t>& history,
                                          ChatterboxRandom& random, float temperature, float repetitionPenalty,
                                          float minP, float topP);

/// The Nano chain: temperature, top-k, top-p, repetition penalty, then one draw over the
/// unnormalised weights. `logits` is edited.
std::int64_t chatterboxSampleNano(std::vector<float>& logits, const std::vector<std::int64_t>& history,
                                  std::int64_t topK, ChatterboxRandom& random, float temperature, float topP,
                                  float repetitionPenalty);

} // namespace halvenmoor

#pragma once
// Seeded standard-normal numbers for the diffusion sampler: a SplitMix64 generator turned into
// normal values by the cosine branch of Box–Muller, so one seed always gives the same noise.
// A value type: copies are independent generators.

#include <cstdint>
#include <vector>

namespace halvenmoor {

class StyleTTS2NoiseSource {
public:
    /// The state a seed of 0 stands for.
    static constexpr std::uint64_t defaultSeed = 0xDEADBEEFCAFEBABEull;
    /// The SplitMix64 increment.
    static constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

    explicit StyleTTS2NoiseSource(std::uint64_t seed) : state_(seed == 0 ? defaultSeed : seed) {}

    /// One SplitMix64 step on `state`: advances it and returns the mixed value.
    static std::uint64_t splitMix64(std::uint64_t& state);

    /// One standard normal value; two generator steps.
    float nextGaussian();
    /// `count` values, as many nextGaussian() calls would give; a count of 0 or less gives none.
    std::vector<float> nextGaussianArray(int count);

    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

/// The Karras noise-level schedule offered to callers of the library.
struct StyleTTS2DiffusionSchedule {
    /// numSteps levels falling from sigmaMax to sigmaMin by the rho-th power rule, then 0.
    /// Fewer than 2 steps give an empty result.
    static std::vector<double> karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho);
};

/// The sampler's two noise tensors for one call: 256 values of "noise_init", then 1024 of
/// "noises_aux", both from one source seeded with `seed`.
struct StyleTTS2SamplerNoise {
    std::vector<float> initial;
    std::vector<float> auxiliary;
    static StyleTTS2SamplerNoise draw(std::uint64_t seed);
};

} // namespace halvenmoor

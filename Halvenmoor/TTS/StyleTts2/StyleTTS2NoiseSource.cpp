/*
 * Produces repeatable normal noise from a 64-bit state, fills the sampler's two tensors with it,
 * and computes a falling sigma schedule. Each draw advances the state, so the order of calls
 * decides which value lands where.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"

#include <cmath>
#include <numbers>

#include "Halvenmoor/TTS/PocketTts/SeededRNG.hpp"

namespace halvenmoor {

std::uint64_t StyleTTS2NoiseSource::splitMix64(std::uint64_t& state) {
    state += golden;
    return SeededRNG::mix(state);
}

float StyleTTS2NoiseSource::nextGaussian() {
    constexpr double smallest = 0x1p-1022;
    // Dropping 11 bits leaves 53, the precision of a double, so u1 and u2 lie in [0, 1).
    double u1 = static_cast<double>(splitMix64(state_) >> 11) * 0x1p-53;
    double u2 = static_cast<double>(splitMix64(state_) >> 11) * 0x1p-53;
    // log(0) is minus infinity; the substitute keeps the radius finite, at about 37.6.
    if (u1 == 0) u1 = smallest;
    if (u2 == 0) u2 = smallest;
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
}

std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(int count) {
    std::vector<float> values;
    if (count <= 0) return values;
    values.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) values.push_back(nextGaussian());
    return values;
}

std::vector<double> StyleTTS2DiffusionSchedule::karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho) {
    // Also keeps numSteps - 1 below from being zero.
    if (numSteps < 2) return {};
    const double inverseRho = 1.0 / rho;
    const double a = std::pow(sigmaMax, inverseRho);
    const double b = std::pow(sigmaMin, inverseRho);
    std::vector<double> sigmas;
    sigmas.reserve(static_cast<std::size_t>(numSteps) + 1);
    for (int index = 0; index < numSteps; ++index) {
        const double fraction = static_cast<double>(index) / static_cast<double>(numSteps - 1);
        // With sigmaMax 9, sigmaMin 1, rho 2 and 3 steps the roots run 3, 2, 1 and the levels 9,
        // 4, 1.
        sigmas.push_back(std::pow(a + (b - a) * fraction, rho));
    }
    sigmas.push_back(0.0);
    return sigmas;
}

StyleTTS2SamplerNoise StyleTTS2SamplerNoise::draw(std::uint64_t seed) {
    StyleTTS2NoiseSource source(seed);
    StyleTTS2SamplerNoise noise;
    // Drawn first; swapping the two draws would change both tensors for the same seed.
    noise.initial = source.nextGaussianArray(256);
    noise.auxiliary = source.nextGaussianArray(4 * 256);
    return noise;
}

} // namespace halvenmoor

#pragma once
// The deterministic noise source of PocketTTS: xoshiro256** seeded through SplitMix64, with the
// bounded and unit draws its flow-decoder noise uses. The same seed gives the same noise bit for
// bit; copies continue independently from the same state.

#include <array>
#include <cstdint>
#include <limits>

namespace halvenmoor {

class SeededRNG {
public:
    using result_type = std::uint64_t;

    explicit SeededRNG(std::uint64_t seed);

    /// The next 64-bit output (xoshiro256**).
    std::uint64_t next();
    std::uint64_t operator()() { return next(); }
    static constexpr std::uint64_t min() { return 0; }
    static constexpr std::uint64_t max() { return std::numeric_limits<std::uint64_t>::max(); }

    /// A value in 0 ..< bound (bound > 0) by multiply-high with rejection of the biased low range.
    std::uint32_t nextBounded(std::uint32_t bound);
    /// A float in [0, 1], both ends possible, with 24-bit resolution.
    float nextUnitFloat();

    const std::array<std::uint64_t, 4>& state() const { return state_; }
    bool operator==(const SeededRNG&) const = default;

    /// The SplitMix64 finaliser.
    static std::uint64_t mix(std::uint64_t z);

private:
    std::array<std::uint64_t, 4> state_{};
};

/// A seed from the system's secure random source.
std::uint64_t secureRandomSeed();

} // namespace halvenmoor

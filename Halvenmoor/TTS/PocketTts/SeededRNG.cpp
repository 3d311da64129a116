/*
 * Expands a 64-bit seed into four state words and steps them once per 64-bit output. Bounded and
 * unit draws use the low half of such outputs, so the order and kind of calls decide every later
 * value.
 */
#include "Halvenmoor/TTS/PocketTts/SeededRNG.hpp"

#include <bit>
#include <cstring>

#include "Platform/Security/AESGCM.hpp"

namespace halvenmoor {

std::uint64_t SeededRNG::mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

SeededRNG::SeededRNG(std::uint64_t seed) {
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
    // The multiples of the constant start at 1, so seed 0 still gives four different words.
    for (std::uint64_t k = 1; k <= 4; ++k) state_[k - 1] = mix(seed + k * golden);
}

std::uint64_t SeededRNG::next() {
    auto& s = state_;
    // The output comes from the state before this step changes it.
    const std::uint64_t result = std::rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
}

std::uint32_t SeededRNG::nextBounded(std::uint32_t bound) {
    auto product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * bound;
    if (static_cast<std::uint32_t>(product) < bound) {
        // Equals 2^32 mod bound: for bound 3 it is 1, so only a low half of 0 is redrawn.
        const std::uint32_t threshold = (0U - bound) % bound;
        while (static_cast<std::uint32_t>(product) < threshold)
            product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * bound;
    }
    return static_cast<std::uint32_t>(product >> 32);
}

float SeededRNG::nextUnitFloat() {
    // Allows 0 to 2^24 inclusive, so 1.0 can be drawn.
    constexpr std::uint32_t bound = (1U << 24) + 1;
    return static_cast<float>(nextBounded(bound)) * 0x1p-24F;
}

std::uint64_t secureRandomSeed() {
    const auto bytes = platform::randomBytes(sizeof(std::uint64_t));
    std::uint64_t seed = 0;
    std::memcpy(&seed, bytes.data(), sizeof(seed));
    return seed;
}

} // namespace halvenmoor

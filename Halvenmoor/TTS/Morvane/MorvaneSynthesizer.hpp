#pragma once
// One Morvane chunk: token ids through the encoder (per-token latent mean, log deviation and
// log duration), expanded to frames by the durations, the latent sampled with a seeded
// generator, and the frame-bucket synthesizer's waveform trimmed, faded at both ends and
// clamped. Also the Morvane symbol table, looked up by Unicode scalar.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/Morvane/MorvaneConstants.hpp"

namespace platform {
class MLFeatureProvider;
} // namespace platform

namespace halvenmoor {

class MorvaneModelStore;

/// "_", then the StyleTTS2 punctuation, letters and IPA scalars: 178 scalars.
const std::vector<char32_t>& morvaneSymbols();
/// Each scalar to its last position.
const std::map<char32_t, std::int32_t>& morvaneSymbolIds();
/// The id of every scalar of `phonemes` in the table, in order.
std::vector<std::int32_t> morvaneTokenIds(std::string_view phonemes);
/// [0, id1, 0, id2, …, idn, 0]; [0] for no ids.
std::vector<std::int32_t> intersperseBlanks(const std::vector<std::int32_t>& ids);
/// Linear fade over 120 samples (half the clip when shorter than 240) at both ends.
void applyEdgeFade(std::vector<float>& samples);
/// The named output as floats (float16, float32 or float64). Throws MorvaneError
/// (predictionFailed "missing output '…'" or "unsupported dtype for '…'").
std::vector<float> floatOutput(const platform::MLFeatureProvider& output, const std::string& name);

/// The latent noise: SplitMix64 from the seed (0 stands for the increment), uniforms in (0, 1]
/// from the top 24 bits, normal values in Box–Muller pairs, all in single precision.
class MorvaneNoise {
public:
    explicit MorvaneNoise(std::uint64_t seed);
    float nextNormal();

private:
    std::uint64_t state_;
    float pending_ = 0;
    bool hasPending_ = false;
};

class MorvaneSynthesizer {
public:
    MorvaneSynthesizer(std::shared_ptr<MorvaneModelStore> store, MorvaneVariant variant);

    /// 24 kHz samples for 1 to 512 token ids. Throws MorvaneError: inputProcessingFailed,
    /// notInitialized, predictionFailed, durationOverflow, and the store's load errors.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, std::uint64_t noiseSeed, float noiseScale,
                                  float speed) const;

private:
    std::shared_ptr<MorvaneModelStore> store_;
    MorvaneVariant variant_;
};

} // namespace halvenmoor

#pragma once
// One StyleTTS2 synthesis: token ids and a reference mel through the eight stage models (text
// encoder, BERT, reference encoder, diffusion sampler, duration predictor, pitch/energy/harmonic
// source, decoder front half, decoder upsampler) into 24 kHz samples, with the arithmetic between
// the stages done here. Keeps nothing between calls; calls may run from several threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor {

class StyleTTS2ModelStore;

class StyleTTS2Synthesizer {
public:
    explicit StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store);

    /// `referenceMel` holds 80 rows of `referenceMelFrames` values. A seed of 0 stands for the
    /// noise source's default seed. Throws StyleTTS2Error: noBucketAvailable (more than 256 ids),
    /// invalidTensorShape (no ids, a mel or a stage output of the wrong size), inferenceFailed,
    /// notInitialized, and the store's bucket errors.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed) const;

private:
    AppLogger logger_{"StyleTTS2Synthesizer"};
    std::shared_ptr<StyleTTS2ModelStore> store_;
};

} // namespace halvenmoor

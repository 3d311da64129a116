#pragma once
// One chunk of text into audio with the four Supertonic 3 models: the duration predictor says
// how long the chunk sounds, the text encoder embeds its tokens, the vector estimator refines
// random noise into a latent over a number of steps, and the vocoder turns the latent into
// samples cut to the predicted length. Copies share the model store.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3UnicodeProcessor.hpp"

namespace platform {
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class Supertonic3ModelStore;

/// Uniformly random 24-bit values (0 to 2^24 − 1), one per call.
using Supertonic3RandomSource = std::function<std::uint32_t()>;
/// The operating system's random source; every call gives new values and nothing is seeded.
Supertonic3RandomSource supertonic3SystemRandomSource();

/// The array operations of the synthesis.
struct Supertonic3MultiArray {
    /// A float32 (int32) array of the shape holding the values in order. Throws Supertonic3Error
    /// (invalidTensorShape, stage "makeFloat32" / "makeInt32") when the counts differ.
    static std::shared_ptr<platform::MLMultiArray> makeFloat32(const std::vector<float>& values,
                                                               const std::vector<std::int64_t>& shape);
    static std::shared_ptr<platform::MLMultiArray> makeInt32(const std::vector<std::int32_t>& values,
                                                             const std::vector<std::int64_t>& shape);
    /// Every element in row-major order as a float, whatever the element type.
    static std::vector<float> extractFloats(const platform::MLMultiArray& array);
};

class Supertonic3Synthesizer {
public:
    Supertonic3Synthesizer(std::shared_ptr<Supertonic3ModelStore> store, Supertonic3UnicodeProcessor processor,
                           Supertonic3RandomSource random = supertonic3SystemRandomSource());

    struct Result {
        std::vector<float> samples;
        float duration = 0;
    };
    /// One chunk at the configuration's sample rate. Throws Supertonic3Error.
    Result synthesize(const std::string& text, const std::string& language, const Supertonic3VoiceStyle& style,
                      int totalSteps, float speed) const;

    /// Each predicted duration divided by the speed (0.05 when the speed is at most 0.05), at
    /// least 0.05 s.
    static std::vector<float> scaledDurations(std::vector<float> durations, float speed);

    struct NoisyLatent {
        std::vector<float> noise;
        std::vector<float> mask;
        std::int64_t batch = 0;
        std::int64_t channels = 0;
        std::int64_t frames = 0;
    };
    /// Standard normal noise [B, C, N] (Box–Muller over the random source) with its frame mask
    /// [B, 1, N] for durations in seconds; frames past each row's duration are zero. Throws
    /// Supertonic3Error (inferenceFailed) for durations whose sample counts are not finite
    /// numbers within range.
    static NoisyLatent makeNoisyLatent(const std::vector<float>& durations, const Supertonic3Config& config,
                                       const Supertonic3RandomSource& random);

    const std::shared_ptr<Supertonic3ModelStore>& store() const { return store_; }

private:
    AppLogger logger_{"Supertonic3Synthesizer"};
    std::shared_ptr<Supertonic3ModelStore> store_;
    Supertonic3UnicodeProcessor processor_;
    Supertonic3RandomSource random_;
};

} // namespace halvenmoor

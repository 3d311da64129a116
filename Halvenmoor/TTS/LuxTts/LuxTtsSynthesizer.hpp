#pragma once
// One LuxTTS synthesis pass: text encoder, four Euler steps of the flow-matching decoder from
// seeded noise, and the vocoder whose frame bucket fits, giving 48 kHz speech for the text in
// the prompt's voice.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace platform {
class MLModel;
class MLDictionaryFeatureProvider;
class MLFeatureValue;
} // namespace platform

namespace halvenmoor {

class LuxTtsModelStore;

/// What the span engine runs for each span and redraw.
class LuxTtsPass {
public:
    virtual ~LuxTtsPass() = default;
    virtual LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                             const std::vector<std::int64_t>& textTokenIds,
                                             const std::vector<float>& promptSamples, std::uint64_t seed,
                                             float speed) const = 0;
};

/// The SplitMix64 Gaussian noise of a pass: value i uses draws 2i + 1 and 2i + 2 (Box-Muller,
/// cosine branch); seed 0 starts from 0xDEADBEEFCAFEBABE.
std::vector<float> luxTtsGaussianNoise(std::uint64_t seed, std::size_t count);

class LuxTtsSynthesizer : public LuxTtsPass {
public:
    explicit LuxTtsSynthesizer(std::shared_ptr<LuxTtsModelStore> store);

    /// Throws LuxTtsError: tokenizerFailed, invalidPromptAudio, inputTooLong, degenerateDuration,
    /// inferenceFailed, notInitialized (a model missing from the store), and the store's errors.
    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                     const std::vector<std::int64_t>& textTokenIds,
                                     const std::vector<float>& promptSamples, std::uint64_t seed,
                                     float speed) const override;

    /// Token ids must fit the text encoder's 32-bit input: tokenizerFailed otherwise.
    static void checkTokenIds(const std::vector<std::int64_t>& ids);
    /// A zero-filled array; inferenceFailed (stage "allocation") when it cannot be made.
    static std::shared_ptr<platform::MLMultiArray> makeZeroedArray(const std::vector<std::int64_t>& shape,
                                                                   platform::MLMultiArrayDataType dataType);
    /// Runs the model; any failure is inferenceFailed at `stage`.
    static platform::MLDictionaryFeatureProvider predict(const std::string& stage, const platform::MLModel& model,
                                                         const std::map<std::string, platform::MLFeatureValue>& inputs);
    /// Copies rows × columns floats of an output, honouring its row stride (leading axes at 0).
    /// A layout that does not hold them is inferenceFailed at `stage`.
    static void copyRows(const platform::MLMultiArray& output, float* into, std::int64_t rows, std::int64_t columns,
                         const std::string& stage);

    const std::shared_ptr<LuxTtsModelStore>& store() const { return store_; }

private:
    AppLogger logger_{"LuxTtsSynthesizer"};
    std::shared_ptr<LuxTtsModelStore> store_;
};

} // namespace halvenmoor

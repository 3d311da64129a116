#pragma once
// One pass of the Kokoro chain: token ids, the two 128-wide style vectors of a voice and a
// speaking speed become mono samples at 24000 Hz. The seven stage models run one after the
// other; each output is repacked once into the element type the next stages take (fp16 for
// the Neural Engine stages, fp32 for noise and tail). No lock is held around a prediction, so
// several passes may share one store.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class KokoroAneModelStore;

struct KokoroAneSynthesizer {
    /// The loaded model of a stage; throws KokoroAneError (modelNotLoaded) when there is none.
    using ModelSource = std::function<std::shared_ptr<platform::MLModel>(KokoroAneStage)>;

    /// Runs the chain once with the store's models. Throws KokoroAneError (invalidVoicePack for
    /// style vectors that are not 128 long, modelNotLoaded, predictionFailed,
    /// unexpectedOutputShape, nonFiniteModelOutput, acousticFramesExceedCap) and
    /// platform::CancellationError.
    static KokoroAneSynthesisResult synthesize(const std::vector<std::int32_t>& inputIds,
                                               const std::vector<float>& styleS, const std::vector<float>& styleTimbre,
                                               float speed, KokoroAneModelStore& store,
                                               const platform::CancellationToken& token = {});
    /// The same with the models of `models`.
    static KokoroAneSynthesisResult synthesize(const std::vector<std::int32_t>& inputIds,
                                               const std::vector<float>& styleS, const std::vector<float>& styleTimbre,
                                               float speed, const ModelSource& models,
                                               const platform::CancellationToken& token = {});

    /// Each duration rounded half away from zero and kept within 1…2000. Throws KokoroAneError
    /// (nonFiniteModelOutput "postAlbert"/"duration") when any value is infinite or NaN.
    static std::vector<std::int32_t> roundedDurations(const std::vector<float>& durations);

    /// A zero-filled, 64-byte-aligned array with row-major strides and 16384 bytes of slack.
    static std::shared_ptr<platform::MLMultiArray> makeAlignedArray(const std::vector<std::int64_t>& shape,
                                                                   platform::MLMultiArrayDataType dataType);
    /// A fresh array of the type holding the source's values (bulk conversion between dense
    /// float arrays, element by element otherwise).
    static std::shared_ptr<platform::MLMultiArray> repack(const platform::MLMultiArray& source,
                                                          platform::MLMultiArrayDataType dataType);
    /// Every element as a float, in logical order.
    static std::vector<float> floatValues(const platform::MLMultiArray& array);
    /// Strides are row-major over the dimensions larger than 1.
    static bool isRowMajorContiguous(const platform::MLMultiArray& array);
};

} // namespace halvenmoor

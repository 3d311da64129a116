/*
 * Carries the Mimi decoder's memory from one audio frame to the next. loadMimiInitialState builds
 * the starting tensors, and decodeMimiFrame feeds them to the model beside a latent, then puts the
 * model's state outputs in their place, following the input-output pairs in stateMapping.
 * readFloats turns the audio output into plain floats. Since each step starts from the tensors the
 * last one left, the latents of one stream must be decoded in order, each stream with its own
 * MimiState.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsMimiState.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

// Builds a tensor for each entry of stateShapes, so the result has exactly the same keys. An
// absent file is passed over silently; only one of the wrong size is logged.
std::map<std::string, std::shared_ptr<platform::MLMultiArray>> loadMimiInitialState(
    const std::filesystem::path& repoDirectory, const std::map<std::string, std::vector<std::int64_t>>& stateShapes) {
    const auto folder = repoDirectory / "constants_bin" / "mimi_init_state";
    std::map<std::string, std::shared_ptr<platform::MLMultiArray>> tensors;
    for (const auto& [name, shape] : stateShapes) {
        auto array = std::make_shared<platform::MLMultiArray>(shape, platform::MLMultiArrayDataType::float32);
        // A dimension of 0 means there are no values to read, so the file lookup is skipped. This
        // also keeps product above 0 for the division below.
        if (std::find(shape.begin(), shape.end(), 0) != shape.end()) {
            tensors[name] = std::move(array);
            continue;
        }
        std::size_t product = 1;
        for (const auto dimension : shape) {
            const auto size = static_cast<std::size_t>(dimension);
            // Dividing first tests product * size * 4 bytes without overflowing. A negative
            // dimension turns into a huge unsigned size and is refused here too.
            if (size > std::numeric_limits<std::size_t>::max() / 4 / product)
                throw PocketTTSError::processingFailed("Mimi state '" + name + "' is too large");
            product *= size;
        }
        const auto file = folder / (name + ".bin");
        std::error_code error;
        // With the error code overload, a lookup that fails counts as an absent file instead of
        // throwing.
        if (std::filesystem::exists(file, error)) {
            const auto bytes = platform::readFileContents(file);
            // The bytes are copied raw, so the size must match exactly: shape {1, 8, 256} has 2048
            // values and needs 8192 bytes. A file of another size is not used even in part.
            if (bytes.size() == product * sizeof(float)) {
                std::memcpy(array->dataPointer(), bytes.data(), bytes.size());
            } else {
                synthesizerLogger().warning("Mimi initial state " + file.string() + " holds " +
                                            std::to_string(bytes.size()) + " bytes, expected " +
                                            std::to_string(product * sizeof(float)) + "; starting '" + name +
                                            "' from zeros");
            }
        }
        tensors[name] = std::move(array);
    }
    return tensors;
}

std::vector<float> readFloats(const platform::MLMultiArray& array, std::size_t count) {
    if (count == 0) return {};
    if (array.count() < count)
        throw PocketTTSError::processingFailed("PocketTTS model output holds " + std::to_string(array.count()) +
                                               " values, expected " + std::to_string(count));
    std::vector<float> values(count);
    // The two block copies need values that lie next to each other in memory; strided arrays and
    // other element types are read one by one below.
    if (array.dataType() == platform::MLMultiArrayDataType::float32 && array.isContiguous()) {
        std::copy_n(array.data<float>(), count, values.data());
    } else if (array.dataType() == platform::MLMultiArrayDataType::float16 && array.isContiguous()) {
        platform::dsp::convertFromHalf(array.data<std::uint16_t>(), values.data(), count);
    } else {
        for (std::size_t i = 0; i < count; ++i) values[i] = array.value<float>(i);
    }
    return values;
}

std::vector<float> decodeMimiFrame(const std::vector<float>& latent, MimiState& state, const platform::MLModel& model,
                                   const std::string& audioOutput,
                                   const std::vector<PocketTtsMimiKeys::StatePair>& stateMapping) {
    constexpr auto latentDim = static_cast<std::size_t>(PocketTtsConstants::latentDim);
    // Runs before anything is built: a short latent is refused, while values past latentDim are
    // ignored.
    if (latent.size() < latentDim)
        throw PocketTTSError::processingFailed("PocketTTS latent holds " + std::to_string(latent.size()) +
                                               " values, expected " + std::to_string(latentDim));
    auto latentArray = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, PocketTtsConstants::latentDim},
                                                                platform::MLMultiArrayDataType::float32);
    std::copy_n(latent.data(), latentDim, latentArray->data<float>());
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("latent", platform::MLFeatureValue(latentArray));
    // Only mapped inputs are fed. The model shares the state's tensors through their pointers at
    // this point.
    for (const auto& pair : stateMapping) {
        const auto tensor = state.tensors.find(pair.input);
        if (tensor == state.tensors.end())
            throw PocketTTSError::processingFailed("Mimi state missing tensor '" + pair.input + "'");
        inputs.set(pair.input, platform::MLFeatureValue(tensor->second));
    }
    const auto outputs = model.prediction(inputs);
    const auto audio = outputs.multiArray(audioOutput);
    if (!audio) throw PocketTTSError::processingFailed("Missing Mimi audio output");
    // The samples are copied out before the state is touched, so a missing or short audio output
    // throws with the state still at the previous frame.
    auto samples = readFloats(*audio, static_cast<std::size_t>(PocketTtsConstants::samplesPerFrame));
    // The next value is stored under the input's name, because the output may be called something
    // else and the next call looks tensors up by input.
    for (const auto& pair : stateMapping) {
        auto next = outputs.multiArray(pair.output);
        if (!next)
            throw PocketTTSError::processingFailed("Missing Mimi state output: " + pair.output + " (for " + pair.input + ")");
        state.tensors[pair.input] = std::move(next);
    }
    return samples;
}

} // namespace halvenmoor::PocketTtsSynthesizer

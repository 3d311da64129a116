/*
 * Runs the encoder model on one window's features and reads the embedding width and sequence
 * length from the model's output shape. Each call fetches the model anew and keeps no result in
 * the object.
 */
#include "Ostrivox/Encoder/AudioEncoder.hpp"

#include "Ostrivox/Models/ModelFeatureProviders.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/Signposters.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"

namespace ostrivox {

std::optional<std::int64_t> AudioEncoder::embedSize() const {
    const auto loaded = model();
    return quorbel::ModelUtilities::getModelOutputDimension(loaded.get(), "encoder_output_embeds", 1);
}

std::optional<std::int64_t> AudioEncoder::sequenceLength() const {
    const auto loaded = model();
    return quorbel::ModelUtilities::getModelOutputDimension(loaded.get(), "encoder_output_embeds", 3);
}

MultiArrayRef AudioEncoder::encodeFeatures(const MultiArrayRef& features, const platform::CancellationToken& cancellation) {
    if (!features) throw WhisperError::audioProcessingFailed("AudioEncoder input must be MLMultiArray");
    // One handle serves the whole call, so the model checked for null is the one that runs.
    const auto loaded = model();
    if (!loaded) throw WhisperError::modelsUnavailable("Models are unavailable");
    // Cancellation is checked after the argument and model errors, so those take precedence, and
    // before the timing interval opens.
    cancellation.checkCancellation();
    auto interval = Signposters::audioEncoding().beginInterval("EncodeAudio");
    const AudioEncoderInput input(features);
    const AudioEncoderOutput output(
        std::make_shared<platform::MLDictionaryFeatureProvider>(quorbel::asyncPrediction(*loaded, input)));
    // A prediction can succeed without this output, so its absence gets its own error.
    auto embeds = output.encoder_output_embeds();
    if (!embeds) throw WhisperError::audioProcessingFailed("The audio encoder gave no \"encoder_output_embeds\" array");
    return embeds;
}

} // namespace ostrivox

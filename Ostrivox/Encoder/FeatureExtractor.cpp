/*
 * Runs the mel model on one window of audio and reads the band count and window length from the
 * model's declared shapes. The feature names used here must match the model's own.
 */
#include "Ostrivox/Encoder/FeatureExtractor.hpp"

#include "Ostrivox/Models/ModelFeatureProviders.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/Signposters.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"

namespace ostrivox {

std::optional<std::int64_t> FeatureExtractor::melCount() const {
    const auto loaded = model();
    return quorbel::ModelUtilities::getModelOutputDimension(loaded.get(), "melspectrogram_features", 1);
}

std::optional<std::int64_t> FeatureExtractor::windowSamples() const {
    const auto loaded = model();
    return quorbel::ModelUtilities::getModelInputDimension(loaded.get(), "audio", 0);
}

MultiArrayRef FeatureExtractor::logMelSpectrogram(const MultiArrayRef& audio, const platform::CancellationToken& cancellation) {
    if (!audio) throw WhisperError::audioProcessingFailed("FeatureExtractor input must be MLMultiArray");
    // The handle is held until the prediction returns, so the null check and the run concern the
    // same model.
    const auto loaded = model();
    if (!loaded) throw WhisperError::modelsUnavailable("Models are unavailable");
    // The last point at which this method itself checks for cancellation; the prediction below is
    // not handed the token.
    cancellation.checkCancellation();
    auto interval = Signposters::featureExtractor().beginInterval("ExtractAudioFeatures");
    const MelSpectrogramInput input(audio);
    const MelSpectrogramOutput output(
        std::make_shared<platform::MLDictionaryFeatureProvider>(quorbel::asyncPrediction(*loaded, input)));
    auto features = output.melspectrogramFeatures();
    // Callers get either a non-null array or an exception, so they need no null check of their
    // own.
    if (!features) throw WhisperError::audioProcessingFailed("The mel model gave no \"melspectrogram_features\" array");
    return features;
}

} // namespace ostrivox

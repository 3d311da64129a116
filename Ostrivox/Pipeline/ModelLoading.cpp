// Loading, prewarming and unloading the three models of the set, and finding the tokenizer of the
// loaded size.

#include <chrono>

#include "Ostrivox/Models/ModelUtilities.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace ostrivox {
namespace {

using LoadingClock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of the system time cannot distort a measured
// load.
double loadingSecondsSince(LoadingClock::time_point start) {
    return std::chrono::duration<double>(LoadingClock::now() - start).count();
}

// Two decimals: 3.14159 becomes "3.14s".
std::string loadingSecondsText(double seconds) { return quorbel::formatFixed(seconds, 2) + "s"; }

// Gives null when a component does not derive from WhisperMLModel. Callers treat that as nothing
// to load or unload, which lets a custom component manage its own resources.
template <class Component>
std::shared_ptr<WhisperMLModel> modelHolder(const std::shared_ptr<Component>& component) {
    return std::dynamic_pointer_cast<WhisperMLModel>(component);
}

} // namespace

void Ostrivox::prewarmModels() { loadModels(true); }

void Ostrivox::loadModels(bool prewarmMode) {
    setModelState(prewarmMode ? quorbel::ModelState::prewarming : quorbel::ModelState::loading);
    const auto start = LoadingClock::now();
    try {
        const auto folder = modelFolder();
        if (!folder) throw WhisperError::modelsUnavailable("Model folder is not set.");
        quorbel::Logging::debug("Loading models from " + folder->string() + " with prewarmMode: " + (prewarmMode ? "true" : "false"));

        const auto melPath = quorbel::ModelUtilities::detectModelURL(*folder, "MelSpectrogram");
        const auto encoderPath = quorbel::ModelUtilities::detectModelURL(*folder, "AudioEncoder");
        const auto decoderPath = quorbel::ModelUtilities::detectModelURL(*folder, "TextDecoder");
        // All three files are required even when a custom component would not load its own,
        // because this check runs before the casts below.
        for (const auto& path : {melPath, encoderPath, decoderPath}) {
            std::error_code error;
            if (!std::filesystem::exists(path, error)) throw WhisperError::modelsUnavailable("Model file not found at " + path.string());
        }

        // One copy serves all three loads, so a concurrent setModelCompute cannot give them
        // settings from different assignments.
        const auto compute = modelCompute();
        if (const auto mel = modelHolder(featureExtractor())) {
            quorbel::Logging::debug("Loading feature extractor");
            mel->loadModel(melPath, compute.melCompute, prewarmMode);
            quorbel::Logging::debug("Loaded feature extractor");
        }
        if (const auto decoder = modelHolder(textDecoder())) {
            quorbel::Logging::debug("Loading text decoder");
            const auto decoderStart = LoadingClock::now();
            decoder->loadModel(decoderPath, compute.textDecoderCompute, prewarmMode);
            const double seconds = loadingSecondsSince(decoderStart);
            // Prewarming and loading write to different fields, so a prewarm followed by a load
            // keeps both durations.
            modifyCurrentTimings([&](TranscriptionTimings& timings) {
                (prewarmMode ? timings.decoderSpecializationTime : timings.decoderLoadTime) = seconds;
            });
            quorbel::Logging::debug("Loaded text decoder in " + loadingSecondsText(seconds));
        }
        if (const auto encoder = modelHolder(audioEncoder())) {
            quorbel::Logging::debug("Loading audio encoder");
            const auto encoderStart = LoadingClock::now();
            encoder->loadModel(encoderPath, compute.audioEncoderCompute, prewarmMode);
            const double seconds = loadingSecondsSince(encoderStart);
            modifyCurrentTimings([&](TranscriptionTimings& timings) {
                (prewarmMode ? timings.encoderSpecializationTime : timings.encoderLoadTime) = seconds;
            });
            quorbel::Logging::debug("Loaded audio encoder in " + loadingSecondsText(seconds));
        }

        // Returns before the tokenizer step, which needs the output sizes of loaded models, while
        // prewarming has already released them.
        if (prewarmMode) {
            setModelState(quorbel::ModelState::prewarmed);
            const double seconds = loadingSecondsSince(start);
            modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.prewarmLoadTime = seconds; });
            return;
        }
        // Comes before the loaded state is announced, so a run that sees this state finds the
        // tokenizer and variant in place. If it fails, the handler below unloads the models too.
        loadTokenizerIfNeeded();
        setModelState(quorbel::ModelState::loaded);
        double total = 0;
        // The total includes an earlier prewarm: 2.0 s of prewarming and 1.5 s of loading give 3.5
        // s. It is copied out so that logging happens after the lock is released.
        modifyCurrentTimings([&](TranscriptionTimings& timings) {
            timings.modelLoading = loadingSecondsSince(start) + timings.prewarmLoadTime;
            total = timings.modelLoading;
        });
        quorbel::Logging::info("Loaded models for whisper size: " + description(modelVariant()) + " in " + loadingSecondsText(total));
    } catch (...) {
        // No half-loaded model set stays behind a state that still says loading.
        for (const auto& holder : {modelHolder(featureExtractor()), modelHolder(audioEncoder()), modelHolder(textDecoder())})
            if (holder) holder->unloadModel();
        // Set after the unloading, so the state callback hears unloaded only once the unload calls
        // have returned.
        setModelState(quorbel::ModelState::unloaded);
        throw;
    }
}

void Ostrivox::loadTokenizerIfNeeded() {
    // This return also skips the variant and the multilingual flag. Since unloadModels keeps the
    // tokenizer, switching to a model of another size requires clearing it first if these are to
    // be worked out again.
    if (tokenizer()) {
        quorbel::Logging::debug("Tokenizer already exists on Ostrivox, skipping load");
        return;
    }
    const auto decoder = textDecoder();
    const auto logitsSize = decoder->logitsSize();
    const auto embedSize = audioEncoder()->embedSize();
    // Both sizes are optional and come from the models, so the decoder and the encoder have to be
    // loaded before this step.
    if (!logitsSize || !embedSize) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    // An output size of 51864 marks an English-only model; any other, such as 51865, counts as
    // multilingual. detectLangauge refuses to run when this flag is false.
    decoder->setIsModelMultilingual(*logitsSize != 51864);
    const auto variant = ModelUtilities::inferVariant(*logitsSize, *embedSize);
    setModelVariant(variant);

    quorbel::Logging::debug("Loading tokenizer for " + description(variant));
    const auto start = LoadingClock::now();
    // Two places are offered besides the tokenizer folder: the model folder itself, and the spot
    // where a hub client rooted there would keep the tokenizer's repository. Without a model
    // folder the list stays empty.
    std::vector<std::filesystem::path> extraSearchPaths;
    if (const auto folder = modelFolder()) {
        extraSearchPaths.push_back(*folder);
        extraSearchPaths.push_back(quorbel::HubApiWrapper(*folder).localRepoLocation(
            quorbel::HubApiWrapper::Repo{ModelUtilities::tokenizerRepositoryName(variant), quorbel::HubApiWrapper::RepoType::models}));
    }
    auto loaded = ModelUtilities::loadTokenizer(variant, tokenizerFolder(), extraSearchPaths, useBackgroundDownloadSession());
    const double seconds = loadingSecondsSince(start);
    modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.tokenizerLoadTime = seconds; });
    setTokenizer(std::move(loaded));
    quorbel::Logging::debug("Loaded tokenizer in " + loadingSecondsText(seconds));
}

// The callback hears unloading before the first model is dropped and unloaded after the last.
// Components that are not WhisperMLModel objects are left alone.
void Ostrivox::unloadModels() {
    setModelState(quorbel::ModelState::unloading);
    for (const auto& holder : {modelHolder(featureExtractor()), modelHolder(audioEncoder()), modelHolder(textDecoder())})
        if (holder) holder->unloadModel();
    setModelState(quorbel::ModelState::unloaded);
    quorbel::Logging::info("Unloaded all models");
}

} // namespace ostrivox

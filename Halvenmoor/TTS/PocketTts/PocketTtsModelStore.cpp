/*
 * Brings one language pack into memory and hands out its parts. A load runs from the downloader,
 * which returns the pack folder, through the model loader and the tensor-name tables to the
 * constants, and ends in one assignment under mutex_. The Mimi encoder and the speaker projection
 * follow a separate, later path that cloning uses, so loadMimiEncoderIfNeeded has to succeed
 * before cloneVoice. Voices need the pack folder that loadPack records. mutex_ is not recursive
 * and guards short reads and writes only, so slow work and calls to other locking methods stay
 * outside it.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelStore.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

namespace Names = ModelNames::PocketTTS;

// The switch has no default label, so a compiler can flag an enumerator added later. The final
// return covers a value that matches no case.
platform::MLComputeUnits platformUnits(PocketTtsUnits units) {
    switch (units) {
    case PocketTtsUnits::cpuOnly: return platform::MLComputeUnits::cpuOnly;
    case PocketTtsUnits::cpuAndGPU: return platform::MLComputeUnits::cpuAndGPU;
    case PocketTtsUnits::all: return platform::MLComputeUnits::all;
    case PocketTtsUnits::cpuAndNeuralEngine: return platform::MLComputeUnits::cpuAndNeuralEngine;
    }
    return platform::MLComputeUnits::all;
}

// Ordinary bundles leave the function name empty; loadStatePipelineModels passes one to pick a
// function out of a bundle that holds several.
platform::MLModelConfiguration storeConfiguration(PocketTtsUnits units, std::optional<std::string> function = std::nullopt) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platformUnits(units);
    configuration.functionName = std::move(function);
    return configuration;
}

std::string secondsText(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", elapsed.count());
    return text;
}

std::string precisionName(PocketTtsPrecision precision) { return precision == PocketTtsPrecision::fp16 ? "fp16" : "int8"; }

// With the error_code overload a path that cannot be examined counts as absent instead of
// throwing.
bool onDisk(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Works for shared_ptr and optional alike, since both test as bool. It returns a reference into
// the store, so callers copy the result while they still hold mutex_; the getters do so by
// returning by value.
template <class Value>
const Value& requirePresent(const Value& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}

} // namespace

/// What one load produces before it is published.
struct PocketTtsModelStore::Loaded {
    // Filled without a lock, because no other thread can reach it until loadPack moves it into
    // values_.
    PocketTtsStoreValues values;
};

// The step model is claimed at construction, before any download, so another store of this process
// keeps the file from the start. Building it with std::in_place matters: the claim counts up in
// its constructor and down in its destructor, and no temporary may disturb that balance.
PocketTtsModelStore::PocketTtsModelStore(PocketTtsLanguage language, std::optional<fs::path> directory,
                                         PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                         PocketTtsComputeUnits computeUnits)
    : language_(language), directory_(std::move(directory)), precision_(precision), placement_(placement),
      computeUnits_(computeUnits),
      // Only the gpu placement loads a precision's own step model.
      stepModelInUse_(placement == PocketTtsModelPlacement::gpu
                          ? std::optional<PocketTtsResourceDownloader::StepModelInUse>(std::in_place, language, precision)
                          : std::nullopt) {
    // Lets values() report the right placement even before a load, when everything else in it is
    // still empty.
    values_.placement = placement;
}

// Destroying stepModelInUse_ gives up this store's claim; once no store holds one, a load of the
// other precision may delete the step model.
PocketTtsModelStore::~PocketTtsModelStore() = default;

void PocketTtsModelStore::loadIfNeeded() {
    if (isLoaded()) return;
    packLoad_.run([this] {
        // Checked again because another caller's load may have finished between the first check
        // and this point; without it the pack would be loaded twice.
        if (!isLoaded()) loadPack();
    });
}

// loaded_ changes in the same locked section as values_, so true means that the getters see the
// complete load. Nothing sets it back to false.
bool PocketTtsModelStore::isLoaded() const {
    const std::lock_guard lock(mutex_);
    return loaded_;
}

// Called from within packLoad_. An exception at any step discards the local Loaded and leaves
// values_ and loaded_ untouched, so the next loadIfNeeded starts again.
void PocketTtsModelStore::loadPack() {
    const auto languageRoot =
        PocketTtsResourceDownloader::ensureModels(language_, directory_, precision_, placement_, nullptr);
    {
        // The folder is recorded before the models load. voiceData, repoDir and speakerProjection
        // can therefore use it while loading goes on, and also after a model has failed to load.
        const std::lock_guard lock(mutex_);
        languageRootDirectory_ = languageRoot;
    }
    logger_.info("Loading PocketTTS CoreML models (language=" + std::string(rawValue(language_)) +
                 ", precision=" + precisionName(precision_) + ")...");

    Loaded loaded;
    auto& values = loaded.values;
    values.placement = placement_;
    values.languageRootDirectory = languageRoot;
    // This placement fills neither the stage models apart from the Mimi decoder nor the layer
    // keys. After such a load condStep, flowlmStep and flowDecoder throw and hasCondPrefill
    // returns false.
    if (placement_ == PocketTtsModelPlacement::aneState) {
        // The ML layer keeps model state on every system this runs on, so there is no
        // operating-system gate here.
        loadStatePipelineModels(languageRoot, loaded);
    } else {
        const auto units = computeUnits_.resolvedUnits(placement_);
        const auto start = std::chrono::steady_clock::now();
        // Only the conditioner and step files depend on the placement, and the precision matters
        // for the gpu step file alone. The flow decoder and Mimi decoder files are the same for
        // both.
        const bool ane = placement_ == PocketTtsModelPlacement::ane;
        const std::string condFile(ane ? Names::condPrefillAneFile : Names::condPrefillFile);
        const std::string stepFile(ane ? Names::flowlmStepAneFile : Names::flowlmStepFileFor(precision_));
        const auto load = [&](const std::string& file, PocketTtsUnits stageUnits) {
            auto model = platform::MLModel::load(languageRoot / file, storeConfiguration(stageUnits));
            logger_.info("Loaded " + file + " (computeUnits=" + computeUnitsDescription(stageUnits) + ")");
            return model;
        };
        auto cond = load(condFile, units.conditioner);
        values.flowlmStepModel = load(stepFile, units.flowLM);
        values.flowDecoderModel = load(std::string(Names::flowDecoderFusedFile), units.flowDecoder);
        values.mimiDecoderModel = load(std::string(Names::mimiDecoderFile), units.mimiDecoder);
        // One conditioning model serves both the step and the batched prefill use.
        values.condStepModel = cond;
        values.condPrefillModel = cond;

        const int layers = transformerLayers(language_);
        // The ane tables are built from the layer count alone, while the gpu tables are read out
        // of the loaded models, so the models have to come first. In both branches the last
        // argument is false for the conditioner and true for the step model.
        if (ane) {
            values.condLayerKeys = PocketTtsLayerKeys::neuralEngineKeys(layers, false);
            values.flowlmLayerKeys = PocketTtsLayerKeys::neuralEngineKeys(layers, true);
        } else {
            values.condLayerKeys = PocketTtsLayerKeys::discover(*cond, layers, "cond_prefill", false);
            values.flowlmLayerKeys = PocketTtsLayerKeys::discover(*values.flowlmStepModel, layers, "flowlm_step", true);
        }
        // The same model stands behind both uses, so the step's keys are valid for the prefill
        // too.
        values.condPrefillLayerKeys = values.condLayerKeys;
        values.mimiDecoderKeysCache = PocketTtsMimiKeys::discover(*values.mimiDecoderModel);
        logger_.info("All PocketTTS models loaded in " + secondsText(start) + "s");
    }
    // Needed by every placement, hence outside the branches. Held as a shared pointer to const, so
    // readers can share the tables without copying or locking.
    values.constantsBundle =
        std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(languageRoot));
    logger_.info("PocketTTS constants loaded");

    // Publishing comes last, when all that can fail has succeeded. Both assignments sit under one
    // lock, so no reader finds loaded_ true next to old values.
    const std::lock_guard lock(mutex_);
    values_ = std::move(values);
    loaded_ = true;
}

// Writes only to the caller's Loaded and takes no lock; loadPack publishes the result.
void PocketTtsModelStore::loadStatePipelineModels(const fs::path& languageRoot, Loaded& loaded) const {
    const auto start = std::chrono::steady_clock::now();
    // The flowLM setting decides for both functions here, and the conditioner and flow decoder
    // settings have no effect in this placement.
    const auto stateUnits = computeUnits_.flowLM.value_or(PocketTtsUnits::cpuAndNeuralEngine);
    const auto bundle = languageRoot / Names::pocketStateFile;
    PocketTtsStateModels models;
    // Both functions live in one bundle. It is loaded twice because a model object runs the
    // function named in its configuration.
    models.prefill = platform::MLModel::load(bundle, storeConfiguration(stateUnits, std::string(Names::StateFunction::prefill)));
    models.generate = platform::MLModel::load(bundle, storeConfiguration(stateUnits, std::string(Names::StateFunction::generate)));
    loaded.values.stateModelsStore = std::move(models);
    logger_.info("Loaded " + std::string(Names::pocketStateFile) +
                 " (functions: prefill, generate; computeUnits=" + computeUnitsDescription(stateUnits) + ")");

    // The decoder gets its own setting and stays on the CPU unless the caller chose otherwise; it
    // does not follow the units of the state models.
    const auto mimiUnits = computeUnits_.mimiDecoder.value_or(PocketTtsUnits::cpuOnly);
    loaded.values.mimiDecoderModel =
        platform::MLModel::load(languageRoot / Names::mimiDecoderFile, storeConfiguration(mimiUnits));
    loaded.values.mimiDecoderKeysCache = PocketTtsMimiKeys::discover(*loaded.values.mimiDecoderModel);
    logger_.info("Loaded " + std::string(Names::mimiDecoderFile) + " (computeUnits=" + computeUnitsDescription(mimiUnits) + ")");
    logger_.info("PocketTTS state-pipeline models loaded in " + secondsText(start) + "s");
}

// The caller gets its own shared pointer, so the model stays alive even if the store is released
// during a prediction. The same holds for the model getters below.
std::shared_ptr<platform::MLModel> PocketTtsModelStore::condStep() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.condStepModel, "PocketTTS cond_step model not loaded");
}

// Returns the same model object as condStep, since loadPack stores one conditioner in both slots.
std::shared_ptr<platform::MLModel> PocketTtsModelStore::condPrefill() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.condPrefillModel, "PocketTTS cond_prefill model not loaded");
}

std::shared_ptr<platform::MLModel> PocketTtsModelStore::flowlmStep() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.flowlmStepModel, "PocketTTS flowlm_step model not loaded");
}

std::shared_ptr<platform::MLModel> PocketTtsModelStore::flowDecoder() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.flowDecoderModel, "PocketTTS flow_decoder model not loaded");
}

std::shared_ptr<platform::MLModel> PocketTtsModelStore::mimiDecoder() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.mimiDecoderModel, "PocketTTS mimi_decoder model not loaded");
}

// False before a load and also after an aneState load, so it cannot stand in for isLoaded.
bool PocketTtsModelStore::hasCondPrefill() const {
    const std::lock_guard lock(mutex_);
    return values_.condPrefillModel != nullptr;
}

std::shared_ptr<const PocketTtsConstantsBundle> PocketTtsModelStore::constants() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(values_.constantsBundle, "PocketTTS constants not loaded");
}

// Returns the folder of the language, not that of the whole repository, and works as soon as the
// pack is on disk, before its models are loaded.
fs::path PocketTtsModelStore::repoDir() const {
    const std::lock_guard lock(mutex_);
    return *requirePresent(languageRootDirectory_, "PocketTTS repository not loaded");
}

PocketTtsLayerKeys PocketTtsModelStore::condLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return *requirePresent(values_.condLayerKeys, "PocketTTS cond_step layer keys not discovered");
}

PocketTtsLayerKeys PocketTtsModelStore::flowlmLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return *requirePresent(values_.flowlmLayerKeys, "PocketTTS flowlm_step layer keys not discovered");
}

// Hands back an empty optional where the two getters above throw, so the caller has to test it.
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return values_.condPrefillLayerKeys;
}

PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const {
    const std::lock_guard lock(mutex_);
    return *requirePresent(values_.mimiDecoderKeysCache, "PocketTTS mimi_decoder keys not discovered");
}

// Present only after an aneState load; the other placements never fill it.
PocketTtsStateModels PocketTtsModelStore::stateModels() const {
    const std::lock_guard lock(mutex_);
    return *requirePresent(values_.stateModelsStore, "PocketTTS state models not loaded");
}

// Copies the whole set under one lock, so its members belong to the same load. Separate getter
// calls could fall on either side of a publish.
PocketTtsStoreValues PocketTtsModelStore::values() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

// The cache is keyed by the name exactly as given. The lock is dropped while the file is fetched
// and read, so two threads asking for the same new name may both read it; the later result
// replaces the earlier one, and each caller gets a copy.
PocketTtsVoiceData PocketTtsModelStore::voiceData(const std::string& name) {
    fs::path languageRoot;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = voiceCache_.find(name); found != voiceCache_.end()) return found->second;
        languageRoot = *requirePresent(languageRootDirectory_, "PocketTTS repository not loaded");
    }
    auto voice = PocketTtsResourceDownloader::ensureVoice(name, language_, languageRoot);
    const std::lock_guard lock(mutex_);
    return voiceCache_.insert_or_assign(name, std::move(voice)).first->second;
}

// Uses the same double check as loadIfNeeded, with the model pointer itself as the flag. Its
// attempt is separate from the pack's, so neither load waits for the other.
void PocketTtsModelStore::loadMimiEncoderIfNeeded() {
    {
        const std::lock_guard lock(mutex_);
        if (mimiEncoderModel_) return;
    }
    encoderLoad_.run([this] {
        {
            const std::lock_guard lock(mutex_);
            if (mimiEncoderModel_) return;
        }
        loadMimiEncoder();
    });
}

// English goes straight to the shared encoder; other languages try the pack's own one first. Which
// one was taken is remembered, because cloneFrom must not apply the speaker projection to a pack's
// own encoder.
void PocketTtsModelStore::loadMimiEncoder() {
    const auto configuration = storeConfiguration(computeUnits_.mimiEncoder.value_or(PocketTtsUnits::cpuAndGPU));
    const std::string raw(rawValue(language_));
    std::optional<fs::path> encoder;
    bool packLocal = false;
    if (language_ != PocketTtsLanguage::english) {
        // A failed download comes back as an empty optional and leads to the shared encoder below.
        // Only a cancellation is thrown from here.
        encoder = PocketTtsResourceDownloader::ensurePackMimiEncoder(language_, directory_);
        packLocal = encoder.has_value();
        if (packLocal) logger_.info("Loading pack-local Mimi encoder (" + raw + ")...");
    }
    if (!encoder) {
        // There is no further fallback: an error here leaves mimiEncoderModel_ empty, and a later
        // call tries again.
        encoder = PocketTtsResourceDownloader::ensureMimiEncoder(directory_);
        logger_.info("Loading Mimi encoder for voice cloning...");
    }
    const auto start = std::chrono::steady_clock::now();
    auto model = platform::MLModel::load(*encoder, configuration);
    logger_.info("Mimi encoder loaded in " + secondsText(start) + "s");
    // The model and its flag change together, so a cloning cannot pair an encoder with the wrong
    // flag.
    const std::lock_guard lock(mutex_);
    mimiEncoderModel_ = std::move(model);
    mimiEncoderIsPackLocal_ = packLocal;
}

std::shared_ptr<platform::MLModel> PocketTtsModelStore::mimiEncoder() const {
    const std::lock_guard lock(mutex_);
    return requirePresent(mimiEncoderModel_, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
}

// Also false while no encoder is loaded, so it says something only after loadMimiEncoderIfNeeded.
bool PocketTtsModelStore::mimiEncoderIsPackLocal() const {
    const std::lock_guard lock(mutex_);
    return mimiEncoderIsPackLocal_;
}

bool PocketTtsModelStore::isMimiEncoderAvailable() const {
    std::optional<fs::path> languageRoot;
    {
        const std::lock_guard lock(mutex_);
        languageRoot = languageRootDirectory_;
    }
    if (!languageRoot) return false;
    if (onDisk(*languageRoot / Names::mimiEncoderV3File)) return true;
    // The shared encoder lies in the repository folder, taken to be two levels above the language
    // root: from repo/a/b the two parent steps lead to repo. A pack folder at another depth would
    // break this and the lookup in speakerProjection.
    return onDisk(languageRoot->parent_path().parent_path() / Names::mimiEncoderFile);
}

// Combines two files: one in the repository folder, shared by the packs, and one in this pack's
// constants folder. Both must hold projectionValues floats. The files are read without the lock.
std::optional<PocketTtsVoiceCloner::SpeakerProjection> PocketTtsModelStore::speakerProjection() {
    std::optional<fs::path> languageRoot;
    {
        const std::lock_guard lock(mutex_);
        if (speakerProjectionCache_) return speakerProjectionCache_;
        languageRoot = languageRootDirectory_;
    }
    if (!languageRoot) return std::nullopt;
    const auto count = static_cast<std::size_t>(PocketTtsVoiceCloner::projectionValues);
    auto pinv = loadProjectionFloats(languageRoot->parent_path().parent_path() / Names::encoderRecoverPinvFile, count);
    std::optional<std::vector<float>> target;
    if (pinv) target = loadProjectionFloats(*languageRoot / Names::constantsBinDir / Names::speakerProjWeightFile, count);
    // One file without the other is of no use, so the result is cached only when both were read.
    if (pinv && target) {
        const std::lock_guard lock(mutex_);
        speakerProjectionCache_ = PocketTtsVoiceCloner::SpeakerProjection{std::move(*pinv), std::move(*target)};
        return speakerProjectionCache_;
    }
    const std::string raw(rawValue(language_));
    // The two warnings name different remedies: 24-layer packs lack projection files, while other
    // non-English packs depend on their own encoder. An English pack without 24 layers gets no
    // warning.
    if (transformerLayers(language_) == 24) {
        logger_.warning("PocketTTS speaker projection assets missing for " + raw +
                        " (need encoder_recover_pinv.bin at repo root and speaker_proj_weight.bin in constants_bin). "
                        "Live voice cloning will not place the voice correctly until they are available.");
    } else if (language_ != PocketTtsLanguage::english) {
        logger_.warning("PocketTTS live voice cloning for the " + raw +
                        " (6-layer) pack requires the pack-local mimi_encoderv3.mlmodelc, which is unavailable \u2014 "
                        "the shared-encoder fallback produces garbled/truncated output for this pack. Retry once the "
                        "encoder can be downloaded, or use the 24-layer variant (" + raw + "_24l).");
    }
    return std::nullopt;
}

// Serves both cloneVoice overloads. cloneMutex_ is taken before mutex_; code that took them in the
// opposite order could deadlock.
template <class Source>
PocketTtsVoiceData PocketTtsModelStore::cloneFrom(const Source& source) {
    // One cloning at a time; the store's other operations go on meanwhile.
    const std::lock_guard cloning(cloneMutex_);
    std::shared_ptr<platform::MLModel> encoder;
    bool packLocal = false;
    {
        const std::lock_guard lock(mutex_);
        encoder = requirePresent(mimiEncoderModel_, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
        packLocal = mimiEncoderIsPackLocal_;
    }
    // Must stay outside the block above, since speakerProjection locks mutex_ itself. With the
    // shared encoder the projection may still be empty, and the cloner then runs without one.
    const auto projection = packLocal ? std::nullopt : speakerProjection();
    return PocketTtsVoiceCloner::cloneVoice(source, *encoder, projection);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const fs::path& audioFile) { return cloneFrom(audioFile); }

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const std::vector<float>& samples) { return cloneFrom(samples); }

// An unreadable file is an ordinary case and gives no message, while a wrong size is logged. For a
// count of 3 the file must have 12 bytes; one of 10 bytes is ignored.
std::optional<std::vector<float>> PocketTtsModelStore::loadProjectionFloats(const fs::path& file, std::size_t count) const {
    std::string bytes;
    try {
        bytes = platform::readFileContents(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes.size() != count * sizeof(float)) {
        logger_.warning("PocketTTS projection file " + file.filename().string() + " has " + std::to_string(bytes.size()) +
                        " bytes, expected " + std::to_string(count * sizeof(float)) + "; ignoring.");
        return std::nullopt;
    }
    std::vector<float> values(count);
    // Copied bytewise because the string's buffer need not be aligned for float. The guard avoids
    // passing memcpy the null pointer that an empty vector may return.
    if (count > 0) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

} // namespace halvenmoor

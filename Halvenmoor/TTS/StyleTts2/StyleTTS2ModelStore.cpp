/*
 * Loads the compiled stage models and hands them out to the synthesis. `loadIfNeeded` fetches the
 * default set, records its folder and fills one field per stage; the accessors fail with
 * notInitialized while their field is empty. Token counts beyond the default size go to larger
 * variants, which are fetched on first use and kept per size. `mutex_` guards the fields, maps and
 * folder and is held only briefly, while `bucketMutex_` is held through a whole variant fetch and
 * is taken before `mutex_`, an order that must be kept to avoid deadlock.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ModelStore.hpp"

#include <chrono>
#include <cstdio>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

using platform::MLComputeUnits;
namespace StyleNames = ModelNames::StyleTTS2;

// Pairs a model file with the hardware it runs on. The position in the table matters too, since
// `loadIfNeeded` matches it to a field by index.
struct StyleTtsStage {
    std::string_view file;
    MLComputeUnits units;
};

// In loading order, with each stage's own placement.
constexpr StyleTtsStage styleTtsStages[] = {
    {StyleNames::textEncoderFile, MLComputeUnits::cpuOnly},
    {StyleNames::bertFile, MLComputeUnits::all},
    {StyleNames::refEncoderFile, MLComputeUnits::cpuAndGPU},
    {StyleNames::fusedDiffusionSamplerFile, MLComputeUnits::all},
    {StyleNames::durationPredictorFile, MLComputeUnits::cpuOnly},
    {StyleNames::fusedF0nHarSourceFile, MLComputeUnits::cpuOnly},
    {StyleNames::decoderPreFile, MLComputeUnits::cpuAndNeuralEngine},
    {StyleNames::decoderUpsampleFile, MLComputeUnits::cpuOnly},
};

} // namespace

StyleTTS2ModelStore::StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, MLComputeUnits computeUnits)
    : directory_(std::move(directory)), computeUnits_(computeUnits) {}

// A CPU-only request overrides the table. Any other request leaves each stage on its own
// placement, so asking for `cpuAndGPU` still runs the text encoder on the CPU alone. Names outside
// the table get `all`.
MLComputeUnits StyleTTS2ModelStore::unitsFor(const std::string& fileName) const {
    if (computeUnits_ == MLComputeUnits::cpuOnly) return MLComputeUnits::cpuOnly;
    for (const auto& stage : styleTtsStages)
        if (stage.file == fileName) return stage.units;
    return MLComputeUnits::all;
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::loadBundle(const std::filesystem::path& folder,
                                                           const std::string& fileName) const {
    const auto url = folder / fileName;
    // Tested first so that a missing file is reported as modelFileNotFound; otherwise it would
    // surface from the load below as a corrupted model.
    if (!std::filesystem::exists(url)) throw StyleTTS2Error::modelFileNotFound(fileName);
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = unitsFor(fileName);
    Model model;
    try {
        model = platform::MLModel::load(url, configuration);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::corruptedModel(fileName, error.what());
    }
    logger_.info("Loaded " + fileName);
    return model;
}

void StyleTTS2ModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (textEncoderModel_) return;
    }
    const auto folder = StyleTTS2ResourceDownloader::ensureDefaultModels(directory_);
    {
        std::lock_guard lock(mutex_);
        // Recorded because `bucketModel` later fetches and loads the larger variants in the same
        // folder.
        repoDirectory_ = folder;
    }
    logger_.info("Loading StyleTTS2 CoreML models from " + folder.string() + "…");
    const auto start = std::chrono::steady_clock::now();
    // Must list the fields in the same order as `styleTtsStages`. A stage added or moved in only
    // one of the two lists would put a model in the wrong field without any error, as all fields
    // have the same type.
    Model* fields[] = {&textEncoderModel_,        &bertModel_,         &refEncoderModel_,
                       &fusedDiffusionSamplerModel_, &durationPredictorModel_, &fusedF0nHarSourceModel_,
                       &decoderPreModel_,          &decoderUpsampleModel_};
    for (std::size_t index = 0; index < std::size(styleTtsStages); ++index) {
        auto model = loadBundle(folder, std::string(styleTtsStages[index].file));
        // Locked after the slow load and released on each pass, so accessors wait only for an
        // assignment and never for a model to load.
        std::lock_guard lock(mutex_);
        *fields[index] = std::move(model);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    logger_.info(std::string("StyleTTS2 default models loaded in ") + seconds + "s");
}

// Takes the field by reference so that both the null test and the copy happen under the lock.
// Passing it by value would read the field before the lock is taken and race with `unload`.
StyleTTS2ModelStore::Model StyleTTS2ModelStore::loaded(const Model& model) const {
    std::lock_guard lock(mutex_);
    if (!model) throw StyleTTS2Error::notInitialized();
    return model;
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::textEncoder() const { return loaded(textEncoderModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::bert() const { return loaded(bertModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::refEncoder() const { return loaded(refEncoderModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::fusedDiffusionSampler() const { return loaded(fusedDiffusionSamplerModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::durationPredictor() const { return loaded(durationPredictorModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::fusedF0nHarSource() const { return loaded(fusedF0nHarSourceModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::decoderPre() const { return loaded(decoderPreModel_); }
StyleTTS2ModelStore::Model StyleTTS2ModelStore::decoderUpsample() const { return loaded(decoderUpsampleModel_); }

// Returns the first listed size that holds the tokens, which is the tightest fit only while the
// list is in ascending order. From a list of 10, 20, 40, a count of 15 would take 20, a count of
// 20 also 20, and 41 would throw.
int StyleTTS2ModelStore::resolveBucket(int tokenCount) {
    for (const int size : StyleTTS2Constants::bucketTokenSizes)
        if (size >= tokenCount) return size;
    throw StyleTTS2Error::noBucketAvailable(tokenCount);
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::bertModel(int tokenCount) {
    // Counts up to and including the default size use the model already in memory; only longer
    // inputs can trigger a fetch. `samplerModel` splits at the same limit, so both stages switch
    // to a larger variant together.
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) return bert();
    return bucketModel(Family::bert, tokenCount);
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::samplerModel(int tokenCount) {
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) return fusedDiffusionSampler();
    return bucketModel(Family::sampler, tokenCount);
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::bucketModel(Family family, int tokenCount) {
    // Resolved before any lock, so an input that is too long fails at once instead of waiting for
    // another caller's fetch.
    const int bucket = resolveBucket(tokenCount);
    auto& models = family == Family::bert ? bucketBertModels_ : bucketSamplerModels_;
    // One bucket fetch at a time; the other accessors stay free meanwhile.
    std::lock_guard bucketLock(bucketMutex_);
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        // A caller that waited for `bucketMutex_` usually finds its model here, loaded by the one
        // before. The key is the bucket size, not the token count, so all counts that round up to
        // one size share a model.
        if (const auto found = models.find(bucket); found != models.end()) return found->second;
        if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
        // Copied so the fetch and the load below can run without `mutex_`.
        folder = *repoDirectory_;
    }
    StyleTTS2ResourceDownloader::ensureBucket(bucket, folder);
    const std::string fileName = std::string(family == Family::bert ? "bert_fp16_t" : "fused_diffusion_sampler_fp16_t") +
                                 std::to_string(bucket) + ".mlmodelc";
    auto model = loadBundle(folder, fileName);
    // The earlier lock ended with its block, so the mutex can be taken again here. The model is
    // stored only after a successful load; a failure leaves no entry, and the next call tries
    // again.
    std::lock_guard lock(mutex_);
    models[bucket] = model;
    return model;
}

std::filesystem::path StyleTTS2ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
    return *repoDirectory_;
}

// Clears everything under one lock, so no accessor sees a partly emptied store. Afterwards the
// stage accessors throw notInitialized, and because the text encoder is gone too, `loadIfNeeded`
// would load the whole set again.
void StyleTTS2ModelStore::unload() {
    std::lock_guard lock(mutex_);
    for (Model* field : {&textEncoderModel_, &bertModel_, &refEncoderModel_, &fusedDiffusionSamplerModel_,
                         &durationPredictorModel_, &fusedF0nHarSourceModel_, &decoderPreModel_, &decoderUpsampleModel_})
        field->reset();
    bucketBertModels_.clear();
    bucketSamplerModels_.clear();
}

} // namespace halvenmoor

// The multilingual model set loaded once for many streams, and attaching a stream to it.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronMultilingualArrays.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"

namespace halvenmoor {
namespace {

/// One model of the shared set: the compiled entry, else the package compiled into a temporary
/// place that is removed once the model is loaded; none when neither exists.
std::shared_ptr<platform::MLModel> loadSharedModel(const std::filesystem::path& folder, const std::string& stem,
                                                   const platform::MLModelConfiguration& configuration,
                                                   const AppLogger& logger, bool logLoaded) {
    // With the error code a path that cannot be examined counts as absent, so the search moves on
    // to the package and then to null.
    std::error_code error;
    const auto compiled = folder / (stem + ".mlmodelc");
    if (std::filesystem::exists(compiled, error)) {
        // A compiled entry wins outright: the package beside it is not looked at, and a failure to
        // load the entry is not answered by compiling the package.
        auto model = platform::MLModel::load(compiled, configuration);
        if (logLoaded) logger.info("Loaded shared " + stem + ".mlmodelc");
        return model;
    }
    const auto package = folder / (stem + ".mlpackage");
    if (!std::filesystem::exists(package, error)) return nullptr;
    const auto bundle = platform::MLModel::compileModel(package);
    // Hands over the bundle to load together with the directory around it, which is the part to be
    // cleaned up.
    auto model = loadResolvedModel({bundle, bundle.parent_path()}, configuration);
    if (logLoaded) logger.info("Compiled + loaded shared " + stem + ".mlpackage");
    return model;
}

} // namespace

// Builds a model set that belongs to no manager, so it takes no turn and logs through a logger of
// its own. An exception on the way releases the partly filled set, and the caller gets nothing.
std::shared_ptr<const SharedNemotronMultilingualModels> StreamingNemotronMultilingualAsrManager::preloadShared(
    const std::filesystem::path& folder, std::optional<platform::MLModelConfiguration> configuration) {
    const AppLogger logger("NemotronMultilingualStreaming");
    // Without a configuration from the caller the models run on the CPU and the Neural Engine.
    const auto base = configuration ? *configuration : MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::cpuAndNeuralEngine);
    logger.info("Preloading shared Nemotron multilingual models from " + folder.string() + "...");
    const auto metadata = folder / "metadata.json";
    std::error_code error;
    if (!std::filesystem::exists(metadata, error))
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() + ".");
    // Not const here, because the fields are still being filled. Callers receive it as a pointer
    // to const, so streams cannot change what they share.
    std::shared_ptr<SharedNemotronMultilingualModels> shared(new SharedNemotronMultilingualModels());
    shared->config_ = NemotronMultilingualStreamingConfig::fromFile(metadata);
    const auto& config = shared->config_;
    logger.info("Loaded multilingual config: " + std::to_string(config.chunkMs) + "ms chunks, vocab=" +
                std::to_string(config.vocabSize) + ", " + std::to_string(config.numPrompts) + " prompts");

    // loadSharedModel returns null for a missing model, which is acceptable for the others but not
    // for the encoder.
    shared->encoder_ = loadSharedModel(folder, "encoder", base, logger, false);
    if (!shared->encoder_)
        throw ASRError::processingFailed("Neither encoder.mlmodelc nor encoder.mlpackage found in " + folder.string());
    if (nemotronEncoderIsStateful(*shared->encoder_)) {
        // A flag is recorded instead of a state: the state holds one stream's cache, so
        // loadFromShared makes a new one for its manager.
        shared->encoderIsStateful_ = true;
        logger.info("Encoder has MLState \u2014 per-stream state will be allocated on consumer init");
    }
    shared->decoder_ = loadSharedModel(folder, "decoder", base, logger, true);
    shared->joint_ = loadSharedModel(folder, "joint", base, logger, true);
    // Each assignment doubles as the test. The next candidate is loaded when the one before is
    // absent, so the set holds at most one fused decoder, in the same order of preference as
    // loadModelsLocked.
    if (!(shared->decoderJointArgmax_ = loadSharedModel(folder, "decoder_joint_argmax", base, logger, true)))
        if (!(shared->decoderJointNoEncProj_ = loadSharedModel(folder, "decoder_joint_noencproj", base, logger, true)))
            shared->decoderJoint_ = loadSharedModel(folder, "decoder_joint", base, logger, true);
    // The environment override applies to the batched joint; the other models use the base
    // configuration unchanged.
    const auto batchedConfiguration = computeUnitsOverride("HALVENMOOR_JOINT_BATCHED_CU", base, logger);
    shared->jointNoEncProjBatched_ = loadSharedModel(folder, "joint_noencproj_batched", batchedConfiguration, logger, true);

    const bool fused = shared->decoderJoint_ || shared->decoderJointArgmax_ || shared->decoderJointNoEncProj_;
    // The bare path needs both halves. A folder with a decoder but no joint and no fused model is
    // refused below.
    const bool bare = shared->decoder_ && shared->joint_;
    if (!fused && !bare)
        throw ASRError::processingFailed("No decode path in " + folder.string() +
                                         ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + "
                                         "joint.mlmodelc.");
    // Stricter than the test above: with the batched joint present, a fused decoder does not make
    // up for a missing bare model.
    if (shared->jointNoEncProjBatched_ && !bare)
        throw ASRError::processingFailed(
            "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs both. "
            "Either add them or remove the smart-spec asset.");
    // Reaching this point without the bare pair means a fused decoder was found, otherwise the
    // first check would have thrown.
    if (!shared->jointNoEncProjBatched_ && !shared->decoder_ && !shared->joint_)
        logger.info("Lean B1 ship: bare decoder/joint omitted; using fused decode path only.");

    shared->tokenizer_ = std::make_shared<NemotronMultilingualTokenizer>(folder / "tokenizer.json", config.langTagTokenIds);
    // Stored so that an attached manager takes over the configuration the set was loaded with.
    shared->mlConfiguration_ = base;
    logger.info("Shared models preload complete \u2014 ready for N consumers");
    return shared;
}

// The set must not be null, as it is dereferenced without a test. Models and tokenizer are taken
// over from it, while extractors, encoder state, prediction options and step buffers are made anew
// for this stream. Unlike loadModels, no warm-up prediction is run.
void StreamingNemotronMultilingualAsrManager::loadFromShared(
    const std::shared_ptr<const SharedNemotronMultilingualModels>& shared) {
    const ProcessingTurn turn(*this);
    mlConfiguration_ = shared->mlConfiguration();
    config_ = shared->config();
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
    currentPromptId_ = static_cast<std::int32_t>(config_.defaultPromptId);
    melExtractor_ = NemotronMelExtractor::make(config_.melFeatures);
    prefetchMelExtractor_ = NemotronMelExtractor::make(config_.melFeatures);
    encoder_ = shared->encoder();
    decoder_ = shared->decoder();
    joint_ = shared->joint();
    decoderJoint_ = shared->decoderJoint();
    decoderJointArgmax_ = shared->decoderJointArgmax();
    decoderJointNoEncProj_ = shared->decoderJointNoEncProj();
    jointNoEncProjBatched_ = shared->jointNoEncProjBatched();
    tokenizer_ = shared->tokenizer();
    if (jointNoEncProjBatched_) {
        // A declared shape of 1 x 4 x 640 gives K = 4. Without a usable shape the present K is
        // left as it is.
        const auto inputs = jointNoEncProjBatched_->modelDescription().inputDescriptionsByName();
        const auto found = inputs.find("encoder_proj");
        if (found != inputs.end() && found->second.multiArrayConstraint &&
            found->second.multiArrayConstraint->shape.size() >= 2 && found->second.multiArrayConstraint->shape[1] > 0)
            jointNoEncProjBatchedK_ = found->second.multiArrayConstraint->shape[1];
    }
    // Cleared first, so that a set with a stateless encoder does not leave the state of an earlier
    // encoder behind.
    encoderState_.reset();
    if (shared->encoderIsStateful()) encoderState_ = encoder_->makeState();
    resetModelStatesLocked();
    resetBlankRescueTrackingLocked();
    // Follows the assignments above, because the options are made from the model pointers and the
    // step buffer from config_.encoderDim.
    makeStreamResourcesLocked();
    // Terms set before the stream was attached take effect here, now that the shared tokenizer is
    // in place.
    rebuildVocabularyBiasLocked();
    logger_.info("Nemotron multilingual manager initialized from shared models (" + std::to_string(config_.chunkMs) +
                 "ms chunks).");
}

} // namespace halvenmoor

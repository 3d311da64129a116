// Loading a multilingual model folder, warming the models up, the language prompt with its
// forced language-tag prefix, and the custom-vocabulary bias.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronMultilingualArrays.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <limits>

namespace halvenmoor {
namespace {

// Turns a model folder into a working recognizer stream, and keeps the language prompt and the
// vocabulary bias in step with the models that are loaded. A load clears the earlier set, checks
// metadata.json, loads the encoder and a decode path, then builds tokenizer, bias, states and
// buffers, and ends with warm-up predictions. Setting a language or the forced prefix can run the
// decoder on a language tag, which replaces the hidden states and last token that decoding goes on
// from. Functions ending in "Locked" take no turn or lock themselves and rely on their caller
// holding one.
bool loadingFitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

/// Values of "metadata.json" that the recognizer keeps in 32 bits or uses as sizes.
void checkMultilingualConfig(const NemotronMultilingualStreamingConfig& config, const std::filesystem::path& path) {
    // Throws, so the first value that fails ends the load, and the message carries the file's
    // path.
    auto refuse = [&](const std::string& what) {
        throw ASRError::processingFailed("Invalid multilingual metadata.json at " + path.string() + ": " + what);
    };
    // loadModelsLocked and warmUpModels narrow this id with a plain cast. An id of 2147483648 is
    // refused here; the cast would turn it into a negative token.
    if (!loadingFitsInt32(config.blankIdx)) refuse("\"blank_idx\" does not fit 32 bits");
    if (!loadingFitsInt32(config.defaultPromptId)) refuse("\"default_prompt_id\" does not fit 32 bits");
    // setLanguage narrows the id it looks up without a test of its own, so the range has to be
    // settled here for the whole dictionary.
    for (const auto& [language, id] : config.promptDictionary)
        if (!loadingFitsInt32(id)) refuse("the prompt id of \"" + language + "\" does not fit 32 bits");
    for (const auto id : config.langTagTokenIds)
        if (!loadingFitsInt32(id)) refuse("a language-tag token id does not fit 32 bits");
    // Sizes the mel extractors and the middle dimension of the warm-up "mel" array, so zero is
    // refused as well as negative values.
    if (config.melFeatures <= 0) refuse("\"mel_features\" must be positive");
    if (config.encoderDim <= 0 || config.decoderHidden <= 0 || config.decoderLayers <= 0)
        refuse("the model dimensions must be positive");
    // Equal values pass: 9 total frames with a cache of 9 are accepted, 8 with 9 are refused.
    // Since the cache may not be negative, the total cannot be negative either.
    if (config.totalMelFrames < config.preEncodeCache || config.preEncodeCache < 0)
        refuse("\"total_mel_frames\" must hold \"pre_encode_cache\"");
}

/// "0", "false" and "no" (lower-cased) switch the speculative path off.
bool smartSpecExplicitlyDisabled(const std::optional<std::string>& value) {
    // An unset variable is not a refusal, and neither is another spelling: "off" or an empty value
    // also gives false.
    if (!value) return false;
    const auto lower = platform::lowercased(*value);
    return lower == "0" || lower == "false" || lower == "no";
}

/// The spellings of a language code tried for its tag token, in the order the prompt lookup
/// tries them: as given, "_" as "-", "ll-RR", "ll". So "PT_br" seeds the tag of the language
/// whose prompt it selects.
std::vector<std::string> languageTagCandidates(const std::string& code) {
    // "PT_br" gives "PT_br", "PT-br", "pt-BR" and "pt". Duplicates are not filtered out, so "en"
    // appears three times; the caller stops at its first match, which makes them harmless.
    std::vector<std::string> candidates{code};
    std::string dashed = code;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    candidates.push_back(dashed);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at "-" and drops empty pieces. For "PT-br" the first pass takes 0 to 2 and the second
    // 3 to 5, then start becomes 6 and the loop ends. An empty code makes one pass and leaves no
    // parts.
    while (start <= dashed.size()) {
        // When no dash is left, find returns npos, the largest size value, and the minimum turns
        // that into the end of the string.
        const auto end = std::min(dashed.find('-', start), dashed.size());
        if (end > start) parts.push_back(dashed.substr(start, end - start));
        start = end + 1;
    }
    // The region form is tried for exactly two parts. A code with three, such as "zh-Hans-CN",
    // goes straight on to its bare language "zh".
    if (parts.size() == 2) candidates.push_back(platform::lowercased(parts[0]) + "-" + platform::uppercased(parts[1]));
    if (!parts.empty()) candidates.push_back(platform::lowercased(parts[0]));
    return candidates;
}

} // namespace

// The namespace qualifier is needed: without it the member's own name would hide the free function
// that does the work.
ResolvedCompiledModel StreamingNemotronMultilingualAsrManager::compiledModelURL(const std::filesystem::path& folder,
                                                                                const std::string& compiledName,
                                                                                const std::string& packageName) const {
    return halvenmoor::compiledModelURL(folder, compiledName, packageName, logger_);
}

// The turn spans the whole load, warm-up included. warmUpModels takes another turn on the same
// manager inside this one, so turns have to nest.
void StreamingNemotronMultilingualAsrManager::loadModels(const std::filesystem::path& folder) {
    const ProcessingTurn turn(*this);
    loadModelsLocked(folder);
}

// Drops what was derived from a model folder. vocabularyTerms_ is left alone on purpose of the
// reload: loadModelsLocked builds a new bias from the same terms once the new tokenizer exists.
void StreamingNemotronMultilingualAsrManager::clearModelsLocked() {
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    decoderJoint_.reset();
    decoderJointArgmax_.reset();
    decoderJointNoEncProj_.reset();
    jointNoEncProjBatched_.reset();
    // Back to the value that applies when the batched model declares no usable "encoder_proj"
    // shape; otherwise the K of an earlier folder would carry over.
    jointNoEncProjBatchedK_ = 8;
    encoderState_.reset();
    tokenizer_.reset();
    vocabularyBias_.reset();
    for (auto* options : {&encoderPredictionOptions_, &decoderPredictionOptions_, &jointPredictionOptions_,
                          &decoderJointPredictionOptions_, &decoderJointArgmaxPredictionOptions_,
                          &decoderJointNoEncProjPredictionOptions_, &jointNoEncProjBatchedPredictionOptions_})
        options->reset();
    encoderStepBuf_.reset();
    encoderProjStepBuf_.reset();
    encProjBatchReusable_.reset();
    tokenInputBuf_.reset();
    tokenLenBuf_.reset();
    // Prefetched results belong to the models cleared above and must not be consumed with the next
    // set.
    prefetchedEncoded_.reset();
    prefetchedEncoderProj_.reset();
    prefetchedMel_.reset();
}

// Maps a stem to its two file names, so "encoder" stands for encoder.mlmodelc and
// encoder.mlpackage, and loads whichever one the lookup resolves to.
StreamingNemotronMultilingualAsrManager::Model StreamingNemotronMultilingualAsrManager::loadPairLocked(
    const std::filesystem::path& folder, const std::string& stem, const platform::MLModelConfiguration& configuration) {
    const auto resolved = halvenmoor::compiledModelURL(folder, stem + ".mlmodelc", stem + ".mlpackage", logger_);
    return loadResolvedModel(resolved, configuration);
}

// The steps depend on their order: the config supplies sizes and ids to the later ones, the bias
// needs the tokenizer and the decode models, and the warm-up needs the reset states. An exception
// leaves the manager with whatever was loaded up to then.
void StreamingNemotronMultilingualAsrManager::loadModelsLocked(const std::filesystem::path& folder) {
    logger_.info("Loading Nemotron multilingual CoreML models from " + folder.string() + "...");
    // Kept beyond the load, because loadDecoderJointForBiasLocked may come back to this folder
    // when a vocabulary is set later.
    modelDirectory_ = folder;
    // A reload starts from an empty model set: nothing of an earlier folder survives, also when
    // this load fails part-way.
    clearModelsLocked();

    const auto metadata = folder / "metadata.json";
    // With an error code the existence test does not throw. A path that cannot be examined counts
    // as missing and ends in the error below.
    std::error_code error;
    if (!std::filesystem::exists(metadata, error))
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() +
                                         ". The multilingual variant requires it for prompt_dictionary and "
                                         "lang_tag_token_ids.");
    // Read and checked in a local first, so a refused file does not replace config_.
    auto config = NemotronMultilingualStreamingConfig::fromFile(metadata);
    checkMultilingualConfig(config, metadata);
    config_ = std::move(config);
    // Blank stands for "no token yet" at the start of a stream. Both casts keep their values
    // because checkMultilingualConfig has tested the range.
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
    currentPromptId_ = static_cast<std::int32_t>(config_.defaultPromptId);
    logger_.info("Loaded multilingual config: " + std::to_string(config_.chunkMs) +
                 "ms chunks, vocab=" + std::to_string(config_.vocabSize) + ", " + std::to_string(config_.numPrompts) +
                 " prompts, default=" + std::to_string(config_.defaultPromptId));

    melExtractor_ = NemotronMelExtractor::make(config_.melFeatures);
    prefetchMelExtractor_ = NemotronMelExtractor::make(config_.melFeatures);

    // The encoder is mandatory: it is loaded without the modelPairExists test that the other
    // models get, and it is dereferenced on the next line.
    encoder_ = loadPairLocked(folder, "encoder", computeUnitsOverride("HALVENMOOR_ENCODER_CU", mlConfiguration_, logger_));
    // For an encoder without state, encoderState_ stays null from clearModelsLocked.
    if (nemotronEncoderIsStateful(*encoder_)) {
        encoderState_ = encoder_->makeState();
        logger_.info("Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path");
    }

    // A missing pair gives null and the load goes on. A pair that is present but fails to load is
    // not caught here, so its exception ends the load.
    auto optionalPair = [&](const std::string& stem, const char* envKey) -> Model {
        if (!modelPairExists(folder, stem + ".mlmodelc", stem + ".mlpackage")) return nullptr;
        const auto configuration =
            envKey ? computeUnitsOverride(envKey, mlConfiguration_, logger_) : mlConfiguration_;
        return loadPairLocked(folder, stem, configuration);
    };
    decoder_ = optionalPair("decoder", "HALVENMOOR_DECODER_CU");
    joint_ = optionalPair("joint", "HALVENMOOR_JOINT_CU");
    // The fused decoders are tried in a fixed order and the first one found rules out the rest. A
    // folder with all three loads just decoder_joint_argmax here; decoder_joint may still be added
    // later for a custom vocabulary.
    decoderJointArgmax_ = optionalPair("decoder_joint_argmax", "HALVENMOOR_DECODERJOINT_CU");
    if (decoderJointArgmax_) logger_.info("Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path");
    if (!decoderJointArgmax_) {
        decoderJointNoEncProj_ = optionalPair("decoder_joint_noencproj", nullptr);
        if (decoderJointNoEncProj_) logger_.info("Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path");
    }
    if (!decoderJointArgmax_ && !decoderJointNoEncProj_) {
        decoderJoint_ = optionalPair("decoder_joint", nullptr);
        if (decoderJoint_) logger_.info("Loaded decoder_joint \u2014 using merged inner-loop path");
    }
    jointNoEncProjBatched_ = optionalPair("joint_noencproj_batched", "HALVENMOOR_JOINT_BATCHED_CU");
    if (jointNoEncProjBatched_)
        logger_.info("Loaded joint_noencproj_batched \u2014 smart speculative-blank path available");

    if (jointNoEncProjBatched_) {
        // K is the second dimension of the declared input: a shape of 1 x 4 x 640 gives 4. The
        // size test comes before the index, and without a usable shape K stays at 8. The warm-up
        // array has to be built with the same K.
        const auto inputs = jointNoEncProjBatched_->modelDescription().inputDescriptionsByName();
        const auto found = inputs.find("encoder_proj");
        if (found != inputs.end() && found->second.multiArrayConstraint &&
            found->second.multiArrayConstraint->shape.size() >= 2 && found->second.multiArrayConstraint->shape[1] >= 1) {
            jointNoEncProjBatchedK_ = found->second.multiArrayConstraint->shape[1];
            logger_.info("Smart-spec K = " + std::to_string(jointNoEncProjBatchedK_) +
                         " (from joint_noencproj_batched encoder_proj input shape)");
        }
    }

    // The three branches below differ in what they log; the set of loaded models is the same after
    // each.
    const auto speculative = EnvironmentReader().string("HALVENMOOR_ENABLE_SMART_SPECULATIVE");
    if (smartSpecExplicitlyDisabled(speculative)) {
        logger_.info("Smart-spec: explicitly disabled via HALVENMOOR_ENABLE_SMART_SPECULATIVE=" + *speculative);
    } else if (!jointNoEncProjBatched_) {
        const std::string line =
            "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
        // Missing assets are worth a warning when the variable was set, and are ordinary
        // information when it was not.
        if (speculative) logger_.warning(line);
        else logger_.info(line);
    } else {
        logger_.info("Smart-spec: enabled (default-on; assets present; K=" + std::to_string(jointNoEncProjBatchedK_) +
                     ")");
    }

    // A folder must leave something to decode with.
    if (!decoderJoint_ && !decoderJointArgmax_ && !decoderJointNoEncProj_ && !(decoder_ && joint_))
        throw ASRError::processingFailed("No decode path in " + folder.string() +
                                         ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + "
                                         "joint.mlmodelc.");

    // Must exist before the next call, which drops the bias and returns when there is no
    // tokenizer.
    tokenizer_ = std::make_shared<NemotronMultilingualTokenizer>(folder / "tokenizer.json", config_.langTagTokenIds);
    rebuildVocabularyBiasLocked();
    resetModelStatesLocked();
    resetBlankRescueTrackingLocked();

    makeStreamResourcesLocked();

    // Comes last because it returns at once unless the encoder, its caches and the decoder states
    // are in place.
    warmUpModels();
    logger_.info("Nemotron multilingual models loaded successfully (" + std::to_string(config_.chunkMs) +
                 "ms chunks).");
}

// Needs config_ and the model pointers to be set already. Options are requested for absent models
// too, so makePredictionOptions has to accept null.
void StreamingNemotronMultilingualAsrManager::makeStreamResourcesLocked() {
    encoderPredictionOptions_ = makePredictionOptions(encoder_);
    decoderPredictionOptions_ = makePredictionOptions(decoder_);
    jointPredictionOptions_ = makePredictionOptions(joint_);
    decoderJointPredictionOptions_ = makePredictionOptions(decoderJoint_);
    decoderJointArgmaxPredictionOptions_ = makePredictionOptions(decoderJointArgmax_);
    decoderJointNoEncProjPredictionOptions_ = makePredictionOptions(decoderJointNoEncProj_);
    jointNoEncProjBatchedPredictionOptions_ = makePredictionOptions(jointNoEncProjBatched_);
    // A buffer that cannot be made is an error: the load does not go on half-prepared.
    encoderStepBuf_ = nemotronml::float32Zeros({1, config_.encoderDim, 1});
    // The width 640 is fixed here, not taken from config_; the warm-up arrays for the joint models
    // use the same number.
    encoderProjStepBuf_ = nemotronml::float32Zeros({1, 1, 640});
    // One token goes in per decoder step, hence the 1 x 1 shape and the constant length of 1.
    tokenInputBuf_ = nemotronml::int32Array({1, 1}, 0);
    tokenLenBuf_ = nemotronml::int32Array({1}, 1);
}

// Runs throwaway predictions on zero input. The results are discarded, so hState_, cState_ and
// lastToken_ are not reassigned and the stream still starts from its reset state.
void StreamingNemotronMultilingualAsrManager::warmUpModels() {
    const ProcessingTurn turn(*this);
    if (!encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ || !hState_ || !cState_) return;
    // Each model gets its own attempt, so a failure in one does not keep the next from being
    // warmed up.
    auto attempt = [](const auto& work) {
        try {
            work();
        } catch (const std::exception&) {
            // A warm-up prediction that fails changes nothing; the real ones report their errors.
        }
    };
    attempt([&] {
        // A full-size chunk of zeros, with "mel_length" equal to the frame count. The arrays are
        // built inside the attempt, so a failed allocation is swallowed like a failed prediction.
        const auto input = nemotronml::features(
            {{"mel", nemotronml::float32Zeros({1, config_.melFeatures, config_.totalMelFrames})},
             {"mel_length", nemotronml::int32Array({1}, static_cast<std::int32_t>(config_.totalMelFrames))},
             {"cache_channel", cacheChannel_},
             {"cache_time", cacheTime_},
             {"cache_len", cacheLen_},
             {"prompt_id", nemotronml::int32Array({1}, currentPromptId_)}});
        predictOutsideLock(encoder_, input);
    });
    NemotronArray token;
    NemotronArray tokenLength;
    NemotronArray encoderFrame;
    try {
        token = nemotronml::int32Array({1, 1}, static_cast<std::int32_t>(config_.blankIdx));
        tokenLength = nemotronml::int32Array({1}, 1);
        encoderFrame = nemotronml::float32Zeros({1, config_.encoderDim, 1});
    } catch (const std::exception&) {
        // The decode calls below share these arrays, so without them there is nothing left to run.
        return;
    }
    // Both fused models take the same five inputs, so one call serves either. When a vocabulary
    // has brought in decoder_joint beside the argmax model, the argmax one is warmed up.
    const Model fused = decoderJointArgmax_ ? decoderJointArgmax_ : decoderJoint_;
    if (fused) {
        attempt([&] {
            predictOutsideLock(fused, nemotronml::features(
                {{"token", token}, {"token_length", tokenLength}, {"h_in", hState_}, {"c_in", cState_}, {"encoder", encoderFrame}}));
        });
    } else if (decoder_ && joint_) {
        attempt([&] {
            predictOutsideLock(decoder_, 
                nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", hState_}, {"c_in", cState_}}));
        });
        // The joint is fed zeros instead of the decoder's output, so it is warmed up even if the
        // decoder call failed.
        attempt([&] {
            predictOutsideLock(joint_, 
                nemotronml::features({{"encoder", encoderFrame}, {"decoder", nemotronml::float32Zeros({1, 640, 1})}}));
        });
    }
    if (jointNoEncProjBatched_) {
        attempt([&] {
            predictOutsideLock(jointNoEncProjBatched_, 
                nemotronml::features({{"encoder_proj", nemotronml::float32Zeros({1, jointNoEncProjBatchedK_, 640})},
                                      {"decoder", nemotronml::float32Zeros({1, 640, 1})}}),
                nemotronml::optionsOrDefault(jointNoEncProjBatchedPredictionOptions_));
        });
    }
    logger_.info("Model warm-up complete");
}

// The id is looked up before a member changes, so an exception from the lookup leaves the earlier
// language in force. Without a language the prompt still changes, but no tag is seeded.
void StreamingNemotronMultilingualAsrManager::setLanguage(const std::optional<std::string>& language) {
    const ProcessingTurn turn(*this);
    const auto id = config_.promptId(language);
    currentPromptId_ = static_cast<std::int32_t>(id);
    currentLanguageCode_ = language;
    logger_.info("Prompt id set to " + std::to_string(id) + " for language " + language.value_or("auto"));
    if (!useForcedPrefix_) return;
    // A failed seed is logged and not passed on: the new prompt id and language code stay in
    // effect.
    try {
        seedForcedPrefixLocked();
    } catch (const std::exception& failure) {
        logger_.error(std::string("Forced prefix seeding failed: ") + failure.what());
    }
}

void StreamingNemotronMultilingualAsrManager::setForcedPrefix(bool enabled) {
    const ProcessingTurn turn(*this);
    useForcedPrefix_ = enabled;
    logger_.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    // Switching off does not undo an earlier seed: the decoder states and lastToken_ stay as the
    // tag left them.
    if (!enabled) return;
    try {
        seedForcedPrefixLocked();
    } catch (const std::exception& failure) {
        logger_.error(std::string("Forced prefix seeding failed: ") + failure.what());
    }
}

// Unlike setLanguage and setForcedPrefix, this lets an exception from the decoder reach the
// caller.
void StreamingNemotronMultilingualAsrManager::seedForcedPrefix() {
    const ProcessingTurn turn(*this);
    seedForcedPrefixLocked();
}

void StreamingNemotronMultilingualAsrManager::seedForcedPrefixLocked() {
    // Seeding needs the bare decoder. With a fused decode model alone the call returns quietly and
    // the stream starts unseeded.
    if (!useForcedPrefix_ || !currentLanguageCode_ || !tokenizer_ || !decoder_ || !hState_ || !cState_) return;
    const std::string code = *currentLanguageCode_;
    std::optional<int> id;
    // The first spelling known to the tokenizer wins, so a regional tag is preferred to the bare
    // language.
    for (const auto& candidate : languageTagCandidates(code)) {
        id = tokenizer_->langTagTokenId(candidate);
        if (id) break;
    }
    if (!id) {
        logger_.info("Forced prefix: no lang-tag token for " + code + "; skipping seed");
        return;
    }
    // One decoder step with the tag as its token, continuing from the present states as if the tag
    // had just been emitted.
    const auto result = predictOutsideLock(decoder_, nemotronml::features({{"token", nemotronml::int32Array({1, 1}, *id)},
                                                                   {"token_length", nemotronml::int32Array({1}, 1)},
                                                                   {"h_in", hState_},
                                                                   {"c_in", cState_}}));
    auto h = result.multiArray("h_out");
    auto c = result.multiArray("c_out");
    // Both outputs are tested before a member is touched, so a new h is not paired with an old c.
    if (!h || !c) {
        logger_.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        return;
    }
    // These three belong together: the states now include the tag, and the next decode step must
    // see the tag as its previous token.
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = *id;
    // Keeps a language that is already recorded. The code is stored as the caller spelled it, not
    // as the candidate that matched.
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = code;
    logger_.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(*id) + " for " + code);
}

// Terms may be set before a model is loaded: they are kept, and the next load builds the bias from
// them.
void StreamingNemotronMultilingualAsrManager::setCustomVocabulary(std::vector<CustomVocabularyTerm> terms) {
    const ProcessingTurn turn(*this);
    vocabularyTerms_ = std::move(terms);
    rebuildVocabularyBiasLocked();
}

// Runs after a load and after a change of terms. No terms or no tokenizer means no bias.
void StreamingNemotronMultilingualAsrManager::rebuildVocabularyBiasLocked() {
    if (vocabularyTerms_.empty() || !tokenizer_) {
        vocabularyBias_.reset();
        return;
    }
    // A bias is added to logits, which the argmax model does not expose. This is the case where it
    // is the sole decode path: no other fused model, and decoder or joint missing.
    if (!decoderJointNoEncProj_ && decoderJointArgmax_ && !decoderJoint_ && (!decoder_ || !joint_)) {
        loadDecoderJointForBiasLocked();
        if (!decoderJoint_) {
            vocabularyBias_.reset();
            logger_.error("Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax "
                          "(decoder_joint_argmax) asset is loaded. Vocabulary biasing is DISABLED. Ship the "
                          "decoder_joint_noencproj or decoder_joint asset to enable it.");
            return;
        }
    }
    constexpr float defaultBoost = 4.5F;
    // Counted for the warning alone. A weight equal to the limit is not counted, nor is a term
    // without a weight.
    std::size_t heavy = 0;
    for (const auto& term : vocabularyTerms_)
        if (term.weight && *term.weight > NemotronVocabularyBias::weightLimit) ++heavy;
    if (heavy > 0)
        logger_.warning("Custom vocabulary: " + std::to_string(heavy) + " term(s) with weight > " +
                        shortestFloatText(NemotronVocabularyBias::weightLimit) + " use the " +
                        shortestFloatText(defaultBoost) +
                        " default instead (a weight that large is a CTC rescoring value, not a per-token logit bonus)");
    std::map<std::int64_t, std::string> vocabulary;
    const auto& pieces = tokenizer_->base().vocabulary();
    // Ids outside the configured vocabulary are left out: with a size of 100, id 99 is kept and id
    // 100 is not.
    for (const auto& [id, piece] : pieces)
        if (id >= 0 && id < config_.vocabSize) vocabulary.emplace(id, piece);
    vocabularyBias_ = NemotronVocabularyBias::make(vocabularyTerms_, vocabulary, defaultBoost);
    if (!vocabularyBias_) {
        logger_.warning("Custom vocabulary: no usable terms after length/weight guards");
    } else if (!decoderJointNoEncProj_ && decoderJointArgmax_) {
        logger_.info("Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
                     "(decoder_joint_argmax) asset so emissions can be biased");
    }
}

// Does nothing when the model is already there, no folder is remembered, or the folder has no such
// pair. The caller finds out by testing decoderJoint_ again.
void StreamingNemotronMultilingualAsrManager::loadDecoderJointForBiasLocked() {
    if (decoderJoint_ || !modelDirectory_) return;
    const auto& folder = *modelDirectory_;
    if (!modelPairExists(folder, "decoder_joint.mlmodelc", "decoder_joint.mlpackage")) return;
    try {
        decoderJoint_ = loadPairLocked(folder, "decoder_joint", mlConfiguration_);
        // The options are made here because a vocabulary can be set long after
        // makeStreamResourcesLocked has run.
        decoderJointPredictionOptions_ = makePredictionOptions(decoderJoint_);
        logger_.info("Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, "
                     "so biased decoding uses B1");
    } catch (const std::exception& failure) {
        logger_.warning("Custom vocabulary: failed to load decoder_joint from " + folder.string() + ": " +
                        failure.what());
    }
}

// Contiguous float32 logits are read in place; other types or layouts are first copied, element by
// element, into a plain float vector.
std::int64_t StreamingNemotronMultilingualAsrManager::biasedBestToken(const platform::MLMultiArray& logits) {
    const StateLock lock(*this);
    if (logits.dataType() == platform::MLMultiArrayDataType::float32 && logits.isContiguous())
        return biasedBestTokenLocked(logits.data<const float>(), logits.count());
    std::vector<float> values(logits.count());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = logits.value<float>(i);
    return biasedBestTokenLocked(values.data(), values.size());
}

std::int64_t StreamingNemotronMultilingualAsrManager::biasedBestTokenLocked(const float* logits, std::size_t count) {
    // The bias pointer is null when no vocabulary is active. The two lookups differ for the blank
    // id: the first names it "<blank>", the second gives the tokenizer's own text.
    return nemotronBiasedBestToken(
        logits, count, vocabularyBias_.get(), [this](std::int64_t id) { return tokenName(id, true); },
        [this](std::int64_t id) { return tokenName(id, false); });
}

std::string StreamingNemotronMultilingualAsrManager::tokenName(std::int64_t tokenId, bool blankAsName) const {
    if (blankAsName && tokenId == config_.blankIdx) return "<blank>";
    // The range test has to precede the cast to int, or a large id could come out as the name of
    // some other token.
    if (!tokenizer_ || !loadingFitsInt32(tokenId)) return "?";
    return tokenizer_->rawToken(static_cast<int>(tokenId)).value_or("?");
}

} // namespace halvenmoor

/*
 * Loads the Parakeet Unified models and runs the encoder on one window of audio, with small
 * helpers for token text, token times and vocabulary boosting. loadUnifiedModelsWithRecovery
 * settles the folder and the required files, then calls back a loader such as UnifiedModels::load,
 * which fills the model set. The loaded encoder and mel extractor are what encodeUnifiedWindow
 * takes; its output and valid frame count fit the decoder built in the same load. The helpers at
 * the end keep no state.
 */
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedModels.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingModelInputs.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>

namespace halvenmoor {

using platform::MLComputeUnits;
using platform::MLFeatureValue;
using platform::MLModelConfiguration;

MLModelConfiguration UnifiedModels::encoderConfiguration(UnifiedEncoderPrecision precision,
                                                         const MLModelConfiguration& configuration) {
    if (precision == UnifiedEncoderPrecision::int8 && configuration.computeUnits == MLComputeUnits::all) {
        // Starts from the defaults, so of the caller's settings nothing but the precision choice
        // has an effect here. An int8 encoder with any other compute units falls through and gets
        // the caller's configuration whole.
        MLModelConfiguration fresh;
        fresh.computeUnits = MLComputeUnits::cpuAndNeuralEngine;
        return fresh;
    }
    return configuration;
}

void UnifiedModels::load(const std::filesystem::path& folder, const std::string& encoderFile,
                         UnifiedEncoderPrecision precision, const MLModelConfiguration& configuration,
                         const UnifiedConfig& config, std::int64_t windowSamples, const AppLogger& logger) {
    // The decoder and the joint run on the CPU whatever the caller's configuration says, which
    // reaches the encoder alone.
    MLModelConfiguration cpuOnly;
    cpuOnly.computeUnits = MLComputeUnits::cpuOnly;
    try {
        encoder = platform::MLModel::load(folder / encoderFile, encoderConfiguration(precision, configuration));
    } catch (const std::exception& error) {
        // The hint is logged for int8 only, since it advises switching to fp16. The bare throw
        // then passes on the same exception with its type intact, so callers can still tell errors
        // apart.
        if (precision == UnifiedEncoderPrecision::int8)
            logger.error("int8 unified encoder failed to load. On some A-series chips (A16 verified) it cannot build "
                         "an execution plan on any compute unit even from an intact download — retry with "
                         "encoderPrecision: .fp16. Underlying error: " +
                         std::string(error.what()));
        throw;
    }
    decoder = platform::MLModel::load(folder / std::string(ModelNames::ParakeetUnified::decoderFile), cpuOnly);
    jointDecision = platform::MLModel::load(folder / std::string(ModelNames::ParakeetUnified::jointDecisionFile), cpuOnly);
    tokenizer = std::make_shared<const Tokenizer>(folder / std::string(ModelNames::ParakeetUnified::vocab));
    // Must follow the two loads above, because the decoder takes the model pointers as they are at
    // this moment.
    rnntDecoder = std::make_shared<UnifiedRnntDecoder>(decoder, jointDecision, config);
    melExtractor = UnifiedMelExtractor::make(config.melFeatures, windowSamples);
}

UnifiedEncoderOutput encodeUnifiedWindow(const platform::MLModel& encoder, const UnifiedMelExtractor& extractor,
                                         std::span<const float> samples) {
    std::vector<float> window(static_cast<std::size_t>(extractor.windowSamples), 0.0f);
    // Longer input is cut to the window and shorter input keeps the zeros behind it. The extractor
    // gets the real count as well: 4 samples in a window of 10 leave 6 zeros and a length of 4.
    const auto count = std::min(samples.size(), window.size());
    std::copy_n(samples.begin(), count, window.begin());
    auto [mel, melLength] = extractor.extract(window, static_cast<std::int64_t>(count));
    const UnifiedEncoderFeatureProvider input(MLFeatureValue(std::move(mel)), MLFeatureValue(std::move(melLength)));
    const auto output = encoder.prediction(input);
    auto encoded = output.multiArray("encoder");
    const auto length = output.multiArray("encoder_length");
    if (!encoded || !length || length->count() < 1)
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    // Has to pass before shape()[2] is read below, which needs an array of three dimensions.
    streaming_inputs::requireEncoderOutput(*encoded);
    const auto reported = length->value<std::int64_t>(0);
    // Tested before the minimum is taken, since std::min would let a negative length through as
    // the valid frame count.
    if (reported < 0)
        throw ASRError::processingFailed("Unified encoder reported a negative length: " + std::to_string(reported));
    // Read before `encoded` is moved into the result, which leaves the pointer null. With 56
    // frames in the array and 40 reported, 40 are valid; with 60 reported, 56.
    const std::int64_t frames = encoded->shape()[2];
    return {std::move(encoded), std::min(frames, reported)};
}

std::string unifiedTokenText(const std::string& piece) {
    static const std::string marker = "\u2581";
    std::string text;
    text.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size();) {
        // The marker takes three bytes in UTF-8 and is matched and skipped as a whole. Other bytes
        // are copied one by one, which keeps other multi-byte characters intact. "▁he" becomes "
        // he".
        if (piece.compare(i, marker.size(), marker) == 0) {
            text += ' ';
            i += marker.size();
        } else {
            text += piece[i++];
        }
    }
    return text;
}

void appendTokenTiming(std::vector<TokenTiming>& timings, TokenTiming timing) {
    // Only the last record is shortened. If it runs from 2.0 to 2.6 and the new one starts at 2.4,
    // it ends at 2.4; if the new one starts at 1.9, it ends at 2.0, so its length never turns
    // negative.
    if (!timings.empty() && timings.back().endTime > timing.startTime)
        timings.back().endTime = std::max(timing.startTime, timings.back().startTime);
    timings.push_back(std::move(timing));
}

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs, or no text, ends here. Past this line a kept character
    // exists, so `last` is valid and not before `first`.
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void loadUnifiedModelsWithRecovery(const std::optional<std::filesystem::path>& to, const std::string& encoderFile,
                                   const std::optional<std::string>& variant, const DownloadProgressHandler& progressHandler,
                                   const std::function<void(const std::filesystem::path&)>& load) {
    const auto root = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    // The hub call below gets the root, while the loader gets this repository folder inside it.
    const auto folder = root / std::string(folderName(Repo::parakeetUnified));
    const std::set<std::string> required{encoderFile, std::string(ModelNames::ParakeetUnified::decoderFile),
                                         std::string(ModelNames::ParakeetUnified::jointDecisionFile),
                                         std::string(ModelNames::ParakeetUnified::vocab)};
    ModelHub::loadWithRecovery(Repo::parakeetUnified, root, required, variant, DownloadConfig::defaultConfig(),
                               progressHandler, [&] {
                                   // The loader has to throw to report a failure, since the lambda
                                   // returns true whenever it comes back.
                                   load(folder);
                                   return true;
                               });
}

std::shared_ptr<const VocabularyBoostingSession> makeUnifiedBoostingSession(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config) {
    return std::make_shared<const VocabularyBoostingSession>(
        vocabulary, ctcModels, config ? *config : VocabularyBoostingSession::itnDefaultConfig());
}

std::size_t unifiedBoostingTermCount(const std::shared_ptr<const VocabularyBoostingSession>& session) {
    if (!session) throw std::invalid_argument("A vocabulary-boosting session is required");
    return session->vocabulary().terms.size();
}

} // namespace halvenmoor

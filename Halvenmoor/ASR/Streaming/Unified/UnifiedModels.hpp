#pragma once
// What the two Parakeet Unified recognizers share: their loaded model set, loading it from a
// model folder, running the encoder on one padded window, and timing records of tokens.

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedConfig.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedRnntDecoder.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class Tokenizer;
class VocabularyBoostingSession;
struct CustomVocabularyContext;
struct CtcModels;

struct UnifiedModels {
    std::shared_ptr<platform::MLModel> encoder;
    std::shared_ptr<platform::MLModel> decoder;
    std::shared_ptr<platform::MLModel> jointDecision;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::shared_ptr<UnifiedRnntDecoder> rnntDecoder;
    std::optional<UnifiedMelExtractor> melExtractor;

    /// The encoder's configuration: `configuration`, except that an int8 encoder is never given
    /// all compute units (it gets the CPU and Neural Engine).
    static platform::MLModelConfiguration encoderConfiguration(UnifiedEncoderPrecision precision,
                                                               const platform::MLModelConfiguration& configuration);

    /// Loads the encoder file, the decoder, the joint, "vocab.json", then builds the decoder and a
    /// mel extractor for windows of `windowSamples`. Each model is stored as soon as it loads, so
    /// a failure leaves the earlier ones in place. An int8 encoder that fails to load is logged
    /// first. Errors pass unchanged.
    void load(const std::filesystem::path& folder, const std::string& encoderFile, UnifiedEncoderPrecision precision,
              const platform::MLModelConfiguration& configuration, const UnifiedConfig& config,
              std::int64_t windowSamples, const AppLogger& logger);
};

struct UnifiedEncoderOutput {
    std::shared_ptr<platform::MLMultiArray> encoder;
    /// min(frames of "encoder", "encoder_length").
    std::int64_t validFrames = 0;
};

/// Pads `samples` with zeros to the extractor's window, extracts the features and runs the
/// encoder. Throws ASRError (processingFailed) for missing outputs ("Unified encoder failed to
/// produce output"), an "encoder" output that is not [1, hidden, frames] float or a negative
/// "encoder_length".
UnifiedEncoderOutput encodeUnifiedWindow(const platform::MLModel& encoder, const UnifiedMelExtractor& extractor,
                                         std::span<const float> samples);

/// A token's text: the piece with every "▁" as a space.
std::string unifiedTokenText(const std::string& piece);

/// Appends `timing`, first lowering the end of the last record to max(its start, the new start)
/// when the new one starts before that end.
void appendTokenTiming(std::vector<TokenTiming>& timings, TokenTiming timing);

/// Loads a Unified model set below `to` (default: the models root) with `load`, first
/// downloading what is missing of `encoderFile`, the decoder, the joint and "vocab.json" (the
/// repository's `variant`), and again once when loading fails.
void loadUnifiedModelsWithRecovery(const std::optional<std::filesystem::path>& to, const std::string& encoderFile,
                                   const std::optional<std::string>& variant, const DownloadProgressHandler& progressHandler,
                                   const std::function<void(const std::filesystem::path&)>& load);

/// A boosting session over `vocabulary`, with `config` or the default rescorer configuration.
std::shared_ptr<const VocabularyBoostingSession> makeUnifiedBoostingSession(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config);
/// The number of terms of a session handed in; throws std::invalid_argument for none.
std::size_t unifiedBoostingTermCount(const std::shared_ptr<const VocabularyBoostingSession>& session);

/// Spaces and tabs trimmed from both ends (line breaks stay).
std::string trimSpacesAndTabs(const std::string& text);

} // namespace halvenmoor

#pragma once
// The SenseVoice Small model set: a preprocessor that turns 16 kHz samples into 560-wide feature
// frames, an encoder (in one of three precisions) that turns up to 1800 frames into CTC logits,
// and the vocabulary of pieces. Fixed sizes, file names, and the loaders for a folder and
// through the model hub.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace SenseVoiceConfig {
/// Width of one feature frame.
inline constexpr int featureDim = 560;
/// The frame counts the encoder input comes in.
inline constexpr std::array<int, 5> buckets = {128, 256, 512, 1024, 1800};
/// Frames the encoder puts in front of the audio frames in its output.
inline constexpr int numQueryTokens = 4;
inline constexpr int blankId = 0;
inline constexpr std::int32_t defaultLanguage = 0;
inline constexpr std::int32_t defaultTextNorm = 15;
inline constexpr int sampleRate = 16000;
/// Applied to each sample before the preprocessor.
inline constexpr float waveformScale = 32768.0f;
/// The longest feature sequence the encoder takes.
inline constexpr int maxFrames = 1800;

/// The first bucket at least `frames` long; 1800 beyond every bucket.
int pickBucket(int frames);
} // namespace SenseVoiceConfig

enum class SenseVoiceEncoderPrecision { fp16, int8, fp32 };

std::string_view rawValue(SenseVoiceEncoderPrecision precision);
std::optional<SenseVoiceEncoderPrecision> caseForRawValue(std::type_identity<SenseVoiceEncoderPrecision>, std::string_view text);
/// "SenseVoiceSmall", "SenseVoiceSmall_int8", "SenseVoiceSmall_fp32".
std::string_view encoderBaseName(SenseVoiceEncoderPrecision precision);
/// CPU and Neural Engine, except all units for fp32.
platform::MLComputeUnits encoderComputeUnits(SenseVoiceEncoderPrecision precision);

struct SenseVoiceModels {
    static constexpr std::string_view preprocessorName = "SenseVoicePreprocessor";
    static constexpr std::string_view vocabularyFile = "vocab.json";

    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> encoder;
    CtcVocabulary vocabulary;

    /// The preprocessor and encoder bundles and the vocabulary.
    static std::set<std::string> requiredFileNames(SenseVoiceEncoderPrecision precision);
    /// (Application Support)/Halvenmoor/Models.
    static std::filesystem::path modelsRootDirectory();
    /// The repository's folder below the models root.
    static std::filesystem::path modelFolder();

    /// Loads from the model folder, fetching what is missing and recovering once from a set that
    /// fails to load.
    static SenseVoiceModels downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                            const DownloadProgressHandler& progressHandler = nullptr,
                                            const platform::CancellationToken& token = {});
    /// Loads from `folder`: the preprocessor on the CPU, the encoder on its precision's units.
    static SenseVoiceModels load(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);
    /// Fetches the precision's files unless they are present (`force` removes the folder first,
    /// ignoring a failure to remove it). Returns the model folder.
    static std::filesystem::path download(SenseVoiceEncoderPrecision precision, bool force = false,
                                          const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
    static bool modelsExist(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);

    /// folder/name.mlmodelc, else the package folder/name.mlpackage. Throws ASRError
    /// (processingFailed) when neither exists; the model layer's errors pass through.
    static std::shared_ptr<platform::MLModel> loadModel(std::string_view name, const std::filesystem::path& folder,
                                                        const platform::MLModelConfiguration& configuration);
    /// folder/"vocab.json" in either JSON form. Throws the file's read error, or ASRError
    /// (processingFailed) for any other content.
    static CtcVocabulary loadVocabulary(const std::filesystem::path& folder);
};

} // namespace halvenmoor

#pragma once
// The Canary encoder-decoder model set: a preprocessor (samples to features), an encoder and a
// decoder of one precision, a projection from the decoder's hidden state to vocabulary scores,
// and the vocabulary. Where the set lives, how it is fetched from the model hub and how each
// model is loaded with the compute units its stage runs on.

#include <filesystem>
#include <memory>

#include "Halvenmoor/ASR/EncoderDecoder/CanaryPrecision.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

/// "EncoderInt4", "Encoder", "EncoderInt8" (and the same for the decoder).
std::string_view canaryEncoderName(CanaryPrecision precision);
std::string_view canaryDecoderName(CanaryPrecision precision);
/// Encoder and decoder run on the CPU for int8, on the CPU and Neural Engine otherwise.
platform::MLComputeUnits canaryEncoderDecoderComputeUnits(CanaryPrecision precision);

struct CanaryModels {
    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> encoder;
    std::shared_ptr<platform::MLModel> decoder;
    std::shared_ptr<platform::MLModel> projection;
    std::shared_ptr<const Tokenizer> tokenizer;

    /// (Application Support)/Halvenmoor/Models.
    static std::filesystem::path modelsRootDirectory();
    /// "canary-1b-v2" below the models root; all precisions share it.
    static std::filesystem::path modelFolder();

    /// Fetches the precision's files through the model hub unless all are present; `force`
    /// deletes the folder first (a failure to delete is ignored). Returns the set folder.
    static std::filesystem::path download(CanaryPrecision precision, bool force = false,
                                          const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
    /// Loads the four models and the vocabulary from `folder`. A missing model throws ASRError
    /// (processingFailed) "Canary model not found: <name>"; model and vocabulary errors pass
    /// through.
    static CanaryModels load(const std::filesystem::path& folder, CanaryPrecision precision);
    /// Fetches what is missing and loads; a set that fails to load is deleted and fetched again
    /// once (never in offline mode, after a cancellation or a transient network failure).
    static CanaryModels downloadAndLoad(CanaryPrecision precision,
                                        const DownloadProgressHandler& progressHandler = nullptr,
                                        const platform::CancellationToken& token = {});
    /// Every required name of the precision exists in `folder` (packages do not count).
    static bool modelsExist(const std::filesystem::path& folder, CanaryPrecision precision);
};

} // namespace halvenmoor

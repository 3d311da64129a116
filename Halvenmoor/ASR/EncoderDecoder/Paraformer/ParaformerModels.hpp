#pragma once
// The Mandarin Paraformer model set: a preprocessor (waveform to 560-wide feature frames), an
// encoder and a decoder of one precision, the alpha model that weighs each encoder frame, and
// the vocabulary. Where the set lives, how it is fetched and loaded, and the recovery from a
// cached set that fails to load.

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

enum class ParaformerPrecision { fp16, int8 };

std::string_view rawValue(ParaformerPrecision precision);
std::optional<ParaformerPrecision> caseForRawValue(std::type_identity<ParaformerPrecision>, std::string_view text);
template <> std::span<const ParaformerPrecision> allCases<ParaformerPrecision>();

struct ParaformerModels {
    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> encoder;
    std::shared_ptr<platform::MLModel> cifAlphas;
    std::shared_ptr<platform::MLModel> decoder;
    CtcVocabulary vocabulary;

    /// (Application Support)/Halvenmoor/Models.
    static std::filesystem::path defaultRootDirectory();
    /// "paraformer-large-zh" below the root.
    static std::filesystem::path modelFolder();
    /// The preprocessor, the precision's encoder and decoder, the alpha model and "vocab.json".
    static std::set<std::string> requiredModelNames(ParaformerPrecision precision);

    /// Makes sure the precision's files are present (fetching what is missing), loads them, and
    /// when the load fails deletes the folder, fetches it again and loads once more. Offline,
    /// after a cancellation or a transient network failure the cache is left alone.
    static ParaformerModels downloadAndLoad(ParaformerPrecision precision,
                                           const DownloadProgressHandler& progressHandler = nullptr,
                                           const platform::CancellationToken& token = {});
    /// Fetches the repository's files unless the precision's are present; `force` deletes the
    /// folder first (a failure to delete is ignored). Returns the model folder.
    static std::filesystem::path download(ParaformerPrecision precision, bool force = false,
                                          const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
    /// Loads from `folder`: the preprocessor on the CPU, the rest on the CPU and Neural Engine.
    /// A missing model throws ASRError (processingFailed) "Paraformer model not found: <name>".
    static ParaformerModels load(const std::filesystem::path& folder, ParaformerPrecision precision);
    /// No required name of the precision needs fetching into `folder`.
    static bool modelsExist(const std::filesystem::path& folder, ParaformerPrecision precision);
    /// folder/"vocab.json", an array of pieces or an object of decimal ids. Throws the read
    /// error, or ASRError (processingFailed) for any other content.
    static CtcVocabulary loadVocabulary(const std::filesystem::path& folder);
};

} // namespace halvenmoor

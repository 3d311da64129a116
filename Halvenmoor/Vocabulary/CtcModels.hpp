#pragma once
// The CTC keyword-spotting model set (Parakeet CTC): a mel-spectrogram stage, an audio encoder
// with its CTC head, the configuration they were loaded with, and the token vocabulary; fetched
// from the model hub through the one hub loader with recovery, or loaded straight from a folder.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/RawValue.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

enum class CtcModelVariant { ctc110m, ctc06b };

inline constexpr std::array<CtcModelVariant, 2> allCtcModelVariants = {CtcModelVariant::ctc110m, CtcModelVariant::ctc06b};
/// "ctc110m", "ctc06b".
std::string_view rawValue(CtcModelVariant variant);
std::optional<CtcModelVariant> caseForRawValue(std::type_identity<CtcModelVariant>, std::string_view text);
using platform::fromRawValue;
Repo repo(CtcModelVariant variant);
/// "Parakeet CTC 110M (hybrid)", "Parakeet CTC 0.6B (pure)".
std::string_view displayName(CtcModelVariant variant);

struct CtcModels {
    std::shared_ptr<platform::MLModel> melSpectrogram;
    std::shared_ptr<platform::MLModel> encoder;
    platform::MLModelConfiguration configuration;
    CtcVocabulary vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    /// (Application Support)/Halvenmoor/Models/<the variant repository's folder>.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
    /// CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    static platform::MLModelConfiguration defaultConfiguration();
    /// Both bundles and "vocab.json" are in the folder (contents not examined).
    static bool modelsExist(const std::filesystem::path& folder);

    /// Makes sure the set lies in `folder` (default: the variant's cache folder): with `force` the
    /// folder is removed first (a failure to remove is thrown). The hub works in the folder's
    /// parent, in the sibling named after the repository. Returns the folder.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& folder, CtcModelVariant variant,
                                          bool force = false, const platform::CancellationToken& token = {});
    /// Loads both bundles through the hub (fetching what is missing, recovering once from a set
    /// that fails to load) and the vocabulary from `folder`. Throws AsrModelsError (loadingFailed
    /// also when the vocabulary holds no token), the hub's and the model layer's errors.
    static CtcModels load(const std::filesystem::path& folder, CtcModelVariant variant,
                          const platform::CancellationToken& token = {});
    static CtcModels downloadAndLoad(const std::optional<std::filesystem::path>& folder, CtcModelVariant variant,
                                     const platform::CancellationToken& token = {});
    /// Loads the bundles straight from `folder`, compiling one that does not load.
    static CtcModels loadDirect(const std::filesystem::path& folder, CtcModelVariant variant);
    /// Token id → piece from `folder`/"vocab.json": keys that are not decimal ids are skipped,
    /// any other shape than an object of strings gives an empty vocabulary. Throws
    /// AsrModelsError (modelNotFound), FileError, platform::JsonError.
    static CtcVocabulary loadVocabulary(const std::filesystem::path& folder);
};

} // namespace halvenmoor

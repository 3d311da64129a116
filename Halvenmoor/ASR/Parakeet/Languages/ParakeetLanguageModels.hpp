#pragma once
// A loader and holder for the model files of one Parakeet transducer family (preprocessor,
// encoder, prediction-network decoder, optional joint network, token vocabulary). Everything that
// differs between families comes from a configuration type the library's user supplies:
//
//     struct GermanParakeet {
//         static constexpr int blankId = 1024;
//         static constexpr halvenmoor::Repo repo = halvenmoor::Repo::parakeetJa;
//         static constexpr std::string_view displayName = "Parakeet German";
//         ...
//     };
//     auto models = halvenmoor::ParakeetLanguageModels<GermanParakeet>::downloadAndLoad();
//
// Files are fetched and loaded only through the model hub's recovering loader, which is always
// handed the model folder's parent and works in parent/<the repository's folder name>; callers
// keep that equal to the model folder.

#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

/// What a family's configuration type provides, as static members.
template <class Config>
concept ParakeetLanguageModelConfig = requires {
    { Config::blankId } -> std::convertible_to<int>;
    { Config::repo } -> std::convertible_to<Repo>;
    { Config::displayName } -> std::convertible_to<std::string_view>;
    { Config::logCategory } -> std::convertible_to<std::string_view>;
    { Config::preprocessorFile } -> std::convertible_to<std::string_view>;
    { Config::encoderFile } -> std::convertible_to<std::string_view>;
    { Config::decoderFile } -> std::convertible_to<std::string_view>;
    { Config::vocabularyFile } -> std::convertible_to<std::string_view>;
    { Config::jointFile } -> std::convertible_to<std::optional<std::string_view>>;
    { Config::hasEncoderVariants } -> std::convertible_to<bool>;
    { Config::fp32EncoderFile } -> std::convertible_to<std::optional<std::string_view>>;
};

/// A family's configuration as plain values; the work is done on this.
struct ParakeetLanguageFamily {
    int blankId;
    Repo repo;
    std::string displayName;
    std::string logCategory;
    std::string preprocessorFile;
    std::string encoderFile;
    std::string decoderFile;
    std::string vocabularyFile;
    std::optional<std::string> jointFile;
    bool hasEncoderVariants;
    std::optional<std::string> fp32EncoderFile;

    template <ParakeetLanguageModelConfig Config>
    static ParakeetLanguageFamily of() {
        const auto optionalText = [](std::optional<std::string_view> text) {
            return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
        };
        return {Config::blankId,
                Config::repo,
                std::string(Config::displayName),
                std::string(Config::logCategory),
                std::string(Config::preprocessorFile),
                std::string(Config::encoderFile),
                std::string(Config::decoderFile),
                std::string(Config::vocabularyFile),
                optionalText(Config::jointFile),
                Config::hasEncoderVariants,
                optionalText(Config::fp32EncoderFile)};
    }

    /// The encoder bundle for the choice, and the label logs give it ("default", "int8", "fp32").
    std::pair<std::string, std::string> selectEncoderFile(bool useInt8Encoder) const;
    /// CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    static platform::MLModelConfiguration defaultConfiguration();
};

/// The loaded files of one family.
struct ParakeetLanguageModelSet {
    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> encoder;
    std::shared_ptr<platform::MLModel> decoder;
    /// Absent for a family without a separate joint network.
    std::shared_ptr<platform::MLModel> joint;
    platform::MLModelConfiguration configuration;
    CtcVocabulary vocabulary;
    int blankId = 0;
};

namespace parakeet_languages {
ParakeetLanguageModelSet load(const ParakeetLanguageFamily& family, const std::filesystem::path& folder,
                              bool useInt8Encoder, const std::optional<platform::MLModelConfiguration>& configuration,
                              const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token);
std::filesystem::path download(const ParakeetLanguageFamily& family, const std::optional<std::filesystem::path>& folder,
                               bool useInt8Encoder, bool downloadBothEncoders, bool force,
                               const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token);
bool modelsExist(const ParakeetLanguageFamily& family, const std::filesystem::path& folder);
/// Throws AsrModelsError: modelNotFound ("vocab.json") or loadingFailed; read errors pass through.
CtcVocabulary loadVocabulary(const ParakeetLanguageFamily& family, const std::filesystem::path& file);
std::filesystem::path defaultCacheDirectory(const ParakeetLanguageFamily& family);
} // namespace parakeet_languages

template <ParakeetLanguageModelConfig Config>
struct ParakeetLanguageModels : ParakeetLanguageModelSet {
    static ParakeetLanguageFamily family() { return ParakeetLanguageFamily::of<Config>(); }

    /// Loads the family from its model folder, fetching what is missing.
    static ParakeetLanguageModels load(const std::filesystem::path& from, bool useInt8Encoder = true,
                                       const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                       const DownloadProgressHandler& progressHandler = nullptr,
                                       const platform::CancellationToken& token = {}) {
        return {parakeet_languages::load(family(), from, useInt8Encoder, configuration, progressHandler, token)};
    }
    /// Puts the family's files into `to` (default: its cache folder) and returns that folder;
    /// returns at once when they are there and `force` is off.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& to = std::nullopt,
                                          bool useInt8Encoder = true, bool downloadBothEncoders = false,
                                          bool force = false, const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {}) {
        return parakeet_languages::download(family(), to, useInt8Encoder, downloadBothEncoders, force,
                                            progressHandler, token);
    }
    static ParakeetLanguageModels downloadAndLoad(
        const std::optional<std::filesystem::path>& to = std::nullopt, bool useInt8Encoder = true,
        const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
        const DownloadProgressHandler& progressHandler = nullptr, const platform::CancellationToken& token = {}) {
        const auto folder = download(to, useInt8Encoder, false, false, progressHandler, token);
        return load(folder, useInt8Encoder, configuration, progressHandler, token);
    }
    static bool modelsExist(const std::filesystem::path& at) { return parakeet_languages::modelsExist(family(), at); }
    static std::filesystem::path defaultCacheDirectory() { return parakeet_languages::defaultCacheDirectory(family()); }
    static platform::MLModelConfiguration defaultConfiguration() { return ParakeetLanguageFamily::defaultConfiguration(); }
};

} // namespace halvenmoor

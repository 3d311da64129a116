#pragma once
// The description files of a model ("config.json", "tokenizer_config.json", "tokenizer.json" and
// an optional chat template), fetched from a hub repository through the hub client or read from a
// local folder, as Config values. Loading starts in the background when the object is made;
// every reader waits for the same outcome, value or error.

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

/// One JSON description file as a Config. Throws HubClientError (jsonSerialization for text
/// that is not JSON, parse for a top level that is not an object) or platform::FileError when the
/// file cannot be read. A U+FEFF at the start of a string value stays in the string.
Config readConfigurationFile(const std::filesystem::path& path);

class LanguageModelConfigurationFromHub {
public:
    struct Configurations {
        std::optional<Config> modelConfig;
        std::optional<Config> tokenizerConfig;
        Config tokenizerData;
    };

    /// The files of repository `modelName` (models kind) at `revision`, taken with a snapshot.
    LanguageModelConfigurationFromHub(std::string modelName, std::string revision, HubApiWrapper hubApi);
    /// The files of a local folder.
    LanguageModelConfigurationFromHub(std::filesystem::path modelFolder, HubApiWrapper hubApi);

    /// The files of `modelFolder`. Throws HubClientError: configurationMissing("tokenizer.json"),
    /// jsonSerialization, parse, or fileSystemError for a file that exists but cannot be read.
    static Configurations loadConfig(const std::filesystem::path& modelFolder, const HubApiWrapper& hubApi);

    /// Waits for the load; throws its error.
    const Configurations& configurations() const;
    /// The tokenizer configuration, with "tokenizer_class" filled in from the model type
    /// ("whisper" gives "WhisperTokenizer") when it is not a string there.
    std::optional<Config> tokenizerConfig() const;
    /// "model_type" of the model configuration when it is a string.
    std::optional<std::string> modelType() const;
    Config tokenizerData() const { return configurations().tokenizerData; }

private:
    std::shared_future<Configurations> configPromise_;
};

} // namespace quorbel

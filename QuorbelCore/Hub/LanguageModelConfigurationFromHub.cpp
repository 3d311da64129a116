/*
 * Loads a model's JSON description files in a background task and answers questions about them.
 * Both constructors end in loadConfig(): the hub one first takes a snapshot limited to the needed
 * file names, the folder one starts from an existing directory. The result or the exception is
 * held in a shared future, so each accessor goes through configurations() and may block until
 * loading is done. Values that have to be filled in, such as a missing tokenizer class, are worked
 * out on a copy when asked for, and the loaded configurations stay unchanged.
 */
#include "QuorbelCore/Hub/LanguageModelConfigurationFromHub.hpp"

#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Net/URLError.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/HubSnapshot.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"

namespace quorbel {
namespace {

// These names serve as the snapshot's patterns. A further file read by loadConfig() has to be
// added here as well, or the hub road would not request it.
const char* const descriptionFileNames[] = {"config.json", "tokenizer_config.json", "chat_template.jinja", "chat_template.json",
                                            "tokenizer.json"};

bool configurationFileExists(const std::filesystem::path& path) {
    std::error_code error;
    // Looks at the entry itself, so a dangling link counts as present and fails later when read. A
    // lookup error counts as absent; the left side must run first because it sets the error code.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

std::string capitalizedModelType(const std::string& modelType) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(modelType);
    // Title case also lowers the remaining letters: "whisper" gives "Whisper" and "LLAMA" gives
    // "Llama". The null argument lets ICU use its own word boundaries.
    text.toTitle(nullptr);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

Config readConfigurationFile(const std::filesystem::path& path) {
    const std::string bytes = platform::readFileContents(path);
    // nlohmann keeps a U+FEFF at the start of a string value as it is, so no byte-order mark
    // needs protecting before parsing.
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception&) {
        const std::string url = fileURLText(path);
        throw Hub::HubClientError::jsonSerialization(url, "JSON Serialization failed for " + url +
                                                         ". Please verify that you have set the HF_TOKEN environment variable.");
    }
    // Valid JSON such as a list or a bare number stops here, because a configuration needs named
    // members.
    if (!json.is_object()) throw Hub::HubClientError::parse();
    return configFromJSONObject(json);
}

LanguageModelConfigurationFromHub::Configurations LanguageModelConfigurationFromHub::loadConfig(const std::filesystem::path& modelFolder,
                                                                                                 const HubApiWrapper&) {
    Configurations result;
    try {
        // An absent "config.json" is accepted and leaves the model configuration empty, but one
        // that is present and broken ends the load.
        if (const auto file = modelFolder / "config.json"; configurationFileExists(file)) result.modelConfig = readConfigurationFile(file);
        const auto data = modelFolder / "tokenizer.json";
        // The only required file. It is looked for after "config.json" was read, so an error in
        // that file is reported first.
        if (!configurationFileExists(data)) throw Hub::HubClientError::configurationMissing("tokenizer.json");
        result.tokenizerData = readConfigurationFile(data);
        if (const auto file = modelFolder / "tokenizer_config.json"; configurationFileExists(file))
            result.tokenizerConfig = readConfigurationFile(file);
    } catch (const Hub::HubClientError&) {
        // This clause has to stand before the general one, which would otherwise wrap these errors
        // a second time.
        throw;
    } catch (const std::exception&) {
        // Keeps the original exception inside the new one, so the cause of a failed read is not
        // lost.
        throw Hub::HubClientError::fileSystemError(std::current_exception());
    }

    // An unreadable or unsuitable chat template is no error: the configuration stays as it is.
    std::optional<std::string> chatTemplate;
    // "chat_template.jinja" wins and is taken as plain text; the JSON variant is looked at only
    // without it. If its template member is not a string, the result is empty and nothing is
    // merged below.
    try {
        if (const auto jinja = modelFolder / "chat_template.jinja"; configurationFileExists(jinja)) {
            chatTemplate = platform::readFileContents(jinja);
        } else if (const auto json = modelFolder / "chat_template.json"; configurationFileExists(json)) {
            chatTemplate = readConfigurationFile(json)["chatTemplate"].string();
        }
    } catch (const std::exception&) {
        chatTemplate.reset();
    }
    if (chatTemplate) {
        // A separate template file replaces a template already in the tokenizer configuration.
        // Without "tokenizer_config.json" the member map starts empty, and the configuration then
        // exists with just this one member.
        Config::Dictionary members;
        if (result.tokenizerConfig)
            if (const auto* existing = result.tokenizerConfig->dictionaryMembers()) members = *existing;
        members.insert_or_assign(BinaryDistinctString("chat_template"), Config(*chatTemplate));
        result.tokenizerConfig = Config(std::move(members));
    }
    return result;
}

// The constructor returns at once, and errors thrown in the task reach the caller through
// configurations(). The state comes from std::async, so destroying its last holder waits for the
// task to finish.
LanguageModelConfigurationFromHub::LanguageModelConfigurationFromHub(std::string modelName, std::string revision, HubApiWrapper hubApi)
    : configPromise_(std::async(std::launch::async, [modelName = std::move(modelName), revision = std::move(revision),
                                                     hubApi = std::move(hubApi)]() -> Configurations {
          try {
              const std::vector<std::string> patterns(std::begin(descriptionFileNames), std::end(descriptionFileNames));
              const auto folder = snapshot(hubApi.impl, HubApi::Repo{modelName, HubApi::RepoType::models}, revision, patterns);
              return loadConfig(folder, hubApi);
          } catch (const platform::URLError& error) {
              // Only URL errors are translated, an unavailable resource into one that names the
              // model. Errors of other types, loadConfig()'s included, go into the future as they
              // are.
              if (error.code() == platform::URLError::resourceUnavailable) throw Hub::HubClientError::resourceNotFound(modelName);
              throw Hub::HubClientError::networkError(error);
          }
      }).share()) {}

LanguageModelConfigurationFromHub::LanguageModelConfigurationFromHub(std::filesystem::path modelFolder, HubApiWrapper hubApi)
    : configPromise_(std::async(std::launch::async, [modelFolder = std::move(modelFolder), hubApi = std::move(hubApi)] {
          return loadConfig(modelFolder, hubApi);
      }).share()) {}

const LanguageModelConfigurationFromHub::Configurations& LanguageModelConfigurationFromHub::configurations() const {
    // A shared future can be read repeatedly. The reference points into its shared state, so it
    // must not outlive this object and its copies.
    return configPromise_.get();
}

std::optional<std::string> LanguageModelConfigurationFromHub::modelType() const {
    const auto& model = configurations().modelConfig;
    if (!model) return std::nullopt;
    return (*model)["modelType"].string();
}

std::optional<Config> LanguageModelConfigurationFromHub::tokenizerConfig() const {
    const auto& config = configurations().tokenizerConfig;
    if (!config) return std::nullopt;
    // A class name given in the file has priority and is returned untouched.
    if ((*config)["tokenizerClass"].string()) return config;
    const auto type = modelType();
    // Without a model type there is nothing to derive a name from, so the configuration is
    // returned as loaded.
    if (!type) return config;
    Config::Dictionary members;
    if (const auto* existing = config->dictionaryMembers()) members = *existing;
    members.insert_or_assign(BinaryDistinctString("tokenizer_class"), Config(capitalizedModelType(*type) + "Tokenizer"));
    return Config(std::move(members));
}

} // namespace quorbel

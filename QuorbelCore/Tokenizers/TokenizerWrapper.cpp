/*
 * Loads a model's tokenizer configuration and data, by name or from a folder, and wraps the
 * tokenizer built from them. Loading by name picks the tokenizer class through a registry of
 * makers; loading from a folder builds the general PreTrainedTokenizer directly. In both, a
 * missing configuration throws before the tokenizer data is asked for.
 */
#include "QuorbelCore/Tokenizers/TokenizerWrapper.hpp"

#include <functional>
#include <unordered_map>

#include "QuorbelCore/Hub/LanguageModelConfigurationFromHub.hpp"
#include "QuorbelCore/Tokenizers/LlamaPreTrainedTokenizer.hpp"

namespace quorbel {
namespace {

using TokenizerMaker = std::function<std::shared_ptr<const Tokenizer>(const Config&, const Config&, bool)>;

// Class must derive from Tokenizer and have a constructor taking both configurations and the
// strict flag. Nothing is built until the maker is called.
template <class Class>
TokenizerMaker tokenizerMakerFor() {
    return [](const Config& config, const Config& data, bool strict) { return std::make_shared<const Class>(config, data, strict); };
}

/// The tokenizer classes with a class of their own; every other name means the general one.
const std::unordered_map<std::string, TokenizerMaker>& tokenizerClasses() {
    // Keys must be written without "Fast", because the lookup removes it from the configured name
    // first.
    static const std::unordered_map<std::string, TokenizerMaker> registry = {
        {"LlamaTokenizer", tokenizerMakerFor<LlamaPreTrainedTokenizer>()},
    };
    return registry;
}

Config requiredTokenizerConfig(const LanguageModelConfigurationFromHub& configuration) {
    auto config = configuration.tokenizerConfig();
    if (!config) throw TokenizerError::missingConfig();
    return *config;
}

} // namespace

namespace AutoTokenizerWrapper {

TokenizerWrapper fromPretrained(const std::string& pretrained, const HubApiWrapper& hubApi, bool strict) {
    const LanguageModelConfigurationFromHub configuration(pretrained, "main", hubApi);
    const Config tokenizerConfig = requiredTokenizerConfig(configuration);
    const Config tokenizerData = configuration.tokenizerData();
    // The general class stays in place when the configuration names no class or one that is not
    // registered. "LlamaTokenizerFast" is looked up as "LlamaTokenizer" and so yields a
    // LlamaPreTrainedTokenizer.
    TokenizerMaker make = tokenizerMakerFor<PreTrainedTokenizer>();
    if (const auto className = tokenizerConfig["tokenizerClass"].string()) {
        const auto& classes = tokenizerClasses();
        if (const auto found = classes.find(tokenizerClassWithoutFast(*className)); found != classes.end()) make = found->second;
    }
    return TokenizerWrapper{make(tokenizerConfig, tokenizerData, strict)};
}

TokenizerWrapper fromModelFolder(const std::filesystem::path& modelFolder, const HubApiWrapper& hubApi, bool strict) {
    const LanguageModelConfigurationFromHub configuration(modelFolder, hubApi);
    const Config tokenizerConfig = requiredTokenizerConfig(configuration);
    return TokenizerWrapper{std::make_shared<const PreTrainedTokenizer>(tokenizerConfig, configuration.tokenizerData(), strict)};
}

} // namespace AutoTokenizerWrapper
} // namespace quorbel

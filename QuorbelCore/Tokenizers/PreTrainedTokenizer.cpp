/*
 * Turns text into token ids and back with the components that the constructor builds from the two
 * configurations. encode calls tokenize, which cuts out the added tokens and normalizes,
 * pre-tokenizes and runs the model on the other sections; the post-processor then adds special
 * tokens and the model looks up the ids. decode goes the other way, through id lookup, the decoder
 * and an optional tidying of spaces. Normalizer, pre-tokenizer, post-processor and decoder may be
 * absent, and their step is then skipped; the model is required.
 */
#include "QuorbelCore/Tokenizers/PreTrainedTokenizer.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/BPETokenizer.hpp"
#include "QuorbelCore/Tokenizers/BertTokenizer.hpp"
#include "QuorbelCore/Tokenizers/Decoder.hpp"
#include "QuorbelCore/Tokenizers/Normalizer.hpp"
#include "QuorbelCore/Tokenizers/PostProcessor.hpp"
#include "QuorbelCore/Tokenizers/PreTokenizer.hpp"
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"
#include "QuorbelCore/Tokenizers/UnigramTokenizer.hpp"

namespace quorbel {
namespace {

enum class ModelKind { bpe, bert, unigram, t5 };

// Names are matched exactly, case included, and arrive with "Fast" already removed. An unknown
// name gives none, which leaves the choice between an error and a fallback to
// selectTokenizerModel.
std::optional<ModelKind> registeredModel(const std::string& name) {
    static const std::unordered_map<std::string, ModelKind> registry = {
        {"BertTokenizer", ModelKind::bert},       {"CodeGenTokenizer", ModelKind::bpe},
        {"CodeLlamaTokenizer", ModelKind::bpe},   {"CohereTokenizer", ModelKind::bpe},
        {"DistilbertTokenizer", ModelKind::bert}, {"DistilBertTokenizer", ModelKind::bert},
        {"FalconTokenizer", ModelKind::bpe},      {"GemmaTokenizer", ModelKind::bpe},
        {"GPT2Tokenizer", ModelKind::bpe},        {"LlamaTokenizer", ModelKind::bpe},
        {"RobertaTokenizer", ModelKind::bpe},     {"T5Tokenizer", ModelKind::t5},
        {"TokenizersBackend", ModelKind::bpe},    {"PreTrainedTokenizer", ModelKind::bpe},
        {"Qwen2Tokenizer", ModelKind::bpe},       {"WhisperTokenizer", ModelKind::bpe},
        {"XLMRobertaTokenizer", ModelKind::unigram},
    };
    const auto found = registry.find(name);
    if (found == registry.end()) return std::nullopt;
    return found->second;
}

struct MatcherEntry {
    std::string content;
    bool lstrip;
    bool rstrip;
    std::size_t characters;
};

// The search resumes after the inserted text, so a replacement containing the target is not
// replaced again. The target must not be empty: an empty one is found at every position and the
// loop would not end.
std::string replacingAll(std::string text, const std::string& target, const std::string& replacement) {
    for (auto at = text.find(target); at != std::string::npos; at = text.find(target, at + replacement.size()))
        text.replace(at, target.size(), replacement);
    return text;
}

} // namespace

// "LlamaTokenizerFast" becomes "LlamaTokenizer" and so shares its registry entry.
std::string tokenizerClassWithoutFast(std::string name) {
    for (auto at = name.find("Fast"); at != std::string::npos; at = name.find("Fast", at)) name.erase(at, 4);
    return name;
}

std::unique_ptr<TokenizingModel> selectTokenizerModel(const Config& tokenizerConfig, const Config& tokenizerData,
                                                      const AddedTokens& addedTokens, bool strict) {
    const auto className = tokenizerConfig["tokenizerClass"].string();
    if (!className) throw TokenizerError::missingTokenizerClassInConfig();
    const std::string name = tokenizerClassWithoutFast(*className);
    auto kind = registeredModel(name);
    if (!kind) {
        // strict decides between failing and falling back: with it off, an unlisted class is
        // handled as BPE after a warning.
        if (strict) throw TokenizerError::unsupportedTokenizer(name);
        std::printf("Warning: Tokenizer model class %s is not registered, falling back to a standard BPE implementation.\n", name.c_str());
        std::fflush(stdout);
        kind = ModelKind::bpe;
    }
    switch (*kind) {
    case ModelKind::bert: return std::make_unique<BertTokenizer>(tokenizerConfig, tokenizerData, addedTokens);
    case ModelKind::unigram: return std::make_unique<UnigramTokenizer>(tokenizerConfig, tokenizerData, addedTokens);
    case ModelKind::t5: return std::make_unique<T5Tokenizer>(tokenizerConfig, tokenizerData, addedTokens);
    case ModelKind::bpe: break;
    }
    return std::make_unique<BPETokenizer>(tokenizerConfig, tokenizerData, addedTokens);
}

PreTrainedTokenizer::~PreTrainedTokenizer() = default;

PreTrainedTokenizer::PreTrainedTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, bool strict)
    : tokenizerConfig_(tokenizerConfig) {
    AddedTokens added;
    std::vector<MatcherEntry> entries;
    if (const auto* elements = tokenizerData["addedTokens"].arrayElements()) {
        for (const auto& element : *elements) {
            const auto content = element["content"].string();
            if (!content) continue;
            entries.push_back({*content, element["lstrip"].boolean(false), element["rstrip"].boolean(false),
                               platform::characterCount(*content)});
            const auto id = element["id"].integer();
            // An entry without an id has already joined the pattern but stays out of addedTokens_,
            // so tokenize treats its text like ordinary text.
            if (!id) continue;
            added[*content] = *id;
            if (element["special"].boolean(false)) specialTokens_[*content] = *id;
        }
    }
    // Longest first (in characters), so that where two added tokens match at one place the
    // longer wins; equal lengths keep their order in the file.
    std::stable_sort(entries.begin(), entries.end(), [](const MatcherEntry& a, const MatcherEntry& b) {
        return a.characters > b.characters;
    });
    if (!entries.empty()) {
        // Builds one alternation in the sorted order. For "<s>" with rstrip and "<pad>" it is,
        // escapes aside, (<pad>)|(<s>)\s*. The group holds the content without the whitespace,
        // because tokenize recognises an added token by comparing the whole section with
        // addedTokens_.
        std::string pattern;
        for (const auto& entry : entries) {
            if (!pattern.empty()) pattern += "|";
            if (entry.lstrip) pattern += R"(\s*)";
            pattern += "(" + platform::RegularExpression::escapedPattern(entry.content) + ")";
            if (entry.rstrip) pattern += R"(\s*)";
        }
        if (auto compiled = platform::RegularExpression::make(pattern))
            addedTokensRegex_ = std::make_shared<const platform::RegularExpression>(std::move(*compiled));
    }
    // Has to be filled before makeDecoder below, which receives this set.
    for (const auto& [content, id] : added) addedTokens_.insert(content);

    preTokenizer_ = makePreTokenizer(tokenizerData["preTokenizer"]);
    normalizer_ = makeNormalizer(tokenizerData["normalizer"]);
    postProcessor_ = makePostProcessor(tokenizerData["postProcessor"]);
    decoder_ = makeDecoder(tokenizerData["decoder"], addedTokens_);
    cleanUpTokenizationSpaces_ = tokenizerConfig["cleanUpTokenizationSpaces"].boolean(true);
    model_ = selectTokenizerModel(tokenizerConfig, tokenizerData, added, strict);
}

// Without added tokens, or when their pattern did not compile, the whole text is one section.
std::vector<std::string> PreTrainedTokenizer::addedTokenSections(const std::string& text) const {
    if (!addedTokensRegex_) return {text};
    return splitKeepingCaptures(text, *addedTokensRegex_);
}

std::vector<std::string> PreTrainedTokenizer::tokenize(const std::string& text) const {
    std::vector<std::string> tokens;
    const auto sections = addedTokenSections(text);
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const auto& section = sections[index];
        if (addedTokens_.contains(section)) {
            tokens.push_back(section);
            continue;
        }
        const std::string normalized = normalizer_ ? (*normalizer_)(section) : section;
        PreTokenizerOptions options;
        // The flag goes by position: when section 0 is an added token, no later section gets it.
        if (index == 0) options.insert(PreTokenizerOption::firstSection);
        const std::vector<std::string> pieces = preTokenizer_ ? (*preTokenizer_)(normalized, options) : std::vector<std::string>{normalized};
        std::vector<std::string> sectionTokens;
        for (const auto& piece : pieces)
            for (auto& token : model_->tokenize(piece)) sectionTokens.push_back(std::move(token));
        if (!model_->fuseUnknownTokens()) {
            for (auto& token : sectionTokens) tokens.push_back(std::move(token));
            continue;
        }
        // A run of unknown tokens keeps its first token only.
        const auto unknownId = model_->unknownTokenId();
        // Declared inside the section loop, so a run ends at an added token. With u for unknown,
        // the section tokens a, u, u, b become a, u, b.
        bool inUnknownRun = false;
        for (auto& token : sectionTokens) {
            // The id decides, so two different texts that both map to the unknown id form one run.
            // The lookup has to come before the move, which gives the token's text away.
            const bool unknown = model_->convertTokenToId(token) == unknownId;
            if (!(unknown && inUnknownRun)) tokens.push_back(std::move(token));
            inUnknownRun = unknown;
        }
    }
    return tokens;
}

std::vector<std::int64_t> PreTrainedTokenizer::encode(const std::string& text, bool addSpecialTokens) const {
    auto tokens = tokenize(text);
    // Works on token texts, so it runs before the lookup; the special tokens it adds need ids in
    // the model too, or the check below throws.
    if (postProcessor_) tokens = (*postProcessor_)(tokens, std::nullopt, addSpecialTokens);
    std::vector<std::int64_t> ids;
    ids.reserve(tokens.size());
    for (const auto& token : tokens) {
        const auto id = model_->convertTokenToId(token);
        // A token without an id only arises from a model without an unknown token; no id is
        // made up for it.
        if (!id) throw TokenizerError::mismatchedConfig("the token \"" + token + "\" has no id in the vocabulary");
        ids.push_back(*id);
    }
    return ids;
}

std::string PreTrainedTokenizer::decode(const std::vector<std::int64_t>& tokens, bool skipSpecialTokens) const {
    // Stays empty when special tokens are to be kept, so the loop then skips nothing. It covers
    // the added tokens marked "special" in the description.
    std::unordered_set<std::int64_t> special;
    if (skipSpecialTokens)
        for (const auto& [text, id] : specialTokens_) special.insert(id);
    std::vector<std::string> pieces;
    pieces.reserve(tokens.size());
    for (const auto id : tokens) {
        if (special.contains(id)) continue;
        // An id without a token is passed over silently, whereas encode throws for a token without
        // an id.
        if (auto token = model_->convertIdToToken(id)) pieces.push_back(std::move(*token));
    }
    if (decoder_) pieces = (*decoder_)(pieces);
    std::string text;
    for (const auto& piece : pieces) text += piece;
    if (!cleanUpTokenizationSpaces_) return text;
    static const std::pair<const char*, const char*> replacements[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"}, {" n't", "n't"},
        {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
    };
    // Works on the joined text, so a match may span two pieces. "do n't stop ." first loses the
    // space before the full stop, then the one before n't, giving "don't stop.".
    for (const auto& [target, replacement] : replacements) text = replacingAll(std::move(text), target, replacement);
    return text;
}

// Looks up the text as given, without splitting or normalizing it first.
std::optional<std::int64_t> PreTrainedTokenizer::convertTokenToId(const std::string& token) const { return model_->convertTokenToId(token); }

std::optional<std::string> PreTrainedTokenizer::convertIdToToken(std::int64_t id) const { return model_->convertIdToToken(id); }

} // namespace quorbel

/*
 * Builds the final token list from the tokens of one text, or of two, by placing special tokens
 * such as separators around them. makePostProcessor picks the class by "type", and the
 * constructors check the required settings, so a missing one throws at build time rather than in
 * postProcess. In a Sequence the first member sees both token lists and joins them in its own way;
 * the later ones work on its single result.
 */
#include "QuorbelCore/Tokenizers/PostProcessor.hpp"

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;
using PairTokens = std::optional<Tokens>;

void append(Tokens& to, const Tokens& from) { to.insert(to.end(), from.begin(), from.end()); }

// Reads a required setting as a pair and keeps its second half, the token text.
std::string tokenPair(const Config& config, const char* member) {
    const auto pair = config[member].token();
    if (!pair) throw TokenizerBuildError(std::string("Missing `") + member + "` processor configuration");
    return pair->second;
}

class TemplateProcessing : public PostProcessor {
public:
    explicit TemplateProcessing(const Config& config) {
        const auto single = config["single"].array();
        if (!single) throw TokenizerBuildError("Missing `single` processor configuration");
        const auto pair = config["pair"].array();
        if (!pair) throw TokenizerBuildError("Missing `pair` processor configuration");
        single_ = *single;
        pair_ = *pair;
    }

    // Walks the template once. With [CLS] A [SEP] as the single form, the tokens x, y give [CLS],
    // x, y, [SEP], or just x, y when addSpecialTokens is false.
    Tokens postProcess(const Tokens& tokens, const PairTokens& pairTokens, bool addSpecialTokens) const override {
        Tokens output;
        // Having a second list, even an empty one, selects the pair template.
        for (const auto& item : pairTokens ? pair_ : single_) {
            if (const auto special = item["SpecialToken"]["id"].string()) {
                if (addSpecialTokens) output.push_back(*special);
                continue;
            }
            // Items that name neither sequence add nothing, and nor does B without a second list.
            const auto sequence = item["Sequence"]["id"].string();
            if (sequence == "A") append(output, tokens);
            else if (sequence == "B" && pairTokens) append(output, *pairTokens);
        }
        return output;
    }

private:
    Config::Array single_;
    Config::Array pair_;
};

class ByteLevelPostProcessor : public PostProcessor {
public:
    Tokens postProcess(const Tokens& tokens, const PairTokens&, bool) const override { return tokens; }
};

class BertProcessing : public PostProcessor {
public:
    explicit BertProcessing(const Config& config) : sep_(tokenPair(config, "sep")), cls_(tokenPair(config, "cls")) {}

    Tokens postProcess(const Tokens& tokens, const PairTokens& pairTokens, bool addSpecialTokens) const override {
        Tokens output;
        if (!addSpecialTokens) {
            output = tokens;
            if (pairTokens) append(output, *pairTokens);
            return output;
        }
        output.push_back(cls_);
        append(output, tokens);
        output.push_back(sep_);
        // An empty second list counts as none, so it brings no second separator: x with y gives
        // cls, x, sep, y, sep, while x alone ends after the first sep.
        if (pairTokens && !pairTokens->empty()) {
            append(output, *pairTokens);
            output.push_back(sep_);
        }
        return output;
    }

private:
    std::string sep_;
    std::string cls_;
};

class RobertaProcessing : public PostProcessor {
public:
    explicit RobertaProcessing(const Config& config)
        : sep_(tokenPair(config, "sep")),
          cls_(tokenPair(config, "cls")),
          trimOffset_(config["trimOffset"].boolean(true)),
          addPrefixSpace_(config["addPrefixSpace"].boolean(true)) {}

    Tokens postProcess(const Tokens& tokens, const PairTokens& pairTokens, bool) const override {
        Tokens output{cls_};
        for (const auto& token : tokens) output.push_back(trimmed(token));
        output.push_back(sep_);
        if (pairTokens && !pairTokens->empty()) {
            // A second separator opens the pair: x with y gives cls, x, sep, sep, y, sep.
            output.push_back(sep_);
            for (const auto& token : *pairTokens) output.push_back(trimmed(token));
            output.push_back(sep_);
        }
        return output;
    }

private:
    // Trims the spaces at both ends of a token. With addPrefixSpace_ one space survives at each
    // end, so "   a " becomes " a "; without it the result is "a".
    std::string trimmed(const std::string& token) const {
        if (!trimOffset_) return token;
        const auto characters = platform::characters(token);
        // The modes also differ in what counts as a space: whitespace of any kind with
        // addPrefixSpace_, otherwise horizontal whitespace, judged by the first scalar.
        const auto isSpace = [&](std::string_view character) {
            if (addPrefixSpace_) return platform::isWhitespaceCharacter(character);
            return platform::isHorizontalWhitespaceScalar(platform::firstScalar(character).value_or(0));
        };
        std::size_t leading = 0;
        while (leading < characters.size() && isSpace(characters[leading])) ++leading;
        // The bound leaves out what the leading count took, so a token of spaces gets trailing 0
        // and no character is counted twice.
        std::size_t trailing = 0;
        while (trailing < characters.size() - leading && isSpace(characters[characters.size() - 1 - trailing])) ++trailing;
        // Keeping one space at each end: a run of k loses k - 1. A token of spaces only is one
        // run seen from both ends; it keeps what is left after both trims, or nothing.
        std::size_t dropFront = addPrefixSpace_ ? (leading > 0 ? leading - 1 : 0) : leading;
        std::size_t dropBack = addPrefixSpace_ ? (trailing > 0 ? trailing - 1 : 0) : trailing;
        // With addPrefixSpace_, a token of one space has drops of 0 and 0 and stays; two spaces
        // give 1 and 1, three give 2 and 1, and nothing remains. Limiting dropBack to what
        // dropFront left keeps their sum within the length.
        if (leading == characters.size()) {
            dropFront = addPrefixSpace_ ? std::min(characters.size(), leading > 0 ? leading - 1 : 0) : leading;
            dropBack = addPrefixSpace_ ? std::min(characters.size() - dropFront, leading > 0 ? leading - 1 : 0) : 0;
        }
        std::string output;
        for (std::size_t i = dropFront; i + dropBack < characters.size(); ++i) output.append(characters[i]);
        return output;
    }

    std::string sep_;
    std::string cls_;
    bool trimOffset_;
    bool addPrefixSpace_;
};

class SequenceProcessing : public PostProcessor {
public:
    explicit SequenceProcessing(const Config& config)
        : processors_(sequenceMembers<PostProcessor>(config, "processors", "Missing `processors` configuration", makePostProcessor)) {}

    Tokens postProcess(const Tokens& tokens, const PairTokens& pairTokens, bool addSpecialTokens) const override {
        if (processors_.empty()) return tokens;
        Tokens output = (*processors_.front())(tokens, pairTokens, addSpecialTokens);
        // Whatever the first member made of the second list is in output by now, so later members
        // get none and cannot add it again.
        for (std::size_t i = 1; i < processors_.size(); ++i) output = (*processors_[i])(output, std::nullopt, addSpecialTokens);
        return output;
    }

private:
    std::vector<std::shared_ptr<const PostProcessor>> processors_;
};

} // namespace

// A Sequence uses this function for its own members, so sequences can be nested.
std::shared_ptr<const PostProcessor> makePostProcessor(const std::optional<Config>& config) {
    if (!config) return nullptr;
    const auto type = (*config)["type"].string();
    if (!type) return nullptr;
    if (*type == "TemplateProcessing") return std::make_shared<TemplateProcessing>(*config);
    if (*type == "ByteLevel") return std::make_shared<ByteLevelPostProcessor>();
    if (*type == "RobertaProcessing") return std::make_shared<RobertaProcessing>(*config);
    if (*type == "BertProcessing") return std::make_shared<BertProcessing>(*config);
    if (*type == "Sequence") return std::make_shared<SequenceProcessing>(*config);
    throw TokenizerBuildError("Unsupported PostProcessor type: " + *type);
}

} // namespace quorbel

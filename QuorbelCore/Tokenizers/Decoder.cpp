/*
 * Turns token texts back into readable pieces. makeDecoder reads the "type" of a description and
 * constructs the matching class; a Sequence calls makeDecoder again for its members and chains
 * them. Some decoders work token by token and keep the length of the list, while the byte-oriented
 * ones and Fuse join tokens, so a caller cannot assume that piece i belongs to token i. Settings
 * are read in the constructors, and decode changes no member.
 */
#include "QuorbelCore/Tokenizers/Decoder.hpp"

#include <cstdlib>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/Normalizer.hpp"
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;

// Undoes WordPiece splitting: a token after the first either continues the previous word, when it
// carries the prefix, or starts a new word and gets a leading space. With the prefix "##", the
// tokens "un", "##do", "it" become "un", "do", " it". A configuration without a text prefix makes
// the constructor throw.
class WordPieceDecoder : public Decoder {
public:
    explicit WordPieceDecoder(const Config& config)
        : cleanup_(config["cleanup"].boolean(false)), re_(R"(\s(\.|\?|\!|\,|'\s|n't|'m|'s|'ve|'re))") {
        const auto prefix = config["prefix"].string();
        if (!prefix) throw TokenizerBuildError("Missing `prefix` configuration for WordPieceDecoder.");
        prefix_ = *prefix;
    }

    Tokens decode(const Tokens& tokens) const override {
        Tokens output;
        output.reserve(tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            std::string token = tokens[i];
            // The first token keeps its text, even when it begins with the prefix. An empty prefix
            // matches every token, so no spaces are inserted then.
            if (i > 0) {
                if (token.starts_with(prefix_))
                    token.erase(0, prefix_.size());
                else
                    token.insert(token.begin(), ' ');
            }
            output.push_back(cleanup_ ? cleanedUp(token) : token);
        }
        return output;
    }

private:
    // Drops the blank before punctuation and English contractions, then shortens " do not". It
    // sees one piece at a time and so acts on the space decode has just put in: "," became " ,"
    // and ends as "," again.
    std::string cleanedUp(const std::string& text) const {
        return platform::replacingCanonicalOccurrences(re_.stringByReplacingMatches(text, "$1"), " do not", " don't");
    }

    std::string prefix_;
    bool cleanup_;
    platform::RegularExpression re_;
};

// UTF-8 decoding of bytes, each maximal ill-formed part read as U+FFFD.
std::string textOfBytes(const std::string& bytes) { return platform::validUtf8(bytes); }

// The bytes of byte-level characters. A character outside the table (a token from outside the
// byte-level vocabulary) passes through as its own UTF-8.
std::string bytesFromCharacters(const std::string& text) {
    const auto& table = unicodeToByte();
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, otherwise four. substr stops at the end of the text if a sequence
        // is cut short, and the loop then ends because i has passed the size.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = text.substr(i, length);
        const auto found = table.find(character);
        if (found != table.end())
            bytes.push_back(static_cast<char>(found->second));
        else
            bytes += character;
        i += length;
    }
    return bytes;
}

// Joins the tokens between added tokens into one run and converts it to bytes only when the run
// ends. The bytes of one character may be spread over neighbouring tokens, and decoding those
// separately would give U+FFFD for the fragments. An added token closes the run and is output
// unchanged.
class ByteLevelDecoder : public Decoder {
public:
    explicit ByteLevelDecoder(std::set<std::string> addedTokens) : addedTokens_(std::move(addedTokens)) {}

    Tokens decode(const Tokens& tokens) const override {
        Tokens output;
        std::string run;
        // Tells an open run from none, which the length of run cannot do: a run of empty tokens
        // still gives one empty piece.
        bool pending = false;
        for (const auto& token : tokens) {
            if (addedTokens_.contains(token)) {
                if (pending) output.push_back(textOfBytes(bytesFromCharacters(run)));
                run.clear();
                pending = false;
                output.push_back(token);
            } else {
                run += token;
                pending = true;
            }
        }
        if (pending) output.push_back(textOfBytes(bytesFromCharacters(run)));
        return output;
    }

private:
    std::set<std::string> addedTokens_;
};

class ReplaceDecoder : public Decoder {
public:
    explicit ReplaceDecoder(const Config& config) : pattern_(StringReplacePattern::from(config)) {}
    Tokens decode(const Tokens& tokens) const override {
        // Without a pattern from the configuration the tokens pass through unchanged.
        if (!pattern_) return tokens;
        Tokens output;
        output.reserve(tokens.size());
        for (const auto& token : tokens) output.push_back(pattern_->replace(token));
        return output;
    }

private:
    std::optional<StringReplacePattern> pattern_;
};

// Gathers consecutive byte tokens and decodes them together as UTF-8, since one character may need
// several: "<0xE2>", "<0x82>", "<0xAC>" become the single piece "€". Any other token closes the
// run and is kept as it is.
class ByteFallbackDecoder : public Decoder {
public:
    Tokens decode(const Tokens& tokens) const override {
        Tokens output;
        std::string bytes;
        bool pending = false;
        for (const auto& token : tokens) {
            if (const auto byte = byteOf(token)) {
                bytes.push_back(static_cast<char>(*byte));
                pending = true;
                continue;
            }
            if (pending) output.push_back(textOfBytes(bytes));
            bytes.clear();
            pending = false;
            output.push_back(token);
        }
        if (pending) output.push_back(textOfBytes(bytes));
        return output;
    }

private:
    // "<0xHH>" with two hexadecimal digits; a token whose middle is no such number, or reads as
    // a negative one, is not a byte token.
    static std::optional<unsigned> byteOf(const std::string& token) {
        if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
        const std::string digits = token.substr(3, 2);
        char* end = nullptr;
        const long value = std::strtol(digits.c_str(), &end, 16);
        // strtol must consume both characters: for "4G" it stops after the 4, end falls short and
        // the token is kept as ordinary text.
        if (end != digits.c_str() + digits.size() || value < 0 || value > 0xFF) return std::nullopt;
        return static_cast<unsigned>(value);
    }
};

class FuseDecoder : public Decoder {
public:
    Tokens decode(const Tokens& tokens) const override {
        std::string joined;
        for (const auto& token : tokens) joined += token;
        // One piece comes out whatever goes in; an empty list gives one empty string.
        return {joined};
    }
};

class StripDecoder : public Decoder {
public:
    // All three settings are required and have no defaults; the first one missing, in the order
    // content, start, stop, decides the message thrown.
    explicit StripDecoder(const Config& config) {
        const auto content = config["content"].string();
        if (!content) throw TokenizerBuildError("Incorrect StripDecoder configuration: can't parse `content`.");
        const auto start = config["start"].integer();
        if (!start) throw TokenizerBuildError("Incorrect StripDecoder configuration: can't parse `start`.");
        const auto stop = config["stop"].integer();
        if (!stop) throw TokenizerBuildError("Incorrect StripDecoder configuration: can't parse `stop`.");
        content_ = *content;
        start_ = *start;
        stop_ = *stop;
    }

    Tokens decode(const Tokens& tokens) const override {
        Tokens output;
        output.reserve(tokens.size());
        for (const auto& token : tokens) output.push_back(trimmingFromEnd(trimmingFromStart(token), content_, stop_));
        return output;
    }

private:
    std::string trimmingFromStart(const std::string& text) const {
        if (content_.empty()) return text;
        std::size_t begin = 0;
        // At most start_ occurrences go: with the content " " and a start of 1, "  a" becomes "
        // a". A zero or negative start_ removes nothing. begin cannot pass the end of the text,
        // since it moves only over content that compare has just matched.
        for (std::int64_t removed = 0; removed < start_ && text.compare(begin, content_.size(), content_) == 0; ++removed) {
            // The occurrence must be a whole character, not the start of a longer one.
            const auto characters = platform::characters(std::string_view(text).substr(begin));
            if (characters.empty() || characters.front() != content_) break;
            begin += content_.size();
        }
        return text.substr(begin);
    }

    std::string content_;
    std::int64_t start_ = 0;
    std::int64_t stop_ = 0;
};

class MetaspaceDecoder : public Decoder {
public:
    explicit MetaspaceDecoder(const Config& config)
        : addPrefixSpace_(config["addPrefixSpace"].boolean(false)), replacement_(config["replacement"].string("_")) {}

    Tokens decode(const Tokens& tokens) const override {
        Tokens output;
        output.reserve(tokens.size());
        for (const auto& token : tokens) output.push_back(platform::replacingCanonicalOccurrences(token, replacement_, " "));
        // Runs after the replacement because it looks for the resulting space, and removes just
        // one, from the first piece only. With "▁" as the replacement, "▁Hello", "▁world" become
        // "Hello", " world".
        if (addPrefixSpace_ && !output.empty() && output.front().starts_with(' ')) output.front().erase(0, 1);
        return output;
    }

private:
    bool addPrefixSpace_;
    std::string replacement_;
};

class DecoderSequence : public Decoder {
public:
    explicit DecoderSequence(const Config& config)
        : decoders_(sequenceMembers<Decoder>(config, "decoders", "No decoders in Sequence",
                                             [](const Config& member) { return makeDecoder(member); })) {}
    Tokens decode(const Tokens& tokens) const override {
        Tokens output = tokens;
        // Each member works on the output of the one before, so their order in the description
        // matters: after a Fuse, the next member sees a single piece.
        for (const auto& member : decoders_) output = (*member)(output);
        return output;
    }

private:
    std::vector<std::shared_ptr<const Decoder>> decoders_;
};

} // namespace

// A null result means there is nothing to decode with and must be tested for before use; an
// unknown type throws instead. Type names are compared exactly, case included.
std::shared_ptr<const Decoder> makeDecoder(const std::optional<Config>& config, const std::optional<std::set<std::string>>& addedTokens) {
    if (!config) return nullptr;
    const auto type = (*config)["type"].string();
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<DecoderSequence>(*config);
    if (*type == "WordPiece") return std::make_shared<WordPieceDecoder>(*config);
    if (*type == "ByteLevel") return std::make_shared<ByteLevelDecoder>(addedTokens.value_or(std::set<std::string>{}));
    if (*type == "Replace") return std::make_shared<ReplaceDecoder>(*config);
    if (*type == "ByteFallback") return std::make_shared<ByteFallbackDecoder>();
    if (*type == "Fuse") return std::make_shared<FuseDecoder>();
    if (*type == "Strip") return std::make_shared<StripDecoder>(*config);
    if (*type == "Metaspace") return std::make_shared<MetaspaceDecoder>(*config);
    throw TokenizerBuildError("Unsupported Decoder type: " + *type);
}

} // namespace quorbel

/*
 * Checks the four kinds of tokenizer component, namely normalizers, pre-tokenizers,
 * post-processors and decoders, as built by their factories from JSON descriptions. The first four
 * table tests follow one path: parse a description, build the component, run it on an input and
 * compare the output. The tests after them cover failures, first descriptions that must be refused
 * while building, then patterns that build but must stop with an error when run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Platform/Text/RegularExpression.hpp"
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "QuorbelCore/Tokenizers/Decoder.hpp"
#include "QuorbelCore/Tokenizers/Normalizer.hpp"
#include "QuorbelCore/Tokenizers/PostProcessor.hpp"
#include "QuorbelCore/Tokenizers/PreTokenizer.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;

Config config(const char* json) { return configFromJSONObject(nlohmann::json::parse(json)); }

TEST(Normalizers, RewriteTextAsTheirDescriptionsSay) {
    struct Case {
        const char* description;
        std::string input;
        std::string output;
    };
    // "Bert" strips accents when lower-casing is on unless "strip_accents" says otherwise;
    // stripping leaves text decomposed, which is why the Hangul syllable comes back as three
    // parts. It also puts a blank on both sides of a Chinese character, hence two between
    // neighbours. One row uses the delimiter j because its pattern contains the characters that
    // would end a plain raw string.
    const std::vector<Case> cases = {
        {R"({"type":"Bert"})", "H\u00e9llo\u200B \U0001F600\tW\u00f6rld", "hello \U0001F600 world"},
        {R"({"type":"Bert","lowercase":false})", "Caf\u00e9", "Caf\u00e9"},
        {R"({"type":"Bert","lowercase":false,"strip_accents":true})", "\uD55C", "\u1112\u1161\u11AB"},
        {R"({"type":"Bert"})", "\u4F60\u597D", " \u4F60  \u597D "},
        {R"({"type":"BertNormalizer","clean_text":true})", "a\r\nb\x01", "a b"},
        {R"({"type":"Precompiled"})", "a\u200Bb", "a b"},
        {R"({"type":"Precompiled"})", "a\uFF5Eb", "a\uFF5Eb"},
        {R"({"type":"Precompiled"})", "a\uFF5E\uFF5Eb", "a\uFF5Eb"},
        {R"({"type":"Precompiled"})", "\uFF5Ea\u2581\uFB01", "a fi"},
        {R"({"type":"StripAccents"})", "\uFB01 e\u0301", "fi \u00e9"},
        {R"({"type":"NFD"})", "\u00e9", "e\u0301"},
        {R"({"type":"NFKD"})", "\u00b2", "2"},
        {R"({"type":"NFC"})", "e\u0301", "\u00e9"},
        {R"({"type":"Lowercase"})", "\u00c9COLE", "\u00e9cole"},
        {R"({"type":"Strip"})", "  text \n", "text"},
        {R"({"type":"Strip","strip_left":false})", "  text \n", "  text"},
        {R"({"type":"Prepend","prepend":"\u2581"})", "", "\u2581"},
        {R"({"type":"Replace","pattern":{"Regex":"\\s+"},"content":" "})", "a \t\n b", "a b"},
        {R"({"type":"Replace","pattern":{"String":" "},"content":"\u2581"})", "a b c", "a\u2581b\u2581c"},
        {R"j({"type":"Replace","pattern":{"Regex":"(\\d)"},"content":"<$1>"})j", "a1", "a<1>"},
        {R"({"type":"Replace","pattern":{},"content":"x"})", "same", "same"},
        {R"({"type":"Sequence","normalizers":[]})", "Same", "Same"},
        {R"({"type":"Sequence","normalizers":[{"type":"NFD"},{"no":"type"},{"type":"Lowercase"}]})", "\u00c9", "e\u0301"},
    };
    for (const auto& c : cases) {
        const auto normalizer = makeNormalizer(config(c.description));
        // ASSERT_TRUE leaves the test on a null pointer, so the call below can't dereference one.
        ASSERT_TRUE(normalizer) << c.description;
        EXPECT_EQ((*normalizer)(c.input), c.output) << c.description;
    }
    EXPECT_EQ(makeNormalizer(std::nullopt), nullptr);
    // A description without "type" gives no component, whereas an unknown or empty type throws.
    EXPECT_EQ(makeNormalizer(config(R"({"kind":"NFC"})")), nullptr);
}

// The pieces show whether blanks survive. "Punctuation" cuts only around punctuation and leaves "
// world" with its blank, while "BertPreTokenizer" drops blanks as well. "Whitespace" behaves like
// "WhitespaceSplit" here and leaves "Hello," in one piece.
TEST(PreTokenizers, CutTextAsTheirDescriptionsSay) {
    struct Case {
        const char* description;
        std::string input;
        Tokens pieces;
        // Empty options mean that the text is not the first section, which matters for the "first"
        // prepend scheme.
        PreTokenizerOptions options = {};
    };
    // For "Split", "invert" drops the matches of a literal pattern but not those of a regular
    // expression. "ByteLevel" turns empty text into no pieces when its pattern runs, and into one
    // piece, empty or holding just the prefix, when it doesn't. "Metaspace" starts a piece at each
    // mark, so "a  b" gives "a", a lone mark and a marked "b".
    const std::vector<Case> cases = {
        {R"({"type":"Whitespace"})", "Hello, world!", {"Hello,", "world!"}},
        {R"({"type":"WhitespaceSplit"})", "Hello, world!", {"Hello,", "world!"}},
        {R"({"type":"BertPreTokenizer"})", "Hello, world!", {"Hello", ",", "world", "!"}},
        {R"({"type":"Punctuation"})", "Hello, world!", {"Hello", ",", " world", "!"}},
        {R"({"type":"Digits"})", "abc2024", {"abc", "2024"}},
        {R"({"type":"Digits","individual_digits":true})", "abc2024", {"abc", "2", "0", "2", "4"}},
        {R"({"type":"Split","pattern":{"String":"-"}})", "the-final--countdown", {"the", "-", "final", "-", "-", "countdown"}},
        {R"({"type":"Split","pattern":{"String":"-"},"invert":true})", "the-final--countdown", {"the", "final", "countdown"}},
        {R"({"type":"Split","pattern":{"Regex":"-"},"invert":true})", "the-final--countdown", {"the", "-", "final", "-", "-", "countdown"}},
        {R"({"type":"Split"})", "as is", {"as is"}},
        {R"({"type":"ByteLevel"})", "Hello world", {"Hello", "\u0120world"}},
        {R"({"type":"ByteLevel","add_prefix_space":true})", "Hello world", {"\u0120Hello", "\u0120world"}},
        {R"({"type":"ByteLevel","use_regex":false})", "", {""}},
        {R"({"type":"ByteLevel","use_regex":false,"add_prefix_space":true})", "", {"\u0120"}},
        {R"({"type":"ByteLevel"})", "", {}},
        {R"({"type":"ByteLevel"})", "\u00e9\n", {"\u00c3\u00a9", "\u010a"}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})", "Hello world", {"\u2581Hello", "\u2581world"}},
        {R"({"type":"Metaspace","replacement":"\u2581"})", "a  b", {"a", "\u2581", "\u2581b"}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})", "a  b", {"\u2581a", "\u2581", "\u2581b"}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true,"prepend_scheme":"first"})", "a", {"a"}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true,"prepend_scheme":"first"})", "a", {"\u2581a"},
         {PreTokenizerOption::firstSection}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true,"prepend_scheme":"never"})", "a", {"a"},
         {PreTokenizerOption::firstSection}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})", "", {"\u2581"}},
        {R"({"type":"Metaspace","replacement":"\u2581"})", "", {}},
        {R"({"type":"Sequence","pretokenizers":[{"type":"WhitespaceSplit"},{"type":"Digits"}]})", "ab12 c3", {"ab", "12", "c", "3"}},
        {R"({"type":"Sequence","pretokenizers":[]})", "a b", {"a b"}},
    };
    // A Sequence feeds each step's pieces to the next: "ab12 c3" becomes "ab12" and "c3", then
    // "ab", "12", "c", "3".
    for (const auto& c : cases) {
        const auto preTokenizer = makePreTokenizer(config(c.description));
        ASSERT_TRUE(preTokenizer) << c.description;
        EXPECT_EQ((*preTokenizer)(c.input, c.options), c.pieces) << c.description << " on " << c.input;
    }
}

TEST(PostProcessors, AddSpecialTokensAsTheirDescriptionsSay) {
    // The pair layout has no [CLS], unlike the single one, so a result shows which of the two was
    // used.
    const char* bertTemplate = R"({"type":"TemplateProcessing",
        "single":[{"SpecialToken":{"id":"[CLS]","type_id":0}},{"Sequence":{"id":"A","type_id":0}},{"SpecialToken":{"id":"[SEP]","type_id":0}}],
        "pair":[{"Sequence":{"id":"A"}},{"SpecialToken":{"id":"[SEP]"}},{"Sequence":{"id":"B"}}]})";
    struct Case {
        const char* description;
        // An absent pair and an empty one are different inputs. The template switches to its pair
        // layout even for an empty pair and gives "hello", "world", "[SEP]", while
        // "BertProcessing" adds its second [SEP] only when the pair has tokens.
        std::optional<Tokens> pair;
        bool addSpecialTokens;
        Tokens result;
    };
    const Tokens tokens = {"hello", "world"};
    // Turning special tokens off is not honoured by every type: "RobertaProcessing" still adds its
    // markers, with two "</s>" between the sequences. "ByteLevel" returns the first sequence
    // alone, and both Sequence rows lose the pair too. In "sep" and "cls" the text comes first and
    // the id second.
    const std::vector<Case> cases = {
        {bertTemplate, std::nullopt, true, {"[CLS]", "hello", "world", "[SEP]"}},
        {bertTemplate, std::nullopt, false, {"hello", "world"}},
        {bertTemplate, Tokens{}, true, {"hello", "world", "[SEP]"}},
        {bertTemplate, Tokens{"x"}, true, {"hello", "world", "[SEP]", "x"}},
        {R"({"type":"ByteLevel"})", Tokens{"x"}, true, {"hello", "world"}},
        {R"({"type":"BertProcessing","sep":["[SEP]",102],"cls":["[CLS]",101]})", Tokens{}, true, {"[CLS]", "hello", "world", "[SEP]"}},
        {R"({"type":"BertProcessing","sep":["[SEP]",102],"cls":["[CLS]",101]})", Tokens{"x"}, true,
         {"[CLS]", "hello", "world", "[SEP]", "x", "[SEP]"}},
        {R"({"type":"BertProcessing","sep":["[SEP]",102],"cls":["[CLS]",101]})", Tokens{"x"}, false, {"hello", "world", "x"}},
        {R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0]})", Tokens{"x"}, false,
         {"<s>", "hello", "world", "</s>", "</s>", "x", "</s>"}},
        {R"({"type":"Sequence","processors":[{"type":"ByteLevel"},{"type":"BertProcessing","sep":["[SEP]",1],"cls":["[CLS]",0]}]})",
         Tokens{"dropped"}, true, {"[CLS]", "hello", "world", "[SEP]"}},
        {R"({"type":"Sequence","processors":[]})", Tokens{"dropped"}, true, {"hello", "world"}},
    };
    for (const auto& c : cases) {
        const auto processor = makePostProcessor(config(c.description));
        ASSERT_TRUE(processor) << c.description;
        EXPECT_EQ((*processor)(tokens, c.pair, c.addSpecialTokens), c.result) << c.description;
    }
    // RobertaProcessing's trim keeps one whitespace character at each end.
    const auto roberta = makePostProcessor(config(R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0]})"));
    EXPECT_EQ((*roberta)({"  hello ", " ", "  "}), (Tokens{"<s>", " hello ", " ", "", "</s>"}));
    const auto tight = makePostProcessor(config(R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0],"add_prefix_space":false})"));
    // Without the prefix space, leading whitespace goes completely while trailing whitespace stays
    // as it was.
    EXPECT_EQ((*tight)({"\t hi \n"}), (Tokens{"<s>", "hi \n", "</s>"}));
}

// Some decoders return one string per token and others join tokens, so the results are compared as
// lists. The difference matters inside a Sequence, where a later step works on what the earlier
// one returned.
TEST(Decoders, RebuildTextAsTheirDescriptionsSay) {
    struct Case {
        const char* description;
        Tokens tokens;
        Tokens result;
    };
    const std::vector<Case> cases = {
        {R"({"type":"WordPiece","prefix":"##"})", {"un", "##want", "##ed", "runn", "##ing"}, {"un", "want", "ed", " runn", "ing"}},
        {R"({"type":"WordPiece","prefix":"##","cleanup":true})", {"hello", ","}, {"hello", ","}},
        {R"({"type":"WordPiece","prefix":"##","cleanup":true})", {"I", "do", "not", "it 's"}, {"I", " do", " not", " it's"}},
        {R"({"type":"WordPiece","prefix":"##"})", {}, {}},
        {R"({"type":"ByteLevel"})", {"Hello", "\u0120w\u00c3", "\u00a9"}, {"Hello w\u00e9"}},
        {R"({"type":"ByteLevel"})", {"\u00ff"}, {"\uFFFD"}},
        {R"({"type":"ByteFallback"})", {"<0xE2>", "<0x96>", "<0x81>", "a"}, {"\u2581", "a"}},
        {R"({"type":"ByteFallback"})", {"<0xFF>"}, {"\uFFFD"}},
        {R"({"type":"ByteFallback"})", {"<0xZZ>", "<0x-1>", "b"}, {"<0xZZ>", "<0x-1>", "b"}},
        {R"({"type":"Fuse"})", {}, {""}},
        {R"({"type":"Fuse"})", {"a", "b"}, {"ab"}},
        {R"({"type":"Strip","content":" ","start":1,"stop":0})", {" Hello", "  x"}, {"Hello", " x"}},
        {R"({"type":"Strip","content":"x","start":5,"stop":1})", {"xxaxx"}, {"ax"}},
        {R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})", {"\u2581Hello", "\u2581world"}, {"Hello", " world"}},
        {R"({"type":"Metaspace"})", {"a_b"}, {"a b"}},
        {R"({"type":"Replace","pattern":{"String":"\u2581"},"content":" "})", {"\u2581a", "b\u2581"}, {" a", "b "}},
        {R"({"type":"Sequence","decoders":[{"type":"ByteFallback"},{"type":"Fuse"}]})", {"<0x41>", "b"}, {"Ab"}},
        {R"({"type":"Sequence","decoders":[{"type":"ByteLevel"}]})", {"<|x|>", "a"}, {"<|x|>a"}},
    };
    for (const auto& c : cases) {
        const auto decoder = makeDecoder(config(c.description));
        ASSERT_TRUE(decoder) << c.description;
        EXPECT_EQ((*decoder)(c.tokens), c.result) << c.description;
    }
    // Added tokens pass through the byte-level decoder whole and split its runs.
    const auto byteLevel = makeDecoder(config(R"({"type":"ByteLevel"})"), std::set<std::string>{"<|x|>"});
    // The run before the added token is closed first, which gives three strings. With no added
    // tokens given, the last row above shows the same kind of input fused into one.
    EXPECT_EQ((*byteLevel)({"a", "<|x|>", "\u0120b"}), (Tokens{"a", "<|x|>", " b"}));
}

// Messages are compared in full, so rewording one in a factory breaks its row here.
TEST(TokenizerComponents, FactoriesFailWithTheComponentsMessage) {
    struct Case {
        const char* kind;
        const char* description;
        std::string message;
    };
    // Type names are case-sensitive. A list key holding an object counts as missing, whereas an
    // empty "single" list is accepted and the error moves on to "pair". A "cls" with id and text
    // swapped is refused as well. An unknown type inside a Sequence is reported with its own
    // message, not the Sequence's.
    const std::vector<Case> cases = {
        {"normalizer", R"({"type":"nfc"})", "Unsupported Normalizer type: nfc"},
        {"normalizer", R"({"type":""})", "Unsupported Normalizer type: "},
        {"normalizer", R"({"type":"Sequence"})", "No normalizers in Sequence"},
        {"normalizer", R"({"type":"Replace","pattern":{"Regex":"("},"content":""})", "Cannot build regexp from ("},
        {"pre-tokenizer", R"({"type":"bytelevel"})", "Unsupported PreTokenizer type: bytelevel"},
        {"pre-tokenizer", R"({"type":"Sequence","pretokenizers":{}})", "No pretokenizers in Sequence"},
        {"pre-tokenizer", R"({"type":"Sequence","pretokenizers":[{"type":"Nope"}]})", "Unsupported PreTokenizer type: Nope"},
        {"post-processor", R"({"type":"Template"})", "Unsupported PostProcessor type: Template"},
        {"post-processor", R"({"type":"TemplateProcessing","pair":[]})", "Missing `single` processor configuration"},
        {"post-processor", R"({"type":"TemplateProcessing","single":[]})", "Missing `pair` processor configuration"},
        {"post-processor", R"({"type":"BertProcessing","cls":["[CLS]",1]})", "Missing `sep` processor configuration"},
        {"post-processor", R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":[0,"<s>"]})", "Missing `cls` processor configuration"},
        {"post-processor", R"({"type":"Sequence"})", "Missing `processors` configuration"},
        {"decoder", R"({"type":"Bytelevel"})", "Unsupported Decoder type: Bytelevel"},
        {"decoder", R"({"type":"WordPiece"})", "Missing `prefix` configuration for WordPieceDecoder."},
        {"decoder", R"({"type":"Sequence"})", "No decoders in Sequence"},
        {"decoder", R"({"type":"Strip","start":1,"stop":0})", "Incorrect StripDecoder configuration: can't parse `content`."},
        {"decoder", R"({"type":"Strip","content":" ","stop":0})", "Incorrect StripDecoder configuration: can't parse `start`."},
        {"decoder", R"({"type":"Strip","content":" ","start":1})", "Incorrect StripDecoder configuration: can't parse `stop`."},
        {"decoder", R"({"type":"Replace","pattern":{"Regex":"[a"},"content":""})", "Cannot build regexp from [a"},
    };
    for (const auto& c : cases) {
        // Copied into a string so that the comparisons below look at the text and not at pointers.
        const std::string kind = c.kind;
        try {
            const Config description = config(c.description);
            if (kind == "normalizer") (void)makeNormalizer(description);
            if (kind == "pre-tokenizer") (void)makePreTokenizer(description);
            if (kind == "post-processor") (void)makePostProcessor(description);
            if (kind == "decoder") (void)makeDecoder(description);
            // Reached when the factory accepts the description, and also when a row's kind matches
            // none of the four names.
            ADD_FAILURE() << c.description << " was built";
        } catch (const TokenizerBuildError& error) {
            // Only build errors are caught, so malformed JSON in a row would escape the handler
            // and fail the test.
            EXPECT_EQ(error.what(), c.message) << c.description;
        }
    }
}

TEST(TokenizerComponents, PatternsFromFilesEndARunawayMatchWithAnError) {
    // The closing "b" keeps the pattern from ever reaching "$", while the 40 letters can be
    // divided among the nested repeats in 2^39 ways.
    const std::string text = std::string(40, 'a') + "b";
    const auto split = makePreTokenizer(config(R"({"type":"Split","pattern":{"Regex":"(a+)+$"}})"));
    const auto replace = makeNormalizer(config(R"({"type":"Replace","pattern":{"Regex":"(a+)+$"},"content":""})"));
    // The replacement text is itself used as a pattern when cutting, so special characters in it
    // act as regular-expression syntax.
    const auto metaspace = makePreTokenizer(config(R"({"type":"Metaspace","replacement":"(a+)+$"})"));
    // Building has already succeeded at this point; the error must come from running the component
    // on the text.
    for (const auto& run : std::vector<std::function<void()>>{[&] { (void)(*split)(text); }, [&] { (void)(*replace)(text); },
                                                               [&] { (void)(*metaspace)(text); }}) {
        try {
            run();
            ADD_FAILURE() << "the match ran to its end";
        } catch (const platform::RegularExpressionError& error) {
            // The message has to quote the pattern, which lets a user find the entry in the
            // tokenizer file.
            EXPECT_NE(std::string(error.what()).find("(a+)+$"), std::string::npos);
        }
    }
}

} // namespace
} // namespace quorbel

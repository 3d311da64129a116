// The NeuTTS constants, errors and byte-level BPE tokenizer on small "tokenizer.json" files.

#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using halvenmoor::NeuTtsBpeTokenizer;
using halvenmoor::NeuTtsConstants;
using Ids = std::vector<std::int64_t>;

// Pins constants and message texts literally, so a reordered list or reworded error fails here
// even if production code stays consistent with itself.
TEST(NeuTtsConstants, SizesListsAndMessages) {
    EXPECT_EQ(NeuTtsConstants::kvBufferElements, 1048576);
    EXPECT_EQ(NeuTtsConstants::emotions.size(), 7u);
    // The exact spelling and position matter: the test repository compares with "neutral" to leave
    // it without a tag, and numbers the other emotions in list order.
    EXPECT_EQ(NeuTtsConstants::emotions[4], "neutral");
    // Names are lower case only, which is why "Neutral" is reported below as an unknown emotion.
    EXPECT_EQ(std::count(NeuTtsConstants::emotions.begin(), NeuTtsConstants::emotions.end(), "Neutral"), 0);
    EXPECT_TRUE(std::is_sorted(NeuTtsConstants::speakers.begin(), NeuTtsConstants::speakers.end()));
    EXPECT_EQ(NeuTtsConstants::defaultSpeaker, NeuTtsConstants::speakers[0]);
    // `message` has to be a std::string: what() points into a temporary exception that is
    // destroyed once its initializer has run, so a stored pointer would dangle by the time the
    // loop reads it.
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {halvenmoor::NeuTtsPromptError::unknownSpeaker("zed").what(),
         "Unknown speaker 'zed'. Available: amber, basil, coral, dorian"},
        {halvenmoor::NeuTtsPromptError::unknownEmotion("Neutral").what(),
         "Unknown emotion 'Neutral'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised"},
        {halvenmoor::NeuTtsPromptError::missingSpecialToken("<|TEXT_PROMPT_START|>").what(),
         "Special token <|TEXT_PROMPT_START|> missing from tokenizer vocabulary"},
        {halvenmoor::NeuTtsPromptError::promptTooLong(900, 768).what(),
         "Prompt is 900 tokens; prefill window is 768. Use shorter text."},
        {halvenmoor::NeuTtsSynthesisError::missingOutput("logits").what(),
         "Model output 'logits' missing or has unexpected type"},
        {halvenmoor::NeuTtsSynthesisError::noSpeechGenerated().what(), "The language model produced no speech tokens"},
        {NeuTtsBpeTokenizer::TokenizerError::malformedTokenizerJson("missing model.merges").what(),
         "Malformed tokenizer.json: missing model.merges"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// Each test edits the JSON from tokenizerJson() as needed and passes it to write(), which puts it
// on disk and builds a tokenizer from that file, so loading is exercised together with encoding.
class NeuTtsTokenizerTest : public ::testing::Test {
protected:
    /// A vocabulary of single byte characters (ids 100 + byte), "hello" (1), "Ġworld" (2),
    /// "el" (3) and "ll" (4), with merges that build "hello" and "Ġworld".
    static nlohmann::json tokenizerJson() {
        nlohmann::json vocab = nlohmann::json::object();
        // For example 'a' (97) gets id 197. 'q' is left out on purpose, as the "hq" case needs a
        // byte without an id.
        for (const char c : std::string("abcdehlorwxyz12345'S")) vocab[std::string(1, c)] = 100 + c;
        vocab["\u0120"] = 100 + ' ';
        vocab["hello"] = 1;
        vocab["\u0120world"] = 2;
        // "el" has an id but no merge rule, so it must never be produced: "ell" has to give 'e'
        // (201) and "ll" (4), not 3 and 'l'.
        vocab["el"] = 3;
        vocab["ll"] = 4;
        // An id that is not a number must be skipped without rejecting the file.
        vocab["notANumber"] = "x";
        // Order is rank, earlier pairs merging first. Both spellings of a pair, "h e" and ["l",
        // "l"], have to work, while the three-element array and 42 must be ignored.
        const nlohmann::json merges = nlohmann::json::array(
            {"h e", nlohmann::json::array({"l", "l"}), nlohmann::json::array({"a", "b", "c"}), "he ll", "hell o",
             nlohmann::json::array({"\u0120", "w"}), "o r", "\u0120w or", "l d", "\u0120wor ld", 42});
        // The second added token has a number as content and must be dropped, leaving one entry.
        return {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}},
                {"added_tokens", nlohmann::json::array({{{"content", "<|TEXT_PROMPT_START|>"}, {"id", 9000}},
                                                        {{"content", 5}, {"id", 9001}}})}};
    }

    // The stream is a temporary, so the file is flushed and closed before the tokenizer opens it.
    // Constructor exceptions pass through to the caller, which the throwing tests rely on.
    NeuTtsBpeTokenizer write(const nlohmann::json& json) {
        const auto file = dir.path() / ("tokenizer" + std::to_string(++files) + ".json");
        std::ofstream(file) << json.dump();
        return NeuTtsBpeTokenizer(file);
    }

    testsupport::TemporaryDirectory dir;
    // Numbers the files so that several write() calls in one test don't overwrite each other;
    // GoogleTest builds a new fixture for each test, so it restarts at 0.
    int files = 0;
};

TEST_F(NeuTtsTokenizerTest, EncodesByteLevelPiecesByMergeRank) {
    const auto tokenizer = write(tokenizerJson());
    EXPECT_EQ(tokenizer.splitPattern(), NeuTtsBpeTokenizer::defaultSplitPattern());
    EXPECT_EQ(tokenizer.defaultSplitPattern().size(), 110u);
    EXPECT_EQ(tokenizer.encode(""), Ids{});
    // The space belongs to the second piece as "Ġ". "hello" grows through "he", "ll" and "hell"; "
    // world" through "Ġw", "or", "Ġwor" and "ld" to "Ġworld".
    EXPECT_EQ(tokenizer.encode("hello world"), (Ids{1, 2}));
    // One digit per piece.
    EXPECT_EQ(tokenizer.encode("12345"), (Ids{100 + '1', 100 + '2', 100 + '3', 100 + '4', 100 + '5'}));
    // A contraction splits off whatever its case ("he" merges into a symbol the vocabulary lacks).
    EXPECT_EQ(tokenizer.encode("he'S"), (Ids{100 + '\'', 100 + 'S'}));
    // "ell": "l l" ranks before "he ll" builds on it; symbols missing from the vocabulary vanish.
    EXPECT_EQ(tokenizer.encode("ell"), (Ids{100 + 'e', 4}));
    EXPECT_EQ(tokenizer.encode("hq"), (Ids{100 + 'h'}));
    // Markers in the text are text.
    const auto marker = tokenizer.encode("<|TEXT_PROMPT_START|>");
    // Id 9000 is reachable only through addedTokens(), so user text cannot produce a prompt marker
    // by spelling it out.
    EXPECT_EQ(std::count(marker.begin(), marker.end(), 9000), 0);
    EXPECT_EQ(tokenizer.addedTokens().at("<|TEXT_PROMPT_START|>"), 9000);
    EXPECT_EQ(tokenizer.addedTokens().size(), 1u);
    EXPECT_EQ(tokenizer.vocab().count("notANumber"), 0u);
}

TEST_F(NeuTtsTokenizerTest, SplitPatternsComeFromSplitPreTokenizers) {
    auto json = tokenizerJson();
    // A pre-tokenizer without a Split pattern falls back to the default one.
    json["pre_tokenizer"] = {{"type", "ByteLevel"}, {"add_prefix_space", false}};
    EXPECT_EQ(write(json).splitPattern(), NeuTtsBpeTokenizer::defaultSplitPattern());
    const nlohmann::json split{{"type", "Split"}, {"pattern", {{"Regex", "[a-z]+"}}}, {"behavior", "Isolated"}};
    json["pre_tokenizer"] = split;
    EXPECT_EQ(write(json).splitPattern(), "[a-z]+");
    // The unknown "Digits" entry is passed over, and the first Split wins over the later "x".
    json["pre_tokenizer"] = {{"type", "Sequence"},
                             {"pretokenizers",
                              nlohmann::json::array({{{"type", "Digits"}}, split,
                                                     {{"type", "Split"}, {"pattern", {{"Regex", "x"}}}}})}};
    const auto sequence = write(json);
    EXPECT_EQ(sequence.splitPattern(), "[a-z]+");
    // Text between matches is dropped; "world" without its space merges into "w", "or", "ld", of
    // which only "w" is in the vocabulary.
    EXPECT_EQ(sequence.encode("hello, 12 world"), (Ids{1, 100 + 'w'}));
    // An invalid pattern has to fail during construction, since write() never encodes anything.
    json["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"Regex", "(unclosed"}}}};
    EXPECT_THROW(write(json), platform::RegularExpressionError);
}

TEST_F(NeuTtsTokenizerTest, MalformedFilesAreRefused) {
    // Returns the error text, or "accepted" when nothing is thrown, so a failed comparison shows
    // what happened. Other exception types escape and fail the test.
    const auto malformed = [&](const nlohmann::json& json) -> std::string {
        try {
            write(json);
        } catch (const NeuTtsBpeTokenizer::TokenizerError& error) {
            return error.what();
        }
        return "accepted";
    };
    EXPECT_EQ(malformed(nlohmann::json::array()), "Malformed tokenizer.json: root is not an object");
    // This case and the next each break just one field, so the expected message doesn't depend on
    // which field is checked first.
    EXPECT_EQ(malformed({{"model", {{"merges", nlohmann::json::array()}}}}), "Malformed tokenizer.json: missing model.vocab");
    EXPECT_EQ(malformed({{"model", {{"vocab", nlohmann::json::object()}, {"merges", "a b"}}}}),
              "Malformed tokenizer.json: missing model.merges");
    // Constructed directly because write() would create the file.
    EXPECT_THROW(NeuTtsBpeTokenizer(dir.path() / "missing.json"), std::runtime_error);
    std::ofstream(dir.path() / "broken.json") << "{";
    // Invalid JSON syntax only has to throw something derived from std::exception; the exact type
    // is left open.
    EXPECT_THROW(NeuTtsBpeTokenizer(dir.path() / "broken.json"), std::exception);
}

} // namespace

// The NeuTTS prompt layout and its limit, special-token lookup, speech-code mapping and the
// speaker reference files, over the small tokenizer of NeuTtsTestRepository.hpp.

#include "Halvenmoor/Tests/TTS/NeuTtsTestRepository.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using halvenmoor::NeuTtsBpeTokenizer;
using halvenmoor::NeuTtsPrompt;
using halvenmoor::NeuTtsPromptError;
using NeuTtsIds = std::vector<std::int64_t>;

/// The ids of plain ASCII text in the test vocabulary (one per character).
NeuTtsIds neuTtsAscii(std::string_view text) { return NeuTtsIds(text.begin(), text.end()); }

// Lets an expected prompt be written as its parts, in order; an empty part adds nothing.
NeuTtsIds neuTtsJoined(std::initializer_list<NeuTtsIds> parts) {
    NeuTtsIds all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Tokenizers are read from JSON files in dir, so the tests go through the same constructor that
// reads a tokenizer file from a path.
class NeuTtsPromptTest : public ::testing::Test {
protected:
    // The counter gives every call its own file, so a tokenizer with a token left out never
    // overwrites an earlier one. The empty default leaves the vocabulary whole.
    NeuTtsBpeTokenizer tokenizer(std::string_view omitted = {}) {
        const auto file = dir.path() / ("tokenizer" + std::to_string(++files) + ".json");
        neutts_test::writeTestFile(file, neutts_test::tokenizerJson(omitted).dump());
        return NeuTtsBpeTokenizer(file);
    }
    // Returns the message so that a test can compare the full text. Without an error the fallback
    // text makes the comparison fail readably; an exception of another type passes through and
    // fails the test.
    template <typename Call> std::string promptFailure(Call&& call) {
        try {
            call();
        } catch (const NeuTtsPromptError& error) {
            return error.what();
        }
        return "no NeuTtsPromptError";
    }

    testsupport::TemporaryDirectory dir;
    int files = 0;
};

TEST_F(NeuTtsPromptTest, LayoutWithAndWithoutAnEmotionTag) {
    const auto t = tokenizer();
    // The lowest code, one in between and the highest. Each becomes 2000 plus the code, which
    // gives the 2000, 2010 and 67535 at the end of the suffix.
    const NeuTtsIds codes{0, 10, 65535};
    const NeuTtsIds prefix{neutts_test::textPromptStartId};
    const NeuTtsIds suffix{neutts_test::textPromptEndId, neutts_test::speechGenerationStartId, 2000, 2010, 67535};
    // Neutral: transcript, one space and text as one piece (" Hi" is "Ġ" and the merged "Hi").
    EXPECT_EQ(NeuTtsPrompt::build(t, "Hi there", codes, "Ref0", "neutral"),
              neuTtsJoined({prefix, neuTtsAscii("Ref0"), {32, neutts_test::hiId, 32}, neuTtsAscii("there"), suffix}));
    // Sad: the transcript's tokens, the tag, then the text's own tokens ("Hi" without a space).
    EXPECT_EQ(NeuTtsPrompt::build(t, "Hi there", codes, "Ref0", "sad"),
              neuTtsJoined({prefix, neuTtsAscii("Ref0"), {neutts_test::firstEmotionTagId + 4, neutts_test::hiId, 32},
                             neuTtsAscii("there"), suffix}));
    // With no transcript and no codes the frame remains: start marker, tag, text, and the markers
    // 1002 and 1003 with nothing after them. Angry has the first tag and sad the one four further
    // on, because neutral sits between them in the list of names but has no tag.
    EXPECT_EQ(NeuTtsPrompt::build(t, "Hi", {}, "", "angry"),
              neuTtsJoined({prefix, {neutts_test::firstEmotionTagId, neutts_test::hiId}, {1002, 1003}}));

    // Curly quotation marks become straight ones; full-width forms fold (NFKC), in both texts.
    const struct {
        std::string text;
        std::string reference;
        std::string plain;
        std::string plainReference;
    } same[] = {{"\u201CHi\u201D it\u2019s \u2018so\u2019", "\u201CRef\u201D", "\"Hi\" it's 'so'", "\"Ref\""},
                {"\uFF28\uFF49 \uFF11\uFF12", "R\uFF45f\u2460", "Hi 12", "Ref1"}};
    // Each text is compared with the prompt of its plain form, so no ids need spelling out. Both
    // emotions are tried because neutral encodes transcript and text as one piece and the others
    // encode them apart.
    for (const auto& c : same)
        for (const auto* emotion : {"neutral", "happy"})
            EXPECT_EQ(NeuTtsPrompt::build(t, c.text, codes, c.reference, emotion),
                      NeuTtsPrompt::build(t, c.plain, codes, c.plainReference, emotion))
                << c.plain << " " << emotion;
}

TEST_F(NeuTtsPromptTest, LimitEmotionsAndMissingMarkers) {
    const auto t = tokenizer();
    // "Hi" with transcript "Ref" holds 8 ids before the codes: 760 codes make 768, one more 769.
    const NeuTtsIds fits(760, 7);
    // The 8 ids are the start marker, three for "Ref", the space, the merged "Hi" and the two
    // closing markers. A prompt of exactly 768 ids is still accepted.
    EXPECT_EQ(NeuTtsPrompt::build(t, "Hi", fits, "Ref", "neutral").size(), 768u);
    NeuTtsIds over = fits;
    over.push_back(7);
    EXPECT_EQ(promptFailure([&] { NeuTtsPrompt::build(t, "Hi", over, "Ref", "neutral"); }),
              "Prompt is 769 tokens; prefill window is 768. Use shorter text.");

    // Emotions match exactly.
    for (const auto* emotion : {"Neutral", "SAD", "", "calm"})
        EXPECT_EQ(promptFailure([&] { NeuTtsPrompt::build(t, "Hi", {}, "Ref", emotion); }),
                  "Unknown emotion '" + std::string(emotion) +
                      "'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised");

    // A tokenizer without one of the tokens the prompt needs names it.
    for (const auto* token : {"<|TEXT_PROMPT_START|>", "<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>",
                              "<|speech_0|>", "<|SURPRISED|>"}) {
        // The request uses all five tokens at once: three markers, the surprised tag, and the
        // first speech token for code 1. Whichever one is left out, the build must run into it.
        const auto partial = tokenizer(token);
        EXPECT_EQ(promptFailure([&] { NeuTtsPrompt::build(partial, "Hi", {1}, "Ref", "surprised"); }),
                  "Special token " + std::string(token) + " missing from tokenizer vocabulary");
    }
    // The tag is looked up only for an emotion other than neutral.
    EXPECT_NO_THROW(NeuTtsPrompt::build(tokenizer("<|SURPRISED|>"), "Hi", {1}, "Ref", "neutral"));
}

TEST_F(NeuTtsPromptTest, SpecialTokensAndSpeechCodes) {
    const auto t = tokenizer();
    EXPECT_EQ(NeuTtsPrompt::specialTokenId("<|TEXT_PROMPT_START|>", t), 1001); // added tokens win over the vocabulary
    EXPECT_EQ(NeuTtsPrompt::specialTokenId("<|SPEECH_GENERATION_END|>", t), 1004); // only in the vocabulary
    // A speech token other than the first is not worked out from its neighbour; the lookup finds
    // only names the tokenizer file lists.
    EXPECT_EQ(promptFailure([&] { NeuTtsPrompt::specialTokenId("<|speech_1|>", t); }),
              "Special token <|speech_1|> missing from tokenizer vocabulary");

    // Subtracting 2000 from the lowest value would overflow a signed 64-bit integer, so the range
    // has to be checked before the code is computed.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // Ids 2000 to 67535 are speech, so 1999 and 67536 fall just outside. The end marker 1004 and
    // the text id 65 are dropped without stopping the walk: 67535 and 2001 come later and still
    // give 65535 and 1, in their original order.
    const NeuTtsIds generated{1999, 2000, 2005, 1004, 65, 67535, 67536, highest, lowest, 2001};
    EXPECT_EQ(NeuTtsPrompt::speechCodes(generated, t), (NeuTtsIds{0, 5, 65535, 1}));
    // No speech at all is an empty result here, not an error. The synthesizer is the one that
    // turns it into a refusal.
    EXPECT_TRUE(NeuTtsPrompt::speechCodes({1004}, t).empty());
    EXPECT_EQ(promptFailure([&] { NeuTtsPrompt::speechCodes({2000}, tokenizer("<|speech_0|>")); }),
              "Special token <|speech_0|> missing from tokenizer vocabulary");
}

TEST_F(NeuTtsPromptTest, SpeakerReferenceFiles) {
    // The extra sample_rate member is ignored when reading.
    const auto reference = NeuTtsPrompt::SpeakerReference::decode(
        R"({"text": "Hello there.", "codes": [0, 65535, 12], "sample_rate": 16000})");
    EXPECT_EQ(reference.text, "Hello there.");
    EXPECT_EQ(reference.codes, (NeuTtsIds{0, 65535, 12}));
    EXPECT_EQ(NeuTtsPrompt::SpeakerReference::decode(reference.encode()), reference);
    // Only text and codes are written back, so a member that decode ignored does not survive a
    // round trip.
    EXPECT_EQ(platform::decodeJson(reference.encode()).size(), 2u);

    const auto file = NeuTtsPrompt::speakerFile(dir.path(), "amber");
    EXPECT_EQ(file, dir.path() / "samples" / "amber.json");
    neutts_test::writeTestFile(file, reference.encode());
    EXPECT_EQ(NeuTtsPrompt::SpeakerReference::read(file), reference);
    // A file that is absent raises FileError, while one with bad content raises JsonError, so a
    // caller can tell the two apart.
    EXPECT_THROW(NeuTtsPrompt::SpeakerReference::read(dir.path() / "samples" / "basil.json"), platform::FileError);

    // In order: not an object, codes missing, text missing, codes not a list, a fraction, a number
    // in quotes, 2^64 - 1, which no signed 64-bit integer can hold, a text that is a number, and
    // an object without its closing brace.
    for (const auto* bad : {R"([1, 2])", R"({"text": "x"})", R"({"codes": [1]})", R"({"codes": 1, "text": "x"})",
                            R"({"codes": [1.5], "text": "x"})", R"({"codes": ["1"], "text": "x"})",
                            R"({"codes": [18446744073709551615], "text": "x"})", R"({"codes": [1], "text": 5})",
                            R"({"codes": [1], "text": "x")"})
        EXPECT_THROW(NeuTtsPrompt::SpeakerReference::decode(bad), platform::JsonError) << bad;
}

} // namespace

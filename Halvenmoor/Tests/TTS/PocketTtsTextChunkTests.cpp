/*
 * Checks how text is cut for PocketTTS so that tokens and expected audio frames fit behind the
 * voice in a cache of 512 positions. The first tests call the free functions alone: limits and
 * frame estimates, then text preparation, then sentence and clause splitting. The fixture's tests
 * put these rules together through makeTextChunks and splitByWords, with a tokenizer trained once
 * for the suite. Chunks carry their text unprepared, so a test that needs the model's view of a
 * chunk passes it through prepareChunkText with the chunk's own isMidSentence flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTextChunker.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_chunk_tests {

using halvenmoor::PocketTtsLanguage;
using halvenmoor::PocketTtsVoiceData;
using halvenmoor::SentencePieceTokenizer;
namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace pack = halvenmoor::testing::pockettts;

constexpr auto english = PocketTtsLanguage::english;
constexpr auto french = PocketTtsLanguage::french24L;

// Gives detail(), which lacks the "Processing failed: " prefix. A body that throws nothing gives
// "no error", so one comparison covers both outcomes; an exception of another type passes through
// and fails the test.
std::string processingMessage(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.detail();
    }
    return "no error";
}

TEST(PocketTtsChunkLimits, TokenLimitAndVoicePosition) {
    // The room is the cache size less the voice position less one: 512 - 200 - 1 = 311. A smaller
    // request wins, so 50 stays 50. Position 510 leaves one token; 511 leaves none, which is an
    // error and not a limit of 0.
    EXPECT_EQ(synth::effectiveMaxTokensPerChunk(512, 200), 311);
    EXPECT_EQ(synth::effectiveMaxTokensPerChunk(50, 200), 50);
    EXPECT_EQ(synth::effectiveMaxTokensPerChunk(512, 510), 1);
    EXPECT_EQ(processingMessage([] { synth::effectiveMaxTokensPerChunk(512, 511); }),
              "PocketTTS voice conditioning uses 511 of 512 cache positions, leaving too little room for generation");
    EXPECT_EQ(processingMessage([] { synth::effectiveMaxTokensPerChunk(0, 0); }),
              "PocketTTS maxTokensPerChunk must be greater than zero");
    EXPECT_EQ(processingMessage([] { synth::effectiveMaxTokensPerChunk(5, -1); }),
              "PocketTTS voice cache position cannot be negative");

    // With layers present, the position is the largest of their values, 7 out of 3, 7 and 5;
    // cacheSeqLen counts only while the layer list is empty. Without a snapshot it is the prompt
    // length plus one, 10 + 1 = 11, but an empty voice stays at 0.
    PocketTtsVoiceData stored;
    stored.cacheSnapshot.emplace();
    stored.cacheSnapshot->cacheSeqLen = 9;
    EXPECT_EQ(synth::estimateVoiceCachePosition(stored), 9);
    stored.cacheSnapshot->layers = {{{}, 3}, {{}, 7}, {{}, 5}};
    EXPECT_EQ(synth::estimateVoiceCachePosition(stored), 7);
    PocketTtsVoiceData cloned;
    cloned.promptLength = 10;
    EXPECT_EQ(synth::estimateVoiceCachePosition(cloned), 11);
    EXPECT_EQ(synth::estimateVoiceCachePosition(PocketTtsVoiceData{}), 0);

    struct FrameCase {
        std::string text;
        int estimated;
        int cap;
    };
    // The caps fit 25 frames plus 12.5 for each word, rounded down: 25 for no word, 37 for one,
    // 150 for ten. The tab row has the cap of a single word, so only spaces separate words there,
    // yet its estimate is higher than that of "word" and even passes its own cap.
    for (const auto& [text, estimated, cap] : std::vector<FrameCase>{
             {"", 25, 25}, {"word", 32, 37}, {"one two three four five six seven eight nine ten", 88, 150},
             {"tab\tseparated", 38, 37}}) {
        EXPECT_EQ(synth::estimatedFrames(text), estimated) << text;
        EXPECT_EQ(synth::maxGenerationFrames(text), cap) << text;
    }
}

TEST(PocketTtsChunkText, PreparesChunksForTheModel) {
    struct PrepareCase {
        std::string text;
        bool mid;
        PocketTtsLanguage language;
        std::string prepared;
        int pad;
    };
    // Texts of fewer than five words get eight leading spaces and 3 pad frames; from five words on
    // there is no prefix and 1 pad frame. A mid-sentence chunk gets neither prefix nor extra
    // padding, however short it is.
    const std::string eight(8, ' ');
    const std::vector<PrepareCase> cases{
        {"", false, english, eight, 3},
        {"  hello big  brown\n fox ", false, english, eight + "Hello big brown fox.", 3},
        {"hello big brown fox", true, english, "hello big brown fox", 1},
        {"one two three four five,;:", false, english, "One two three four five.", 1},
        {"is it five words now?", false, english, "Is it five words now?", 1},
        {"\u00ab chaud \u00bb\u00a0ici", false, french, eight + "\" chaud \" ici.", 3},
        {"\u00e9t\u00e9 chaud", false, french, eight + "\u00c9t\u00e9 chaud.", 3},
        {"\u00ab chaud \u00bb", false, english, eight + "\u00ab chaud \u00bb.", 3},
        {"\u201cit\u2019s\u201d", false, english, eight + "\"it's\".", 3},
        {"\u00dfig", false, english, eight + "SSig.", 3},
    };
    for (const auto& testCase : cases) {
        const auto prepared = synth::prepareChunkText(testCase.text, testCase.mid, testCase.language);
        EXPECT_EQ(prepared.text, testCase.prepared) << testCase.text;
        EXPECT_EQ(prepared.padFrames, testCase.pad) << testCase.text;
    }
}

TEST(PocketTtsChunkText, SplitsSentencesAndClauses) {
    struct SentenceCase {
        std::string text;
        PocketTtsLanguage language;
        std::vector<std::string> sentences;
    };
    // A dot does not end a sentence after a known title in any case ("Dr.", "DR."), after a single
    // initial or inside a number. Titles depend on the language: "mme." is one in French, but ends
    // a sentence in English. Each dot of an ellipsis ends one of its own.
    const std::vector<SentenceCase> cases{
        {"Dr. Smith came. He left! Why?", english, {"Dr. Smith came.", "He left!", "Why?"}},
        {"DR. Who and J. Doe won 3.5 points. Done", english, {"DR. Who and J. Doe won 3.5 points.", "Done"}},
        {"Wait... what", english, {"Wait.", ".", ".", "what"}},
        {"Chez mme. Roux. Oui", french, {"Chez mme. Roux.", "Oui"}},
        {"Chez mme. Roux. Oui", english, {"Chez mme.", "Roux.", "Oui"}},
        {"", english, {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(synth::splitSentences(testCase.text, testCase.language), testCase.sentences) << testCase.text;

    // The mark stays with the clause before it. The comma in "1,000" stands between digits and
    // does not split, whereas a leading comma becomes a clause of its own.
    EXPECT_EQ(synth::splitClauses("1,000 apples, 2 pears; done: yes"),
              (std::vector<std::string>{"1,000 apples,", "2 pears;", "done:", "yes"}));
    EXPECT_EQ(synth::splitClauses(",a,"), (std::vector<std::string>{",", "a,"}));
}

class PocketTtsChunking : public ::testing::Test {
protected:
    // Training runs an external command, so it is done once and shared through static pointers. A
    // failed training leaves tokenizer_ null, and SetUp then fails each test before it can
    // dereference the pointer.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        const auto model = pack::trainTinyTokenizer(folder_->path());
        if (!model.empty()) tokenizer_ = new SentencePieceTokenizer(platform::readFileContents(model));
    }
    static void TearDownTestSuite() {
        delete tokenizer_;
        delete folder_;
        tokenizer_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(tokenizer_, nullptr) << "spm_train failed (Debian's sentencepiece)"; }

    // Counts the prepared text, because the added spaces and final dot take pieces too. Both rules
    // must hold: the pieces stay within the token limit, and voice position, pieces and estimated
    // frames together stay within 512.
    bool fits(const synth::TextChunk& chunk, int maxTokens, int position) const {
        const auto prepared = synth::prepareChunkText(chunk.text, chunk.isMidSentence, english);
        const int pieces = synth::pieceCount(prepared.text, *tokenizer_);
        return pieces <= maxTokens && position + pieces + synth::estimatedFrames(prepared.text) <= 512;
    }

    static testsupport::TemporaryDirectory* folder_;
    static SentencePieceTokenizer* tokenizer_;
};

testsupport::TemporaryDirectory* PocketTtsChunking::folder_ = nullptr;
SentencePieceTokenizer* PocketTtsChunking::tokenizer_ = nullptr;

TEST_F(PocketTtsChunking, ShortTextsStayWhole) {
    EXPECT_EQ(synth::pieceCount("", *tokenizer_), 0);
    // Eight spaces become nine "▁" pieces or fewer, never none.
    EXPECT_GT(synth::pieceCount(std::string(8, ' '), *tokenizer_), 0);
    // Blank text still gives one empty chunk, not an empty list. In the next case three sentences
    // fit together, so they come back as one chunk with the text untouched: no dot is added after
    // "Fine" at this stage.
    EXPECT_EQ(synth::makeTextChunks("  \n ", *tokenizer_, 311, 50, 200, english),
              (std::vector<synth::TextChunk>{{"", false}}));
    EXPECT_EQ(synth::makeTextChunks("Hello world. The sea shore! Fine", *tokenizer_, 311, 50, 0, english),
              (std::vector<synth::TextChunk>{{"Hello world. The sea shore! Fine", false}}));
}

TEST_F(PocketTtsChunking, LongSentencesAreCutIntoFittingPieces) {
    const std::string sentence =
        "the quick brown fox jumps over the lazy dog and she sells sea shells by the sea shore at the station";
    // The limit becomes 512 - 400 - 1 = 111 tokens, but frames are what runs out: ten short words
    // were estimated at 88 frames above, and this sentence has 21 words for 112 free positions.
    const int position = 400;
    const int limit = synth::effectiveMaxTokensPerChunk(512, position);
    const auto chunks = synth::makeTextChunks(sentence + ". Hello world.", *tokenizer_, limit, 50, position, english);
    ASSERT_GE(chunks.size(), 3U);
    EXPECT_FALSE(chunks.front().isMidSentence);
    std::string rejoined;
    // Leaves out the last chunk, which is the second sentence. Only the first piece of the cut
    // sentence starts at a sentence start, so the flag is set from the second piece on.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].isMidSentence, i > 0) << chunks[i].text;
        EXPECT_TRUE(fits(chunks[i], limit, position)) << chunks[i].text;
        rejoined += (i ? " " : "") + chunks[i].text;
    }
    EXPECT_EQ(rejoined, sentence + ".");
    EXPECT_EQ(chunks.back(), (synth::TextChunk{"Hello world.", false}));
    // Continuation pieces get neither a capital nor a final dot.
    const auto prepared = synth::prepareChunkText(chunks[1].text, true, english);
    EXPECT_EQ(prepared.text, chunks[1].text);
    EXPECT_EQ(prepared.padFrames, 1);

    // A last single word joins the word before it when both pieces still fit.
    const auto pieces = synth::splitByWords(sentence, *tokenizer_, limit, position, english);
    ASSERT_GE(pieces.size(), 2U);
    // Counts spaces, so 1 already means two words.
    const auto lastWords = std::count(pieces.back().begin(), pieces.back().end(), ' ');
    EXPECT_GE(lastWords, 1) << "last piece: " << pieces.back();
}

TEST_F(PocketTtsChunking, EllipsisDotsMergeBackWhenTheyFit) {
    // Long enough to leave the whole-text path: each dot of the ellipsis ends a sentence, and the
    // pieces merge again with single spaces.
    std::string text = "Wait... what";
    for (int i = 0; i < 12; ++i) text += ". hello world the sea shore";
    const auto chunks = synth::makeTextChunks(text, *tokenizer_, 311, 50, 0, english);
    ASSERT_GE(chunks.size(), 2U);
    EXPECT_TRUE(chunks.front().text.starts_with("Wait. . . what.")) << chunks.front().text;
    for (const auto& chunk : chunks) {
        EXPECT_FALSE(chunk.isMidSentence);
        // The bound here is the 50 passed as the fourth argument, not the token limit of 311:
        // merging stops at the smaller target.
        EXPECT_LE(synth::pieceCount(chunk.text, *tokenizer_), 50) << chunk.text;
    }
}

} // namespace pocket_chunk_tests

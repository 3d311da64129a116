// The keyword spotter and the CTC model set on tiny stand-in models run by onnxruntime (see
// CtcModelFixtures.hpp), six columns wide: ids 0–4 are pieces, 5 is the blank.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Vocabulary/CtcModelFixtures.hpp"
#include "Halvenmoor/Tests/Vocabulary/VocabularyFixtures.hpp"
#include "Halvenmoor/Vocabulary/CtcKeywordSpotter.hpp"
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using halvenmoor::CtcKeywordSpotter;
using halvenmoor::CtcModels;
using halvenmoor::CtcModelVariant;
using halvenmoor::CustomVocabularyContext;
using halvenmoor::CustomVocabularyTerm;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;
using Ids = std::vector<std::int64_t>;

constexpr int width = 6;
// The last column. spotterFor() derives the same number from the vocabulary size, so adding a
// piece to vocabularyJson() means raising both constants.
constexpr int blankId = 5;

struct MelShape {
    OnnxElementType audioType;
    bool batched;
};

OnnxModelBuilder melModel(MelShape shape) {
    return halvenmoor::testing::ctcMelModel(width, shape.audioType, shape.batched);
}

// The flag changes the output name as well as the layout: rank 3 leaves as "ctc_head_raw_output"
// with shape [1, 100, 6], rank 4 as "ctc_head_output" with shape [1, 6, 1, 100].
OnnxModelBuilder encoderModel(bool rank4) { return halvenmoor::testing::ctcEncoderModel(width, rank4); }

// Built once and shared by reference. Keys are strings because JSON object keys must be;
// CtcModels::loadVocabulary turns them into integer ids.
const nlohmann::json& vocabularyJson() {
    static const nlohmann::json value = {{"0", "\u2581mar"}, {"1", "low"}, {"2", "\u2581new"}, {"3", "york"}, {"4", "x"}};
    return value;
}

// Writes a complete model set. Tests that need a broken one overwrite, rename or delete single
// files afterwards. The tokenizer comes from another fixture and its ids do not match this
// vocab.json: it encodes "New York" as 40 and 42, while the pieces here end at 4.
void writeCtcFolder(const fs::path& folder, MelShape mel = {OnnxElementType::float32, false}, bool rank4 = false) {
    melModel(mel).writeBundle(folder / "MelSpectrogram.mlmodelc");
    encoderModel(rank4).writeBundle(folder / "AudioEncoder.mlmodelc");
    halvenmoor::testing::writeTextFile(folder / "vocab.json", vocabularyJson().dump());
    halvenmoor::testing::writeBpeTokenizer(folder);
}

/// Silence (the blank scores 20) with the given tokens spoken at the given frames of the chunk
/// that starts at `offset` samples.
void speak(std::vector<float>& audio, std::int64_t offset, const std::vector<std::pair<int, int>>& frameTokens) {
    // Token k of frame t sits at sample offset + 2400·t + k. With offset 208000, frame 40 and
    // token 0 that is sample 304000, set to 20, while the blank at 304005 drops to 0. Nothing
    // checks bounds, so the audio must already reach that far.
    halvenmoor::testing::ctcSpeak(audio, offset, blankId, frameTokens);
}

std::vector<float> silence(std::size_t samples) { return halvenmoor::testing::ctcSilence(samples, blankId); }

CustomVocabularyContext marlowVocabulary() {
    CustomVocabularyContext vocabulary;
    // The ids are given by hand, so no tokenizer is needed: 0 and 1 are the pieces of "marlow", 2
    // and 3 those of "new york". They go into the last argument used here, the CTC ids; the one
    // before it, the recognizer's own token ids, stays absent.
    vocabulary.terms = {CustomVocabularyTerm("Marlow", 10.0f, std::nullopt, std::nullopt, Ids{0, 1}),
                        CustomVocabularyTerm("New York", 10.0f, std::nullopt, std::nullopt, Ids{2, 3})};
    return vocabulary;
}

CtcKeywordSpotter spotterFor(const fs::path& folder) {
    auto models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
    // The blank follows the last piece, so five entries give id 5. The size must be read before
    // the next line moves the models away.
    const auto blank = static_cast<std::int64_t>(models.vocabulary.size());
    return CtcKeywordSpotter(std::move(models), blank);
}

TEST(CtcKeywordSpotter, FindsASpokenTermInOnePass) {
    testsupport::TemporaryDirectory folder;
    writeCtcFolder(folder.path());
    const auto spotter = spotterFor(folder.path());
    EXPECT_EQ(spotter.blankId(), blankId);

    // Exactly one full model buffer: 100 frames of 2400 samples, with no padding and no second
    // chunk.
    auto audio = silence(240000);
    speak(audio, 0, {{30, 0}, {31, 1}});
    const auto result = spotter.spotKeywordsWithLogProbs(audio, marlowVocabulary());
    EXPECT_EQ(result.totalFrames, 100);
    EXPECT_EQ(result.logProbs.size(), 100u);
    // 240000 samples over 100 frames at 16000 samples a second: 2400 / 16000 = 0.15 s.
    EXPECT_DOUBLE_EQ(result.frameDuration, 0.15);
    ASSERT_EQ(result.detections.size(), 1u);
    const auto& found = result.detections[0];
    EXPECT_EQ(found.term.text, "Marlow");
    EXPECT_EQ(found.startFrame, 30);
    // The end frame is exclusive: the tokens fill frames 30 and 31. The times below follow from
    // it, 30 · 0.15 = 4.5 s and 32 · 0.15 = 4.8 s.
    EXPECT_EQ(found.endFrame, 32);
    EXPECT_NEAR(found.startTime, 4.5, 1e-9);
    EXPECT_NEAR(found.endTime, 4.8, 1e-9);
    // A spoken token scores 20 against zeros, so its probability is almost 1 and its logarithm
    // almost 0. A token that was not spoken lands near −20, which is the gap the thresholds in
    // these tests rely on.
    EXPECT_NEAR(found.score, 0.0f, 1e-3);
    EXPECT_EQ(found.totalFrames, 100);

    // Each row is a log-probability distribution.
    for (const auto& row : {result.logProbs[0], result.logProbs[30]}) {
        double sum = 0;
        for (const float value : row) sum += std::exp(value);
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }

    // The same search over the rows, with a minimum score relaxed by one per token past the third.
    auto vocabulary = marlowVocabulary();
    // Five tokens, two past the third, so the minimum for this term is lowered by 2. Piece 4 is
    // never spoken, which drags the term's score down although its first two tokens match.
    vocabulary.terms.emplace_back("Marlowx", std::nullopt, std::nullopt, Ids{0, 1, 4, 4, 4});
    // The limit −5 becomes −7 for "Marlowx", still too strict for its three unspoken tokens, so
    // "Marlow" is the single hit.
    const auto again = spotter.spotKeywordsFromLogProbs(result.logProbs, 0.15, vocabulary, -5.0f);
    ASSERT_EQ(again.detections.size(), 1u);
    EXPECT_EQ(again.detections[0].term.text, "Marlow");
    // The limit −15 becomes −17 for the five-token term, which now passes. "New York" has two
    // tokens and gets no relief, so its score near −20 stays out.
    const auto relaxed = spotter.spotKeywordsFromLogProbs(result.logProbs, 0.15, vocabulary, 5.0f - 20.0f);
    EXPECT_EQ(relaxed.detections.size(), 2u);
}

TEST(CtcKeywordSpotter, TermsWithoutTokensOrTooShortAreSkipped) {
    testsupport::TemporaryDirectory folder;
    writeCtcFolder(folder.path());
    const auto spotter = spotterFor(folder.path());
    auto audio = silence(240000);
    speak(audio, 0, {{10, 0}, {11, 1}, {50, 2}, {51, 3}});
    // An empty vocabulary still yields the rows, so the model runs once here and the searches
    // below reuse its output.
    const auto rows = spotter.spotKeywordsWithLogProbs(audio, {}).logProbs;

    CustomVocabularyContext vocabulary;
    // Counts the letters of the text, not the tokens: "Mar" with three is skipped, "Marl" with
    // four is searched, although both carry the same ids.
    vocabulary.minTermLength = 4;
    // The first term shows that a CTC id list which is present but empty does not fall back to the
    // token ids, so it is skipped. "New York" has no CTC list at all and does fall back. "Nothing"
    // has neither.
    vocabulary.terms = {CustomVocabularyTerm("Marlow", std::nullopt, std::nullopt, Ids{0, 1}, Ids{}),
                        CustomVocabularyTerm("New York", std::nullopt, std::nullopt, Ids{2, 3}),
                        CustomVocabularyTerm("Mar", std::nullopt, std::nullopt, std::nullopt, Ids{0, 1}),
                        CustomVocabularyTerm("Nothing"),
                        CustomVocabularyTerm("Marl", std::nullopt, std::nullopt, std::nullopt, Ids{0, 1})};
    const auto result = spotter.spotKeywordsFromLogProbs(rows, 0.15, vocabulary);
    // The order follows the vocabulary, not the audio: "New York" at frame 50 comes before "Marl",
    // whose tokens were spoken at frame 10.
    ASSERT_EQ(result.detections.size(), 2u);
    EXPECT_EQ(result.detections[0].term.text, "New York");  // from its token ids
    EXPECT_EQ(result.detections[0].startFrame, 50);
    EXPECT_EQ(result.detections[1].term.text, "Marl");

    // Without rows the duration passed in is dropped too: the result reports 0, not 0.15. Empty
    // audio below ends the same way.
    const auto empty = spotter.spotKeywordsFromLogProbs({}, 0.15, vocabulary);
    EXPECT_TRUE(empty.detections.empty());
    EXPECT_EQ(empty.frameDuration, 0.0);
    EXPECT_EQ(empty.totalFrames, 0);
    const auto none = spotter.spotKeywordsWithLogProbs({}, vocabulary);
    EXPECT_TRUE(none.logProbs.empty());
    EXPECT_EQ(none.frameDuration, 0.0);

    // The window covers frames 5 to 19 and so holds both spoken tokens, at 10 and 11.
    EXPECT_NEAR(spotter.scoreWindow(rows, {0, 1}, 5, 20), 0.0f, 1e-3);
    // Frames 20 to 39 are silent. The tokens are still aligned there, at a finite but very low
    // score, unlike the impossible cases that follow.
    EXPECT_LT(spotter.scoreWindow(rows, {0, 1}, 20, 40), -15.0f);
    // Minus infinity marks a window that cannot hold the tokens at all: one without frames, then
    // one with a single frame for two tokens. An empty token list gives the same value.
    EXPECT_EQ(spotter.scoreWindow(rows, {0, 1}, 20, 20), -INFINITY);
    EXPECT_EQ(spotter.scoreWindow(rows, {0, 1}, 20, 21), -INFINITY);
    EXPECT_EQ(spotter.scoreWindow(rows, {}, 0, 100), -INFINITY);
}

TEST(CtcKeywordSpotter, ShortAudioIsTrimmedAndRankFourHalfFloatModelsRead) {
    testsupport::TemporaryDirectory folder;
    // Half-float batched audio together with rank-4 output, so the differing input type, input
    // shape, output name and output layout are all read in a single run.
    writeCtcFolder(folder.path(), {OnnxElementType::float16, true}, true);
    const auto spotter = spotterFor(folder.path());
    // Shorter than the model's fixed 240000-sample input. The model still returns 100 frames, and
    // those past the real audio have to be cut off.
    auto audio = silence(100000);
    speak(audio, 0, {{10, 2}, {11, 3}});
    const auto result = spotter.spotKeywordsWithLogProbs(audio, marlowVocabulary());
    EXPECT_EQ(result.totalFrames, 42);  // ⌈100000 / 2400⌉
    // The real length is spread over the kept frames, 100000 / 42 / 16000 ≈ 0.1488 s, slightly
    // less than the 0.15 s of a full buffer.
    EXPECT_NEAR(result.frameDuration, 100000.0 / 42 / 16000, 1e-12);
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].term.text, "New York");
    EXPECT_EQ(result.detections[0].startFrame, 10);
    EXPECT_EQ(result.detections[0].endFrame, 12);
}

TEST(CtcKeywordSpotter, LongAudioRunsInOverlappingChunks) {
    using Plan = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Chunks are at most 240000 samples long and start every 208000, so neighbours share 32000
    // samples. Planning stops with the first chunk that reaches the end of the audio, which is why
    // a length of exactly 240000 needs one chunk and a single sample more needs two.
    EXPECT_EQ(CtcKeywordSpotter::chunkPlan(240000), (Plan{{0, 240000}}));
    EXPECT_EQ(CtcKeywordSpotter::chunkPlan(240001), (Plan{{0, 240000}, {208000, 240001}}));
    EXPECT_EQ(CtcKeywordSpotter::chunkPlan(480000), (Plan{{0, 240000}, {208000, 448000}, {416000, 480000}}));

    testsupport::TemporaryDirectory folder;
    writeCtcFolder(folder.path());
    const auto spotter = spotterFor(folder.path());
    // The second chunk has 32001 samples, ⌈32001 / 2400⌉ = 14 frames. The shared 32000 samples
    // hold 13 whole frames, which are blended with the end of the first chunk and not counted
    // twice.
    EXPECT_EQ(spotter.computeLogProbs(silence(240001)).totalFrames, 101);  // 100 + 14 − 13 blended

    auto audio = silence(480000);
    // Sample 304000 lies past the first chunk's end at 240000 and before the third chunk's start
    // at 416000, so just the second chunk hears the term.
    speak(audio, 208000, {{40, 0}, {41, 1}});
    const auto result = spotter.spotKeywordsWithLogProbs(audio, marlowVocabulary());
    // After the first 100 rows, the second chunk adds 100 − 13 = 87. The third has 64000 samples,
    // 27 frames, and adds 27 − 13 = 14.
    EXPECT_EQ(result.totalFrames, 201);  // 100 + 87 + 14
    // Chunked audio keeps the frame length of a full buffer. Dividing the 480000 samples by the
    // 201 rows would give about 0.1493 s instead.
    EXPECT_DOUBLE_EQ(result.frameDuration, 0.15);
    ASSERT_EQ(result.detections.size(), 1u);
    // The second chunk's rows begin at 100 − 13 = 87, so its frame 40 becomes row 87 + 40 = 127.
    EXPECT_EQ(result.detections[0].startFrame, 127);
    EXPECT_EQ(result.detections[0].endFrame, 129);
    // Blended silent rows stay silent rows.
    for (std::size_t index = 0; index < width; ++index)
        EXPECT_NEAR(result.logProbs[95][index], result.logProbs[5][index], 1e-5);
}

TEST(CtcKeywordSpotter, LogSoftmaxWithBiasAndUnreadableOutputs) {
    // The arguments after the rows are the blank id, the temperature and the blank bias. Scores
    // are divided by 2 first, giving 0.5, 1.0 and 1.5. An empty row comes back empty, so row
    // indexes stay aligned with frames.
    const auto rows = CtcKeywordSpotter::applyLogSoftmax({{1.0f, 2.0f, 3.0f}, {}}, 1, 2.0f, 0.5f);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].empty());
    const float logSum = std::log(std::exp(0.5f) + std::exp(1.0f) + std::exp(1.5f));
    EXPECT_NEAR(rows[0][0], 0.5f - logSum, 1e-6);
    // The bias is subtracted from the blank after normalising, so the sum above does not contain
    // it and a biased row no longer adds up to 1.
    EXPECT_NEAR(rows[0][1], 1.0f - logSum - 0.5f, 1e-6);
    EXPECT_NEAR(rows[0][2], 1.5f - logSum, 1e-6);

    testsupport::TemporaryDirectory folder;
    writeCtcFolder(folder.path());
    // Has the expected output name but drops the batch axis, so the rank alone causes the error.
    OnnxModelBuilder flat;
    flat.addInput("melspectrogram_features", OnnxElementType::float32, {1, 100, width})
        .addInitializer("flatShape", OnnxElementType::int64, {2}, {100, width})
        .addNode("Reshape", {"melspectrogram_features", "flatShape"}, {"ctc_head_raw_output"})
        .addOutput("ctc_head_raw_output", OnnxElementType::float32, {100, width});
    // Replaces the encoder in the folder. spotterFor() has to be called again afterwards, since
    // models are read from disk when loaded.
    flat.writeBundle(folder.path() / "AudioEncoder.mlmodelc");
    try {
        spotterFor(folder.path()).spotKeywordsWithLogProbs(silence(1000), marlowVocabulary());
        ADD_FAILURE();
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: Unexpected CTC output rank: [100, 6]");
    }

    // The opposite case: a valid rank-3 shape under a name the spotter does not look for.
    OnnxModelBuilder silent;
    silent.addInput("melspectrogram_features", OnnxElementType::float32, {1, 100, width})
        .addNode("Identity", {"melspectrogram_features"}, {"other"})
        .addOutput("other", OnnxElementType::float32, {1, 100, width});
    silent.writeBundle(folder.path() / "AudioEncoder.mlmodelc");
    try {
        spotterFor(folder.path()).spotKeywordsWithLogProbs(silence(1000), marlowVocabulary());
        ADD_FAILURE();
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: Missing CTC head output from encoder model "
                                             "(expected ctc_head_raw_output or ctc_head_output)");
    }
}

TEST(CtcModels, VariantsFoldersAndVocabularies) {
    EXPECT_EQ(halvenmoor::fromRawValue<CtcModelVariant>("ctc06b"), CtcModelVariant::ctc06b);
    // Raw values match by exact case, and an unknown or empty one gives no variant instead of a
    // default.
    EXPECT_EQ(halvenmoor::fromRawValue<CtcModelVariant>("CTC06B"), std::nullopt);
    EXPECT_EQ(halvenmoor::fromRawValue<CtcModelVariant>(""), std::nullopt);
    EXPECT_EQ(halvenmoor::displayName(CtcModelVariant::ctc110m), "Parakeet CTC 110M (hybrid)");
    EXPECT_EQ(halvenmoor::remotePath(halvenmoor::repo(CtcModelVariant::ctc06b)), "Dravenholt/parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b).filename(), "parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(CtcModels::defaultConfiguration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);

    testsupport::TemporaryDirectory folder;
    EXPECT_THROW(CtcModels::loadVocabulary(folder.path()), halvenmoor::AsrModelsError);
    // A key that is not an integer is dropped on its own and the rest is kept, a negative id
    // included.
    halvenmoor::testing::writeTextFile(folder.path() / "vocab.json", R"({"0": "a", "x": "b", "-1": "c"})");
    EXPECT_EQ(CtcModels::loadVocabulary(folder.path()), (halvenmoor::CtcVocabulary{{0, "a"}, {-1, "c"}}));
    // Here a single non-string value empties the whole vocabulary, as does a top level that is not
    // an object. Neither throws, in contrast to the malformed JSON below.
    for (const std::string other : {R"({"0": "a", "1": 2})", R"(["a", "b"])"}) {
        halvenmoor::testing::writeTextFile(folder.path() / "vocab.json", other);
        EXPECT_TRUE(CtcModels::loadVocabulary(folder.path()).empty()) << other;
    }
    halvenmoor::testing::writeTextFile(folder.path() / "vocab.json", "{");
    EXPECT_THROW(CtcModels::loadVocabulary(folder.path()), std::exception);

    // A vocabulary without tokens would make a spotter with blank 0 that spots nothing.
    writeCtcFolder(folder.path());
    halvenmoor::testing::writeTextFile(folder.path() / "vocab.json", "[]");
    try {
        CtcModels::loadDirect(folder.path(), CtcModelVariant::ctc110m);
        ADD_FAILURE();
    } catch (const halvenmoor::AsrModelsError& error) {
        EXPECT_NE(std::string(error.what()).find("holds no token"), std::string::npos) << error.what();
    }

    // Direct loading reports the bundle that is missing, after the other loaded.
    fs::remove_all(folder.path() / "AudioEncoder.mlmodelc");
    // vocab.json still holds "[]" at this point, yet the error names the encoder: the bundles are
    // loaded before the vocabulary is examined.
    try {
        CtcModels::loadDirect(folder.path(), CtcModelVariant::ctc110m);
        ADD_FAILURE();
    } catch (const halvenmoor::AsrModelsError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::AsrModelsError::Kind::modelNotFound);
        EXPECT_NE(std::string(error.what()).find("AudioEncoder"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(CtcModels::modelsExist(folder.path()));
}

TEST(CtcModels, DirectLoadCompilesABundleThatDoesNotLoad) {
    testsupport::TemporaryDirectory folder;
    writeCtcFolder(folder.path());
    // The mel bundle holds its one model under another name: it loads once compiled.
    fs::rename(folder.path() / "MelSpectrogram.mlmodelc/model.onnx", folder.path() / "MelSpectrogram.mlmodelc/main.onnx");
    // Must exist before the load, because it is the load's messages that are checked.
    halvenmoor::testing::LogCapture logs;
    const auto models = CtcModels::loadDirect(folder.path(), CtcModelVariant::ctc110m);
    EXPECT_NE(models.melSpectrogram->url().parent_path().parent_path(), folder.path());
    const auto messages = logs.messages("CtcModels");
    EXPECT_TRUE(halvenmoor::testing::contains(messages, "Direct load failed, attempting compilation..."));
    // The fallback works per bundle: the mel model has no message about a direct load, while the
    // encoder, left intact, has one.
    EXPECT_FALSE(halvenmoor::testing::contains(messages, "Loaded MelSpectrogram directly from: " +
                                                             (folder.path() / "MelSpectrogram.mlmodelc").string()));
    EXPECT_TRUE(halvenmoor::testing::contains(messages, "Loaded AudioEncoder directly from: " +
                                                            (folder.path() / "AudioEncoder.mlmodelc").string()));
    EXPECT_TRUE(halvenmoor::testing::contains(messages, "CTC models loaded with computeUnits: cpuAndNeuralEngine"));
    // Compiling leaves its result on disk, so the test deletes the directory that holds it.
    fs::remove_all(models.melSpectrogram->url().parent_path());
}

class CtcModelsHubTest : public halvenmoor::testing::CtcHubTest {
protected:
    // The base class has already set up the private home and the hub. The temporary folder is gone
    // when this constructor returns, so publishing has to take in the file contents here; the
    // tests download them later.
    CtcModelsHubTest() {
        testsupport::TemporaryDirectory bundles;
        writeCtcFolder(bundles.path());
        publishFrom(bundles.path());
    }
};

TEST_F(CtcModelsHubTest, DownloadsOnceLoadsAndSpots) {
    const auto folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    EXPECT_EQ(folder, home.path() / ".local/share/Halvenmoor/Models/parakeet-ctc-110m-coreml");
    // Without a folder the download goes to the variant's default cache directory, which lies
    // under the private home of the fixture.
    EXPECT_EQ(CtcModels::download(std::nullopt, CtcModelVariant::ctc110m), folder);
    EXPECT_TRUE(CtcModels::modelsExist(folder));
    EXPECT_TRUE(fs::exists(folder / "tokenizer.json"));

    // Resets the count, so that the expectations below see just the requests made by the calls
    // that follow.
    hub.server.clearRequests();
    EXPECT_EQ(CtcModels::download(folder, CtcModelVariant::ctc110m), folder);
    EXPECT_EQ(hub.fileRequests(), 0u) << "present: nothing fetched";
    fs::remove(folder / "vocab.json");
    // Presence is checked file by file: the bundles stay and a single request restores the
    // vocabulary.
    CtcModels::download(folder, CtcModelVariant::ctc110m);
    EXPECT_EQ(hub.fileRequests(), 1u) << "only the vocabulary was missing";

    const auto models = CtcModels::load(folder, CtcModelVariant::ctc110m);
    EXPECT_EQ(models.vocabulary.size(), 5u);
    EXPECT_EQ(models.variant, CtcModelVariant::ctc110m);
    CtcKeywordSpotter spotter(models, static_cast<std::int64_t>(models.vocabulary.size()));
    auto audio = silence(240000);
    speak(audio, 0, {{70, 0}, {71, 1}});
    const auto result = spotter.spotKeywordsWithLogProbs(audio, marlowVocabulary());
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].startFrame, 70);

    hub.server.clearRequests();
    EXPECT_EQ(CtcModels::download(folder, CtcModelVariant::ctc110m, true), folder);
    // Two model.onnx files, vocab.json and tokenizer.json.
    EXPECT_EQ(hub.fileRequests(), 4u) << "forced: everything fetched again";
}

TEST_F(CtcModelsHubTest, TruncatedBundleIsFetchedAgainOnce) {
    const auto folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    // Fills the cache without the hub, so any request counted later comes from the repair.
    writeCtcFolder(folder);
    const auto model = folder / "AudioEncoder.mlmodelc/model.onnx";
    const auto bytes = halvenmoor::testing::readFile(model);
    // Half a model file passes a check for presence and fails only when loaded, which is what sets
    // off the new download.
    halvenmoor::testing::writeTextFile(model, bytes.substr(0, bytes.size() / 2));

    halvenmoor::testing::LogCapture logs;
    const auto models = CtcModels::load(folder, CtcModelVariant::ctc110m);
    // The hub's set was built by the same writer, so a successful repair restores exactly the
    // bytes saved before the cut.
    EXPECT_EQ(halvenmoor::testing::readFile(model), bytes);
    EXPECT_EQ(models.vocabulary.size(), 5u);
    EXPECT_GE(hub.fileRequests(), 2u);

    // Offline, a broken set is not fetched again.
    halvenmoor::testing::writeTextFile(model, bytes.substr(0, 10));
    // The switch is static and outlives this test, so it is turned back off below; otherwise later
    // tests in the same process could not download.
    halvenmoor::ModelHub::setOfflineMode(true);
    EXPECT_THROW(CtcModels::load(folder, CtcModelVariant::ctc110m), std::exception);
    halvenmoor::ModelHub::setOfflineMode(false);
}

TEST_F(CtcModelsHubTest, VocabularyFileGetsCtcTokensFromTheDownloadedTokenizer) {
    const auto file = home.path() / "terms.txt";
    // The second line holds an ideographic space alone. It counts as blank and yields no term.
    halvenmoor::testing::writeTextFile(file, "New York\n\u3000\n");
    auto [vocabulary, models] = CustomVocabularyContext::loadWithCtcTokens(file.string(), CtcModelVariant::ctc110m);
    ASSERT_EQ(vocabulary.terms.size(), 1u);
    // The ids come from the tokenizer file the hub serves, not from vocab.json, and they fill the
    // CTC list alone.
    EXPECT_EQ(vocabulary.terms[0].ctcTokenIds, (std::optional<Ids>{{40, 42}}));
    EXPECT_EQ(vocabulary.terms[0].tokenIds, std::nullopt);
    EXPECT_EQ(models.vocabulary.size(), 5u);

    // The file is named .txt but its content starts with "{", so it is read as JSON.
    halvenmoor::testing::writeTextFile(file, R"({"terms": [{"text": "york", "tokenIds": [9]}], "alpha": 0.25})");
    auto withIds = CustomVocabularyContext::loadWithCtcTokens(file.string(), CtcModelVariant::ctc110m);
    EXPECT_EQ(withIds.vocab.alpha, 0.25f);
    ASSERT_EQ(withIds.vocab.terms.size(), 1u);
    // The token ids given in the file are dropped and CTC ids computed from the text, while other
    // settings such as alpha survive.
    EXPECT_EQ(withIds.vocab.terms[0].tokenIds, std::nullopt);
    EXPECT_EQ(withIds.vocab.terms[0].ctcTokenIds, (std::optional<Ids>{{42}}));
}

} // namespace

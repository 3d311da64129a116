/*
 * Drives the offline and streaming unified recognizers end to end on tiny ONNX models written to a
 * temporary folder, with synthetic audio in which "low" and "high" words sit at known encoder
 * frames. The fixture writes the models in SetUp, and its helpers build a manager and load them,
 * so a test appends audio, processes it, calls finish and compares text and times with the word
 * list. Sample counts are chosen right at window and segment edges, where one sample decides
 * whether anything is decoded. The boosting tests reuse that fixture and add a recording session,
 * whose capitals show which words were rescored and with what audio and times.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/StreamingUnifiedAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedAsrManager.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Streaming/StreamingTestModels.hpp"
#include "Halvenmoor/Tests/Vocabulary/CtcModelFixtures.hpp"
#include "Halvenmoor/Vocabulary/CtcModels.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using halvenmoor::StreamingUnifiedAsrManager;
using halvenmoor::UnifiedAsrManager;
using halvenmoor::UnifiedConfig;
using halvenmoor::UnifiedEncoderPrecision;
using streamingtest::Word;

platform::PCMBuffer unifiedMonoBuffer(std::span<const float> samples) {
    // The capacity is at least one frame even for empty input, while the frame length set below is
    // the true sample count, so an empty span gives a buffer of length 0 rather than a request for
    // zero capacity.
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    // The copy is sized in bytes from the span, so it must come after a capacity of at least
    // samples.size() frames has been reserved.
    std::memcpy(buffer->floatChannelData(0), samples.data(), samples.size() * sizeof(float));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return std::move(*buffer);
}

/// A word starting 256 samples into encoder frame `frame`, one of each kind in turn.
Word wordAtFrame(std::int64_t frame, bool high, std::int64_t length = 3600) { return {frame * 1280 + 256, length, high}; }

// Each value other than none spoils one thing in the encoder's outputs: the sign of the length,
// the rank of the frames, or the presence of the length output. The rest of the model stays
// usable, so a failure can be traced to that one fault.
enum class BrokenEncoder { none, negativeLength, rankTwo, missingLength };

// Builds the same kind of word-detecting encoder for each fault and changes just its last nodes.
// Shapes use whole-number division by 8, so 769 mel frames give 96 encoder frames and 1501 give
// 187.
std::string brokenUnifiedEncoder(std::int64_t melFrames, BrokenEncoder broken) {
    testsupport::OnnxModelBuilder builder;
    builder.addInput("mel", testsupport::OnnxElementType::float32, {1, 128, melFrames})
        .addInput("mel_length", testsupport::OnnxElementType::int32, {1})
        .addInitializer("eightI", testsupport::OnnxElementType::int32, {1}, {8})
        .addInitializer("minusOne", testsupport::OnnxElementType::int32, {1}, {-1});
    streamingtest::addWordDetector(builder, "mel", 8, streamingtest::normalisedLoudThreshold, "code");
    streamingtest::addCodeFrames(builder, "code", "frames3");
    builder.addNode("Div", {"mel_length", "eightI"}, {"length8"});
    if (broken == BrokenEncoder::rankTwo) {
        // Flattens {1, 2, n} into {1, 2n}. The values and their number stay the same, so nothing
        // but the rank can tell a reader of this output that it is wrong.
        tdttest::addIntConstant(builder, "flatFrames", {1, -1});
        builder.addNode("Reshape", {"frames3", "flatFrames"}, {"encoder"})
            .addOutput("encoder", testsupport::OnnxElementType::float32, {1, 2 * (melFrames / 8)});
    } else {
        builder.addNode("Identity", {"frames3"}, {"encoder"})
            .addOutput("encoder", testsupport::OnnxElementType::float32, {1, 2, melFrames / 8});
    }
    if (broken == BrokenEncoder::negativeLength)
        builder.addNode("Mul", {"length8", "minusOne"}, {"encoder_length"});
    else
        builder.addNode("Identity", {"length8"}, {"encoder_length"});
    // For missingLength the node above still computes encoder_length, but it is not declared as a
    // graph output, so the model remains valid and a caller simply finds no such output.
    if (broken != BrokenEncoder::missingLength)
        builder.addOutput("encoder_length", testsupport::OnnxElementType::int32, {1});
    return builder.serialize();
}

// Lays out one folder that serves both recognizers: a streaming and an offline encoder beside a
// shared decoder, joint model and vocabulary. A fault goes into both encoders. The folder is
// returned so that the call can stand directly as the argument of loadModels.
fs::path writeUnifiedModels(const fs::path& folder, UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8,
                            BrokenEncoder broken = BrokenEncoder::none) {
    // The streaming encoder's file name depends on the precision and on the context suffix of the
    // configuration, so a manager must be built with the same two values to find it here. The
    // offline name depends on the precision alone.
    const auto streamingFile = halvenmoor::ModelNames::ParakeetUnified::streamingEncoderFile(
        precision, UnifiedConfig::standard().contextSuffix());
    const auto offlineFile = std::string(halvenmoor::ModelNames::ParakeetUnified::offlineEncoderFile(precision));
    const auto encoder = [&](std::int64_t melFrames) {
        return broken == BrokenEncoder::none ? streamingtest::unifiedEncoderModel(melFrames)
                                             : brokenUnifiedEncoder(melFrames, broken);
    };
    streamingtest::writeFile(folder / streamingFile / "model.onnx", encoder(769));
    // 1501 mel frames give 187 encoder frames, and 187 * 1280 = 239360 samples, which is the
    // single-window size the offline tests below rely on.
    streamingtest::writeFile(folder / offlineFile / "model.onnx", encoder(1501));
    streamingtest::writeFile(folder / "parakeet_unified_decoder.mlmodelc/model.onnx", streamingtest::decoderModel(2));
    streamingtest::writeFile(folder / "parakeet_unified_joint_decision_single_step.mlmodelc/model.onnx",
                             streamingtest::jointModel(streamingtest::unifiedBlank, false));
    streamingtest::writeFile(folder / "vocab.json", streamingtest::vocabularyJson(1024));
    return folder;
}

class UnifiedRecognizerTest : public ::testing::Test {
protected:
    // Writes int8 models with no fault. Tests that need another precision or a broken encoder
    // write their own folder under dir, so this one stays good and can be loaded after a failure.
    void SetUp() override { folder = writeUnifiedModels(dir / "models"); }
    std::unique_ptr<StreamingUnifiedAsrManager> streaming() {
        auto manager = std::make_unique<StreamingUnifiedAsrManager>(std::nullopt, UnifiedConfig::standard(),
                                                                    UnifiedEncoderPrecision::int8);
        manager->loadModels(folder);
        return manager;
    }
    // The int8 case loads the folder from SetUp, while other precisions get their files written to
    // a separate folder at the time of the call. The configuration is passed through unchanged, so
    // a test can see what the manager makes of it.
    std::unique_ptr<UnifiedAsrManager> offline(UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8,
                                               platform::MLModelConfiguration configuration = {}) {
        auto manager = std::make_unique<UnifiedAsrManager>(configuration, UnifiedConfig::standard(), precision);
        manager->loadModels(precision == UnifiedEncoderPrecision::int8 ? folder : writeUnifiedModels(dir / "fp16", precision));
        return manager;
    }
    testsupport::TemporaryDirectory dir;
    fs::path folder;
};

TEST_F(UnifiedRecognizerTest, StreamingDecodesEachChunkOnceItsLookAheadHasArrived) {
    // Frame 3 lies in the first chunk, frame 18 in its look-ahead, frame 30 in the next chunk.
    const std::vector<Word> words{wordAtFrame(3, false), wordAtFrame(18, true), wordAtFrame(30, false)};
    // A full window is 33280 samples (26 frames of 1280, or 2.08 s) and the next one ends 16640
    // samples (13 frames) later. The words start at samples 4096, 23296 and 38656. By the same
    // step a third window would end at 66560, past the 57920 samples here, so the last word is
    // left for finish.
    const auto audio = streamingtest::wordAudio(33280 + 16640 + 8000, words);
    auto manager = streaming();
    std::vector<std::string> partials;
    manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
    std::size_t fed = 0;
    // Appends just the samples between the last position and `end`, then processes, so `end` must
    // not go backwards. Consecutive calls one sample apart test the exact point at which a window
    // becomes complete.
    const auto feedUpTo = [&](std::size_t end) {
        manager->appendAudio(unifiedMonoBuffer(std::span<const float>(audio).subspan(fed, end - fed)));
        manager->processBufferedAudio();
        fed = end;
    };
    feedUpTo(33279);
    EXPECT_EQ(manager->getPartialTranscript(), "");
    feedUpTo(33280);
    EXPECT_EQ(manager->getPartialTranscript(), "low");
    // Taking the timings empties the queue: the token of the first word comes out once, and asking
    // again before more is decoded gives nothing.
    const auto first = manager->consumeTokenTimings();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].token, " low");
    // The tolerance is just over one 0.08 s encoder frame, so the token may be placed one frame to
    // either side of the word's own.
    EXPECT_NEAR(first[0].startTime, 3 * 0.08, 0.081);
    EXPECT_TRUE(manager->consumeTokenTimings().empty());
    feedUpTo(33280 + 16639);
    EXPECT_EQ(manager->getPartialTranscript(), "low");
    feedUpTo(33280 + 16640);
    EXPECT_EQ(manager->getPartialTranscript(), "low high");
    feedUpTo(audio.size());
    EXPECT_EQ(manager->finish(), streamingtest::expectedText(words));
    // The exact list shows that the callback runs once for each change of text and stays silent
    // for feeds that decode nothing new, such as the one that stops a sample short.
    EXPECT_EQ(partials, (std::vector<std::string>{"low", "low high", "low high low"}));
    // Two words, not three: "low" already left the queue through consumeTokenTimings, so word and
    // token timings draw on the same pending tokens. Index 1 is therefore the word at frame 30.
    const auto words2 = manager->consumeWordTimings();
    ASSERT_EQ(words2.size(), 2u);
    EXPECT_EQ(words2[0].word, "high");
    EXPECT_NEAR(words2[1].startTime, 30 * 0.08, 0.081);

    // A new stream starts again from frame 0 with a fresh decoder.
    manager->reset();
    // Frame 20 starts at sample 25856, past the first 16640 samples, so this full window decodes
    // nothing yet and the word has to come from finish.
    manager->appendAudio(unifiedMonoBuffer(streamingtest::wordAudio(33280, {wordAtFrame(20, true)})));
    manager->processBufferedAudio();
    EXPECT_EQ(manager->getPartialTranscript(), "");
    // Audio that ends exactly at a window end still gets its look-ahead decoded.
    EXPECT_EQ(manager->finish(), "high");
    EXPECT_NEAR(manager->consumeTokenTimings().at(0).startTime, 20 * 0.08, 0.081);
    // A second finish without new audio repeats the streaming transcript. The offline recognizer
    // differs: its second finish gives an empty string.
    EXPECT_EQ(manager->finish(), "high");
}

TEST_F(UnifiedRecognizerTest, FortyFourKilohertzStereoGivesTheSameTextAsSixteenKilohertzMono) {
    std::vector<Word> words;
    for (int i = 0; i < 9; ++i) words.push_back(wordAtFrame(5 + 14 * i, i % 2 == 1));
    const auto audio = streamingtest::wordAudio(135 * 1280, words);
    const auto mono = dir / "mono.wav";
    testsupport::writeWav(mono, {audio}, 16000, testsupport::WavSampleFormat::float32);
    const auto stereo = dir / "stereo.m4a";
    // Needs ffmpeg on the path. AAC is lossy and the rate changes too, so the samples differ from
    // the mono file and only the texts are compared; the assertion stops the test with the
    // command's summary if the conversion fails.
    const auto converted = testsupport::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-i", mono.string(), "-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "192k", stereo.string()});
    ASSERT_TRUE(converted.succeeded()) << converted.summary();
    std::vector<std::string> texts;
    for (const auto& file : {mono, stereo}) {
        auto manager = streaming();
        platform::AudioFile reader(file);
        // The buffer holds 0.16 s at the file's own rate: 2560 frames for the mono file and 7056
        // for the stereo one. The recognizer is thus handed the raw format and must convert to 16
        // kHz mono itself.
        auto buffer = platform::PCMBuffer::make(reader.processingFormat(),
                                                static_cast<std::uint32_t>(reader.processingFormat().sampleRate * 0.16));
        // Reads once before the first test, and a read that yields no frames ends the loop. The
        // same buffer is refilled on each pass, so appendAudio has to be finished with its
        // contents before the next read.
        for (reader.read(*buffer); buffer->frameLength() > 0; reader.read(*buffer)) {
            manager->appendAudio(*buffer);
            manager->processBufferedAudio();
        }
        texts.push_back(manager->finish());
    }
    EXPECT_EQ(texts[0], streamingtest::expectedText(words));
    EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(UnifiedRecognizerTest, OfflineWindowsJoinWithoutDroppingOrDoublingWords) {
    // 40 s with a word every 0.8 s, many of them in the 2-s overlaps.
    std::vector<Word> words;
    // Low and high alternate, so a word lost or repeated at a window join breaks the pattern in
    // the text as well as the token count. The last one starts at frame 484, sample 619776, well
    // inside the 640000.
    for (int i = 0; i < 49; ++i) words.push_back(wordAtFrame(4 + 10 * i, i % 2 == 1, 3000));
    const auto audio = streamingtest::wordAudio(40 * 16000, words);
    auto manager = offline();
    const auto result = manager->transcribeWithTimings(audio);
    EXPECT_EQ(result.text, streamingtest::expectedText(words));
    ASSERT_EQ(result.tokenTimings.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_NEAR(result.tokenTimings[i].startTime, static_cast<double>(words[i].start) / 16000, 0.09) << i;
        if (i + 1 < words.size()) {
            EXPECT_LE(result.tokenTimings[i].endTime, result.tokenTimings[i + 1].startTime);
        }
    }
    EXPECT_EQ(manager->transcribe(audio), result.text);

    // 239,360 samples are one window; a word in the last 640 samples of 240,000 needs the second.
    const std::vector<Word> tail{wordAtFrame(3, false), {239360 - 200, 840, true}};
    EXPECT_EQ(manager->transcribe(streamingtest::wordAudio(240000, tail)), "low high");
    EXPECT_EQ(manager->transcribe({}), "");
    EXPECT_TRUE(manager->transcribeWithTimings({}).tokenTimings.empty());
}

TEST_F(UnifiedRecognizerTest, OfflineTimingsAreCutAtTheNextTokenAndAtTheEnd) {
    const halvenmoor::ChunkProcessor::Vocabulary vocabulary{{1, "\u2581a"}, {2, "b"}, {3, "\u2581c"}};
    // The second number is the encoder frame, multiplied by 0.08 s to give the start. Two tokens
    // share frame 10, id 9 has no vocabulary entry, and the last token sits 0.05 s before the end
    // of the audio, one case for each rule checked below.
    const std::vector<halvenmoor::TokenTuple> tokens{{1, 10, 0.5f, 0}, {2, 10, 0.6f, 0}, {9, 11, 0.1f, 0}, {3, 12, 0.7f, 0}};
    const auto timings = UnifiedAsrManager::buildTokenTimings(tokens, vocabulary, 12 * 0.08 + 0.05, 0.08);
    // Four tokens give three timings, because the id without a vocabulary entry is left out. With
    // an empty vocabulary, as at the end of the test, none remain.
    ASSERT_EQ(timings.size(), 3u);
    EXPECT_EQ(timings[0].token, " a");
    EXPECT_DOUBLE_EQ(timings[0].endTime, timings[0].startTime); // cut back to its own start
    // A zero duration still gets one frame, so this token runs from 0.80 to 0.88 s; the next kept
    // one starts at 0.96 s and cuts nothing.
    EXPECT_DOUBLE_EQ(timings[1].endTime, 10 * 0.08 + 0.08);
    EXPECT_EQ(timings[2].tokenId, 3);
    // One frame from 0.96 s would end at 1.04 s, so the end is limited to the audio's 1.01 s.
    EXPECT_DOUBLE_EQ(timings[2].endTime, 12 * 0.08 + 0.05); // not past the audio
    EXPECT_TRUE(UnifiedAsrManager::buildTokenTimings(tokens, {}, 5, 0.08).empty());
}

TEST_F(UnifiedRecognizerTest, OfflineStreamingFinishKeepsTheAudioWhenAWindowFails) {
    auto manager = std::make_unique<UnifiedAsrManager>(std::nullopt, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
    manager->loadModels(writeUnifiedModels(dir / "negative", UnifiedEncoderPrecision::int8, BrokenEncoder::negativeLength));
    int calls = 0;
    std::string reported;
    // Reads the transcript from inside the callback, so the new text must already be stored, and
    // reading it must be possible, when the callback runs.
    manager->setPartialTranscriptCallback([&](const std::string& text) {
        ++calls;
        reported = text + "|" + manager->getPartialTranscript();
    });
    // The second word starts at sample 256256, past the 239360 of the first window, so the retry
    // has to work through more than one window of the kept audio.
    const std::vector<Word> words{wordAtFrame(10, true), wordAtFrame(200, false)};
    manager->appendAudio(unifiedMonoBuffer(streamingtest::wordAudio(20 * 16000, words)));
    manager->processBufferedAudio();
    EXPECT_THROW(manager->finish(), halvenmoor::ASRError);
    EXPECT_EQ(calls, 0);
    // Loading good models must leave the appended audio in place: nothing is appended again, yet
    // finish now returns both words. That successful finish uses the audio up, so the one after it
    // returns nothing and makes no further callback.
    manager->loadModels(folder);
    EXPECT_EQ(manager->finish(), "high low");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, "high low|high low");
    EXPECT_EQ(manager->finish(), "");
    EXPECT_EQ(manager->displayName(), "Parakeet Unified 0.6B (offline 15s batch)");
}

TEST_F(UnifiedRecognizerTest, BadEncoderOutputsAreErrors) {
    for (const auto broken : {BrokenEncoder::negativeLength, BrokenEncoder::rankTwo, BrokenEncoder::missingLength}) {
        SCOPED_TRACE(static_cast<int>(broken));
        const auto models = writeUnifiedModels(dir / ("broken" + std::to_string(static_cast<int>(broken))),
                                               UnifiedEncoderPrecision::int8, broken);
        UnifiedAsrManager offlineManager(std::nullopt, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
        offlineManager.loadModels(models);
        EXPECT_THROW(offlineManager.transcribe(std::vector<float>(16000, 0.0f)), halvenmoor::ASRError);
        StreamingUnifiedAsrManager streamingManager(std::nullopt, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
        streamingManager.loadModels(models);
        // 40000 samples exceed the 33280 of a full window, so the encoder already runs in
        // processBufferedAudio and the error has to surface there, not in finish.
        streamingManager.appendAudio(unifiedMonoBuffer(std::vector<float>(40000, 0.0f)));
        EXPECT_THROW(streamingManager.processBufferedAudio(), halvenmoor::ASRError);
    }
    StreamingUnifiedAsrManager unloaded(std::nullopt, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
    EXPECT_THROW(unloaded.finish(), halvenmoor::ASRError);
    auto badConfig = UnifiedConfig::standard();
    // A frame size of zero is refused by the constructor, before any models are loaded.
    badConfig.frameSamples = 0;
    EXPECT_THROW(UnifiedAsrManager(std::nullopt, badConfig, UnifiedEncoderPrecision::int8), halvenmoor::ASRError);
}

TEST_F(UnifiedRecognizerTest, AnInt8EncoderIsNeverGivenEveryComputeUnit) {
    platform::MLModelConfiguration all;
    all.computeUnits = platform::MLComputeUnits::all;
    // The int8 request for all units is narrowed to CPU and Neural Engine, while fp16 keeps what
    // was asked for. The manager is a temporary that lives to the end of the full expression, so
    // its encoder is read within the same expression.
    EXPECT_EQ(offline(UnifiedEncoderPrecision::int8, all)->encoder()->configuration().computeUnits,
              platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(offline(UnifiedEncoderPrecision::fp16, all)->encoder()->configuration().computeUnits,
              platform::MLComputeUnits::all);
    auto manager = streaming();
    EXPECT_EQ(manager->displayName(), "Parakeet Unified 0.6B (2080ms)");
    EXPECT_EQ(halvenmoor::eouProvider(*manager), nullptr);
    manager->cleanup();
    EXPECT_EQ(manager->encoder(), nullptr);
}

TEST_F(UnifiedRecognizerTest, StreamingModelsComeFromTheHub) {
    halvenmoor::testing::FakeHub hub{std::string(halvenmoor::remotePath(halvenmoor::Repo::parakeetUnified)),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::parakeetUnified))};
    const auto encoderFile = halvenmoor::ModelNames::ParakeetUnified::streamingEncoderFile(
        UnifiedEncoderPrecision::int8, UnifiedConfig::standard().contextSuffix());
    // The offline encoder is left off the hub on purpose here: the streaming recognizer must load
    // with its own encoder, the shared models and the vocabulary alone.
    hub.addFilesFrom(folder, {encoderFile + "/model.onnx", "parakeet_unified_decoder.mlmodelc/model.onnx",
                              "parakeet_unified_joint_decision_single_step.mlmodelc/model.onnx", "vocab.json"});
    hub.addFile("metadata.json", "{}"); // published beside the models; the streaming recognizer does not read it
    hub.publish();
    StreamingUnifiedAsrManager manager(std::nullopt, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
    manager.loadModels(dir / "root", std::nullopt, nullptr);
    EXPECT_TRUE(fs::exists(dir / "root" / "parakeet-unified-en-0.6b" / encoderFile / "model.onnx"));
    // Nothing is processed before finish, so finish itself must decode the full window as well as
    // what remains.
    manager.appendAudio(unifiedMonoBuffer(streamingtest::wordAudio(40000, {wordAtFrame(10, true)})));
    EXPECT_EQ(manager.finish(), "high");
}

/// A boosting session over the tiny CTC models that records what it is asked to rescore and
/// answers with the segment in capitals, so the transcript shows which words went through it.
class RecordingBoostingSession final : public halvenmoor::VocabularyBoostingSession {
public:
    // Holds copies, because rescore receives references that need not outlive the call, and the
    // tests compare them after the stream has finished.
    struct Call {
        std::string text;
        std::vector<halvenmoor::TokenTiming> timings;
        std::vector<float> audio;
    };
    using VocabularyBoostingSession::VocabularyBoostingSession;

    std::optional<halvenmoor::VocabularyRescorer::RescoreOutput> rescore(
        const std::string& text, const std::vector<halvenmoor::TokenTiming>& timings,
        const std::vector<float>& audio) const override {
        calls.push_back({text, timings, audio});
        halvenmoor::VocabularyRescorer::RescoreOutput output;
        // Drops the leading space and capitalises the rest, so " low high" becomes "LOW HIGH" and
        // the caller has to put the space between segments back. The text must hold a character
        // other than a space, or substr throws. The cast matters because toupper is undefined for
        // negative char values.
        for (const char c : text.substr(text.find_first_not_of(' ')))
            output.text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        output.wasModified = true;
        return output;
    }

    // Mutable because rescore is const in the base class but has to record its arguments.
    mutable std::vector<Call> calls;
};

class UnifiedBoostingTest : public UnifiedRecognizerTest {
protected:
    // Writes small CTC bundles, a vocabulary and a tokenizer to the default cache directory first,
    // since loadDirect reads them from there. The blank has id 29, the last one, so the bundles
    // are written with 30 classes.
    std::shared_ptr<RecordingBoostingSession> session() {
        constexpr int blank = 29;
        const auto ctcFolder = halvenmoor::CtcModels::defaultCacheDirectory(halvenmoor::CtcModelVariant::ctc110m);
        halvenmoor::testing::writeCtcBundles(ctcFolder, blank + 1);
        halvenmoor::testing::writeNumberedCtcVocabulary(ctcFolder, blank);
        halvenmoor::testing::writeTextFile(ctcFolder / "tokenizer.json",
                                           halvenmoor::testing::letterTokenizerJson().dump());
        halvenmoor::CustomVocabularyContext vocabulary;
        vocabulary.terms.emplace_back("orchid");
        return std::make_shared<RecordingBoostingSession>(
            vocabulary, halvenmoor::CtcModels::loadDirect(ctcFolder, halvenmoor::CtcModelVariant::ctc110m));
    }

    /// 20 s with a word every 12 encoder frames (0.96 s), low and high in turn.
    static std::vector<Word> twentySecondsOfWords() {
        std::vector<Word> words;
        // Frames 5, 17, ... 233 give 20 words, the last ending at sample 302096 of the 320000.
        for (int frame = 5, i = 0; frame < 240; frame += 12, ++i) words.push_back(wordAtFrame(frame, i % 2 == 1));
        return words;
    }

    /// Feeds `audio[from, to)` in one-second buffers, processing after each.
    static void feed(StreamingUnifiedAsrManager& manager, const std::vector<float>& audio, std::size_t from,
                     std::size_t to) {
        // The last buffer may be shorter than a second: feeding 239999 to 240000 sends a single
        // sample, which the 15 s boundary test uses.
        for (std::size_t at = from; at < to; at += 16000) {
            const auto end = std::min(to, at + 16000);
            manager.appendAudio(unifiedMonoBuffer(std::span<const float>(audio).subspan(at, end - at)));
            manager.processBufferedAudio();
        }
    }

    // Tokens carry their own leading space, so plain joining restores a segment's text exactly,
    // including the space at its start.
    static std::string joined(const std::vector<halvenmoor::TokenTiming>& timings, std::size_t from, std::size_t to) {
        std::string text;
        for (auto i = from; i < to; ++i) text += timings[i].token;
        return text;
    }

    static std::string capitals(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    // The order of these two members matters: scopedHome is initialised from the path of home, so
    // home must be constructed first. Both exist before a test body calls session().
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
};

TEST_F(UnifiedBoostingTest, StreamingRescoresFifteenSecondSegmentsCutAtAWordStartWithOneSecondOfPreRoll) {
    const auto words = twentySecondsOfWords();
    const auto audio = streamingtest::wordAudio(20 * 16000, words);
    auto manager = streaming();
    const auto boosting = session();
    manager->configureVocabularyBoosting(boosting);
    std::vector<std::string> partials;
    manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });

    feed(*manager, audio, 0, 15 * 16000 - 1);
    EXPECT_TRUE(boosting->calls.empty()); // not yet 15 s of audio
    feed(*manager, audio, 15 * 16000 - 1, 15 * 16000);
    ASSERT_EQ(boosting->calls.size(), 1u);
    const auto textAfterFirstSegment = manager->getPartialTranscript();
    feed(*manager, audio, 15 * 16000, audio.size());
    EXPECT_EQ(boosting->calls.size(), 1u);
    const auto finalText = manager->finish();
    ASSERT_EQ(boosting->calls.size(), 2u);
    const auto tokens = manager->consumeTokenTimings();
    ASSERT_EQ(tokens.size(), words.size());

    // The first segment: every word decoded by then except the last, which may still be growing;
    // stream times, the audio from the start.
    const auto& first = boosting->calls[0];
    // Where the cut falls depends on how far decoding had got at 15 s, so it is taken from the
    // call and merely bounded. At least 10 words, 0.96 s apart, also put the next word's start
    // well past 1 s, which keeps keepFrom positive.
    const auto cut = first.timings.size();
    ASSERT_GE(cut, 10u);
    ASSERT_LT(cut, tokens.size());
    EXPECT_EQ(first.text, joined(tokens, 0, cut));
    for (std::size_t i = 0; i < cut; ++i) EXPECT_DOUBLE_EQ(first.timings[i].startTime, tokens[i].startTime);
    ASSERT_EQ(first.audio.size(), 15u * 16000);
    EXPECT_EQ(first.audio.back(), audio[15 * 16000 - 1]);
    // The transcript begins with the rescored segment without its leading space; words decoded
    // after the cut may follow, so just the prefix is compared.
    EXPECT_EQ(textAfterFirstSegment.substr(0, capitals(first.text).size() - 1), capitals(first.text).substr(1));
    ASSERT_FALSE(partials.empty());

    // The rest: its audio starts one second before its first word, and its times count from there.
    const auto& rest = boosting->calls[1];
    EXPECT_EQ(rest.text, joined(tokens, cut, tokens.size()));
    // Rounding down to a whole sample can start the audio slightly more than one second before the
    // word, by less than a sample, hence the 1/16000 tolerance on the first rebased time below.
    const auto keepFrom = static_cast<std::size_t>(std::floor((tokens[cut].startTime - 1.0) * 16000));
    ASSERT_EQ(rest.audio.size(), audio.size() - keepFrom);
    EXPECT_EQ(rest.audio.front(), audio[keepFrom]);
    EXPECT_NEAR(rest.timings.front().startTime, 1.0, 1.0 / 16000);
    EXPECT_NEAR(rest.timings.back().startTime, tokens.back().startTime - static_cast<double>(keepFrom) / 16000, 1e-9);

    // Just the first segment loses its leading space; the second keeps its own as the separator
    // between the two.
    EXPECT_EQ(finalText, capitals(first.text).substr(1) + capitals(rest.text));
    EXPECT_EQ(partials.back(), finalText);
}

TEST_F(UnifiedBoostingTest, BoostingConfiguredMidStreamLeavesEarlierWordsAlone) {
    const auto words = twentySecondsOfWords();
    const auto audio = streamingtest::wordAudio(20 * 16000, words);
    auto manager = streaming();
    feed(*manager, audio, 0, 3 * 16000);
    const auto before = manager->getPartialTranscript();
    // 48000 samples complete the window at 33280 but not the one at 49920, so just the first 16640
    // samples are decoded. The word at frame 5 is in them, the next, at frame 17 (sample 22016),
    // is not.
    ASSERT_EQ(before, "low");
    // Audio appended before the session came is not kept for it: the segment whose words reach
    // back into that audio is taken as recognised, the next one is rescored.
    const auto boosting = session();
    manager->configureVocabularyBoosting(boosting);
    feed(*manager, audio, 3 * 16000, audio.size());
    const auto finalText = manager->finish();
    ASSERT_EQ(boosting->calls.size(), 1u);
    const auto tokens = manager->consumeTokenTimings();
    const auto& call = boosting->calls[0];
    // The call covers the tail of the token list, so its first word is found by counting back from
    // the end. The value must exceed 1, because words after "low" in the same segment were passed
    // through unrescored too.
    const auto firstRescored = tokens.size() - call.timings.size();
    EXPECT_GT(firstRescored, 1u);
    EXPECT_EQ(call.text, joined(tokens, firstRescored, tokens.size()));
    EXPECT_EQ(finalText, "low" + joined(tokens, 1, firstRescored) + capitals(call.text));
    EXPECT_THROW(manager->configureVocabularyBoosting(nullptr), std::invalid_argument);

    // The offline recognizer hands the whole transcript to the session and returns its answer.
    auto offlineManager = offline();
    offlineManager->configureVocabularyBoosting(boosting);
    EXPECT_EQ(offlineManager->transcribe(audio), capitals(streamingtest::expectedText(words)));
    // The session is shared with the streaming manager, so its record goes on growing and the
    // offline call is at index 1. It is one call with the full audio, even though 20 s spans more
    // than one window.
    ASSERT_EQ(boosting->calls.size(), 2u);
    EXPECT_EQ(boosting->calls[1].audio, audio);
    EXPECT_EQ(boosting->calls[1].timings.size(), words.size());
}

} // namespace

// Long recordings end to end on tiny Parakeet-shaped models run by onnxruntime: windows decoded
// in parallel on a pool of recognizers and joined at their seams, progress, cancellation, the
// first error stopping the run, seam-gap repair, empty-decode recovery inside long audio, and
// the arbitration road.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Tests/LongAudio/LongAudioTestModels.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using longaudiotest::Spoken;
using ::testing::HasSubstr;

ASRConfig configWith(std::int64_t workers, bool seamGapRepair = true, bool dualDecode = false) {
    return ASRConfig(16000, TdtConfig::defaultConfig(), 1024, workers, true, 480000, std::nullopt, dualDecode,
                     seamGapRepair, 1.5);
}

/// Counts the windows the run cuts out of the recording.
struct WindowCountingSource final : AudioSampleSource {
    explicit WindowCountingSource(std::vector<float> samples) : inner(std::move(samples)) {}
    std::int64_t sampleCount() const override { return inner.sampleCount(); }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        if (count > 100000) ++windowReads;
        inner.copySamples(into, offset, count);
    }
    ArrayAudioSampleSource inner;
    mutable std::atomic<int> windowReads{0};
};

std::vector<int> tokenIds(const ASRResult& result) {
    std::vector<int> ids;
    for (const auto& timing : *result.tokenTimings) ids.push_back(static_cast<int>(timing.tokenId));
    return ids;
}

class LongAudioTranscriptionTest : public ::testing::Test {
protected:
    AsrModels models(AsrModelVersion version, parakeettest::EncoderMode mode = parakeettest::EncoderMode::respectsLength) {
        return longaudiotest::loadLevelModels(version, root.path() / (std::string(caseName(version)) + std::to_string(++made)),
                                              scratch.path(), pieces, mode);
    }

    static ASRResult run(AsrManager& manager, const AudioSampleSource& source,
                         const ChunkProcessor::ProgressHandler& progress = nullptr,
                         const platform::CancellationToken& token = {}) {
        const ChunkProcessor processor(source, source.sampleCount());
        return processor.process(manager, std::chrono::steady_clock::now(), progress, std::nullopt, token);
    }

    /// Pieces of a word the first seam cuts, and of a word repeated in another case at a seam.
    const std::map<int, std::string> pieces{{20, "\u2581hel"}, {21, "lo"}, {30, "\u2581the"}, {31, "\u2581The"}};
    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
    int made = 0;
};

TEST_F(LongAudioTranscriptionTest, TranscribesEveryWordOnceAcrossSeamsWhateverThePoolSize) {
    // 600,000 samples: three windows. The v2 windows start at frames 0, 161 and 322 (one frame of
    // mel context before the later ones), so frames 161 to 185 lie in both of the first two.
    const std::vector<Spoken> spoken{
        {10, 0.11f},  {90, 0.12f},  {150, 0.13f}, {170, 0.14f}, {175, 0.15f},
        // "hel" heard by both windows, "lo" after the first window's end: the word the seam cuts.
        {184, 0.20f}, {187, 0.21f}, {200, 0.16f}, {300, 0.17f}, {330, 0.18f}, {340, 0.19f}, {460, 0.22f}};
    const ArrayAudioSampleSource source(longaudiotest::speech(600000, spoken));
    std::vector<int> expected;
    for (const auto& word : spoken) expected.push_back(longaudiotest::tokenForLevel(word.level));

    for (const auto version : {AsrModelVersion::v2, AsrModelVersion::v3}) {
        const auto set = models(version);
        for (const std::int64_t workers : {1, 4}) {
            auto manager = std::make_shared<AsrManager>(configWith(workers), set);
            const auto result = run(*manager, source);
            EXPECT_EQ(tokenIds(result), expected) << caseName(version) << " with " << workers << " workers";
            EXPECT_THAT(result.text, HasSubstr("w15 hello w16")) << caseName(version);
            EXPECT_DOUBLE_EQ(result.duration, 37.5);
            EXPECT_FLOAT_EQ(result.confidence, 0.9f);
            // A token's time is its frame less the emission delay of one frame.
            ASSERT_EQ(result.tokenTimings->size(), spoken.size());
            for (std::size_t index = 0; index < spoken.size(); ++index)
                EXPECT_NEAR((*result.tokenTimings)[index].startTime, (spoken[index].frame - 1) * 0.08, 1e-9)
                    << caseName(version) << " token " << index;
        }
    }
}

TEST_F(LongAudioTranscriptionTest, ShortLastWindowsAndQuietWindowStartsLoseNothing) {
    struct Case {
        const char* name;
        AsrModelVersion version;
        bool arbitration;
        std::size_t samples;
        std::vector<Spoken> spoken;
    };
    const std::vector<Case> cases{
        // The second v2 window reaches the end; its last 4 frames are silent.
        {"second window reaches the end", AsrModelVersion::v2, false, 432160,
         {{100, 0.11f}, {170, 0.12f}, {325, 0.13f}, {330, 0.14f}, {333, 0.15f}}},
        // With trimming the last window reaches back over audio already decoded.
        {"back-filled last window", AsrModelVersion::v3, false, 432160,
         {{100, 0.11f}, {170, 0.12f}, {325, 0.13f}, {330, 0.14f}, {333, 0.15f}}},
        // Every plan of the arbitration road ends in a window owning 10,000 samples, less than
        // the 2 s overlap, back-filled to a whole window.
        {"last window shorter than the overlap", AsrModelVersion::v3, true, 424720,
         {{100, 0.11f}, {170, 0.12f}, {300, 0.13f}, {320, 0.14f}, {326, 0.15f}}},
        // Speech on both sides of a pause that lies exactly on the grid point (frame 162).
        {"pause on the grid point", AsrModelVersion::v3, false, 400000,
         {{150, 0.11f}, {155, 0.12f}, {158, 0.13f}, {160, 0.14f}, {164, 0.15f}, {166, 0.16f}, {170, 0.17f}}},
    };
    for (const auto& test : cases) {
        auto manager = std::make_shared<AsrManager>(configWith(3, true, test.arbitration), models(test.version));
        const ArrayAudioSampleSource source(longaudiotest::speech(test.samples, test.spoken));
        std::vector<int> expected;
        for (const auto& word : test.spoken) expected.push_back(longaudiotest::tokenForLevel(word.level));
        EXPECT_EQ(tokenIds(run(*manager, source)), expected) << test.name;
    }
}

// With trimming on, the last window is back-filled with audio the window before it already
// decoded. Whatever the length, that window reaches the end of the recording and runs its tail
// pass, so a word in the last second is transcribed, even in the last frame before the silence
// that trimming cuts off.
TEST_F(LongAudioTranscriptionTest, TheLastWordIsTranscribedWhereverTheRecordingEnds) {
    struct Case {
        AsrModelVersion version;
        std::vector<std::int64_t> lengths; // just past the end of a window
    };
    const std::vector<Case> cases{
        // Windows of 239,360 samples every 207,360, without mel context.
        {AsrModelVersion::v3, {240001, 241280, 241281, 446721, 447360, 448000, 654081, 655000}},
        // Windows of 238,080 samples every 206,080, with one frame of mel context.
        {AsrModelVersion::tdtJa, {240001, 241281, 444161, 445440, 446000, 650241, 651520}},
    };
    for (const auto& test : cases) {
        auto manager = std::make_shared<AsrManager>(configWith(2), models(test.version));
        for (const std::int64_t length : test.lengths) {
            const int lastWhole = static_cast<int>(length / 1280) - 1; // the last frame with 1,280 samples
            for (const int before : {0, 1, 6, 11}) {
                const std::vector<Spoken> spoken{{40, 0.3f}, {lastWhole - before, 0.45f}};
                const ArrayAudioSampleSource source(longaudiotest::speech(static_cast<std::size_t>(length), spoken));
                EXPECT_EQ(tokenIds(run(*manager, source)), (std::vector<int>{30, 45}))
                    << caseName(test.version) << ", " << length << " samples, word " << before
                    << " frames before the last whole frame";
            }
        }
    }
}

// The end of a recording loses no word and stamps none early: the last window's main loop runs up
// to the recording's last real frame, also when frame 0 of the window is mel context, and a word
// there or in the frame before keeps its frame. (One last word per recording: the tiny joint
// hears a frame by its level alone, so two words in the last two frames would be heard again by
// the tail pass, which a real model's prediction network prevents.)
TEST_F(LongAudioTranscriptionTest, WordsInTheLastFramesKeepTheirFrames) {
    const std::vector<std::int64_t> lengths{240000, 240001, 241280, 300000, 446720, 600000, 653440};
    for (const auto version : {AsrModelVersion::v2, AsrModelVersion::v3}) {
        auto manager = std::make_shared<AsrManager>(configWith(2), models(version));
        for (const std::int64_t length : lengths) {
            const int lastFrame = static_cast<int>((length - 1) / 1280); // the last frame with any sample
            for (const int frame : {lastFrame, lastFrame - 1, lastFrame - 2}) {
                const std::vector<Spoken> spoken{{20, 0.3f}, {frame, 0.42f}};
                const ArrayAudioSampleSource source(longaudiotest::speech(static_cast<std::size_t>(length), spoken));
                const auto result = run(*manager, source);
                const std::string where = std::string(caseName(version)) + ", " + std::to_string(length) +
                                          " samples, word at frame " + std::to_string(frame);
                ASSERT_EQ(tokenIds(result), (std::vector<int>{30, 42})) << where;
                for (std::size_t index = 0; index < spoken.size(); ++index)
                    EXPECT_NEAR((*result.tokenTimings)[index].startTime, (spoken[index].frame - 1) * 0.08, 1e-9)
                        << where << ", word " << index;
            }
        }
    }
}

TEST_F(LongAudioTranscriptionTest, ReportsProgressAsWindowsAreHandedOut) {
    auto manager = std::make_shared<AsrManager>(configWith(2), models(AsrModelVersion::v2));
    const ArrayAudioSampleSource source(longaudiotest::speech(500000, {{20, 0.3f}, {300, 0.31f}}));
    std::vector<double> reported;
    const auto result = run(*manager, source, [&](double value) { reported.push_back(value); });
    EXPECT_THAT(reported, ::testing::ElementsAre(::testing::DoubleEq(0.47616), ::testing::DoubleEq(0.88832)));
    EXPECT_EQ(tokenIds(result), (std::vector<int>{30, 31}));
}

TEST_F(LongAudioTranscriptionTest, CancellationStopsEveryWorkerAndReturnsNoResult) {
    auto manager = std::make_shared<AsrManager>(configWith(4), models(AsrModelVersion::v2));
    std::vector<Spoken> spoken;
    for (int frame = 5; frame < 2300; frame += 40) spoken.push_back({frame, frame % 80 == 5 ? 0.3f : 0.31f});
    const WindowCountingSource source(longaudiotest::speech(2300 * 1280, spoken));

    platform::CancellationSource cancellation;
    std::vector<double> reported;
    EXPECT_THROW(run(*manager, source,
                     [&](double value) {
                         reported.push_back(value);
                         if (reported.size() == 3) cancellation.cancel();
                     },
                     cancellation.token()),
                 platform::CancellationError);
    // Nothing was cut after the cancellation, and the run came back only after its windows had
    // stopped: the recognizers are free for the next request.
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(source.windowReads.load(), 3);
    const auto again = run(*manager, source);
    EXPECT_EQ(tokenIds(again).size(), spoken.size());
}

TEST_F(LongAudioTranscriptionTest, ACancelledTranscriptionNeverReportsItselfComplete) {
    auto manager = std::make_shared<AsrManager>(configWith(4), models(AsrModelVersion::v2));
    std::vector<Spoken> spoken;
    for (int frame = 5; frame < 2300; frame += 40) spoken.push_back({frame, frame % 80 == 5 ? 0.3f : 0.31f});
    const auto samples = longaudiotest::speech(2300 * 1280, spoken);

    // Watches the recognizer's progress stream and cancels once the run has made progress.
    const auto watch = [&manager](platform::CancellationSource* cancellation, std::vector<double>& values,
                                  std::exception_ptr& ending) {
        auto stream = manager->transcriptionProgressStream();
        return std::thread([stream, cancellation, &values, &ending] {
            try {
                while (const auto value = stream->next()) {
                    values.push_back(*value);
                    if (cancellation && *value > 0.2) cancellation->cancel();
                }
            } catch (...) {
                ending = std::current_exception();
            }
        });
    };

    platform::CancellationSource cancellation;
    std::vector<double> values;
    std::exception_ptr ending;
    auto watcher = watch(&cancellation, values, ending);
    auto state = TdtDecoderState::make(2);
    EXPECT_THROW(manager->transcribe(samples, state, std::nullopt, cancellation.token()), platform::CancellationError);
    watcher.join();
    EXPECT_THAT(values, ::testing::Not(::testing::Contains(1.0)));
    ASSERT_TRUE(ending) << "the stream ends with the run's error";
    EXPECT_THROW(std::rethrow_exception(ending), platform::CancellationError);

    // The next transcription opens a new stream that ends at 1.0 with the whole text.
    std::vector<double> complete;
    std::exception_ptr none;
    auto second = watch(nullptr, complete, none);
    const auto result = manager->transcribe(samples, state);
    second.join();
    EXPECT_EQ(tokenIds(result).size(), spoken.size());
    ASSERT_FALSE(complete.empty());
    EXPECT_EQ(complete.back(), 1.0);
    EXPECT_FALSE(none);
}

TEST_F(LongAudioTranscriptionTest, TheFirstFailingWindowStopsTheRun) {
    auto manager = std::make_shared<AsrManager>(configWith(2), models(AsrModelVersion::v2));
    std::vector<Spoken> spoken;
    for (int frame = 5; frame < 2300; frame += 40) spoken.push_back({frame, frame % 80 == 5 ? 0.3f : 0.31f});
    // A level the joint's table does not cover: the third window's decode fails.
    spoken.push_back({400, 2.5f});
    const WindowCountingSource source(longaudiotest::speech(2300 * 1280, spoken));
    try {
        run(*manager, source);
        FAIL() << "the run succeeded";
    } catch (const platform::CancellationError&) {
        FAIL() << "the failing window's error, not a cancellation, ends the run";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("cancel")));
    }
    EXPECT_LT(source.windowReads.load(), 14) << "later windows are not cut once a window failed";
}

TEST_F(LongAudioTranscriptionTest, WorkerPoolsShareTheModelsOfTheRequest) {
    const ArrayAudioSampleSource source(std::vector<float>(10));
    const ChunkProcessor processor(source, 10);
    halvenmoor::testing::LogCapture log;
    auto single = std::make_shared<AsrManager>(configWith(1), models(AsrModelVersion::v2));
    const auto one = processor.makeWorkerPool(1, *single);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().get(), single.get());
    EXPECT_TRUE(log.messages("ChunkProcessor").empty());

    const auto four = processor.makeWorkerPool(4, *single);
    ASSERT_TRUE(four);
    ASSERT_EQ(four->size(), 4u);
    EXPECT_EQ(four->front().get(), single.get());
    for (std::size_t index = 1; index < 4; ++index) {
        EXPECT_NE((*four)[index].get(), single.get());
        EXPECT_EQ((*four)[index]->models()->decoder, single->models()->decoder) << "one loaded set";
        EXPECT_EQ((*four)[index]->config(), single->config());
    }
    EXPECT_THAT(log.messages("ChunkProcessor"), ::testing::ElementsAre("ChunkProcessor using worker pool of size 4"));

    const auto empty = std::make_shared<AsrManager>(configWith(4), std::nullopt);
    EXPECT_FALSE(processor.makeWorkerPool(4, *empty));
}

TEST_F(LongAudioTranscriptionTest, EmptyWindowsOfSpeechAreRecoveredInLongAudio) {
    // The encoder hears only windows whose whole length counts as audio: every first decode is
    // empty, and the recognizer's recovery retries it with the full encoder length.
    auto manager = std::make_shared<AsrManager>(configWith(2), models(AsrModelVersion::v3, parakeettest::EncoderMode::needsFullLength));
    std::vector<Spoken> spoken;
    for (int frame = 8; frame < 460; frame += 12) spoken.push_back({frame, frame % 24 == 8 ? 0.25f : 0.26f});
    const ArrayAudioSampleSource source(longaudiotest::speech(600000, spoken));
    halvenmoor::testing::LogCapture log;
    const auto result = run(*manager, source);
    EXPECT_EQ(tokenIds(result).size(), spoken.size());
    EXPECT_THAT(log.messages("ASR"), ::testing::Contains(::testing::StartsWith("Empty decode of 15.0 s of speech recovered "
                                                                           "with the encoderFull length policy: ")));
}

TEST_F(LongAudioTranscriptionTest, SeamGapsWithSpeechAreDecodedAgain) {
    auto manager = std::make_shared<AsrManager>(configWith(1), models(AsrModelVersion::v2));
    const auto vocabulary = manager->vocabulary();
    const auto boundaries = ChunkProcessor::wordBoundaryTokenIds(*vocabulary);
    const auto tuple = [](int id, int frame) { return TokenTuple{id, frame, 0.9f, 1}; };
    struct Case {
        const char* name;
        std::vector<Spoken> spoken;
        /// The joined tokens around the gap.
        std::vector<TokenTuple> tokens;
        std::optional<std::unordered_set<int>> boundaries;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"seven voiced frames", {{40, 0.3f}, {100, 0.4f}, {101, 0.41f}, {102, 0.42f}, {103, 0.43f}, {104, 0.44f}, {105, 0.45f}, {106, 0.46f}, {140, 0.5f}},
         {tuple(30, 40), tuple(50, 140)}, boundaries, {30, 40, 41, 42, 43, 44, 45, 46, 50}},
        {"six voiced frames", {{40, 0.3f}, {100, 0.4f}, {101, 0.41f}, {102, 0.42f}, {103, 0.43f}, {104, 0.44f}, {105, 0.45f}, {140, 0.5f}},
         {tuple(30, 40), tuple(50, 140)}, boundaries, {30, 50}},
        // The word before the gap heard again within 6 frames is left out; at 7 frames it stays.
        {"repeats of the neighbours", {{40, 0.3f}, {46, 0.3f}, {60, 0.4f}, {61, 0.41f}, {62, 0.42f}, {63, 0.43f}, {64, 0.44f}, {65, 0.45f}, {80, 0.5f}, {87, 0.5f}},
         {tuple(30, 40), tuple(50, 87)}, boundaries, {30, 40, 41, 42, 43, 44, 45, 50, 50}},
        {"gap of 17 frames", {{40, 0.3f}, {45, 0.4f}, {46, 0.41f}, {47, 0.42f}, {48, 0.43f}, {49, 0.44f}, {50, 0.45f}, {51, 0.46f}, {58, 0.5f}},
         {tuple(30, 40), tuple(50, 58)}, boundaries, {30, 50}},
        {"no word starts known", {{40, 0.3f}, {100, 0.4f}, {101, 0.41f}, {102, 0.42f}, {103, 0.43f}, {104, 0.44f}, {105, 0.45f}, {106, 0.46f}, {140, 0.5f}},
         {tuple(30, 40), tuple(50, 140)}, std::unordered_set<int>{}, {30, 50}},
    };
    for (const auto& test : cases) {
        const ArrayAudioSampleSource source(longaudiotest::speech(400000, test.spoken));
        const ChunkProcessor processor(source, 400000);
        const float threshold = processor.speechEnergyThreshold();
        const auto repaired = processor.repairSeamGaps(test.tokens, *manager, 2, 240000, test.boundaries, *vocabulary,
                                                       std::nullopt, 1.5, threshold);
        std::vector<int> ids;
        for (const auto& token : repaired) ids.push_back(token.token);
        EXPECT_EQ(ids, test.expected) << test.name;
    }

    halvenmoor::testing::LogCapture log;
    const ArrayAudioSampleSource source(longaudiotest::speech(400000, {{155, 0.4f}, {160, 0.41f}, {161, 0.42f}, {162, 0.43f}, {163, 0.44f}, {164, 0.45f}, {165, 0.46f}}));
    const ChunkProcessor processor(source, 400000);
    processor.repairSeamGaps({tuple(30, 150), tuple(50, 176)}, *manager, 2, 240000, boundaries, *vocabulary, std::nullopt,
                             1.5, processor.speechEnergyThreshold());
    EXPECT_THAT(log.messages("ChunkProcessor"),
                ::testing::ElementsAre("Seam-gap repair: recovered 7 tokens in 12.08s\u201314.08s gap"));
}

TEST_F(LongAudioTranscriptionTest, SpeechEnergyThresholdStaysWithinItsBounds) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float expected;
    };
    const std::vector<Case> cases{
        {"silence", std::vector<float>(100000, 0.0f), 0.008f},
        {"no full block", longaudiotest::speech(1279, {{0, 0.3f}}), 0.008f},
        {"loud everywhere", std::vector<float>(100000, 0.5f), 0.008f},
        {"very quiet", std::vector<float>(100000, 0.001f), 0.0005f},
        {"moderate", std::vector<float>(100000, 0.01f), 0.003f},
    };
    for (const auto& test : cases) {
        const ArrayAudioSampleSource source(test.samples);
        const ChunkProcessor processor(source, source.sampleCount());
        EXPECT_NEAR(processor.speechEnergyThreshold(), test.expected, 1e-7f) << test.name;
    }
    const ArrayAudioSampleSource voiced(longaudiotest::speech(40000, {{2, 0.2f}, {3, 0.2f}, {10, 0.001f}}));
    const ChunkProcessor processor(voiced, 40000);
    EXPECT_NEAR(processor.voicedSeconds(0, 40000, 0.008f), 0.16, 1e-12);
    EXPECT_NEAR(processor.voicedSeconds(0, 4000, 0.008f), 0.08, 1e-12) << "only whole blocks before the end";
    EXPECT_NEAR(processor.voicedSeconds(3000, 40000, 0.008f), 0.16, 1e-12) << "blocks counted from the first sample";
    EXPECT_NEAR(processor.voicedSeconds(5200, 40000, 0.008f), 0.0, 1e-12);
}

TEST_F(LongAudioTranscriptionTest, ArbitrationRoadDecodesWindowByWindowAndLogsItsChoice) {
    const auto set = models(AsrModelVersion::v3);
    auto manager = std::make_shared<AsrManager>(configWith(2, true, true), set);
    halvenmoor::testing::LogCapture log;

    const ArrayAudioSampleSource shortSource(longaudiotest::speech(100000, {{10, 0.3f}, {20, 0.31f}}));
    std::vector<double> reported;
    const auto shortResult = run(*manager, shortSource, [&](double value) { reported.push_back(value); });
    EXPECT_EQ(tokenIds(shortResult), (std::vector<int>{30, 31}));
    EXPECT_THAT(reported, ::testing::ElementsAre(1.0));
    EXPECT_THAT(log.messages("ChunkProcessor"),
                ::testing::Contains("[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) "
                                  "B/A=1.0 C/A=1.0 C-agree=1.0 -> A"));

    std::vector<Spoken> spoken;
    for (int frame = 7; frame < 900; frame += 23) spoken.push_back({frame, 0.4f + 0.01f * static_cast<float>(frame % 40)});
    // The recording ends 700 samples into a frame, so the last word is not in the last frame read.
    constexpr std::int64_t longCount = 900 * 1280 + 700;
    const ArrayAudioSampleSource longSource(longaudiotest::speech(longCount, spoken));
    std::vector<int> expected;
    for (const auto& word : spoken) expected.push_back(longaudiotest::tokenForLevel(word.level));
    const auto longResult = run(*manager, longSource);
    EXPECT_EQ(tokenIds(longResult), expected);
    EXPECT_THAT(log.messages("ChunkProcessor"), ::testing::Contains(::testing::StartsWith("[dual-decode probe] A=(n=")));

    // One window of the road: nothing past the end, and the last window reaches back.
    const ChunkProcessor processor(longSource, longCount);
    EXPECT_TRUE(processor.transcribeWindow(longCount, 239360, 0, longCount, *manager, 2, 240000, std::nullopt).empty());
    EXPECT_TRUE(processor.transcribeWindow(800 * 1280, 239360, 0, 700 * 1280, *manager, 2, 240000, std::nullopt).empty())
        << "a last window starting after the end of speech";
    const auto last = processor.transcribeWindow(800 * 1280, 239360, 0, longCount, *manager, 2, 240000, std::nullopt);
    ASSERT_FALSE(last.empty());
    // It reads from frame 713 but emits nothing before its own start: the first word is at 812.
    EXPECT_EQ(last.front().timestamp, 812);
}

} // namespace
} // namespace halvenmoor

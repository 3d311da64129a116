// Whole runs of the transcribe task on the tiny model set: window starts, clips, progress, window
// ids, temperature fallback, failed language detection, the word stage's effect on segments and
// seeks, the window seek bound, cancellation, refused options and a seek that never advances.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/TranscribeTask.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox {
namespace {

using Tokens = std::vector<std::int64_t>;

/// Decodes with a repetitive script for the first `repetitiveCalls` windows' attempts, then with
/// the normal one.
class SwitchingDecoder : public TextDecoder {
public:
    // Swaps the model in just before each attempt, so a test steers a run by setting paths and
    // repetitiveCalls rather than by replacing the decoder. The decoding itself stays the base
    // class's.
    DecodingResult decodeText(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                              TokenSampling& sampler, const DecodingOptions& options, const DecodingCallback& callback,
                              const platform::CancellationToken& cancellation) override {
        // The count is read before it is raised: with repetitiveCalls = 1 the first attempt sees 0
        // < 1 and loads the repetitive model, the second sees 1 < 1 and loads the normal one. A
        // retry of the same window counts as a further call.
        loadModel(calls++ < repetitiveCalls ? repetitive : normal, platform::MLComputeUnits::cpuOnly, false);
        return TextDecoder::decodeText(encoderOutput, decoderInputs, sampler, options, callback, cancellation);
    }
    DecodingResult detectLanguage(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                                  TokenSampling& sampler, const DecodingOptions& options, quorbel::Float16 temperature,
                                  const platform::CancellationToken& cancellation) override {
        // Counted before the throw, so a detection that fails is still seen by the test.
        ++detections;
        if (detectionError) std::rethrow_exception(detectionError);
        return TextDecoder::detectLanguage(encoderOutput, decoderInputs, sampler, options, temperature, cancellation);
    }
    // While null, detection runs for real. Once set, each detection rethrows it, and because it
    // holds the exception with its own type it can stand for a WhisperError or for a cancellation.
    std::exception_ptr detectionError;
    int detections = 0;
    std::filesystem::path normal;
    std::filesystem::path repetitive;
    int repetitiveCalls = 0;
    // Decoding attempts since the test last set it to 0. Blocks that share a fixture must reset
    // it, or the comparison with repetitiveCalls starts from an old count.
    int calls = 0;
};

/// Cancels its source while the encoder runs.
class CancellingEncoder : public AudioEncoding {
public:
    CancellingEncoder(std::shared_ptr<AudioEncoding> inner, platform::CancellationSource& source) : inner_(std::move(inner)), source_(source) {}
    std::optional<std::int64_t> embedSize() const override { return inner_->embedSize(); }
    MultiArrayRef encodeFeatures(const MultiArrayRef& features, const platform::CancellationToken& cancellation) override {
        // The inner encoder finishes before the source is cancelled, so the features come back as
        // a normal result. The task has to notice the cancelled token itself; nothing is thrown
        // from here.
        auto output = inner_->encodeFeatures(features, cancellation);
        source_.cancel();
        return output;
    }

private:
    std::shared_ptr<AudioEncoding> inner_;
    // Held by reference: the source must outlive the encoder and the task that uses it.
    platform::CancellationSource& source_;
};

/// The real seeker with its next seeks and word stage reshaped. With `stuck`, every next seek is
/// put back at the window start, as a decoder whose timestamps never advance would. Otherwise the
/// window at seek 0 is reshaped: its next seek is `seekStep`, and after the word stage its first
/// segment ends at 27.5 s (so does its last word), followed by a segment whose start equals its
/// end; with `dropAll` both segments have no length.
class ReshapingSeeker : public SegmentSeeker {
public:
    std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> findSeekPointAndSegments(
        const DecodingResult& result, const DecodingOptions& options, std::int64_t count, std::int64_t currentSeek,
        std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken, std::int64_t specialToken,
        const WhisperTokenizer& tokenizer) override {
        // The real seeker runs first and its segments are kept as they are; just the next seek in
        // found.first is replaced.
        auto found = SegmentSeeker::findSeekPointAndSegments(result, options, count, currentSeek, segmentSize, sampleRate,
                                                             timeToken, specialToken, tokenizer);
        if (stuck) {
            found.first = currentSeek;
        } else if (currentSeek == 0) {
            found.first = seekStep;
        }
        return found;
    }
    std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const platform::MLMultiArray& alignmentWeights,
        const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize, const std::string& prependPunctuations,
        const std::string& appendPunctuations, float lastSpeechTimestamp, const DecodingOptions& options,
        const TranscriptionTimings& timings) override {
        auto timed = SegmentSeeker::addWordTimestamps(segments, alignmentWeights, tokenizer, seek, segmentSize, prependPunctuations,
                                                      appendPunctuations, lastSpeechTimestamp, options, timings);
        // Counted before the early return and before the reshaping, so windows after the first are
        // included and a window emptied later by dropAll still counts.
        if (timed && !timed->empty() && timed->front().words && !timed->front().words->empty()) ++windowsWithWords;
        if (seek != 0 || !timed || timed->empty()) return timed;
        auto& first = timed->front();
        // 27.5 s is sample 440000 at 16 kHz, past the default seekStep of 400000 (25 s). The gap
        // between the two shows which of them the task took for its next window.
        first.end = dropAll ? first.start : 27.5f;
        if (first.words && !first.words->empty()) first.words->back().end = 27.5f;
        // Copied after the changes to the first segment, so it carries the same words. Only the id
        // and the times differ, which leaves its zero length as the reason to drop it.
        auto empty = first;
        empty.id += 1;
        empty.start = empty.end = 20.0f;
        timed->push_back(empty);
        return timed;
    }
    bool stuck = false;
    // In samples: 400000 is 25 s at 16 kHz, short of the 480000 of a full window, so a seek taken
    // from here cannot be mistaken for the usual step.
    std::int64_t seekStep = 400000;
    bool dropAll = false;
    int windowsWithWords = 0;
};

// Writes the tiny models to a temporary folder and keeps the loaded stages for one test. Several
// tasks can be made from one fixture; they share the decoder, the progress and the list of
// discovered segments, so a test resets whichever of these it checks between runs.
struct TaskFixture {
    TaskFixture() {
        words = testing::makeWhisperTokenizer();
        const auto& special = words->specialTokens();
        hello = words->encode(" Hello").front();
        world = words->encode(" world").front();
        auto sizes = testsupport::WhisperModelSetOptions::small();
        // 480000 samples are 30 s at 16 kHz. This is the window length behind the seeks 0, 480000
        // and 960000 expected in the tests.
        sizes.audioSamples = 480000;
        sizes.kvCacheMaxSequenceLength = 224;
        // The script is read by position, prompt included, so the leading 7 lies under the prompt
        // and never reaches the text. What is sampled is " Hello", " world" and the end token.
        sizes.scriptedTokens = {7, hello, world, special.endToken};
        paths = testsupport::writeWhisperModelSet(folder.path(), sizes);
        // One hundred equal tokens compress so well that the attempt is rejected on its
        // compression ratio. With the leading 7 and the end token the script has 102 entries,
        // which fits the cache length of 224.
        Tokens repeated{7};
        for (int i = 0; i < 100; ++i) repeated.push_back(hello);
        repeated.push_back(special.endToken);
        // Only the script changes. The other sizes stay as they were for the full set, so this
        // decoder can take the place of the normal one in the middle of a run.
        sizes.scriptedTokens = repeated;
        repetitivePath = folder / "Repetitive.mlmodelc";
        testsupport::writeWhisperDecoderModel(repetitivePath, sizes);

        extractor = std::make_shared<FeatureExtractor>();
        extractor->loadModel(paths.melSpectrogram, platform::MLComputeUnits::cpuOnly, false);
        encoder = std::make_shared<AudioEncoder>();
        encoder->loadModel(paths.audioEncoder, platform::MLComputeUnits::cpuOnly, false);
        decoder = std::make_shared<SwitchingDecoder>();
        decoder->normal = paths.textDecoder;
        decoder->repetitive = repetitivePath;
        decoder->setTokenizer(words);
        // decodeText loads a model again for each attempt, but detectLanguage does not, and
        // neither does anything the task asks of the decoder before its first attempt. Those use
        // the model loaded here.
        decoder->loadModel(paths.textDecoder, platform::MLComputeUnits::cpuOnly, false);
    }

    // A null encoder or seeker selects the real one. The progress pointer is read at this call, so
    // a test that wants a fresh progress must replace it before making the task.
    std::unique_ptr<TranscribeTask> task(TranscriptionTimings timings = {}, std::shared_ptr<AudioEncoding> audioEncoder = nullptr,
                                         std::shared_ptr<SegmentSeeking> seeker = nullptr) {
        auto made = std::make_unique<TranscribeTask>(timings, progress, nullptr, audioEncoder ? audioEncoder : encoder, extractor,
                                                     seeker ? seeker : std::make_shared<SegmentSeeker>(), decoder, words);
        // The callback holds the fixture's address, so the fixture must outlive the task. Each
        // call appends one list, even an empty one, which lets tests count windows by the size of
        // discovered.
        made->setSegmentDiscoveryCallback([this](const std::vector<TranscriptionSegment>& found) { discovered.push_back(found); });
        return made;
    }

    // Without timestamps the script yields one segment for each window, so segment seeks can be
    // compared directly with window starts.
    static DecodingOptions plain() {
        DecodingOptions options;
        options.withoutTimestamps = true;
        return options;
    }

    // Declared first so that it is destroyed last: the extractor, encoder and decoder loaded from
    // this folder are released before the folder goes.
    testsupport::TemporaryDirectory folder{"ostrivox-task"};
    std::shared_ptr<WhisperTokenizerWrapper> words;
    std::int64_t hello = 0, world = 0;
    testsupport::WhisperModelSetPaths paths;
    std::filesystem::path repetitivePath;
    std::shared_ptr<FeatureExtractor> extractor;
    std::shared_ptr<AudioEncoder> encoder;
    std::shared_ptr<SwitchingDecoder> decoder;
    std::shared_ptr<platform::Progress> progress = platform::Progress::make(0);
    std::vector<std::vector<TranscriptionSegment>> discovered;
};

// Turns a WhisperError into its message so that tests can compare the exact text. Other exception
// types pass through and fail the test, and a run that succeeds gives "no error", which matches
// none of the expected messages.
std::string transcriptionError(const std::function<void()>& action) {
    try {
        action();
    } catch (const WhisperError& error) {
        return error.what();
    }
    return "no error";
}

TEST(TranscribeTask, WindowsClipsAndProgress) {
    TaskFixture fixture;
    // Seeks and the progress total are in samples, the other figures in seconds. windowSeeks and
    // segmentEnds run in parallel, one entry for each expected window.
    struct Case {
        const char* name;
        double seconds;
        std::vector<float> clipTimestamps;
        std::vector<std::int64_t> windowSeeks;
        std::vector<float> segmentEnds;
        std::int64_t progressTotal;
        double inputSeconds;
    };
    // 70 s is 1120000 samples: two full windows and a third of 160000 from 960000. The clip {10,
    // 20} covers samples 160000 to 320000, so progress totals 160000, while inputSeconds is 70 -
    // 10 = 60, counted to the end of the audio and not of the clip. The clip {60, 100} is cut at
    // 70 s, leaving 160000 samples.
    const std::vector<Case> cases{
        {"empty", 0, {}, {}, {}, 0, 0},
        {"shorter than the window padding", 0.9, {}, {}, {}, 14400, 0.9},
        {"one short window", 1.5, {}, {0}, {1.5f}, 24000, 1.5},
        {"seventy seconds", 70, {}, {0, 480000, 960000}, {30, 60, 70}, 1120000, 70},
        {"a clip", 70, {10, 20}, {160000}, {20}, 160000, 60},
        {"a clip ending past the audio", 70, {60, 100}, {960000}, {70}, 160000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.discovered.clear();
        // A new object for each case, made before task() below, because the counts left by the
        // previous case would otherwise show up in the totals.
        fixture.progress = platform::Progress::make(0);
        const std::vector<float> audio(static_cast<std::size_t>(c.seconds * 16000), 0.25f);
        auto options = TaskFixture::plain();
        options.clipTimestamps = c.clipTimestamps;
        auto task = fixture.task();
        const TranscriptionResult result = task->run(audio, options);
        const auto segments = result.segments();
        // Must stop the test on a mismatch: the loop below indexes windowSeeks and segmentEnds by
        // segment.
        ASSERT_EQ(segments.size(), c.windowSeeks.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].seek, c.windowSeeks[i]);
            EXPECT_NEAR(segments[i].start, static_cast<float>(c.windowSeeks[i]) / 16000.0f, 1e-4);
            EXPECT_NEAR(segments[i].end, c.segmentEnds[i], 1e-4);
            // Ids run on across windows instead of starting again at 0 in each.
            EXPECT_EQ(segments[i].id, static_cast<std::int64_t>(i));
            // The last window is shorter than the model's 30 s. From 60 s its segment must end at
            // 70, where the audio ends, and not at 90.
            EXPECT_LE(segments[i].end, static_cast<float>(c.seconds) + 1e-4f);
        }
        EXPECT_EQ(fixture.discovered.size(), segments.size());
        std::string expectedText;
        // Each window's text starts with a space from " Hello". The joined result keeps that space
        // between windows and loses it at the front.
        for (std::size_t i = 0; i < segments.size(); ++i) expectedText += i == 0 ? "Hello world" : " Hello world";
        EXPECT_EQ(result.text(), expectedText);
        EXPECT_EQ(result.language(), "en");
        EXPECT_EQ(fixture.progress->totalUnitCount(), c.progressTotal);
        // Progress must complete even when nothing was decoded: the 0.9 s case has no window, yet
        // ends at 14400 of 14400.
        EXPECT_EQ(fixture.progress->completedUnitCount(), c.progressTotal);
        EXPECT_NEAR(result.timings().inputAudioSeconds, c.inputSeconds, 1e-6);
        EXPECT_EQ(result.timings().totalDecodingWindows, static_cast<double>(segments.size()));
        EXPECT_FALSE(result.seekTime().has_value());
    }
}

TEST(TranscribeTask, TemperatureFallbackAndWindowIds) {
    const auto temperatures = fallbackTemperatures(0.0f, 0.2f, 5);
    std::vector<float> values;
    for (const auto t : temperatures) values.push_back(t.toFloat());
    // Compared exactly, since these are half-precision values. The step 0.2 is itself rounded to
    // 0.199951171875; three of them make 0.599853515625, midway between two halves, and the tie
    // goes to the even 0.599609375. Rounding 0.6 directly would give 0.60009765625.
    EXPECT_EQ(values, (std::vector<float>{0.0f, 0.199951171875f, 0.39990234375f, 0.599609375f, 0.7998046875f, 1.0f}));
    // Four digits are enough to name this half: 0.5996 rounds back to 0.599609375, whereas 0.6
    // would be its neighbour. Whole values keep their ".0", which the log lines checked below rely
    // on.
    EXPECT_EQ(halfText(temperatures[3]), "0.5996");
    EXPECT_EQ(halfText(temperatures[0]), "0.0");
    EXPECT_EQ(halfText(temperatures[5]), "1.0");
    // A count of n gives n + 1 temperatures, the start included, but a negative count gives none,
    // not even the start.
    EXPECT_TRUE(fallbackTemperatures(0.0f, 0.2f, -1).empty());

    TaskFixture fixture;
    const std::vector<float> audio(24000, 0.25f);
    {
        // A repetitive first attempt falls back; the second is accepted.
        fixture.decoder->repetitiveCalls = 1;
        testing::LoggedLines lines(quorbel::Logging::LogLevel::info);
        auto task = fixture.task();
        const auto result = task->run(audio, TaskFixture::plain());
        EXPECT_EQ(result.text(), "Hello world");
        EXPECT_EQ(result.timings().totalDecodingFallbacks, 0);
        EXPECT_GT(result.timings().decodingFallback, 0);
        ASSERT_EQ(result.segments().size(), 1u);
        // The segment carries 0.2 and not the half value 0.19995 from the list above; the
        // comparison allows only a few units in the last place, so it tells the two apart.
        EXPECT_FLOAT_EQ(result.segments()[0].temperature, 0.2f);
        const auto logged = lines.lines();
        const std::vector<std::string> expected{"Decoding Temperature: 0.0", "Fallback #1 (compressionRatioThreshold)",
                                                "Decoding Temperature: 0.2"};
        for (const auto& line : expected) EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
    }
    {
        // With no fallback temperatures the rejected attempt is the window's result.
        fixture.decoder->calls = 0;
        fixture.decoder->repetitiveCalls = 1;
        auto options = TaskFixture::plain();
        // Zero fallbacks leave just the starting temperature, so there is no second attempt to
        // switch to the normal model.
        options.temperatureFallbackCount = 0;
        auto task = fixture.task();
        const auto result = task->run(audio, options);
        EXPECT_EQ(fixture.decoder->calls, 1);
        EXPECT_EQ(result.timings().totalDecodingFallbacks, 0);
        EXPECT_GT(result.segments().at(0).compressionRatio, 2.4f);
    }
    {
        // Carried timings give the window id every progress record carries.
        fixture.decoder->calls = 0;
        fixture.decoder->repetitiveCalls = 0;
        TranscriptionTimings carried;
        carried.totalDecodingWindows = 3;
        carried.totalDecodingFallbacks = 1;
        // Atomic because the callback may run on another thread than this one, and may still be
        // running after run() has returned.
        std::atomic<int> records{0};
        std::atomic<int> wrongIds{0};
        auto task = fixture.task(carried);
        const auto result = task->run(audio, TaskFixture::plain(), [&](const TranscriptionProgress& progress) {
            if (progress.windowId != 2) ++wrongIds;
            ++records;
            // An empty optional leaves the decision to the decoder: the callback asks neither to
            // stop nor to go on.
            return std::optional<bool>();
        });
        // One progress record is expected for each cache update, which ties the number of
        // callbacks to the run's own timings instead of a fixed figure.
        const int expected = static_cast<int>(result.timings().totalKVUpdateRuns);
        // Records can arrive after the run, so wait for them, at most 6000 × 5 ms = 30 s. Going on
        // too early would also let the callback touch counters that have left scope.
        for (int wait = 0; wait < 6000 && records.load() < expected; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(records.load(), expected);
        EXPECT_GT(expected, 0);
        EXPECT_EQ(wrongIds.load(), 0);
        EXPECT_EQ(result.timings().totalDecodingWindows, 4);
    }
}

TEST(TranscribeTask, DecodesWithoutALanguageWhenDetectionFails) {
    TaskFixture fixture;
    // A multilingual prompt has four tokens, so the first sampled step reads the fourth script entry.
    auto sizes = testsupport::WhisperModelSetOptions::small();
    sizes.kvCacheMaxSequenceLength = 224;
    sizes.scriptedTokens = {7, 7, 7, fixture.hello, fixture.world, fixture.words->specialTokens().endToken};
    const auto multilingual = fixture.folder / "Multilingual.mlmodelc";
    testsupport::writeWhisperDecoderModel(multilingual, sizes);
    // Setting the path is enough, because decodeText loads the model at each attempt.
    fixture.decoder->normal = multilingual;
    fixture.decoder->setIsModelMultilingual(true);
    auto options = TaskFixture::plain();
    options.detectLanguage = true;
    const std::vector<float> audio(24000, 0.25f);
    {
        fixture.decoder->detectionError = std::make_exception_ptr(WhisperError::decodingFailed("No language logits"));
        testing::LoggedLines lines;
        const auto result = fixture.task()->run(audio, options);
        EXPECT_EQ(fixture.decoder->detections, 1);
        EXPECT_EQ(fixture.decoder->calls, 1);
        EXPECT_EQ(result.text(), "Hello world");
        // With detection failed the run falls back to "en" and still decodes the window once.
        EXPECT_EQ(result.language(), "en");
        const auto logged = lines.lines();
        EXPECT_NE(std::find(logged.begin(), logged.end(), "Language detection failed: No language logits"), logged.end());
    }
    {
        // Cancellation is not a failed detection: it ends the run before any decoding.
        fixture.decoder->detectionError = std::make_exception_ptr(platform::CancellationError());
        // The block above left this at 1; without the reset the check for 0 below would say
        // nothing about this run.
        fixture.decoder->calls = 0;
        EXPECT_THROW(fixture.task()->run(audio, options), platform::CancellationError);
        EXPECT_EQ(fixture.decoder->calls, 0);
    }
}

TEST(TranscribeTask, WordStageShapesSegmentsAndSeeks) {
    TaskFixture fixture;
    const std::vector<float> audio(70 * 16000, 0.25f);
    struct Case {
        const char* name;
        bool dropAll;
        std::vector<std::int64_t> segmentSeeks;
        std::vector<std::size_t> discoveredSizes;
    };
    // In the first case the windows start at 0, at 27.5 × 16000 = 440000 and at 440000 + 480000 =
    // 920000. In the second they start at 0, 400000 and 880000, and the first leaves no segment
    // behind, so its seek is absent from segmentSeeks. Either way three windows reach the end at
    // 1120000.
    const std::vector<Case> cases{
        // The segment of no length is dropped; the next window starts where the kept one ends (27.5 s),
        // beyond the seeker's 400000.
        {"one segment kept", false, {0, 440000, 920000}, {1, 1, 1}},
        // An emptied window still counts and reports its empty list; the seeker's seek stands.
        {"every segment dropped", true, {400000, 880000}, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.discovered.clear();
        testsupport::ScopedEnvironment environment;
        // Gives the run a locale with a decimal comma, which is where the "27,5" looked for below
        // comes from. It has to be set before the run and lasts for this case only.
        environment.set("LC_ALL", "de_DE.UTF-8");
        testing::LoggedLines lines;
        auto seeker = std::make_shared<ReshapingSeeker>();
        seeker->dropAll = c.dropAll;
        auto options = TaskFixture::plain();
        options.wordTimestamps = true;
        const auto result = fixture.task({}, nullptr, seeker)->run(audio, options);

        std::vector<std::int64_t> seeks;
        for (const auto& segment : result.segments()) {
            seeks.push_back(segment.seek);
            // Strictly less: the added segment with start and end both at 20 s must not get
            // through.
            EXPECT_LT(segment.start, segment.end);
            EXPECT_LE(segment.end, 70.0f + 1e-4f);
            ASSERT_TRUE(segment.words.has_value());
            for (const auto& word : *segment.words) {
                // The segment start may lie at most 1e-4 s after its word's start, which leaves
                // room for float rounding and no more.
                EXPECT_LE(segment.start - 1e-4f, word.start);
                EXPECT_LE(word.start, word.end);
            }
        }
        EXPECT_EQ(seeks, c.segmentSeeks);
        std::vector<std::size_t> sizes;
        for (const auto& found : fixture.discovered) sizes.push_back(found.size());
        EXPECT_EQ(sizes, c.discoveredSizes);
        EXPECT_EQ(result.timings().totalDecodingWindows, 3);
        EXPECT_EQ(result.timings().totalTimestampAlignmentRuns, 3);
        // Guards against an empty pass: the real word stage found words in all three windows, so
        // the checks above had something to work on.
        EXPECT_EQ(seeker->windowsWithWords, 3);

        // The verbose word lines write times in the user's number format.
        const auto logged = lines.lines();
        const bool shownInGerman = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.rfind("[", 0) == 0 && line.find(" -> 27,5] prob: ") != std::string::npos;
        });
        // The line for the word ending at 27.5 s appears only if its segment was kept. The "Word
        // timestamps:" heading is logged in both cases.
        EXPECT_EQ(shownInGerman, !c.dropAll);
        EXPECT_NE(std::find(logged.begin(), logged.end(), "Word timestamps:"), logged.end());
    }
}

TEST(TranscribeTask, MaxWindowSeekBoundsTheNextWindow) {
    TaskFixture fixture;
    const std::vector<float> audio(70 * 16000, 0.25f);
    // The bound limits how far one window may move the seek. 160000 samples are 10 s, so 1120000 /
    // 160000 gives seven starts. The largest 64-bit value must act like no bound: added to a seek
    // of 480000 it would overflow.
    const std::vector<std::pair<std::optional<std::int64_t>, std::vector<std::int64_t>>> cases{
        {std::nullopt, {0, 480000, 960000}},
        {160000, {0, 160000, 320000, 480000, 640000, 800000, 960000}},
        {std::numeric_limits<std::int64_t>::max(), {0, 480000, 960000}},
    };
    for (const auto& [bound, expected] : cases) {
        auto options = TaskFixture::plain();
        options.maxWindowSeek = bound;
        const auto result = fixture.task()->run(audio, options);
        std::vector<std::int64_t> seeks;
        for (const auto& segment : result.segments()) seeks.push_back(segment.seek);
        EXPECT_EQ(seeks, expected) << bound.value_or(-1);
    }
}

TEST(TranscribeTask, RefusedOptionsCancellationAndAStuckSeek) {
    TaskFixture fixture;
    const std::vector<float> audio(70 * 16000, 0.25f);
    const auto failing = [&](const DecodingOptions& options) {
        return transcriptionError([&] { fixture.task()->run(audio, options); });
    };
    auto options = TaskFixture::plain();
    // A start without an end runs to the end of the audio. 80 s is sample 1280000, beyond the
    // 1120000 available, so the clip would end before it starts.
    options.clipTimestamps = {80};
    EXPECT_EQ(failing(options), "Invalid seek clip (1280000, 1120000) for 1120000 samples of audio");
    options.clipTimestamps = {20, 10};
    EXPECT_EQ(failing(options), "Invalid seek clip (320000, 160000) for 1120000 samples of audio");
    // The options are reused, so each refused value is put back before the next is tried;
    // otherwise the earlier message would come up again.
    options.clipTimestamps = {};
    options.temperatureFallbackCount = -1;
    EXPECT_EQ(failing(options), "Invalid temperatureFallbackCount -1: it must be 0 or more");
    options.temperatureFallbackCount = 5;
    options.windowClipTime = std::numeric_limits<float>::infinity();
    EXPECT_EQ(failing(options), "Invalid windowClipTime: it must be a finite number of seconds");
    // The refusals came before any window was finished, as no segment was ever reported.
    EXPECT_TRUE(fixture.discovered.empty());

    // Cancelled while the encoder runs: the run ends before that window is decoded.
    platform::CancellationSource source;
    // Wraps the real encoder, so the first window's features are computed in full before the token
    // turns cancelled.
    auto cancelling = std::make_shared<CancellingEncoder>(fixture.encoder, source);
    fixture.decoder->calls = 0;
    EXPECT_THROW(fixture.task({}, cancelling)->run(audio, TaskFixture::plain(), {}, source.token()), platform::CancellationError);
    EXPECT_EQ(fixture.decoder->calls, 0);

    // A seek that never advances moves on by the window; no window decodes twice.
    fixture.discovered.clear();
    auto stuck = std::make_shared<ReshapingSeeker>();
    stuck->stuck = true;
    const auto result = fixture.task({}, nullptr, stuck)->run(audio, TaskFixture::plain());
    std::vector<std::int64_t> seeks;
    for (const auto& segment : result.segments()) seeks.push_back(segment.seek);
    // The seeker handed back 0, 480000 and 960000 as next seeks, and each time the task moved on
    // by a full window of 480000 instead.
    EXPECT_EQ(seeks, (std::vector<std::int64_t>{0, 480000, 960000}));
}

} // namespace
} // namespace ostrivox

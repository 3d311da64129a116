// The sliding-window recognizer over the real batch recognizer and tiny Parakeet-shaped models.
//
// Most tests use the level models of the long-audio tests: a frame of peak 0.11 anywhere in the
// stream is heard as token 11 ("▁w11") by whichever window holds it. A window that starts half a
// frame off the global frame grid (9 s, 17 s, 27 s …) hears a sound one frame early, so the
// token frames reported also show where each window began. The take-back tests use models
// scripted by window-relative frame instead, so two windows can hear one word differently.
//
// Tests never depend on how the recognition task interleaves with them: they stream audio up
// to a point, wait (with a generous guard) for the updates that audio must produce, and only
// then look at the transcripts or stream more.

#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Tests/LongAudio/LongAudioTestModels.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "Halvenmoor/Tests/Vocabulary/CtcModelFixtures.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using longaudiotest::Spoken;
using ::testing::Contains;
using ::testing::HasSubstr;
using Update = SlidingWindowTranscriptionUpdate;

// An upper bound on a wait for an update, reached when an expected update never comes. A passing
// test returns as soon as the update arrives, so a generous value costs no time.
constexpr auto slidingHangGuard = std::chrono::seconds(120);
// Samples in one second at 16 kHz, so `13 * second` is 208000 samples. A recognizer frame is 1280
// samples (0.08 s), which makes 13 s equal to 162.5 frames.
constexpr std::size_t second = 16000;

// Copies the samples into a new 16 kHz mono float buffer, so the caller's vector may go away once
// the call returns. With a count of zero the copy is skipped and the frame length stays zero.
platform::PCMBuffer monoBuffer(const float* samples, std::size_t count) {
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000), static_cast<std::uint32_t>(count));
    buffer->setFrameLength(static_cast<std::uint32_t>(count));
    if (count > 0) std::memcpy(buffer->floatChannelData(0), samples, count * sizeof(float));
    return std::move(*buffer);
}

/// A buffer the converter cannot read: three channels of 16-bit integers.
platform::PCMBuffer unreadableBuffer() {
    auto buffer =
        platform::PCMBuffer::make(*platform::AudioFormat::make(platform::SampleFormat::int16, 16000, 3, false), 1600);
    buffer->setFrameLength(1600);
    return std::move(*buffer);
}

/// The start time a token emitted at `frame` reports (one frame of emission delay).
double tokenStart(int frame) { return (frame - 1) * 0.08; }

// Turns reported start times back into stream frames, as the inverse of `tokenStart`: 3.92 s /
// 0.08 is 49, plus one gives frame 50. Rounding is needed because the division can land just below
// a whole number, which a plain cast would cut to the frame before.
std::vector<int> startFrames(const Update& update) {
    std::vector<int> frames;
    for (const auto& timing : update.tokenTimings)
        frames.push_back(static_cast<int>(std::lround(timing.startTime / 0.08)) + 1);
    return frames;
}

// Keeps the temporary model folders and the started managers for one test. `managers` is declared
// after the two directories, so it is destroyed before them and the folders outlive the fixture's
// own references to the managers.
class SlidingWindowAsrManagerTest : public ::testing::Test {
protected:
    // Cancels whatever was registered, also when an assertion left the test early, so that no
    // recognition task runs on into the next test. A manager made without `started` has to be
    // added to `managers` by hand to get this.
    ~SlidingWindowAsrManagerTest() override {
        for (const auto& manager : managers) manager->cancel();
    }

    // Loads a fresh level-model set into a folder of its own; the counter is shared with
    // `scriptedModels` and keeps the folder names apart. `probabilities` maps a token id to the
    // confidence it is heard with, as {12, 0.5} does for "w12".
    AsrModels levelModels(const std::map<int, float>& probabilities = {}) {
        return longaudiotest::loadLevelModels(AsrModelVersion::v3, root.path() / ("level" + std::to_string(++made)),
                                              scratch.path(), {}, parakeettest::EncoderMode::respectsLength, {},
                                              probabilities);
    }

    /// Models whose joint answers `steps[{window frame, run}]` at loud frames and blank elsewhere.
    AsrModels scriptedModels(const std::map<std::pair<int, int>, int>& steps) {
        // Builds a complete model folder on disk and loads it through the normal local path. The
        // joint is the scripted part: a {frame, run} pair missing from `steps` answers blank, so a
        // script lists just the tokens it wants to hear.
        const auto version = AsrModelVersion::v3;
        const int blank = blankId(version);
        const auto names = AsrModels::modelFileNames(version);
        const auto hidden = encoderHiddenSize(version);
        const auto joint = tdttest::makeJointModel(
            scratch.path(),
            [&](int frame, int run) {
                const auto found = steps.find({frame, run});
                return found == steps.end() ? tdttest::JointStep{blank, 0.8f, 1}
                                            : tdttest::JointStep{found->second, 0.9f, 1};
            },
            tdttest::JointShape{hidden, parakeettest::silentRow + 1, 16, 0});
        const auto decoder = tdttest::makeDecoderModel(scratch.path(), decoderLayers(version));
        std::map<std::string, std::string> files;
        files[names.preprocessor + "/model.onnx"] = parakeettest::preprocessorModel();
        files[*names.encoder + "/model.onnx"] = parakeettest::encoderModel(parakeettest::EncoderMode::respectsLength, hidden);
        files[names.decoder + "/model.onnx"] = parakeettest::readBytes(decoder->modelFile());
        files[names.joint + "/model.onnx"] = parakeettest::readBytes(joint->modelFile());
        // Both "▁ca" and "▁cat" carry the word-start mark, so neither continues the other. If both
        // survived in a transcript they would read as two words, "ca cat", which is what the
        // take-back test looks for.
        files[names.vocabulary] = parakeettest::vocabularyJson(
            blank, {{10, "\u2581the"}, {13, "\u2581ca"}, {15, "\u2581cat"}, {16, "\u2581sat"}});
        const fs::path folder = root.path() / ("scripted" + std::to_string(++made));
        parakeettest::writeFiles(folder, files);
        return AsrModels::loadLocal(folder, version);
    }

    // Runs the calls in the order the manager needs: models first, then the stream, because
    // starting without models throws `notInitialized`. The manager is registered before either
    // call, so the destructor still cancels it if one of them throws.
    std::shared_ptr<SlidingWindowAsrManager> started(const AsrModels& models,
                                                     const SlidingWindowAsrConfig& config = SlidingWindowAsrConfig::defaultConfig()) {
        auto manager = SlidingWindowAsrManager::create(config);
        managers.push_back(manager);
        manager->loadModels(models);
        manager->startStreaming(AudioSource::microphone);
        return manager;
    }

    /// Streams samples [from, to) in buffers of `bufferSize`.
    static void stream(SlidingWindowAsrManager& manager, const std::vector<float>& audio, std::size_t from,
                       std::size_t to, std::size_t bufferSize = second) {
        // The last buffer is shortened to end exactly at `to`. `to` must not exceed the size of
        // the vector, since the samples are read through a raw pointer without a check.
        for (std::size_t start = from; start < to; start += bufferSize)
            manager.streamAudio(monoBuffer(audio.data() + start, std::min(bufferSize, to - start)));
    }

    /// Waits for the next update; fails the test when none comes.
    static Update nextUpdate(platform::UpdateStream<Update>& updates) {
        // A missing update is recorded as a failure and replaced by an empty one. A fatal
        // assertion cannot be used here, because it returns without a value and this function has
        // to return an update.
        auto update = updates.next(slidingHangGuard);
        EXPECT_TRUE(update.has_value()) << "no update arrived";
        return update.value_or(Update{});
    }

    /// The updates buffered so far (after `finish()` every window has delivered its own).
    static std::vector<Update> drain(platform::UpdateStream<Update>& updates) {
        // `tryNext` does not wait, so the result is complete only if nothing is still being
        // decoded. Called before `finish()`, it could miss the update of a window in progress.
        std::vector<Update> all;
        while (auto update = updates.tryNext()) all.push_back(std::move(*update));
        return all;
    }

    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
    std::vector<std::shared_ptr<SlidingWindowAsrManager>> managers;
    int made = 0;
};

// Checks which stretch of audio each window covers. With the default configuration the first
// window is due at 13 s and later ones every 11 s, each reaching back 4 s into the one before. At
// the end the remaining audio is decoded as a window of up to 13 s that ends with the stream: 30 −
// 13 = 17 s for the second case.
TEST_F(SlidingWindowAsrManagerTest, WindowsFollowTheTimelineAndTheLastIsPulledBack) {
    struct Case {
        const char* name;
        std::size_t samples;
        std::vector<Spoken> spoken;
        std::size_t bufferSize;
        /// (samples streamed, updates that must have arrived by then).
        std::vector<std::pair<std::size_t, std::size_t>> checkpoints;
        std::vector<std::vector<int>> tokens;
        std::vector<std::vector<int>> frames;
        const char* text;
    };
    // The expected frames show where a window began. 9 s is 144000 samples, or 112.5 frames, so a
    // sound at stream frame 200 lies 87.5 frames into that window and is heard at 87. The window
    // start counts as 112, which gives 199. The window at 20 s starts at exactly 250 frames, so
    // frame 350 is reported unchanged.
    const std::vector<Case> cases{
        // Too short for a window while streaming: finish decodes samples 0 to 160000.
        {"10 s", 10 * second, {{100, 0.11f}}, second, {}, {{11}}, {{100}}, "w11"},
        // Windows at 13 s (0–13 s) and 24 s (9–24 s); finish decodes 272000–480000 (17–30 s).
        {"30 s",
         30 * second,
         {{50, 0.11f}, {200, 0.12f}, {300, 0.13f}, {360, 0.14f}},
         second / 2,
         {{13 * second, 1}, {24 * second, 2}},
         {{11}, {12}, {13, 14}},
         {{50}, {199}, {299, 359}},
         "w11 w12 w13 w14"},
        // One buffer: 0–13 s, 9–24 s and 20–35 s at once, then 27–40 s at the end.
        {"40 s in one buffer",
         40 * second,
         {{50, 0.11f}, {200, 0.12f}, {350, 0.13f}, {480, 0.14f}},
         40 * second,
         {{40 * second, 3}},
         {{11}, {12}, {13}, {14}},
         {{50}, {199}, {350}, {479}},
         "w11 w12 w13 w14"},
    };
    // One loaded model set serves all the cases, while each case gets a manager of its own, so the
    // counters and the timeline start from zero.
    const auto models = levelModels();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto audio = longaudiotest::speech(test.samples, test.spoken);
        const auto manager = started(models);
        auto updates = manager->transcriptionUpdates();
        std::vector<Update> received;
        std::size_t streamed = 0;
        // Waiting at a checkpoint proves that the window was decoded during streaming and not left
        // for `finish`. The 10 s case has no checkpoint because it never reaches the 13 s that a
        // first window needs.
        for (const auto& [until, expected] : test.checkpoints) {
            stream(*manager, audio, streamed, until, test.bufferSize);
            streamed = until;
            while (received.size() < expected) received.push_back(nextUpdate(updates));
        }
        // Streams what lies past the last checkpoint. In the one-buffer case nothing is left, so
        // the loop in `stream` does not run.
        stream(*manager, audio, streamed, test.samples, test.bufferSize);
        EXPECT_EQ(manager->finish(), test.text);
        for (auto& update : drain(updates)) received.push_back(std::move(update));

        // Fatal on purpose: the loop below indexes the expected lists by the received count and
        // would read past their end if there were too many updates.
        ASSERT_EQ(received.size(), test.tokens.size());
        for (std::size_t index = 0; index < received.size(); ++index) {
            SCOPED_TRACE("window " + std::to_string(index));
            EXPECT_EQ(received[index].tokenIds, test.tokens[index]);
            EXPECT_EQ(startFrames(received[index]), test.frames[index]) << "stream frames, from the window's start";
            EXPECT_TRUE(received[index].isConfirmed);
            EXPECT_EQ(received[index].ctcDetectedTerms, std::nullopt);
        }
        // `startFrames` rounds, so a small error in time would pass it. This compares the time
        // itself: frame 50 must start at 49 × 0.08 = 3.92 s.
        EXPECT_NEAR(received[0].tokenTimings.at(0).startTime, tokenStart(test.frames[0][0]), 1e-9);
        // The window decoded by `finish` counts as a processed chunk too, so the count equals the
        // number of updates.
        EXPECT_EQ(manager->processedChunks(), static_cast<int>(test.tokens.size()));
        EXPECT_EQ(manager->failedWindowCount(), 0);
    }
}

// Follows text through the two transcripts. A confirmed window moves what was volatile before it
// into the confirmed transcript and becomes the new volatile text itself, so its own words are
// confirmed one step later.
TEST_F(SlidingWindowAsrManagerTest, ConfirmedWindowsPromoteWhatWasPendingBeforeThem) {
    // Windows at 13 s, 24 s, 35 s and 46 s: w11 heard with 0.9, w12 with 0.5, w13 with 0.95,
    // then a silent window.
    const auto manager = started(levelModels({{11, 0.9f}, {12, 0.5f}, {13, 0.95f}}));
    auto updates = manager->transcriptionUpdates();
    const auto audio = longaudiotest::speech(46 * second, {{50, 0.11f}, {200, 0.12f}, {330, 0.13f}});
    struct Step {
        std::size_t until;
        const char* text;
        bool confirmed;
        float confidence;
        const char* confirmedTranscript;
        const char* volatileTranscript;
    };
    // At 13 s nothing is pending, so confirming "w11" promotes nothing. "w12" at 0.5 is not
    // confirmed and joins the volatile text. "w13" at 0.95 then promotes "w11 w12" together, the
    // unsure word included. The silent window reports 0.1 and changes neither transcript.
    const std::vector<Step> steps{
        {13 * second, "w11", true, 0.9f, "", "w11"},
        {24 * second, "w12", false, 0.5f, "", "w11 w12"},
        {35 * second, "w13", true, 0.95f, "w11 w12", "w13"},
        {46 * second, "", false, 0.1f, "w11 w12", "w13"},
    };
    std::size_t streamed = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        stream(*manager, audio, streamed, step.until);
        streamed = step.until;
        // One step's audio makes one window due. The transcripts are read after its update and
        // before more audio is sent, so a later window cannot have changed them yet.
        const auto update = nextUpdate(updates);
        EXPECT_EQ(update.text, step.text);
        EXPECT_EQ(update.isConfirmed, step.confirmed);
        EXPECT_FLOAT_EQ(update.confidence, step.confidence);
        EXPECT_EQ(manager->confirmedTranscript(), step.confirmedTranscript);
        EXPECT_EQ(manager->volatileTranscript(), step.volatileTranscript);
    }
    // The final text joins the confirmed and the volatile part, so "w13" is returned although it
    // was never promoted.
    EXPECT_EQ(manager->finish(), "w11 w12 w13");
    EXPECT_EQ(manager->confirmedTranscript(), "w11 w12") << "finish leaves the transcripts as they are";
}

// A window can be confident and still stay volatile while too little audio has arrived. The test
// crosses that limit from below, with 4 s and 8 s received, and then meets it exactly at 10 s.
TEST_F(SlidingWindowAsrManagerTest, WindowsBeforeTheMinimumContextAreNeverConfirmed) {
    halvenmoor::testing::LogCapture logs;
    // 2-second chunks: windows once 4, 6, 8 and 10 s have arrived.
    const auto manager = started(levelModels(), SlidingWindowAsrConfig::custom(2.0, 0.5));
    auto updates = manager->transcriptionUpdates();
    // Frame 100 starts at sample 128000, exactly 8 s. The third window ends there and cannot hear
    // it, so "w13" first appears in the window due at 10 s. Frames 20 and 30 both fall within the
    // first 4 s.
    const auto audio = longaudiotest::speech(10 * second, {{20, 0.11f}, {30, 0.12f}, {100, 0.13f}});
    stream(*manager, audio, 0, audio.size());
    std::vector<Update> received;
    // All the audio is already queued, so these updates are collected in order before anything is
    // checked. The transcripts compared at the end are therefore those after the fourth window.
    for (int window = 0; window < 4; ++window) received.push_back(nextUpdate(updates));
    EXPECT_EQ(received[0].text, "w11 w12");
    EXPECT_FALSE(received[0].isConfirmed) << "4 s received";
    EXPECT_FALSE(received[2].isConfirmed) << "8 s received";
    EXPECT_EQ(received[3].text, "w13");
    EXPECT_TRUE(received[3].isConfirmed) << "10 s received: the minimum is inclusive";
    // The confidence is 0.9 here as in the confirmed message below, so the difference between the
    // two outcomes is the context and not the score.
    EXPECT_THAT(logs.messages("SlidingWindowASR"),
                Contains("VOLATILE (0.9): insufficient context (4.0s) - updated volatile 'w11 w12'"));
    EXPECT_THAT(logs.messages("SlidingWindowASR"),
                Contains("CONFIRMED (0.9, 10.0s context): promoted to confirmed; new volatile 'w13'"));
    // The fourth window promotes the words heard in the first. They had stayed volatile through
    // the windows at 6 s and 8 s.
    EXPECT_EQ(manager->confirmedTranscript(), "w11 w12");
    EXPECT_EQ(manager->volatileTranscript(), "w13");
}

TEST_F(SlidingWindowAsrManagerTest, AWordTheNextWindowReadsAgainIsTakenBackNotDoubled) {
    // Window 1 (0–13 s) hears «the» at frame 150 and the start of «cat» at frame 161 as «▁ca»;
    // the rest of the word, at frame 162, lies past its end. Window 2 starts at 9 s, half a frame
    // off the grid: it hears frame 150 at its frame 37 (before the restart, so only as a repeat),
    // the whole word «▁cat» at its frame 48, and «sat» (frame 200) at its frame 87.
    const auto manager = started(scriptedModels(
        {{{150, 1}, 10}, {{161, 2}, 13}, {{37, 1}, 10}, {{48, 2}, 15}, {{87, 3}, 16}}));
    auto updates = manager->transcriptionUpdates();
    const auto audio = longaudiotest::speech(24 * second, {{150, 0.5f}, {161, 0.5f}, {162, 0.5f}, {200, 0.5f}});
    // Streaming stops at 13 s so that the cut word can be seen in the volatile text. With all the
    // audio sent at once, the second window might already have taken it back.
    stream(*manager, audio, 0, 13 * second);
    EXPECT_EQ(nextUpdate(updates).text, "the ca");
    EXPECT_EQ(manager->volatileTranscript(), "the ca");

    stream(*manager, audio, 13 * second, 24 * second);
    const auto update = nextUpdate(updates);
    // Token 10 is missing although the second window hears «the» again: it lies in the overlap and
    // was already reported, so it is dropped as a repeat.
    EXPECT_EQ(update.tokenIds, (std::vector<int>{15, 16}));
    EXPECT_EQ(update.text, "cat sat");
    // The order matters. «ca» is removed from the pending text first and the remainder is promoted
    // after that. Promoting first would fix «ca» in the confirmed text and give "the ca cat sat".
    EXPECT_EQ(manager->confirmedTranscript(), "the") << "the cut word was taken back before the promotion";
    EXPECT_EQ(manager->volatileTranscript(), "cat sat");
    EXPECT_EQ(manager->finish(), "the cat sat");
}

// Covers two outcomes of a failing window. If other windows produced text, `finish` returns that
// text and the failure shows in the counters. If no window succeeded, `finish` throws the last
// error, so the caller cannot take an empty string for silence.
TEST_F(SlidingWindowAsrManagerTest, FailedWindowsAreCountedAndTheTextStillReturned) {
    // A frame of peak 1.95 makes onnxruntime fail the window that holds it.
    const auto models = levelModels();
    {
        halvenmoor::testing::LogCapture logs;
        const auto manager = started(models);
        // Frame 200 covers 16.0 to 16.08 s. That is inside the 9–24 s window, which fails, but
        // before the final 17–30 s window, which therefore decodes and hears frame 360. The result
        // is two processed windows and one failed.
        const auto audio = longaudiotest::speech(30 * second, {{50, 0.11f}, {200, 1.95f}, {360, 0.14f}});
        stream(*manager, audio, 0, audio.size(), 3 * second);
        manager->streamAudio(unreadableBuffer());
        EXPECT_EQ(manager->finish(), "w11 w14");
        EXPECT_EQ(manager->failedWindowCount(), 1) << "readable by the caller after finish";
        EXPECT_EQ(manager->processedChunks(), 2);
        // Fatal because the next check dereferences the error, which is empty when no window
        // failed.
        ASSERT_TRUE(manager->lastWindowError());
        EXPECT_EQ(manager->lastWindowError()->kind(), SlidingWindowAsrError::Kind::modelProcessingFailed);
        const auto messages = logs.messages("SlidingWindowASR");
        // Matched by its beginning, since the text after it comes from the runtime that rejected
        // the window.
        EXPECT_THAT(messages, Contains(HasSubstr("Model processing error (window failure #1): Model processing failed: ")));
        EXPECT_THAT(messages, Contains("Recovering from model processing error - resetting decoder state"));
        EXPECT_THAT(messages, Contains("Successfully reset decoder state during error recovery"));
        EXPECT_THAT(messages, Contains("1 window(s) failed during streaming; transcript may be missing segments"));
        EXPECT_THAT(messages, Contains(HasSubstr("Audio buffer processing error: Audio buffer processing failed: ")))
            << "an unreadable buffer is skipped, not counted as a window";
    }
    {
        halvenmoor::testing::LogCapture logs;
        const auto manager = started(models);
        // 10 s is too short for a window while streaming, so the failing decode happens inside
        // `finish`, and it is the only one there is.
        const auto audio = longaudiotest::speech(10 * second, {{50, 1.95f}});
        stream(*manager, audio, 0, audio.size());
        try {
            manager->finish();
            FAIL() << "every window failed";
        } catch (const SlidingWindowAsrError& error) {
            EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::modelProcessingFailed);
            EXPECT_THAT(error.what(), HasSubstr("Model processing failed: "));
        }
        EXPECT_THAT(logs.messages("SlidingWindowASR"),
                    Contains("All 1 window(s) failed to process; throwing last error instead of returning an empty "
                             "transcript"));
    }
}

TEST_F(SlidingWindowAsrManagerTest, CancelEndsTheConsumersLoopAndFinishAloneDoesNot) {
    const auto manager = started(levelModels());
    auto updates = manager->transcriptionUpdates();
    // The consumer blocks in `next()` without a time limit, as a real reader would, and leaves its
    // loop when the stream ends. `updates` is captured by reference and is declared before the
    // future, so it outlives the thread.
    auto consumer = std::async(std::launch::async, [&updates] {
        std::vector<Update> seen;
        while (auto update = updates.next()) seen.push_back(std::move(*update));
        return seen;
    });
    const auto audio = longaudiotest::speech(13 * second, {{50, 0.11f}, {60, 0.12f}});
    stream(*manager, audio, 0, audio.size());
    EXPECT_EQ(manager->finish(), "w11 w12");
    // A zero wait asks whether the thread has returned. `std::launch::async` is needed for this
    // answer: a deferred task would report `deferred` and not `timeout`.
    EXPECT_EQ(consumer.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "finish leaves the update stream open";
    EXPECT_FALSE(updates.hasEnded());
    manager->cancel();
    ASSERT_EQ(consumer.wait_for(slidingHangGuard), std::future_status::ready);
    const auto seen = consumer.get();
    // `finish` delivers an update of its own even though all 13 s were already decoded. Its text
    // is empty because both words were reported by the first window and are not repeated.
    ASSERT_EQ(seen.size(), 2u) << "the window at 13 s and the rest at the end";
    EXPECT_EQ(seen[0].text, "w11 w12");
    EXPECT_EQ(seen[1].text, "");

    // Cancelling a stream that is still running stops its task: finish then returns at once
    // with whatever was decoded, and later audio is dropped.
    const auto running = started(levelModels());
    // The temporary audio lives until this call returns, which is enough because `stream` copies
    // it into buffers. The cancel follows at once, so how many windows were decoded by then is
    // open and the final text is not compared.
    stream(*running, longaudiotest::speech(40 * second, {}), 0, 40 * second);
    running->cancel();
    running->streamAudio(monoBuffer(audio.data(), audio.size()));
    EXPECT_NO_THROW(running->finish());
}

// Asking for the updates again redirects them to the new reader. The old one is neither fed nor
// ended, so it would not learn of a later cancel, and code that replaces a reader must stop the
// old loop itself.
TEST_F(SlidingWindowAsrManagerTest, ASecondReaderTakesOverTheUpdates) {
    const auto manager = started(levelModels());
    auto first = manager->transcriptionUpdates();
    const auto audio = longaudiotest::speech(24 * second, {{50, 0.11f}, {200, 0.12f}});
    stream(*manager, audio, 0, 13 * second);
    EXPECT_EQ(nextUpdate(first).text, "w11");
    // Taken after the first update was read and before more audio is sent. No window is due in
    // between, so it is certain which reader gets which update.
    auto replacing = manager->transcriptionUpdates();
    stream(*manager, audio, 13 * second, 24 * second);
    EXPECT_EQ(nextUpdate(replacing).text, "w12");
    manager->finish();
    EXPECT_EQ(first.tryNext(), std::nullopt) << "the replaced reader gets nothing more";
    EXPECT_FALSE(first.hasEnded()) << "and is not finished";
    manager->cancel();
    EXPECT_TRUE(replacing.hasEnded());
    EXPECT_FALSE(first.hasEnded());
}

TEST_F(SlidingWindowAsrManagerTest, ResetStartsTheStreamAgainFromSampleZero) {
    const auto manager = started(levelModels());
    auto updates = manager->transcriptionUpdates();
    const auto before = longaudiotest::speech(13 * second, {{50, 0.11f}});
    stream(*manager, before, 0, before.size());
    // Reading this update first makes sure the old window is finished, so the checks after `reset`
    // see a settled state.
    EXPECT_EQ(nextUpdate(updates).text, "w11");
    manager->reset();
    EXPECT_EQ(manager->volatileTranscript(), "");
    EXPECT_EQ(manager->processedChunks(), 0);

    const auto after = longaudiotest::speech(13 * second, {{60, 0.12f}, {70, 0.13f}});
    stream(*manager, after, 0, after.size());
    // The same reader keeps working across the reset, with no new call to
    // `transcriptionUpdates()`.
    const auto update = nextUpdate(updates);
    EXPECT_EQ(update.tokenIds, (std::vector<int>{12, 13})) << "a full first window of new audio";
    // Had the old 13 s (162.5 frames) still counted, the first word would be reported near frame
    // 222 instead of 60.
    EXPECT_EQ(startFrames(update), (std::vector<int>{60, 70})) << "timings count from the reset";
    // "w11" was still volatile at the reset and is gone from the final text, so a reset discards
    // pending words and does not promote them.
    EXPECT_EQ(manager->finish(), "w12 w13");
}

TEST_F(SlidingWindowAsrManagerTest, StartingIsRefusedWithAClearError) {
    auto longWindow = SlidingWindowAsrConfig::defaultConfig();
    // The default contexts add up to 4 s, so a chunk of 12 s makes a 16 s window: 16 × 16000 =
    // 256000 samples against the allowed 240000. No models are loaded either, so the kind of error
    // also shows which check runs first.
    longWindow.chunkSeconds = 12.0;
    const auto unloaded = SlidingWindowAsrManager::create(longWindow);
    try {
        unloaded->startStreaming(AudioSource::system);
        FAIL();
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = 16.0s (256000 "
                     "samples) exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)")
            << "checked before the recognizer";
    }

    // Neither this manager nor the one above gets a stream running, so they are not registered for
    // the cancel in the fixture's destructor.
    const auto noModels = SlidingWindowAsrManager::create();
    try {
        noModels->startStreaming();
        FAIL();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
    halvenmoor::testing::LogCapture logs;
    // A start that was refused leaves the manager usable: `finish` returns an empty string and
    // does not throw, because no window has failed.
    EXPECT_EQ(noModels->finish(), "") << "never started: nothing to say";
    EXPECT_EQ(logs.messages("SlidingWindowASR").back(), "Final transcription: 0 characters");

    const auto running = started(levelModels());
    try {
        running->startStreaming(AudioSource::system);
        FAIL();
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::streamAlreadyExists);
        // The message names the source already streaming, not the `system` source just asked for,
        // and the running stream keeps its source.
        EXPECT_STREQ(error.what(), "A stream already exists for source: microphone");
    }
    EXPECT_EQ(running->source(), AudioSource::microphone);
}

TEST_F(SlidingWindowAsrManagerTest, BoostedWindowsCarryTheirReplacementsIntoTheFinalText) {
    // The tiny CTC stand-in (see CtcModelFixtures.hpp) in the default folder under a private home.
    testsupport::TemporaryDirectory home;
    // The home is switched before the default folder is asked for, so the files below go into the
    // temporary directory and not into the user's own model cache.
    testsupport::ScopedHome scopedHome{home.path().string()};
    const fs::path ctcFolder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    halvenmoor::testing::writeCtcBundles(ctcFolder, 30);
    halvenmoor::testing::writeNumberedCtcVocabulary(ctcFolder, 29);
    halvenmoor::testing::writeTextFile(ctcFolder / "tokenizer.json",
                                       halvenmoor::testing::letterTokenizerJson().dump());
    CustomVocabularyContext vocabulary;
    vocabulary.terms = {CustomVocabularyTerm("orchid")};

    halvenmoor::testing::LogCapture logs;
    // Built by hand and not with `started`, because boosting is configured here before the stream
    // starts. It is registered so that the fixture still cancels it.
    const auto manager = SlidingWindowAsrManager::create();
    managers.push_back(manager);
    manager->configureVocabularyBoosting(vocabulary, CtcModels::loadDirect(ctcFolder, CtcModelVariant::ctc110m));
    manager->loadModels(levelModels());
    manager->startStreaming();
    auto updates = manager->transcriptionUpdates();
    // Both words fall in the window due at 13 s. `finish` then decodes the rest, which accounts
    // for the second update checked below.
    stream(*manager, longaudiotest::speech(13 * second, {{50, 0.11f}, {60, 0.12f}}), 0, 13 * second);
    // The stand-in's flat scores let the spotter place «orchid» over the two words, and the
    // rescorer takes it.
    EXPECT_EQ(manager->finish(), "orchid") << "the joined transcripts carry the replacement, the tokens do not";
    const auto received = drain(updates);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].text, "orchid");
    EXPECT_EQ(received[0].tokenIds, (std::vector<int>{11, 12})) << "the tokens stay the recognizer's";
    EXPECT_EQ(received[0].ctcAppliedTerms, std::vector<std::string>{"orchid"});
    EXPECT_TRUE(received[0].ctcDetectedTerms.has_value());
    EXPECT_EQ(received[1].text, "") << "the rest, decoded at the end, holds nothing new";
    EXPECT_TRUE(received[1].ctcDetectedTerms.has_value()) << "boosted windows always report what was spotted";
    EXPECT_EQ(received[1].ctcAppliedTerms, std::nullopt) << "nothing replaced there";
    EXPECT_THAT(logs.messages("SlidingWindowASR"),
                Contains("Vocabulary boosting configured with 1 terms (isLargeVocab: false)"));
}

// Needs no models or stream: it calls the manager's static text and frame helpers directly.
TEST(SlidingWindowAsrHelpers, RenderedLastWordFollowsAppliedReplacements) {
    const auto replacement = [](std::string original, std::optional<std::string> word, bool apply = true) {
        VocabularyRescorer::RescoringResult result;
        result.originalWord = std::move(original);
        result.replacementWord = std::move(word);
        result.shouldReplace = apply;
        return result;
    };
    struct Case {
        const char* original;
        const char* final;
        SlidingWindowAsrManager::Replacements replacements;
        std::optional<std::string> expected;
    };
    // The first case matches "nvidia" to "Nvidia," despite case and punctuation and gives the
    // replacement. An empty replacement word or one that was not applied is passed over, and the
    // last word of the final text is used. If either text holds no word, there is no result, even
    // when the other one does.
    const std::vector<Case> cases{
        {"we met nvidia", "we met NVIDIA", {replacement("Nvidia,", "NVIDIA")}, "NVIDIA"},
        {"we met nvidia", "we met Nvidia", {replacement("nvidia", "")}, "Nvidia"},
        {"we met nvidia", "we met nvidia here", {replacement("nvidia", "NVIDIA", false)}, "here"},
        {"  ", "anything", {}, std::nullopt},
        {"word", "", {}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.original);
        EXPECT_EQ(SlidingWindowAsrManager::renderedLastWord(test.original, test.final, test.replacements),
                  test.expected);
    }
    // Both originals reduce to the same word as "CAT", so the lookup has two candidates and
    // returns index 1.
    const SlidingWindowAsrManager::Replacements two{replacement("cat", "Kat"), replacement("Cat.", "CAT")};
    EXPECT_EQ(SlidingWindowAsrManager::matchingReplacementIndex("CAT", two), 1u) << "the last one wins";
    EXPECT_EQ(SlidingWindowAsrManager::matchingReplacementIndex("dog", two), std::nullopt);
    EXPECT_EQ(SlidingWindowAsrManager::joinedNonEmpty("", "b"), "b");
    EXPECT_EQ(SlidingWindowAsrManager::joinedNonEmpty("a", ""), "a");
    EXPECT_EQ(SlidingWindowAsrManager::joinedNonEmpty("a", "b"), "a b");
    // 144000 samples are 112.5 frames. The half is dropped before the window's own frames are
    // added, giving 112 + 0 and 112 + 5.
    EXPECT_EQ(SlidingWindowAsrManager::absoluteFrames({0, 5}, 144000), (std::vector<int>{112, 117}));
}

} // namespace
} // namespace halvenmoor

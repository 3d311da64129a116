// The stream transcriber on the tiny model set: when a pass runs, how a pass confirms segments,
// the early-stop answer, the progress handler, starts and failures (on a capture backend driven
// by hand), and live transcription of a PulseAudio server's microphone.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Streaming/AudioStreamTranscriber.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox {
namespace {

using State = AudioStreamTranscriber::State;

/// Opens the transcriber's pass and progress handler to the tests.
class ProbedTranscriber : public AudioStreamTranscriber {
public:
    using AudioStreamTranscriber::drainPendingTasks;
    using AudioStreamTranscriber::handleProgress;
    using AudioStreamTranscriber::transcribeCurrentBuffer;

    // Calls new from inside the class, because std::make_shared constructs from outside and would
    // need a public constructor. An inherited constructor keeps the access it has in the base
    // class, whatever section the using-declaration stands in.
    template <class... Arguments>
    static std::shared_ptr<ProbedTranscriber> make(Arguments&&... arguments) {
        return std::shared_ptr<ProbedTranscriber>(new ProbedTranscriber(std::forward<Arguments>(arguments)...));
    }

private:
    using AudioStreamTranscriber::AudioStreamTranscriber;
};

/// Segments ending at the given seconds for every window, each starting where the last ended;
/// remembers the window starts it saw.
class FixedSegmentsSeeker : public SegmentSeeker {
public:
    explicit FixedSegmentsSeeker(std::vector<float> ends) : ends_(std::move(ends)) {}
    // Ignores the decoded tokens and moves the seek by the full window, so a window is never
    // visited twice and one entry in seeks means one decoded window. Audio of up to 30 s after the
    // starting point therefore gives a single entry.
    std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> findSeekPointAndSegments(
        const DecodingResult&, const DecodingOptions&, std::int64_t, std::int64_t currentSeek, std::int64_t segmentSize,
        std::int64_t, std::int64_t, std::int64_t, const WhisperTokenizer&) override {
        seeks.push_back(currentSeek);
        return {currentSeek + segmentSize, segments(currentSeek)};
    }
    // Builds the same list the override returns, so a test can prepare segments to compare with a
    // pass. Ends of 4.0, 8.0 and 12.4 give 0 to 4.0, 4.0 to 8.0 and 8.0 to 12.4. The times do not
    // move with the seek, which is only stored in the segment.
    std::vector<TranscriptionSegment> segments(std::int64_t seek) const {
        std::vector<TranscriptionSegment> made;
        for (std::size_t i = 0; i < ends_.size(); ++i) {
            TranscriptionSegment segment;
            segment.id = static_cast<std::int64_t>(i);
            segment.seek = seek;
            segment.start = i == 0 ? 0 : ends_[i - 1];
            segment.end = ends_[i];
            segment.text = " part " + std::to_string(i);
            made.push_back(segment);
        }
        return made;
    }
    // Filled in decoding order, in samples. Read it after the pass has returned, as it has no
    // lock.
    std::vector<std::int64_t> seeks;

private:
    // Must be ascending, since each end is also the start of the next segment.
    std::vector<float> ends_;
};

// Writes a small model set to a temporary folder, loads it, and builds transcribers that share the
// loaded models. It must outlive those transcribers, because their state callback writes into it.
struct StreamFixture {
    StreamFixture() {
        words = testing::makeWhisperTokenizer();
        auto sizes = testsupport::WhisperModelSetOptions::small();
        // 480000 samples are one 30 s window at 16 kHz.
        sizes.audioSamples = 480000;
        sizes.kvCacheMaxSequenceLength = 224;
        // The script holds " Hello" and " world" and then the end token, so a decode stops by
        // itself and the tests can look for " Hello world" whatever audio is fed. The tokenizer
        // has to exist by now to supply these ids.
        sizes.scriptedTokens = {7, words->encode(" Hello").front(), words->encode(" world").front(),
                                words->specialTokens().endToken};
        const auto paths = testsupport::writeWhisperModelSet(folder.path(), sizes);
        extractor = std::make_shared<FeatureExtractor>();
        extractor->loadModel(paths.melSpectrogram, platform::MLComputeUnits::cpuOnly, false);
        encoder = std::make_shared<AudioEncoder>();
        encoder->loadModel(paths.audioEncoder, platform::MLComputeUnits::cpuOnly, false);
        decoder = std::make_shared<TextDecoder>();
        decoder->setTokenizer(words);
        decoder->loadModel(paths.textDecoder, platform::MLComputeUnits::cpuOnly, false);
    }

    // The required count is the number of trailing segments a pass leaves unconfirmed. Without a
    // seeker the real one is used; tests about confirming pass a fixed one, so that segment times
    // do not depend on the model.
    std::shared_ptr<ProbedTranscriber> transcriber(std::shared_ptr<AudioProcessing> processor, std::int64_t required = 2,
                                                   bool useVAD = false, std::shared_ptr<SegmentSeeking> seeker = nullptr,
                                                   DecodingOptions options = plain()) {
        return ProbedTranscriber::make(encoder, extractor, seeker ? seeker : std::make_shared<SegmentSeeker>(), decoder, words,
                                       std::move(processor), options, required, 0.3f, 20, useVAD,
                                       [this](const State& before, const State& after) {
                                           // The callback can run on the thread of a background
                                           // transcription while the test reads the list, hence
                                           // the lock.
                                           std::lock_guard guard(changesLock);
                                           changes.emplace_back(before, after);
                                       });
    }

    static DecodingOptions plain() {
        DecodingOptions options;
        options.withoutTimestamps = true;
        return options;
    }

    // Returns a copy made under the lock, so a test can walk through it while further changes
    // arrive.
    std::vector<std::pair<State, State>> recordedChanges() {
        std::lock_guard guard(changesLock);
        return changes;
    }

    // Declared first and so destroyed last, after the fixture has let go of the models loaded from
    // its files.
    testsupport::TemporaryDirectory folder{"ostrivox-stream"};
    std::shared_ptr<WhisperTokenizerWrapper> words;
    std::shared_ptr<FeatureExtractor> extractor;
    std::shared_ptr<AudioEncoder> encoder;
    std::shared_ptr<TextDecoder> decoder;
    std::mutex changesLock;
    std::vector<std::pair<State, State>> changes;
};

/// Runs the transcription on a thread of its own, keeping what it raised.
struct BackgroundTranscription {
    // Starting the transcription blocks until the stream ends, so it gets its own thread. The
    // lambda holds its own shared pointer, which keeps the transcriber alive until the run is
    // over.
    explicit BackgroundTranscription(std::shared_ptr<AudioStreamTranscriber> transcriber)
        : thread([this, transcriber = std::move(transcriber)] {
              try {
                  transcriber->startStreamTranscription();
              } catch (...) {
                  // An exception leaving a thread's function would end the whole process through
                  // std::terminate, so it is stored here and handed out by finish().
                  raised = std::current_exception();
              }
          }) {}
    // Destroying a thread that is still joinable also terminates the process. This join covers a
    // test that leaves early, before finish() was called.
    ~BackgroundTranscription() {
        if (thread.joinable()) thread.join();
    }
    /// What the run raised, once it has ended.
    std::exception_ptr finish() {
        // The join comes before the read: it orders the thread's write to raised before this
        // access, so no lock is needed. Call this once, since joining a second time throws
        // std::system_error.
        thread.join();
        return raised;
    }
    // Must stay declared before the thread. Members are initialised in declaration order, so in
    // the other order the thread could store an exception before this pointer was initialised.
    std::exception_ptr raised;
    std::thread thread;
};

// Delivers the samples in buffers of 1600, 0.1 s at 16 kHz, with a shorter last one if needed:
// 2000 samples arrive as 1600 and 400. The buffer size matters where energy is judged per buffer.
// Zero samples deliver nothing.
void feed(AudioProcessor& processor, std::size_t samples, float level = 0.25f) {
    for (std::size_t done = 0; done < samples; done += 1600)
        processor.processBuffer(std::vector<float>(std::min<std::size_t>(1600, samples - done), level));
}

TEST(StreamTranscriber, APassNeedsMoreThanASecondOfNewAudio) {
    StreamFixture fixture;
    struct Case {
        std::size_t samples;
        std::string shownBefore;
        bool transcribes;
        std::string shownAfter;
    };
    // The limit is strict: exactly 16000 samples, one second, is still too little, and 17600 is
    // enough. The waiting message only fills an empty text, so "Hello" stays on display while more
    // audio is awaited.
    const std::vector<Case> cases{
        {14400, "", false, "Waiting for speech..."},
        {16000, "", false, "Waiting for speech..."},
        {16000, "Hello", false, "Hello"},
        {17600, "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        // A new processor per case, so audio from the case before does not count towards the
        // second.
        auto processor = std::make_shared<AudioProcessor>();
        feed(*processor, c.samples);
        auto transcriber = fixture.transcriber(processor);
        State preset;
        preset.currentText = c.shownBefore;
        transcriber->setState(preset);
        transcriber->transcribeCurrentBuffer();
        transcriber->drainPendingTasks();
        const State state = transcriber->state();
        // The size is only stored when a pass runs. After a skipped call it stays 0, so short
        // pieces of audio add up until they pass the limit.
        EXPECT_EQ(state.lastBufferSize, c.transcribes ? static_cast<std::int64_t>(c.samples) : 0);
        // The window count shows whether the decoder really ran, apart from what the state says.
        EXPECT_EQ(transcriber->transcribeTask().timings().totalDecodingWindows, c.transcribes ? 1 : 0);
        if (c.transcribes) {
            // One segment, fewer than the two needed: nothing is confirmed yet.
            ASSERT_EQ(state.unconfirmedSegments.size(), 1u);
            EXPECT_NE(state.unconfirmedSegments[0].text.find(" Hello world"), std::string::npos);
            EXPECT_TRUE(state.confirmedSegments.empty());
        } else {
            EXPECT_EQ(state.currentText, c.shownAfter);
        }
    }
}

TEST(StreamTranscriber, TheVoiceGateSkipsSilence) {
    StreamFixture fixture;
    struct Case {
        const char* name;
        std::vector<float> bufferLevels; // one 0.1 s buffer each
        bool transcribes;
    };
    // 15 buffers of 1600 samples are 24000, or 1.5 s. That is past the one-second limit, so a
    // skipped pass in this test can only come from the voice check.
    std::vector<float> quiet(15, 0.001f);
    std::vector<float> spoken = quiet;
    // Raises buffers 5 to 7 only: 0.3 s of louder sound amid quiet is enough to let the pass run.
    std::fill(spoken.begin() + 5, spoken.begin() + 8, 0.5f);
    for (const Case& c : {Case{"silence", quiet, false}, Case{"a voice", spoken, true}}) {
        SCOPED_TRACE(c.name);
        auto processor = std::make_shared<AudioProcessor>();
        for (const float level : c.bufferLevels) feed(*processor, 1600, level);
        auto transcriber = fixture.transcriber(processor, 2, true);
        // Has to exist before the pass, to catch the line it logs.
        testing::LoggedLines lines;
        transcriber->transcribeCurrentBuffer();
        const auto logged = lines.lines();
        const bool skipped = std::find(logged.begin(), logged.end(), "No voice detected, skipping transcribe") != logged.end();
        EXPECT_EQ(skipped, !c.transcribes);
        // Skipped silence leaves the stored size at 0, so that audio still counts as new on the
        // next call.
        EXPECT_EQ(transcriber->state().lastBufferSize, c.transcribes ? 24000 : 0);
        EXPECT_EQ(transcriber->state().currentText, c.transcribes ? "" : "Waiting for speech...");
    }
}

TEST(StreamTranscriber, PassesConfirmAllButTheLastSegments) {
    StreamFixture fixture;
    const std::vector<float> ends{4.0f, 8.0f, 12.4f, 14.0f, 15.0f};
    const FixedSegmentsSeeker shapes(ends);
    // Made with the seek the pass will use, 8.0 * 16000 = 128000, so these segments equal the ones
    // the seeker returns for the second case.
    const auto at8 = shapes.segments(128000);
    struct Case {
        const char* name;
        std::int64_t required;
        float confirmedEnd;
        std::vector<TranscriptionSegment> confirmedBefore;
        std::size_t confirmedAfter;
        float confirmedEndAfter;
        std::size_t unconfirmedAfter;
    };
    // With two required, the first three of five segments are candidates, and the last of them
    // ends at 12.4. That is past 8.0, so they are confirmed and the confirmed end moves to 12.4.
    // If the same run is there already it is not appended again, and the count stays 3 instead of
    // 6. With a confirmed end of 20.0 nothing is confirmed, yet the last two are still shown as
    // unconfirmed. With zero required, all five are confirmed up to 15.0.
    const std::vector<Case> cases{
        {"two stay unconfirmed", 2, 8.0f, {}, 3, 12.4f, 2},
        {"already confirmed as a run", 2, 8.0f, {at8.begin(), at8.begin() + 3}, 3, 12.4f, 2},
        {"candidates not past the confirmed end", 2, 20.0f, {}, 0, 20.0f, 2},
        {"none stay unconfirmed", 0, 8.0f, {}, 5, 15.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto processor = std::make_shared<AudioProcessor>();
        // 22 s, so that even the case with a confirmed end of 20.0 has audio left to decode.
        feed(*processor, 22 * 16000);
        auto seeker = std::make_shared<FixedSegmentsSeeker>(ends);
        auto transcriber = fixture.transcriber(processor, c.required, false, seeker);
        State preset;
        preset.lastConfirmedSegmentEndSeconds = c.confirmedEnd;
        preset.confirmedSegments = c.confirmedBefore;
        transcriber->setState(preset);
        transcriber->transcribeCurrentBuffer();
        const State state = transcriber->state();
        ASSERT_EQ(seeker->seeks.size(), 1u);
        // A pass starts decoding at the confirmed end in samples, so confirmed audio is not
        // decoded again: 8.0 s gives 128000 and 20.0 s gives 320000.
        EXPECT_EQ(seeker->seeks[0], static_cast<std::int64_t>(c.confirmedEnd * 16000));
        EXPECT_EQ(state.confirmedSegments.size(), c.confirmedAfter);
        EXPECT_FLOAT_EQ(state.lastConfirmedSegmentEndSeconds, c.confirmedEndAfter);
        ASSERT_EQ(state.unconfirmedSegments.size(), c.unconfirmedAfter);
        // The unconfirmed ones must be the tail of the list, so the first of the two is the
        // segment ending at 14.0.
        if (c.unconfirmedAfter == 2) {
            EXPECT_FLOAT_EQ(state.unconfirmedSegments[0].end, 14.0f);
        }
    }

    // The next pass decodes from the new confirmed end.
    auto processor = std::make_shared<AudioProcessor>();
    feed(*processor, 17 * 16000);
    auto seeker = std::make_shared<FixedSegmentsSeeker>(ends);
    auto transcriber = fixture.transcriber(processor, 2, false, seeker);
    State preset;
    preset.lastConfirmedSegmentEndSeconds = 8.0f;
    transcriber->setState(preset);
    transcriber->transcribeCurrentBuffer();
    // 1.1 s more, just past the limit of new audio; with one second or less the second call would
    // not decode.
    feed(*processor, 17600);
    transcriber->transcribeCurrentBuffer();
    ASSERT_EQ(seeker->seeks.size(), 2u);
    // 12.4 has no exact float value, so the product may miss 198400 by a fraction; one sample of
    // tolerance absorbs that.
    EXPECT_NEAR(static_cast<double>(seeker->seeks[1]), 12.4 * 16000, 1.0);
    EXPECT_EQ(transcriber->state().confirmedSegments.size(), 3u) << "12.4 is not past 12.4";
}

TEST(StreamTranscriber, APassThatWouldStartPastTheAudioWaitsForIt) {
    // The last confirmed segment ends at 12 s, two seconds past the 10 s captured.
    StreamFixture fixture;
    auto processor = std::make_shared<AudioProcessor>();
    feed(*processor, 10 * 16000);
    // Both ends lie past 12 s, so if this seeker were reached too early, its entry in seeks would
    // give it away.
    auto seeker = std::make_shared<FixedSegmentsSeeker>(std::vector<float>{13.0f, 14.0f});
    auto transcriber = fixture.transcriber(processor, 1, false, seeker);
    State preset;
    preset.lastConfirmedSegmentEndSeconds = 12.0f;
    transcriber->setState(preset);
    // The 10 s captured pass the limit on new audio, so it is the starting point at 12 s, or
    // sample 192000 of only 160000, that holds this call back. It must return quietly, since an
    // error would end a running stream.
    EXPECT_NO_THROW(transcriber->transcribeCurrentBuffer());
    EXPECT_TRUE(seeker->seeks.empty());
    // Left at 0 because nothing was decoded, so the audio is not marked as handled.
    EXPECT_EQ(transcriber->state().lastBufferSize, 0);
    // Once the audio reaches past it, the pass decodes from there.
    feed(*processor, 5 * 16000);
    transcriber->transcribeCurrentBuffer();
    ASSERT_EQ(seeker->seeks.size(), 1u);
    EXPECT_EQ(seeker->seeks[0], 12 * 16000);
    // Counts the whole buffer of 240000 samples, not just the 3 s decoded from 12 s on.
    EXPECT_EQ(transcriber->state().lastBufferSize, 15 * 16000);
}

TEST(StreamTranscriber, EarlyStopAnswer) {
    // 40 tokens, twice the check window of 20 used below. The same id over and over compresses
    // very well, which gives a high ratio.
    std::vector<std::int64_t> repeated(40, 11);
    std::vector<std::int64_t> varied;
    // The remainder is taken before 1000 is added: i = 1 gives 8919 and i = 7 gives 1000 + 5433 =
    // 6433. 7919 and 50000 share no factor, so the 40 ids are distinct and compress badly.
    for (std::int64_t i = 0; i < 40; ++i) varied.push_back(1000 + i * 7919 % 50000);
    struct Case {
        const char* name;
        std::vector<std::int64_t> tokens;
        std::optional<float> avgLogprob;
        std::optional<float> compressionThreshold;
        std::optional<float> logProbThreshold;
        // false when a limit is crossed, and no value when there is no reason to step in. The two
        // must not be mixed up, so the test compares the optional itself.
        std::optional<bool> answer;
    };
    // The two missing thresholds act differently. Without a compression threshold the ratio is
    // compared with 0, which any real ratio exceeds; without a log-probability threshold that
    // check is left out, even for -2.0. The compression check also needs more tokens than the
    // window, so 20 repeated tokens against a window of 20 give no answer.
    const std::vector<Case> cases{
        {"repetitive tokens", repeated, std::nullopt, 2.4f, -1.0f, false},
        {"varied tokens", varied, std::nullopt, 2.4f, -1.0f, std::nullopt},
        {"no compression threshold: any ratio above 0", varied, std::nullopt, std::nullopt, -1.0f, false},
        {"no more tokens than the window", std::vector<std::int64_t>(20, 11), std::nullopt, 2.4f, -1.0f, std::nullopt},
        {"low log-probability", varied, -2.0f, 2.4f, -1.0f, false},
        {"log-probability without a threshold", varied, -2.0f, 2.4f, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TranscriptionProgress progress;
        progress.tokens = c.tokens;
        progress.avgLogprob = c.avgLogprob;
        DecodingOptions options;
        options.compressionRatioThreshold = c.compressionThreshold;
        options.logProbThreshold = c.logProbThreshold;
        EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 20), c.answer) << c.name;
    }
}

TEST(StreamTranscriber, ProgressHandlerKeepsEarlierTexts) {
    StreamFixture fixture;
    auto transcriber = fixture.transcriber(std::make_shared<AudioProcessor>());
    State preset;
    preset.currentText = "Hello world";
    transcriber->setState(preset);
    // Counted after the preset, so only the changes made by the progress handler enter the
    // comparison below.
    const auto changesBefore = fixture.recordedChanges().size();

    TranscriptionProgress shorter;
    // Shorter than the text on display, with no fallback reported: the handler takes it as the
    // start of a new window and sets "Hello world" aside before replacing it.
    shorter.text = "Hello";
    transcriber->handleProgress(shorter);
    State state = transcriber->state();
    EXPECT_EQ(state.unconfirmedText, std::vector<std::string>{"Hello world"});
    EXPECT_EQ(state.currentText, "Hello");
    // Observers see the steps of one progress report one by one, so a callback can meet a state
    // that is only partly updated.
    EXPECT_EQ(fixture.recordedChanges().size(), changesBefore + 3) << "each assignment is one change";

    // A fallback restarts the text: logged, nothing set aside.
    testing::LoggedLines lines(quorbel::Logging::LogLevel::info);
    TranscriptionProgress restarted;
    // Again shorter than the current "Hello", so length alone would set that text aside too. The
    // raised fallback count tells the handler that the same audio is being decoded afresh and the
    // old text is void.
    restarted.text = "Hi";
    restarted.timings.totalDecodingFallbacks = 1;
    transcriber->handleProgress(restarted);
    state = transcriber->state();
    EXPECT_EQ(state.unconfirmedText, std::vector<std::string>{"Hello world"});
    EXPECT_EQ(state.currentText, "Hi");
    EXPECT_EQ(state.currentFallbacks, 1);
    const auto logged = lines.lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Fallback occured: 1"), logged.end());
}

TEST(StreamTranscriber, StartsOnceAndEndsCleanlyOnFailure) {
    StreamFixture fixture;
    // Shared by the blocks below, so a failure set in one stays in force until it is cleared.
    auto backend = std::make_shared<platform::FakeCaptureBackend>();
    backend->setFormat(platform::CaptureDevice::microphone, {16000, 1});
    auto processor = std::make_shared<AudioProcessor>(backend);

    // Already recording: the start returns at once and opens nothing.
    {
        auto transcriber = fixture.transcriber(processor);
        State recording;
        recording.isRecording = true;
        transcriber->setState(recording);
        // Called on the test's own thread: if the start did not return at once for a transcriber
        // that is already recording, the test would hang here.
        transcriber->startStreamTranscription();
        EXPECT_EQ(backend->opened(platform::CaptureDevice::microphone), 0);
    }

    // The capture cannot start: the error comes out and the transcriber is not left recording.
    {
        // The block above set isRecording by hand; clearing the list leaves only the steps of the
        // start below.
        fixture.changes.clear();
        backend->setFailure(platform::CaptureDevice::microphone,
                            platform::CaptureError(platform::CaptureError::Kind::startFailed, "PulseAudio error 6: Connection refused"));
        auto transcriber = fixture.transcriber(processor);
        EXPECT_THROW(transcriber->startStreamTranscription(), platform::CaptureError);
        EXPECT_FALSE(transcriber->state().isRecording);
        // Keeps only the changes that flip isRecording, as other fields also produce entries. The
        // flag must go up and come down again, so an observer showing it is not left at true.
        std::vector<bool> recordingSteps;
        for (const auto& [before, after] : fixture.recordedChanges())
            if (before.isRecording != after.isRecording) recordingSteps.push_back(after.isRecording);
        EXPECT_EQ(recordingSteps, (std::vector<bool>{true, false}));
        // Lets the cases below open the microphone again.
        backend->setFailure(platform::CaptureDevice::microphone, std::nullopt);
    }

    // A failing pass, or the device going away, stops the capture and raises the error.
    struct Case {
        const char* name;
        bool invalidOptions;
        WhisperError::Kind kind;
    };
    for (const Case& c : {Case{"a pass fails", true, WhisperError::Kind::transcriptionFailed},
                          Case{"the device goes away", false, WhisperError::Kind::microphoneUnavailable}}) {
        SCOPED_TRACE(c.name);
        auto options = StreamFixture::plain();
        // A negative fallback count makes the decoding in the first pass fail, while the start
        // itself still succeeds.
        if (c.invalidOptions) options.temperatureFallbackCount = -1;
        auto transcriber = fixture.transcriber(processor, 2, false, nullptr, options);
        BackgroundTranscription running(transcriber);
        // The start runs on the other thread, so wait until the microphone is open before
        // delivering samples or changing the stream.
        ASSERT_TRUE(testing::eventually([&] { return backend->isOpen(platform::CaptureDevice::microphone); }));
        if (c.invalidOptions) {
            // 12 buffers of 1600 are 19200 samples, or 1.2 s: enough for a pass to run and hit the
            // invalid options.
            for (int i = 0; i < 12; ++i) backend->deliver(platform::CaptureDevice::microphone, std::vector<float>(1600, 0.25f));
        } else {
            backend->changeStream(platform::CaptureDevice::microphone);
        }
        const auto raised = running.finish();
        // Rethrowing a null exception pointer is undefined, so a run that ended without an error
        // must stop the test here.
        ASSERT_TRUE(raised);
        try {
            // Rethrown to read the kind. An error of another type is not caught below and fails
            // the test by leaving it.
            std::rethrow_exception(raised);
        } catch (const WhisperError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        // By now finish() has joined the thread, so the capture must already be closed and needs
        // no polling.
        EXPECT_FALSE(backend->isOpen(platform::CaptureDevice::microphone));
        EXPECT_FALSE(transcriber->state().isRecording);
    }
}

TEST(StreamTranscriber, TranscribesTheMicrophoneLive) {
    // The server is a separate program that may be missing on a machine, so the test is skipped
    // there and not failed.
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    StreamFixture fixture;
    // Lives in a folder of the fixture and is declared after it, so the server goes away before
    // its folder does.
    testsupport::PulseAudioServer server(fixture.folder / "pulse");
    std::vector<std::int16_t> tone(16000);
    // A peak of 8000 is far inside the 16-bit range, so the cast cannot overflow.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(8000 * std::sin(0.2 * static_cast<double>(i)));
    server.feedMicrophone(tone);

    // With zero required segments a pass confirms everything it decodes, so confirmed text appears
    // from the first pass on and two confirmed segments are quickly reached.
    auto transcriber = fixture.transcriber(std::make_shared<AudioProcessor>(), 0);
    BackgroundTranscription running(transcriber);
    // Confirmed text shows up pass after pass.
    ASSERT_TRUE(testing::eventually([&] { return transcriber->state().confirmedSegments.size() >= 2; }));
    // Called from the test thread while the run is still blocked in its start on the other one;
    // this is what lets that call return.
    transcriber->stopStreamTranscription();
    // A null pointer means the run ended without an exception: a requested stop is not reported as
    // an error, unlike a device that goes away.
    EXPECT_FALSE(running.finish());

    const State state = transcriber->state();
    EXPECT_FALSE(state.isRecording);
    EXPECT_NE(state.confirmedSegments[0].text.find(" Hello world"), std::string::npos);
    EXPECT_NEAR(state.confirmedSegments[1].start, state.confirmedSegments[0].end, 1e-3) << "the second pass starts at the first's end";
    // A pass needs more than one second of new audio, so after two of them the confirmed end has
    // to lie beyond 1.0.
    EXPECT_GT(state.lastConfirmedSegmentEndSeconds, 1.0f);
    EXPECT_FALSE(state.bufferEnergy.empty());
    // Stopping released the device.
    EXPECT_TRUE(testing::eventually([&] {
        // Source outputs are the server's recording streams, so an empty list means nobody is
        // capturing. It is polled, as the server may take a moment to drop a closed stream, and
        // the command must succeed too, because a failed one could also print nothing.
        const auto outputs = server.pactl({"list", "short", "source-outputs"});
        return outputs.succeeded() && outputs.standardOutput.empty();
    }));
}

} // namespace
} // namespace ostrivox

// The pipeline's transcription roads on the tiny model set: files read whole or piece by piece
// with their state callbacks, offsets and voice-activity chunking, several inputs in batches,
// language detection, and the JSON, SRT and WebVTT writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/ResultWriters.hpp"
#include "Ostrivox/Tests/PipelineTestSupport.hpp"
#include "TestSupport/Subtitles/SubtitleDemux.hpp"
#include "TestSupport/WavFile.hpp"

namespace ostrivox {
namespace {

namespace fs = std::filesystem;
using testing::LoggedLines;
using testing::plainDecoding;
using States = std::vector<TranscriptionState>;

// Turns an expected failure into its text, so a test can compare it with one EXPECT. When the
// action throws nothing the answer is "no error", which a test can also compare against. An
// exception not derived from std::exception passes through.
template <class Action>
std::string errorMessage(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Matches `text` anywhere within a line, so a test can look for the stable part of a message and
// leave out what surrounds it.
bool loggedLine(const LoggedLines& lines, const std::string& text) {
    const auto all = lines.lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

/// Waits (generously) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
    // 3000 tries of 10 ms give about 30 s before giving up, and a condition that already holds
    // returns without sleeping.
    for (int i = 0; i < 3000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return ready();
}

// Samples at 16 kHz, all at one level: 1.5 s gives 24,000 samples. The default level is above
// zero, so voice-activity chunking takes it as sound, unlike the zeros pausedAt20Seconds writes.
std::vector<float> steady(double seconds, float level = 0.25f) {
    return std::vector<float>(static_cast<std::size_t>(seconds * 16000), level);
}

/// Sound for 19 s, silence to 21 s, sound to 45 s: the chunker cuts at 20 s.
std::vector<float> pausedAt20Seconds() {
    // Of 720,000 samples, 304,000 up to 336,000 become zero. The middle of that pause is sample
    // 320,000, so the chunks hold 320,000 and 400,000 samples; the tests below rely on these two
    // different sizes to tell the chunks apart.
    auto audio = steady(45);
    std::fill(audio.begin() + 19 * 16000, audio.begin() + 21 * 16000, 0.0f);
    return audio;
}

/// Counts and fails runs, and records which arrays run at the same time.
class ScriptedPipeline : public Ostrivox {
public:
    using Ostrivox::Ostrivox;
    using Ostrivox::transcribeChunkStream;
    // Wraps the real run: it notes the start, then either throws the scripted error or passes
    // everything on to the base class, and notes the end on each way out. Results and errors of
    // the base run go through unchanged.
    Results runTranscribeTask(std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions,
                              const DecodingCallback& callback, const SegmentDiscoveryCallback& segmentCallback,
                              const platform::CancellationToken& cancellation) override {
        // The increment is atomic, so runs starting together still get different numbers, counted
        // from 0.
        const int call = calls++;
        {
            // The lock covers the bookkeeping and is released before the run itself. Held any
            // longer, it would make the runs wait for each other, and maxInFlight could never rise
            // above 1.
            std::lock_guard guard(eventsLock);
            events.emplace_back(true, audioArray.size());
            starts.push_back(audioArray.data());
            inFlight.push_back(audioArray.size());
            maxInFlight = std::max(maxInFlight, inFlight.size());
        }
        // Removes one entry of this size, not all of them. Runs of equal length are
        // interchangeable here, and the entry is sure to be found because the same run pushed it
        // above.
        const auto leave = [&] {
            std::lock_guard guard(eventsLock);
            events.emplace_back(false, audioArray.size());
            inFlight.erase(std::find(inFlight.begin(), inFlight.end(), audioArray.size()));
        };
        // Fails before the base class is called, so nothing is decoded for a scripted failure.
        // leave() comes before the throw, since otherwise the size would stay in inFlight and
        // raise later maxima.
        if (failingCalls.count(call) || failingSizes.count(audioArray.size())) {
            leave();
            throw WhisperError::decodingFailed("scripted failure of run " + std::to_string(call));
        }
        try {
            auto results = Ostrivox::runTranscribeTask(audioArray, decodeOptions, callback, segmentCallback, cancellation);
            leave();
            return results;
        } catch (...) {
            // A real failure must also leave inFlight; it is then rethrown as it was, so the
            // caller sees the original error.
            leave();
            throw;
        }
    }
    // Notes how many samples reach the detection, which shows how much of a file detectLanguage
    // passed on.
    LanguageDetection detectLangauge(const std::vector<float>& audioArray) override {
        detectedSamples = audioArray.size();
        return Ostrivox::detectLangauge(audioArray);
    }
    // Counts over the whole life of the pipeline and is not reset between transcriptions. Tests
    // therefore read it just before a call and count on from there.
    std::atomic<int> calls{0};
    // Numbers as given out by `calls`, for runs whose order is known. The set is read without the
    // lock, so change it between transcriptions, not during one.
    std::set<int> failingCalls;
    // Sample counts, for chunks that may run at the same time: which one gets the lower call
    // number is then open, but its length is fixed.
    std::set<std::size_t> failingSizes;
    std::mutex eventsLock;
    // Starts (true) and ends (false) in the order they happened, each with the run's sample count.
    std::vector<std::pair<bool, std::size_t>> events;
    /// Where each run's samples lay.
    std::vector<const float*> starts;
    // Sample counts of the runs that have started and not yet ended; maxInFlight keeps the
    // greatest length this list ever had.
    std::vector<std::size_t> inFlight;
    std::size_t maxInFlight = 0;
    std::size_t detectedSamples = 0;
};

// A pipeline on freshly written local models and tokenizers, with callbacks that collect the
// states and segments it reports. The take functions hand over what has gathered and empty the
// store, so each block of a test can look at its own calls alone.
struct PipelineFixture {
    explicit PipelineFixture(const testsupport::WhisperModelSetOptions& sizes = testing::helloWorldModelSet(), bool load = true) {
        testsupport::writeWhisperModelSet(root.path() / "models", sizes);
        testsupport::writeWhisperTokenizerFiles(root.path() / "tokenizers");
        auto config = testing::localConfig(root.path() / "models", root.path() / "tokenizers");
        // With false the pipeline is made but its models stay unloaded, so a test can watch the
        // first call load them.
        config.load = load;
        pipeline = Ostrivox::make<ScriptedPipeline>(config);
        // The callbacks may come from worker threads, so they append under the same lock the take
        // functions use.
        pipeline->setTranscriptionStateCallback([this](TranscriptionState state) {
            std::lock_guard guard(lock);
            states.push_back(state);
        });
        pipeline->setSegmentDiscoveryCallback([this](const std::vector<TranscriptionSegment>& segments) {
            std::lock_guard guard(lock);
            discovered.insert(discovered.end(), segments.begin(), segments.end());
        });
    }
    // Each channel gets the same samples. They are stored as 32-bit floats, so the level in the
    // file is exactly the one given.
    fs::path wav(const std::string& name, const std::vector<float>& samples, int channels = 1) const {
        const auto path = root.path() / name;
        std::vector<std::vector<float>> tracks(static_cast<std::size_t>(channels), samples);
        testsupport::writeWav(path, tracks, 16000, testsupport::WavSampleFormat::float32);
        return path;
    }
    States takeStates() {
        std::lock_guard guard(lock);
        return std::exchange(states, {});
    }
    std::vector<TranscriptionSegment> takeDiscovered() {
        std::lock_guard guard(lock);
        return std::exchange(discovered, {});
    }

    // Declared before the pipeline and so destroyed after it: the model folder stays on disk for
    // as long as the pipeline lives.
    testsupport::TemporaryDirectory root{"ostrivox-transcription"};
    std::shared_ptr<ScriptedPipeline> pipeline;
    std::mutex lock;
    States states;
    std::vector<TranscriptionSegment> discovered;
};

// Reads a file in pieces of `seconds` and lets at most `buffered` chunks wait for transcription.
AudioInputOptions incrementalInput(double seconds, std::int64_t buffered) {
    AudioInputOptions options;
    options.audioLoadingMode = AudioInputOptions::AudioLoadingMode::incremental(seconds, buffered);
    return options;
}

// A result without a seek time shows as -1. It can't be mistaken for a chunk at the start of the
// audio, whose seek time is 0.
std::vector<float> seekTimes(const Ostrivox::Results& results) {
    std::vector<float> times;
    for (const auto& result : results) times.push_back(result->seekTime().value_or(-1));
    return times;
}

TEST(OstrivoxTranscription, FilesWholeAndPieceByPieceWithTheirStates) {
    PipelineFixture fixture;
    auto& pipeline = *fixture.pipeline;
    const auto short2s = fixture.wav("two.wav", steady(2));
    {
        // Without input options the file is read whole before transcription, which is why
        // convertingAudio comes first in the states below.
        const auto results = pipeline.transcribe(short2s.string(), std::nullopt, plainDecoding());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->text(), "Hello world");
        EXPECT_NEAR(results[0]->segments().at(0).end, 2.0f, 1e-4);
        EXPECT_EQ(fixture.takeStates(), (States{TranscriptionState::convertingAudio, TranscriptionState::transcribing,
                                                TranscriptionState::finished}));
        EXPECT_GT(pipeline.currentTimings().audioLoading, 0);
    }
    {
        // A failed read ends with finished too, and still records the loading time.
        pipeline.clearState();
        const auto missing = (fixture.root.path() / "missing.wav").string();
        EXPECT_NE(errorMessage([&] { pipeline.transcribe(missing, std::nullopt, plainDecoding()); }), "no error");
        EXPECT_EQ(fixture.takeStates(), (States{TranscriptionState::convertingAudio, TranscriptionState::finished}));
        EXPECT_GT(pipeline.currentTimings().audioLoading, 0);
    }
    {
        // 70 s read in 20-s pieces, one chunk buffered: three chunks of at most a window, each
        // signalled done (or the reader would wait for ever), results on the file's timeline.
        fixture.takeDiscovered();
        const auto file = fixture.wav("long.wav", steady(70));
        const auto results = pipeline.transcribe(file.string(), incrementalInput(20, 1), plainDecoding());
        // The 20-s pieces don't show in the results: the audio is regrouped into 0 to 30, 30 to 60
        // and 60 to 70 s. The last chunk starts at sample 60 * 16000 = 960,000.
        EXPECT_EQ(seekTimes(results), (std::vector<float>{0, 30, 60}));
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[2]->segments().at(0).seek, 960000);
        EXPECT_NEAR(results[2]->segments().at(0).start, 60.0f, 1e-4);
        EXPECT_NEAR(results[2]->segments().at(0).end, 70.0f, 1e-4);
        // Reading and transcribing overlap here, so no separate convertingAudio state is reported.
        EXPECT_EQ(fixture.takeStates(), (States{TranscriptionState::transcribing, TranscriptionState::finished}));
        const auto discovered = fixture.takeDiscovered();
        ASSERT_EQ(discovered.size(), 3u);
        EXPECT_EQ(discovered[2].seek, 960000);

        // The third chunk fails: the error, and finished.
        pipeline.failingCalls = {pipeline.calls + 2};
        // Runs are numbered on from the current count: were `calls` 4, this file's chunks would be
        // runs 4, 5 and 6, and run 6 would fail. The number in the message proves that the third
        // chunk's own error reached the caller.
        EXPECT_EQ(errorMessage([&] { pipeline.transcribe(file.string(), incrementalInput(20, 1), plainDecoding()); }),
                  "scripted failure of run " + std::to_string(*pipeline.failingCalls.begin()));
        EXPECT_EQ(fixture.takeStates(), (States{TranscriptionState::transcribing, TranscriptionState::finished}));
        pipeline.failingCalls.clear();

        // Refused before anything is read: clip timestamps, and a missing file.
        auto clipped = plainDecoding();
        clipped.clipTimestamps = {1, 2};
        EXPECT_EQ(errorMessage([&] { pipeline.transcribe(file.string(), incrementalInput(10, 1), clipped); }),
                  "clipTimestamps is not supported with AudioLoadingMode.incremental. Use .fullFile, or transcribe the desired range "
                  "as a separate call.");
        const auto missing = (fixture.root.path() / "none.wav").string();
        EXPECT_EQ(errorMessage([&] { pipeline.transcribe(missing, incrementalInput(10, 1), plainDecoding()); }),
                  "Audio file not found at path: " + missing);
        // No state at all, not even finished: both refusals come before the first state change.
        // The whole-file road differs, since a missing file there still reports convertingAudio
        // and finished.
        EXPECT_TRUE(fixture.takeStates().empty());
    }
}

TEST(OstrivoxTranscription, OffsetsAndVoiceActivityChunks) {
    PipelineFixture fixture;
    auto& pipeline = *fixture.pipeline;
    {
        // The offset moves what the segment callback sees, not the results.
        std::vector<TranscriptionSegment> seen;
        // 32,000 samples are 2 s, so the callback sees the segment from 0 to 1.5 s as 2.0 to 3.5
        // s, while the returned result keeps 0 to 1.5 s.
        const auto shifted = pipeline.transcribe(steady(1.5), std::int64_t{32000}, plainDecoding(), {},
                                                 [&](const std::vector<TranscriptionSegment>& found) { seen = found; });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].seek, 32000);
        EXPECT_NEAR(seen[0].start, 2.0f, 1e-5);
        EXPECT_NEAR(seen[0].end, 3.5f, 1e-5);
        EXPECT_EQ(shifted.at(0)->segments().at(0).seek, 0);
        EXPECT_NEAR(shifted.at(0)->segments().at(0).end, 1.5f, 1e-5);
        // A segment callback passed with the call takes the place of the one set on the pipeline,
        // so the fixture's collector stays empty.
        EXPECT_TRUE(fixture.takeDiscovered().empty());
    }
    auto vad = plainDecoding();
    vad.chunkingStrategy = ChunkingStrategy::vad;
    {
        // Exactly one window is one task; one sample more is chunked (its last sample dropped).
        const auto whole = pipeline.transcribe(steady(30), vad);
        ASSERT_EQ(whole.size(), 1u);
        // The seek time tells the two roads apart: a single task leaves it unset, while a chunked
        // transcription sets it even when there is one chunk, at 0.
        EXPECT_FALSE(whole[0]->seekTime().has_value());
        auto longer = steady(30);
        longer.push_back(0.25f);
        const auto chunked = pipeline.transcribe(longer, vad);
        EXPECT_EQ(seekTimes(chunked), std::vector<float>{0});
    }
    {
        // Cut at the pause: the second chunk lands 20 s in, in the results and for the callback
        // (moved by the array's offset too). The chunks are transcribed where they lie in the
        // array, not copied.
        LoggedLines lines;
        // The transcriptions above passed no callback of their own, so their segments went to the
        // fixture and have to be cleared first.
        fixture.takeDiscovered();
        const auto paused = pausedAt20Seconds();
        pipeline.starts.clear();
        const auto results = pipeline.transcribe(paused, std::int64_t{48000}, vad);
        // Chunks may start in either order. Both pointers lie in the same array, so sorting them
        // by address puts them in order of time.
        std::sort(pipeline.starts.begin(), pipeline.starts.end());
        EXPECT_EQ(pipeline.starts, (std::vector<const float*>{paused.data(), paused.data() + 320000}));
        EXPECT_EQ(seekTimes(results), (std::vector<float>{0, 20}));
        ASSERT_EQ(results.size(), 2u);
        const auto second = results[1]->segments().at(0);
        // The results are placed within the array alone: 320,000 samples or 20 s, without the
        // 48,000 passed as the offset.
        EXPECT_EQ(second.seek, 320000);
        EXPECT_NEAR(second.start, 20.0f, 1e-4);
        EXPECT_NEAR(second.end, 45.0f, 1e-4);
        EXPECT_TRUE(loggedLine(lines, "Found 2 VAD chunks"));
        auto discovered = fixture.takeDiscovered();
        std::sort(discovered.begin(), discovered.end(), [](const auto& a, const auto& b) { return a.seek < b.seek; });
        ASSERT_EQ(discovered.size(), 2u);
        // The callback's position adds both moves: 320,000 for the chunk and 48,000 for the array
        // make 368,000 samples, or 23 s.
        EXPECT_EQ(discovered[1].seek, 320000 + 48000);
        EXPECT_NEAR(discovered[1].start, 23.0f, 1e-4);
    }
    {
        // A failing chunk is logged and left out; when every chunk fails, the first error is raised.
        LoggedLines lines;
        pipeline.failingSizes = {19 * 16000 + 16000};  // the first chunk, 0 … 20 s
        const auto results = pipeline.transcribe(pausedAt20Seconds(), vad);
        // The surviving chunk keeps its place at 20 s; losing the one before it doesn't move it to
        // the start.
        EXPECT_EQ(seekTimes(results), std::vector<float>{20});
        EXPECT_TRUE(loggedLine(lines, "Error transcribing chunk 0: scripted failure"));
        pipeline.failingSizes = {320000, 400000};
        const int next = pipeline.calls;
        // rfind with position 0 tests for a prefix. The run number after it is left open, because
        // either chunk may have started first.
        EXPECT_EQ(errorMessage([&] { pipeline.transcribe(pausedAt20Seconds(), vad); }).rfind("scripted failure of run ", 0), 0u);
        // At least two more runs: the failure of one chunk did not keep the other from being
        // tried.
        EXPECT_GE(pipeline.calls, next + 2);
        pipeline.failingSizes.clear();
    }
}

/// The window ids progress reports carried. Progress runs on the decoder's own queue and can
/// still arrive after the call returned, so the callback shares what it writes to.
struct SeenWindows {
    std::mutex lock;
    std::set<std::int64_t> ids;
    // Asks for exactly the expected ids, so an unexpected one fails the test just as a missing one
    // does.
    bool are(const std::set<std::int64_t>& expected) {
        std::lock_guard guard(lock);
        return ids == expected;
    }
};

// The callback holds its own share of `seen`, so a report that arrives after the test block has
// ended still writes to living memory. It returns no value and leaves the decoding to run on.
DecodingCallback recordingWindows(const std::shared_ptr<SeenWindows>& seen) {
    return [seen](const TranscriptionProgress& progress) -> std::optional<bool> {
        std::lock_guard guard(seen->lock);
        seen->ids.insert(progress.windowId);
        return std::nullopt;
    };
}

TEST(OstrivoxTranscription, SeveralInputsInBatches) {
    PipelineFixture fixture;
    auto& pipeline = *fixture.pipeline;
    {
        // Five arrays, two workers: batches 2, 2, 1 one after another, results in input order,
        // progress reports carrying each array's position.
        std::vector<std::vector<float>> arrays;
        // Lengths of 2 to 6 s, all different, so a sample count in the recorded events names its
        // array and an end time of i + 2 seconds proves the order of the results.
        for (int i = 2; i <= 6; ++i) arrays.push_back(steady(i));
        auto options = plainDecoding();
        options.concurrentWorkerCount = 2;
        const auto seen = std::make_shared<SeenWindows>();
        const auto outcomes = pipeline.transcribeWithResults(arrays, options, recordingWindows(seen));
        ASSERT_EQ(outcomes.size(), 5u);
        // Shows the real error of a failed entry first; std::get below would throw a
        // bad_variant_access that says nothing about the cause.
        for (const auto& outcome : outcomes)
            if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
                ADD_FAILURE() << errorMessage([&] { std::rethrow_exception(*error); });
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const auto& results = std::get<Ostrivox::Results>(outcomes[i]);
            ASSERT_EQ(results.size(), 1u) << i;
            ASSERT_EQ(results[0]->segments().size(), 1u) << i << " " << results[0]->text();
            EXPECT_NEAR(results.at(0)->segments().at(0).end, static_cast<float>(i + 2), 1e-4) << i;
        }
        EXPECT_LE(pipeline.maxInFlight, 2u);
        // Every run of a batch ends before any run of the next starts.
        const auto batchOf = [](std::size_t size) { return (size / 16000 - 2) / 2; };
        std::size_t lastEndedBatch = 0;
        for (const auto& [started, size] : pipeline.events) {
            if (started) EXPECT_GE(batchOf(size), lastEndedBatch);
            else lastEndedBatch = batchOf(size);
        }
        EXPECT_TRUE(eventually([&] { return seen->are({0, 1, 2, 3, 4}); }));
    }
    {
        // Unbalanced lists give one failure; the options are checked first.
        const std::vector<std::vector<float>> three{steady(1), steady(1), steady(1)};
        const std::string options = "The number of audio arrays and decoding options must be balanced.";
        const std::string offsets = "The number of audio arrays and seek offset indexes must be balanced.";
        struct Case {
            std::size_t optionCount;
            std::optional<std::vector<std::int64_t>> seekOffsets;
            std::string message;
        };
        // The last case has both lists wrong and expects the message about the options, which
        // fixes the order of the checks.
        for (const auto& c : std::vector<Case>{{2, std::nullopt, options}, {3, std::vector<std::int64_t>{0, 0}, offsets},
                                               {2, std::vector<std::int64_t>{0}, options}}) {
            const auto outcomes = pipeline.transcribeWithOptions(three, std::vector<std::optional<DecodingOptions>>(c.optionCount), c.seekOffsets);
            // One failure stands for the whole call, not one for each of the three arrays.
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_EQ(errorMessage([&] { std::rethrow_exception(std::get<std::exception_ptr>(outcomes[0])); }), c.message);
        }
        // No arrays and no options given is not an imbalance: the answer is an empty list, without
        // a failure entry.
        EXPECT_TRUE(pipeline.transcribeWithResults(std::vector<std::vector<float>>{}).empty());
    }
    {
        // A missing file in the middle fails its own entry; the third file reports window id 1
        // (the first, one second long, is too short to decode and reports nothing).
        const auto first = fixture.wav("first.wav", steady(1));
        // Two channels, so the batch mixes mono and stereo files.
        const auto third = fixture.wav("third.wav", steady(3), 2);
        const std::vector<std::string> paths{first.string(), (fixture.root.path() / "gone.wav").string(), third.string()};
        const auto seen = std::make_shared<SeenWindows>();
        fixture.takeStates();
        const auto outcomes = pipeline.transcribeWithResults(paths, std::nullopt, plainDecoding(), recordingWindows(seen));
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_TRUE(std::holds_alternative<Ostrivox::Results>(outcomes[0]));
        EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(outcomes[1]));
        EXPECT_NEAR(std::get<Ostrivox::Results>(outcomes[2]).at(0)->segments().at(0).end, 3.0f, 1e-4);
        // The id is the position among the files that could be read, not in `paths`: gone.wav
        // drops out, so third.wav at index 2 reports as 1.
        EXPECT_TRUE(eventually([&] { return seen->are({1}); }));
        // One sequence of states for the whole batch, however many files it holds and although one
        // of them failed.
        EXPECT_EQ(fixture.takeStates(), (States{TranscriptionState::convertingAudio, TranscriptionState::transcribing,
                                                TranscriptionState::finished}));
        // This overload turns each outcome into an optional: a failed file is an empty entry at
        // its own index, and its error is not handed over.
        const auto plain = pipeline.transcribe(paths, std::nullopt, plainDecoding());
        EXPECT_TRUE(plain[0].has_value());
        EXPECT_FALSE(plain[1].has_value());
        EXPECT_TRUE(plain[2].has_value());
        // Incremental loading: each file streamed on its own; the missing one fails alone.
        const auto streamed = pipeline.transcribeWithResults(paths, incrementalInput(10, 1), plainDecoding());
        ASSERT_EQ(streamed.size(), 3u);
        EXPECT_EQ(errorMessage([&] { std::rethrow_exception(std::get<std::exception_ptr>(streamed[1])); }),
                  "Audio file not found at path: " + paths[1]);
        EXPECT_EQ(std::get<Ostrivox::Results>(streamed[2]).size(), 1u);
        EXPECT_EQ(fixture.takeStates().back(), TranscriptionState::finished);
    }
    {
        // Units whose pipeline is gone (here: never owned by a shared pointer) fail each.
        OstrivoxConfig config;
        config.verbose = false;
        config.download = false;
        Ostrivox unowned(config);
        const auto outcomes = unowned.transcribeWithResults(std::vector<std::vector<float>>{steady(1), steady(1)});
        // Each array still gets its own entry, unlike the single failure for unbalanced lists.
        ASSERT_EQ(outcomes.size(), 2u);
        for (const auto& outcome : outcomes)
            EXPECT_EQ(errorMessage([&] { std::rethrow_exception(std::get<std::exception_ptr>(outcome)); }),
                      "Ostrivox instance was deallocated");
    }
}

TEST(OstrivoxTranscription, LanguageDetection) {
    const auto words = testing::makeWhisperTokenizer();
    auto sizes = testing::helloWorldModelSet();
    // The first scripted token is what the decoder gives after the start token, the step in which
    // language detection looks for its answer. The other tokens stay as they were.
    sizes.scriptedTokens.front() = *words->convertTokenToId("<|fr|>");
    PipelineFixture fixture(sizes, false);
    auto& pipeline = *fixture.pipeline;
    const auto missing = (fixture.root.path() / "none.wav").string();
    EXPECT_EQ(errorMessage([&] { pipeline.detectLanguage(missing); }), "Resource path does not exist " + missing);
    // The path is checked before the models are loaded, so a wrong path doesn't cost a load.
    EXPECT_EQ(pipeline.modelState(), quorbel::ModelState::unloaded);

    // The first call loads the models; an empty list is then refused.
    EXPECT_EQ(errorMessage([&] { pipeline.detectLangauge({}); }), "Audio samples are nil");
    // Loading comes before the check of the samples, so the models stay loaded although the call
    // failed.
    EXPECT_EQ(pipeline.modelState(), quorbel::ModelState::loaded);

    // Three minutes of stereo: only the first 30 s are read and looked at.
    const auto file = fixture.wav("long.wav", steady(180), 2);
    // On Linux /proc/self/io gives names and numbers in pairs; rchar counts the bytes the whole
    // process has taken in through read calls. Where the file can't be read the answer is 0.
    const auto readBytes = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return 0LL;
    };
    const long long before = readBytes();
    const auto detected = pipeline.detectLanguage(file.string());
    const long long read = readBytes() - before;
    EXPECT_EQ(detected.language, "fr");
    EXPECT_TRUE(detected.langProbs.count("fr"));
    EXPECT_EQ(pipeline.detectedSamples, 480000u);
    // The file holds 180 * 16,000 * 2 * 4 = 23,040,000 bytes of samples and the first 30 s are
    // 3,840,000, well below half. The models must already be loaded by now, since reading them
    // would otherwise count towards the difference.
    EXPECT_LT(read, static_cast<long long>(fs::file_size(file) / 2)) << read;
    EXPECT_EQ(pipeline.detectLangauge(steady(1)).language, "fr");
    // Kept so that it can be put back: without a tokenizer the detection refuses even though the
    // models are loaded.
    const auto tokenizer = pipeline.tokenizer();
    pipeline.setTokenizer(nullptr);
    EXPECT_EQ(errorMessage([&] { pipeline.detectLangauge(steady(1)); }), "Tokenizer is unavailable");
    pipeline.setTokenizer(tokenizer);

    // A decoder whose language step fails for any reason gives the one message.
    class FailingDecoder : public TextDecoder {
    public:
        // Replaces just the language step; everything else is inherited. The error is deliberately
        // a plain runtime_error, to show that its text gives way to the pipeline's own message.
        DecodingResult detectLanguage(const MultiArrayRef&, const std::shared_ptr<DecodingInputsType>&, TokenSampling&,
                                      const DecodingOptions&, quorbel::Float16, const platform::CancellationToken&) override {
            throw std::runtime_error("broken step");
        }
    };
    // A second pipeline on the fixture's files, since the decoder is chosen in the configuration
    // before the pipeline is made.
    auto config = testing::localConfig(fixture.root.path() / "models", fixture.root.path() / "tokenizers");
    config.textDecoder = std::make_shared<FailingDecoder>();
    EXPECT_EQ(errorMessage([&] { Ostrivox::make(config)->detectLangauge(steady(1)); }), "Language detection failed");

    // An English-only model refuses.
    PipelineFixture english(testing::helloWorldModelSet(51864));
    EXPECT_EQ(errorMessage([&] { english.pipeline->detectLangauge(steady(1)); }), "Language detection not supported for this model");
}

// Without `words` the writers make one cue of the whole segment; with words, each word becomes a
// cue of its own.
TranscriptionSegment cueSegment(float start, float end, std::string text, std::optional<std::vector<WordTiming>> words = std::nullopt) {
    TranscriptionSegment segment;
    segment.start = start;
    segment.end = end;
    segment.text = std::move(text);
    segment.words = std::move(words);
    return segment;
}

TEST(OstrivoxResultWriters, TimesCuesFilesAndRefusals) {
    WriteSRT srtWriter("/unused");
    struct Case {
        float seconds;
        bool hours;
        const char* marker;
        const char* text;
    };
    // 3725.25 s is 1 h, 2 min and 5.25 s, and the hours appear even when not asked for, because
    // they aren't zero. 0.0999 s gives 099: milliseconds are cut off, not rounded. Hours can grow
    // past two digits, and the marker is inserted as it stands, even when it looks like a format.
    for (const auto& c : std::vector<Case>{{3725.25f, true, ",", "01:02:05,250"},
                                           {3725.25f, false, ".", "01:02:05.250"},
                                           {2.5f, true, ",", "00:00:02,500"},
                                           {2.5f, false, ".", "00:02.500"},
                                           {0.0999f, false, ".", "00:00.099"},
                                           {360000.0f, true, ",", "100:00:00,000"},
                                           {2.5f, false, "%n%s", "00:02%n%s500"}})
        EXPECT_EQ(srtWriter.formatTime(c.seconds, c.hours, c.marker), c.text) << c.seconds;

    testsupport::TemporaryDirectory root("ostrivox-writers");
    // The space in the folder's name shows that the returned address is percent-encoded while the
    // file itself lies under the plain name.
    const std::string folder = (root.path() / "out dir").string();
    fs::create_directories(folder);
    const std::vector<WordTiming> words{{" One", {1}, 0.0f, 0.5f, 0.9f}, {" two", {2}, 0.5f, 1.25f, 0.8f}, {" three", {3}, 1.25f, 2.0f, 0.7f}};
    // Covers the three kinds of segment: with words, with no word list, and with an empty one. The
    // last is written like the second, as one cue for the segment.
    TranscriptionResult result(" One two three Four", {cueSegment(0, 2, " One two three", words), cueSegment(2, 3725.25f, " Four"),
                                                       cueSegment(3725.25f, 3726, " Five", std::vector<WordTiming>{})},
                               "en", TranscriptionTimings{});

    // std::get throws when the outcome holds an error, so wrapping a write in this also checks
    // that it succeeded, even where the address is not used.
    const auto written = [](const ResultWriteOutcome& outcome) { return std::get<std::string>(outcome); };
    const auto srtUrl = written(WriteSRT(folder).write(result, "talk"));
    EXPECT_EQ(srtUrl, "file://" + (root.path() / "out%20dir/talk.srt").string());
    const auto srt = platform::readFileContents(fs::path(folder) / "talk.srt");
    // Three words and two segments make five cues, numbered straight through across the segments.
    // SRT times carry the hours in every case.
    EXPECT_EQ(srt, "1\n00:00:00,000 --> 00:00:00,500\n One\n\n2\n00:00:00,500 --> 00:00:01,250\n two\n\n"
                   "3\n00:00:01,250 --> 00:00:02,000\n three\n\n4\n00:00:02,000 --> 01:02:05,250\n Four\n\n"
                   "5\n01:02:05,250 --> 01:02:06,000\n Five\n\n");
    written(WriteVTT(folder).write(result, "talk"));
    const auto vtt = platform::readFileContents(fs::path(folder) / "talk.vtt");
    // WebVTT decides on the hours for each time separately, so the cue of " Four" runs from
    // 00:02.000 to 01:02:05.250. Its cues have no numbers.
    EXPECT_EQ(vtt, "WEBVTT\n\n00:00.000 --> 00:00.500\n One\n\n00:00.500 --> 00:01.250\n two\n\n00:01.250 --> 00:02.000\n three\n\n"
                   "00:02.000 --> 01:02:05.250\n Four\n\n01:02:05.250 --> 01:02:06.000\n Five\n\n");
    // FFmpeg's demuxers read the same cues from both.
    const std::vector<testsupport::DemuxedCue> cues{{0, 500, " One"}, {500, 1250, " two"}, {1250, 2000, " three"},
                                                    {2000, 3725250, " Four"}, {3725250, 3726000, " Five"}};
    EXPECT_EQ(testsupport::demuxSubtitleFile(fs::path(folder) / "talk.srt", "srt"), cues);
    EXPECT_EQ(testsupport::demuxSubtitleFile(fs::path(folder) / "talk.vtt", "webvtt"), cues);

    // JSON reads back as the same result.
    written(WriteJSON(folder).write(result, "talk"));
    const auto back = transcriptionResultFromJson(nlohmann::json::parse(platform::readFileContents(fs::path(folder) / "talk.json")));
    // Both sides are compared in their JSON form, so what is checked is that nothing the writer
    // puts out is lost or changed on reading.
    EXPECT_EQ(toJson(back), toJson(result));

    // An empty result; hostile names and a missing folder write nothing.
    const TranscriptionResult empty("", {}, "en", TranscriptionTimings{});
    written(WriteSRT(folder).write(empty, "empty"));
    written(WriteVTT(folder).write(empty, "empty"));
    // SRT has no header, so no cues means an empty file; WebVTT keeps its header line and the
    // blank line after it.
    EXPECT_EQ(platform::readFileContents(fs::path(folder) / "empty.srt"), "");
    EXPECT_EQ(platform::readFileContents(fs::path(folder) / "empty.vtt"), "WEBVTT\n\n");
    // Counts the entries beside the output folder, because "../escape" would land there and not in
    // the folder itself.
    const auto before = std::distance(fs::directory_iterator(root.path()), fs::directory_iterator());
    for (const std::string name : {"../escape", "a/b", ".", "..", ""}) {
        WriteJSON json(folder);
        WriteSRT srt(folder);
        WriteVTT webvtt(folder);
        // All three writers go through the common interface, so the same refusals hold whichever
        // format is written.
        for (ResultWriting* writer : {static_cast<ResultWriting*>(&json), static_cast<ResultWriting*>(&srt), static_cast<ResultWriting*>(&webvtt)})
            EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(writer->write(result, name))) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), before);
    EXPECT_FALSE(fs::exists(root.path() / "escape.srt"));
    // A folder that doesn't exist comes back as an error in the outcome, not as an exception
    // thrown by write.
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(WriteVTT((root.path() / "missing").string()).write(result, "talk")));
}

} // namespace
} // namespace ostrivox

/*
 * Drives the streaming diarizer with synthetic audio and a tiny model whose probabilities are
 * sigmoids of chosen mel bands, so results can be predicted from the mel frames. Samples become
 * mel frames, full chunks go through the model, and each chunk adds final frames plus a tentative
 * look-ahead to the timeline. The cases compare live streaming with whole-recording passes, which
 * share the same state, and check finalizing, resetting, enrolling, cancelling and use from two
 * threads. A model must be loaded before processing or enrolling, and after finalizing a reset is
 * needed before more streamed audio is accepted.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Sortformer/SortformerTestModels.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

namespace halvenmoor {
namespace {

using platform::MLComputeUnits;
using testing::messageOf;
using testing::sigmoid;

// Compared as a whole string, so processing, finalizing and enrolling must all fail with exactly
// this text when no model is loaded.
constexpr const char* notInitializedText = "Sortformer diarizer not initialized. Call initialize() first.";
using testing::slotConversation;
using testing::slotVoice;
constexpr auto slotBandStride = testing::sortformerSlotBandStride;

/// A diarizer of the default geometry with its tiny model loaded.
struct LoadedDiarizer {
    // With the default stride of 1, slot k follows mel band k, which lets a test compute expected
    // values directly from the mel. The tests that use slot voices pass slotBandStride instead, so
    // model and voices agree on the bands.
    explicit LoadedDiarizer(std::int64_t logitStride = 1) {
        auto spec = testing::sortformerModelSpec(SortformerConfig::defaultPreset());
        spec.logitStride = logitStride;
        diarizer.initialize(testing::writeTinyCacheModel(folder / "Sortformer.mlmodelc", spec), MLComputeUnits::cpuOnly);
    }
    // Declared before the diarizer so that it is destroyed after it: the bundle's folder exists
    // for as long as the diarizer does.
    testsupport::TemporaryDirectory folder;
    SortformerDiarizer diarizer;
};

/// Centred log-mel frames of a whole recording, as the whole-recording loader computes them.
std::vector<float> centredMel(const std::vector<float>& audio) {
    return makeNemotron3MelSpectrogram(0.97f)->computeFlatTransposed(audio).mel;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-5f) {
    // The size check returns from this helper before the loop could index past the shorter vector.
    // It ends the helper alone; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], tolerance) << "value " << i;
}

TEST(SortformerDiarizer, MelFramesAndChunksFollowTheArrivingAudio) {
    SortformerDiarizer idle;
    EXPECT_FALSE(idle.isAvailable());
    // Eight mel frames of 160 samples at 16 kHz last 0.08 s. The digits beyond 12.5 come from 0.08
    // in single precision: 1 / 0.08f computed in double gives this value.
    EXPECT_DOUBLE_EQ(*idle.modelFrameHz(), 12.500000279396777);
    EXPECT_EQ(idle.targetSampleRate(), 16000);
    EXPECT_EQ(idle.numSpeakers(), 4);
    // Without models audio still becomes mel frames, each once its whole window has arrived.
    const auto audio = testing::alternatingTone(40000);
    const auto piece = [&](std::size_t from, std::size_t to) {
        return std::span<const float>(audio).subspan(from, to - from);
    };
    // The first frame is complete at 200 samples and each further one takes 160 more, so 199
    // samples give 0 frames, 200 to 359 give 1 and 360 give 2. The pieces join up without gaps
    // because the diarizer keeps the earlier samples.
    for (const auto& [from, until, frames] : {std::tuple{0u, 199u, 0}, std::tuple{199u, 200u, 1},
                                              std::tuple{200u, 359u, 1}, std::tuple{359u, 360u, 2}}) {
        idle.addAudio(piece(from, until));
        EXPECT_EQ(idle.melFramesComputed(), frames) << until << " samples";
    }
    EXPECT_EQ(messageOf([&] { idle.process(); }), notInitializedText);
    EXPECT_EQ(messageOf([&] { idle.finalizeSession(); }), notInitializedText);
    EXPECT_EQ(messageOf([&] { idle.processComplete(audio, std::nullopt, std::nullopt, true); }), notInitializedText);

    LoadedDiarizer loaded;
    auto& diarizer = loaded.diarizer;
    EXPECT_TRUE(diarizer.isAvailable());
    // The first chunk (104 mel frames, no left context) needs 16680 samples; the second 24360.
    std::size_t at = 0;
    // A first chunk is 6 core and 7 look-ahead frames of 8 mel frames each, 13 * 8 = 104, complete
    // at 200 + 103 * 160 = 16680 samples. The next one needs 6 * 8 = 48 more mel frames, or 7680
    // more samples.
    for (const auto& [needed, melFrames, startFrame] : {std::tuple{16680u, 104, 0}, std::tuple{24360u, 152, 6}}) {
        SCOPED_TRACE(needed);
        // One sample short, no chunk may run; the single sample passed next must release it.
        EXPECT_FALSE(diarizer.process(piece(at, needed - 1)));
        const auto update = diarizer.process(piece(needed - 1, needed));
        at = needed;
        ASSERT_TRUE(update);
        EXPECT_EQ(diarizer.melFramesComputed(), melFrames);
        EXPECT_EQ(update->chunkResult.startFrame, startFrame);
        EXPECT_EQ(update->chunkResult.finalizedFrameCount, 6);
        EXPECT_EQ(update->chunkResult.tentativeFrameCount, 7);
    }
    // Two chunks of 6 final frames. The 7 tentative frames are not counted while streaming.
    EXPECT_EQ(diarizer.numFramesProcessed(), 12);

    // Diarizer frame f is the model's view of mel frame 8f: the streamed frames equal the
    // centred frames of the same audio.
    const auto mel = centredMel(std::vector<float>(audio.begin(), audio.begin() + 24360));
    std::vector<float> expected;
    // 12 final frames followed by the 7 tentative ones of the second chunk; the streamed values
    // are joined in the same order below.
    for (std::size_t f = 0; f < 12 + 7; ++f)
        for (std::size_t k = 0; k < 4; ++k) expected.push_back(sigmoid(mel[f * 8 * 128 + k]));
    const auto timeline = diarizer.timeline();
    auto streamed = timeline->finalizedPredictions();
    const auto tentative = timeline->tentativePredictions();
    streamed.insert(streamed.end(), tentative.begin(), tentative.end());
    expectNear(streamed, expected);
}

TEST(SortformerDiarizer, FinalizeFlushesTheEndAndClosesTheInput) {
    LoadedDiarizer loaded;
    auto& diarizer = loaded.diarizer;
    const auto audio = testing::alternatingTone(20000);
    ASSERT_TRUE(diarizer.process(audio));
    // (20000 - 200) / 160 + 1 is 124: while the stream is open, a frame waits for its whole
    // window. Ending the stream releases the two frames at the edge.
    EXPECT_EQ(diarizer.melFramesComputed(), 124);

    testing::LogCapture log;
    const auto update = diarizer.finalizeSession();
    EXPECT_EQ(diarizer.melFramesComputed(), 126) << "(20000 + 112) / 160 + 1";
    ASSERT_TRUE(update);
    // 126 mel frames are fewer than the 152 a second chunk needs, so no further chunk runs. The
    // update starts at frame 6 and turns the 7 tentative frames final, 13 in total.
    EXPECT_EQ(update->chunkResult.startFrame, 6);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 7) << "the look-ahead frames became final";
    EXPECT_EQ(diarizer.numFramesProcessed(), 13);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 13);
    EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 0);
    // A second call has nothing left to flush and returns no update; it is not an error.
    EXPECT_FALSE(diarizer.finalizeSession());

    // Audio after the end is dropped with one warning.
    const std::string dropped = "Audio added after finalizeSession is ignored; call reset() to start a new session";
    diarizer.addAudio(audio);
    EXPECT_FALSE(diarizer.process(audio));
    // Both addAudio and process offered samples after the end, yet the log holds a single entry.
    EXPECT_EQ(log.levelsOf(dropped), std::vector{platform::LogLevel::error});
    EXPECT_EQ(diarizer.melFramesComputed(), 126);

    diarizer.reset();
    EXPECT_TRUE(diarizer.process(audio)) << "a reset opens a new stream";
    // Frame counts start again from zero: 20000 samples are enough for one chunk, so 6 frames are
    // final.
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 6);

    // With no chunk at all the end still makes the tentative frames (none here) final.
    diarizer.reset();
    diarizer.addAudio(std::span(audio).first(1000));
    EXPECT_FALSE(diarizer.finalizeSession());
    // (1000 + 112) / 160 + 1 = 7: finalizing completes the mel frames even when they are too few
    // for a chunk.
    EXPECT_EQ(diarizer.melFramesComputed(), 7);
}

TEST(SortformerDiarizer, StreamingAndWholeRecordingRunsAgree) {
    // 20 s: 38 chunks, so the FIFO spills into the speaker cache and the cache is compressed.
    const auto audio = slotConversation({{1, 3}, {0, 1}, {2, 4}, {3, 2.5}, {0, 0.5}, {1, 5}, {2, 4}});
    LoadedDiarizer streaming(slotBandStride);
    std::size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 121 and so on, wrapping below 20012, so pieces end at uneven
    // places relative to mel frames and chunks. The added 1 keeps the size above zero, without
    // which the loop could stall.
    for (std::size_t size = 1; at < audio.size(); size = size * 3 % 20011 + 1) {
        const auto n = std::min(size, audio.size() - at);
        streaming.diarizer.process(std::span(audio).subspan(at, n));
        at += n;
    }
    streaming.diarizer.finalizeSession();

    LoadedDiarizer whole(slotBandStride);
    // The last argument makes the pass finalize its tentative frames, matching the finalizeSession
    // call on the streaming side. Without it the two timelines would differ by the look-ahead.
    whole.diarizer.processComplete(audio, std::nullopt, std::nullopt, true);

    EXPECT_EQ(streaming.diarizer.numFramesProcessed(), whole.diarizer.numFramesProcessed());
    expectNear(streaming.diarizer.timeline()->finalizedPredictions(), whole.diarizer.timeline()->finalizedPredictions());
    const auto a = streaming.diarizer.state(), b = whole.diarizer.state();
    // The cache must end exactly at capacity and match the other run, since differing state would
    // make later chunks diverge even where the predictions so far agree.
    EXPECT_EQ(a.spkcacheLength, 188) << "compressed back to its capacity";
    EXPECT_EQ(a.spkcacheLength, b.spkcacheLength);
    EXPECT_EQ(a.fifoLength, b.fifoLength);
    // The stored embeddings are compared with a wider tolerance than the probabilities.
    expectNear(a.spkcache, b.spkcache, 1e-4f);
    expectNear(a.fifo, b.fifo, 1e-4f);

    // The same speakers speak at the same times: slots 1 and 2 twice, slot 3 once.
    const auto streamed = streaming.diarizer.timeline()->speakers(), complete = whole.diarizer.timeline()->speakers();
    // Entries for slot 0 in the conversation produce no speaker, which leaves three.
    ASSERT_EQ(streamed.size(), 3u);
    ASSERT_EQ(complete.size(), 3u);
    for (const auto& [slot, speaker] : streamed) {
        SCOPED_TRACE(slot);
        // Indexing by the streamed slot also proves that both runs chose the same slots: a missing
        // one would throw.
        EXPECT_EQ(speaker->finalizedSegments(), complete.at(slot)->finalizedSegments());
        EXPECT_EQ(speaker->finalizedSegmentCount(), slot == 3 ? 1u : 2u);
    }
}

TEST(SortformerDiarizer, WholeRecordingsReportProgressAndCountTheLookAhead) {
    LoadedDiarizer loaded;
    auto& diarizer = loaded.diarizer;
    const auto audio = testing::alternatingTone(160000);
    std::vector<std::array<std::int64_t, 3>> calls;
    const auto timeline = diarizer.processComplete(audio, std::nullopt, std::nullopt, false,
                                                   [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                                                       calls.push_back({done, total, chunks});
                                                   });
    // 160000 samples give 1001 mel frames. The 19th chunk ends at 104 + 18 * 48 = 968, while a
    // 20th would need 1016.
    ASSERT_EQ(calls.size(), 19u);
    // Progress advances by a chunk's 6 core frames, 6 * 8 * 160 = 7680 samples, and leaves out the
    // look-ahead. The last report is therefore 145920 of 160000, not the total.
    for (std::int64_t i = 0; i < 19; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)], (std::array<std::int64_t, 3>{7680 * (i + 1), 160000, i + 1}));
    EXPECT_EQ(diarizer.numFramesProcessed(), 19 * 6 + 7) << "finalized and tentative frames of the pass";
    EXPECT_EQ(timeline->numFinalizedFrames(), 19 * 6);
    EXPECT_EQ(timeline->numTentativeFrames(), 7);
    // Finalizing moves the look-ahead into the final frames: 19 * 6 + 7 = 121.
    EXPECT_EQ(diarizer.processComplete(audio, std::nullopt, std::nullopt, true)->numFinalizedFrames(), 121);

    // A file, and samples at another rate, are brought to 16 kHz first.
    testsupport::TemporaryDirectory folder;
    testsupport::writeWav(folder / "talk.wav", audio, {16000, 1, testsupport::WavSampleFormat::float32});
    EXPECT_EQ(diarizer.processComplete(folder / "talk.wav", std::nullopt, true)->numFinalizedFrames(), 121);
    std::vector<float> halfRate(80000);
    // Taking every second sample keeps the length at ten seconds for a rate of 8000 Hz, so after
    // resampling about the same number of frames must come out.
    for (std::size_t i = 0; i < halfRate.size(); ++i) halfRate[i] = audio[2 * i];
    EXPECT_NEAR(static_cast<double>(diarizer.processComplete(halfRate, 8000.0, std::nullopt, true)->numFinalizedFrames()),
                121.0, 1.0);

    // Shorter than one chunk: nothing to diarize.
    EXPECT_EQ(diarizer.processComplete(std::span(audio).first(16000), std::nullopt, std::nullopt, true)->numFrames(), 0);

    // Cancelled after the third chunk: the call ends with the cancellation error.
    platform::CancellationSource source;
    std::int64_t seen = 0;
    // The callback cancels from inside the pass. Since no later callback raises seen above 3, the
    // token must be honoured before a fourth chunk is reported.
    EXPECT_THROW(diarizer.processComplete(audio, std::nullopt, std::nullopt, true,
                                          [&](std::int64_t, std::int64_t, std::int64_t chunks) {
                                              seen = chunks;
                                              if (chunks == 3) source.cancel();
                                          },
                                          source.token()),
                 platform::CancellationError);
    EXPECT_EQ(seen, 3);
}

TEST(SortformerDiarizer, AModelOfAnotherGeometryIsNamedAndStillUsed) {
    testsupport::TemporaryDirectory folder;
    auto spec = testing::sortformerModelSpec(SortformerConfig::defaultPreset());
    // The first metadata entry is the chunk length. Just this text is changed, so the model still
    // runs with the default shapes while claiming another geometry.
    spec.metadata.front().second = "340";
    const auto bundle = testing::writeTinyCacheModel(folder / "Other.mlmodelc", spec);
    testing::LogCapture log;
    SortformerDiarizer diarizer;
    diarizer.initialize(bundle, MLComputeUnits::cpuOnly);
    EXPECT_TRUE(diarizer.isAvailable());
    const std::string mismatch =
        "Sortformer config mismatch — diarizer config does not match the loaded model. This produces incorrect and "
        "much slower diarization. diarizer(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=188) vs "
        "model(chunkLen=340, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=188). Construct SortformerDiarizer with "
        "the SortformerConfig matching the model variant.";
    // The mismatch is logged at error level but does not stop loading. The message gives both
    // geometries in full so that the differing number can be found.
    EXPECT_EQ(log.levelsOf(mismatch), std::vector{platform::LogLevel::error});
    const auto messages = log.messages("SortformerDiarizerPipeline");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Initializing Sortformer diarizer (combined pipeline mode)");
    // The elapsed time varies from run to run, so just the start and the unit at the end are
    // compared.
    EXPECT_TRUE(messages.back().starts_with("Sortformer initialized in ") && messages.back().ends_with("s"))
        << messages.back();

    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(messageOf([&] { diarizer.process(); }), notInitializedText);
    // A missing model throws, whereas unsuitable audio gives an empty result. These 100 samples
    // would be too short as well, so the model check comes first.
    EXPECT_EQ(messageOf([&] { diarizer.enrollSpeaker(testing::alternatingTone(100), std::nullopt, "Ann", false); }),
              notInitializedText);
}

TEST(SortformerDiarizer, EnrolledSpeakersKeepTheirSlotAndName) {
    LoadedDiarizer loaded(slotBandStride);
    auto& diarizer = loaded.diarizer;
    testing::LogCapture log;
    // Warnings reach the platform log at its error level.
    const auto warnings = [&] {
        std::vector<std::string> result;
        for (const auto& message : log.messages("SortformerDiarizerPipeline"))
            if (log.levelsOf(message).front() == platform::LogLevel::error) result.push_back(message);
        return result;
    };

    // Refusals that leave no trace.
    EXPECT_FALSE(diarizer.enrollSpeaker({}, std::nullopt, std::nullopt, false));
    EXPECT_FALSE(diarizer.enrollSpeaker({}, std::nullopt, "Ann", false));
    // 8000 samples are half a second, less than the 1.04 seconds (16640 samples) the message asks
    // for. The silence that follows is long enough to run through the model and is refused for its
    // content instead.
    EXPECT_FALSE(diarizer.enrollSpeaker(slotVoice(1, 8000), std::nullopt, "Ann", false));
    EXPECT_FALSE(diarizer.enrollSpeaker(testsupport::makeSilence(32000), std::nullopt, "Ann", false));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Failed to enroll speaker (no name) because no speech detected",
                              "Failed to enroll speaker named 'Ann' because no speech detected",
                              "Failed to enroll speaker named 'Ann': not enough audio was provided. Please provide "
                              "at least 1.04 seconds of speech.",
                              "Failed to enroll speaker named 'Ann' because no speech detected",
                          }));
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());

    // Ann's voice lands in slot 1, Bob's in slot 2. The state still holds the 18 frames of the
    // silent attempt: a failed enrollment does not reset it.
    const auto ann = diarizer.enrollSpeaker(slotVoice(1, 32000), std::nullopt, "Ann", false);
    // The silent attempt ran 3 chunks of 6 frames and Ann's 2 seconds run 3 more, so the FIFO
    // holds 36. That is still within its 40 frames, which is why the speaker cache is empty.
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->index(), 1);
    EXPECT_TRUE(testing::contains(log.messages("SortformerDiarizerPipeline"),
                                  "Enrolled speaker named 'Ann' with 32000 samples (2.0s), spkcache=0, fifo=36"));
    // 48000 samples at 24000 Hz are also 2 seconds; the rate has to be passed so that they are
    // resampled before matching.
    const auto bob = diarizer.enrollSpeaker(slotVoice(2, 48000, 0.5f, 24000), 24000.0, "Bob", false);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->index(), 2);
    // Enrolling primes the model state and registers the speaker, but leaves no processed frames
    // or segments behind, so the recording that follows starts at frame 0.
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_FALSE(diarizer.timeline()->hasSegments());

    // Another name for Ann's voice is refused unless overwriting is allowed.
    EXPECT_FALSE(diarizer.enrollSpeaker(slotVoice(1, 32000), std::nullopt, "Carl", false));
    EXPECT_EQ(warnings().back(), "Failed to enroll speaker named 'Carl': diarizer matched existing speaker 'Ann' at "
                                 "index 1 and overwritingAssignedSpeakerName=false");
    auto speakers = diarizer.timeline()->speakers();
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers.at(1)->name(), "Ann");
    EXPECT_EQ(speakers.at(2)->name(), "Bob");

    // Right after enrolling, a whole recording keeps the speakers by default.
    const auto talk = slotConversation({{1, 2}, {0, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 1}});
    // The third argument, which decides whether enrolled speakers are kept, is left unset here.
    // Its default depends on what happened before: kept right after enrolling, dropped once audio
    // has been streamed, as the end of this test shows.
    const auto timeline = diarizer.processComplete(talk, std::nullopt, std::nullopt, true);
    speakers = timeline->speakers();
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers.at(1)->name(), "Ann");
    EXPECT_EQ(speakers.at(1)->finalizedSegmentCount(), 2u);
    EXPECT_EQ(speakers.at(2)->name(), "Bob");
    EXPECT_EQ(speakers.at(2)->finalizedSegmentCount(), 1u);

    // With overwriting the slot takes the new name.
    const auto dana = diarizer.enrollSpeaker(slotVoice(1, 32000), std::nullopt, "Dana", true);
    ASSERT_TRUE(dana);
    EXPECT_EQ(dana->index(), 1);
    EXPECT_EQ(dana->name(), "Dana");
    EXPECT_EQ(warnings().back(), "Newly-enrolled speaker named 'Dana' will overwrite the old one named Ann at index 1");
    // The recording above left segments in the timeline, so this enrollment resets it. One entry
    // in the log means the earlier enrollments found no segments.
    EXPECT_EQ(log.levelsOf("Trying to enroll a speaker while timeline has segments; timeline will be reset").size(), 1u);

    // After streamed audio a whole recording starts afresh, without the enrolled speakers.
    diarizer.process(talk);
    diarizer.processComplete(talk, std::nullopt, std::nullopt, true);
    speakers = diarizer.timeline()->speakers();
    EXPECT_EQ(speakers.size(), 2u);
    // The two voices are found again by their slots, but the names are gone because the pass
    // cleared the enrollments.
    for (const auto& [slot, speaker] : speakers) EXPECT_FALSE(speaker->name()) << slot;
}

TEST(SortformerDiarizer, TwoThreadsOnOneDiarizerAreSerialised) {
    LoadedDiarizer loaded;
    auto& diarizer = loaded.diarizer;
    // 3 s: 5 chunks a pass. Each pass must see its own chunks 1 … 5 in order: a pass interleaved
    // with the other thread's would see its counters reset or jump.
    const auto first = testing::alternatingTone(48000, 1);
    const auto second = testing::alternatingTone(48000, 2);
    const auto run = [&](const std::vector<float>& audio, bool streamToo) {
        for (int round = 0; round < 3; ++round) {
            std::vector<std::int64_t> progress;
            // Passing false for keeping speakers makes each pass start from fresh state, so its
            // result does not depend on what the other thread did before.
            diarizer.processComplete(audio, std::nullopt, false, true,
                                     [&](std::int64_t done, std::int64_t, std::int64_t chunks) {
                                         EXPECT_EQ(done, chunks * 7680);
                                         progress.push_back(chunks);
                                     });
            EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
            // Reset, process and finalizeSession are separate calls, and the other thread's pass
            // may fall between them. Their updates are therefore not compared; this part puts
            // pressure on the whole-recording passes, which must stay undivided.
            if (streamToo) {
                diarizer.reset();
                for (std::size_t at = 0; at < audio.size(); at += 4000)
                    diarizer.process(std::span(audio).subspan(at, std::min<std::size_t>(4000, audio.size() - at)));
                diarizer.finalizeSession();
            }
            const auto state = diarizer.state();
            // The state must be a consistent snapshot: a FIFO copied halfway through a chunk could
            // hold a number of values that does not match its length times 512.
            EXPECT_EQ(state.fifo.size(), static_cast<std::size_t>(state.fifoLength * 512));
            // The other thread may have reset or advanced the counter meanwhile, so no exact value
            // can be expected.
            EXPECT_GE(diarizer.numFramesProcessed(), 0);
            (void)diarizer.timeline()->finalizedPredictions();
        }
    };
    std::thread other([&] { run(second, true); });
    run(first, false);
    // The join must come before the comparison below, and before the audio and the lambda that the
    // thread uses by reference go out of scope.
    other.join();

    // Afterwards the diarizer gives exactly what a single caller gets.
    LoadedDiarizer alone;
    const auto expected = alone.diarizer.processComplete(first, std::nullopt, false, true)->finalizedPredictions();
    // Compared for exact equality, without a tolerance: the same audio from a fresh start must
    // repeat the same arithmetic.
    EXPECT_EQ(diarizer.processComplete(first, std::nullopt, false, true)->finalizedPredictions(), expected);
}

} // namespace
} // namespace halvenmoor

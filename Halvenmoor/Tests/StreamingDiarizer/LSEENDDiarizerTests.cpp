// The LS-EEND streaming diarizer over the tiny stand-in model: a low tone speaks as slot 0, a
// high tone as slot 1, silence as nobody (see TinyLSEENDModel.hpp). The stand-in has no output
// delay of its own, so with the first convDelay outputs dropped its frames come 0.2 s early.
// Tones fade in and out, as an abrupt edge would splash energy into every band.

#include "Halvenmoor/Diarizer/LSEEND/LSEENDDiarizer.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/SegmentPrinting.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/TinyLSEENDModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace halvenmoor {
namespace {

// The sample rate the tiny model expects; one second of audio is therefore 8000 samples.
constexpr int rate = 8000;
constexpr std::size_t second = 8000;

std::vector<float> silence(std::size_t samples) { return std::vector<float>(samples, 0.0f); }
// Applies a raised-cosine ramp of a twentieth of a second to both ends: 400 samples at 8 kHz, with
// gain 0 at the first and 0.5 at the 200th. The second loop condition keeps the index inside tones
// shorter than the ramp.
std::vector<float> faded(std::vector<float> tone, int sampleRate) {
    const auto ramp = static_cast<std::size_t>(sampleRate / 20);
    for (std::size_t i = 0; i < ramp && i < tone.size(); ++i) {
        const float gain = 0.5f - 0.5f * std::cos(3.14159265f * static_cast<float>(i) / static_cast<float>(ramp));
        tone[i] *= gain;
        tone[tone.size() - 1 - i] *= gain;
    }
    return tone;
}
std::vector<float> lowVoice(std::size_t samples) { return faded(testsupport::makeSine(300, rate, samples, 0.4f), rate); }
std::vector<float> highVoice(std::size_t samples) {
    return faded(testsupport::makeSine(3300, rate, samples, 0.4f), rate);
}
// Two dropped outputs of 0.1 s each. The tests subtract it from the time at which a tone really
// starts or ends.
constexpr float earlier = 0.2f;
std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class LSEENDDiarizerTest : public ::testing::Test {
protected:
    // Has to be declared before the model, whose initializer writes the bundle into this folder.
    testsupport::TemporaryDirectory folder{"lseend-diarizer"};
    std::shared_ptr<LSEENDModel> model = std::make_shared<LSEENDModel>(
        testing::writeTinyLSEENDBundle(folder / "tiny.mlmodelc"), platform::MLComputeUnits::cpuOnly);
};

// The diarizer can be built before its model and has a one-slot timeline until then. Empty audio
// is a no-op, while calls that need the model throw notInitialized instead of returning nothing.
TEST_F(LSEENDDiarizerTest, WithoutAModelOnlyEmptyAudioIsAccepted) {
    LSEENDDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_EQ(diarizer.timeline()->config(), DiarizerTimelineConfig::defaultConfig(1, 0.1f));
    EXPECT_NO_THROW(diarizer.addAudio({}));
    const auto requireNotInitialized = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "ran without a model";
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::notInitialized);
        }
    };
    const auto samples = silence(10);
    requireNotInitialized([&] { diarizer.addAudio(samples); });
    requireNotInitialized([&] { diarizer.process(); });
    requireNotInitialized([&] { diarizer.finalizeSession(); });
    requireNotInitialized([&] { diarizer.processComplete(samples, std::nullopt, std::nullopt, true); });
    requireNotInitialized([&] { diarizer.enrollSpeaker(samples, std::nullopt, "Ada", false); });
}

// The first chunk needs 8048 samples and later ones 8000. A chunk yields 10 frames of 0.1 s, and
// the model delay takes 2 from the first chunk alone, hence 8 + 10 = 18. The slot count in the
// given configuration is replaced by the model's 2.
TEST_F(LSEENDDiarizerTest, StreamingDropsTheModelDelayOnceAndFinalizesTheTail) {
    auto config = DiarizerTimelineConfig::defaultConfig(1, 0.1f);
    config.minFramesOn = 1;
    LSEENDDiarizer diarizer(model, config);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.targetSampleRate(), 8000);
    EXPECT_NEAR(*diarizer.modelFrameHz(), 10.0, 1e-6);
    EXPECT_EQ(diarizer.numSpeakers(), 2);
    EXPECT_EQ(diarizer.timeline()->config().numSpeakers, 2);
    EXPECT_EQ(diarizer.timeline()->config().minFramesOn, 1); // other settings are kept

    // Not a whole chunk yet.
    EXPECT_FALSE(diarizer.process(silence(8000)));
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);

    // Exactly two chunks: 8 frames of the first (2 dropped), 10 of the second.
    const auto audio = joined({silence(8048), lowVoice(8000)});
    // The first 8000 samples of silence were already buffered by the call above. This adds the
    // missing 48 and the voice, 16048 in total.
    const auto update = diarizer.process(std::span(audio).subspan(8000));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 18);
    EXPECT_EQ(update->chunkResult.tentativeFrameCount, 0);
    EXPECT_EQ(diarizer.numFramesProcessed(), 18);
    EXPECT_FALSE(diarizer.process());

    // The low voice runs on to the end of the stream: only finalizing closes it, as slot 0.
    diarizer.addAudio(lowVoice(second));
    diarizer.process();
    // Needed even though the audio filled whole chunks: the model delay still holds back the last
    // frames, and the open run has to be closed.
    const auto tail = diarizer.finalizeSession();
    ASSERT_TRUE(tail);
    const auto speakers = diarizer.timeline()->speakers();
    ASSERT_TRUE(speakers.contains(0));
    EXPECT_FALSE(speakers.contains(1));
    const auto segments = speakers.at(0)->finalizedSegments();
    ASSERT_FALSE(segments.empty());
    // The voice was made in two pieces, each faded at its ends, so the dip between them may split
    // the turn. The test therefore looks at the first start and the last end, not at the number of
    // segments.
    EXPECT_NEAR(segments.front().startTime(), 1.0f - earlier, 0.1f);
    EXPECT_NEAR(segments.back().endTime(), 3.0f - earlier, 0.15f);
    EXPECT_EQ(speakers.at(0)->tentativeSegmentCount(), 0u);
    // A second call finds nothing left to finalize.
    EXPECT_FALSE(diarizer.finalizeSession());

    // Audio after the end is still processed; a reset starts over.
    diarizer.reset();
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    diarizer.addAudio(silence(8048));
    EXPECT_EQ(diarizer.process()->chunkResult.finalizedFrameCount, 8);
    EXPECT_TRUE(diarizer.finalizeSession());
}

// Runs a whole recording in one call, first from samples, then from a file. The tone sounds from
// second 1 to 3, and the turn is expected 0.2 s earlier.
TEST_F(LSEENDDiarizerTest, WholeRecordingsAtAnyRateWithProgress) {
    LSEENDDiarizer diarizer(model, std::nullopt);
    const auto recording = joined({silence(second), highVoice(2 * second), silence(2 * second)});

    std::vector<std::array<std::int64_t, 3>> calls;
    const auto timeline = diarizer.processComplete(recording, 8000.0, std::nullopt, true,
                                                   [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                                                       calls.push_back({done, total, chunks});
                                                   });
    EXPECT_EQ(timeline, diarizer.timeline());
    ASSERT_GE(calls.size(), 5u);
    // Progress comes once per chunk: samples done grow by 8000, the total stays fixed and the
    // chunk count starts at 1.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i][0], static_cast<std::int64_t>((i + 1) * 8000));
        EXPECT_EQ(calls[i][1], calls[0][1]);
        EXPECT_EQ(calls[i][2], static_cast<std::int64_t>(i + 1));
    }
    const auto speakers = timeline->speakers();
    ASSERT_TRUE(speakers.contains(1));
    const auto high = speakers.at(1)->finalizedSegments();
    ASSERT_EQ(high.size(), 1u);
    EXPECT_NEAR(high[0].startTime(), 1.0f - earlier, 0.1f);
    EXPECT_NEAR(high[0].endTime(), 3.0f - earlier, 0.15f);
    const auto frames = diarizer.numFramesProcessed();
    // 5 s at 10 frames a second. Without flushing the model at the end, the 2 frames lost to the
    // delay would be missing.
    EXPECT_GE(frames, 50); // every real frame came out

    // The same recording as a 16 kHz file gives the same speaker turn.
    const auto wav = folder / "recording.wav";
    // Twice the samples at twice the rate keep the same seconds. The fade gets the file's rate so
    // that its ramp lasts equally long.
    const auto upsampled = joined({silence(2 * second), faded(testsupport::makeSine(3300, 16000, 4 * second, 0.4f), 16000),
                                   silence(4 * second)});
    testsupport::writeWav(wav, upsampled, {16000, 1, testsupport::WavSampleFormat::float32});
    const auto fromFile = diarizer.processComplete(wav, std::nullopt, true);
    const auto fileSegments = fromFile->speakers().at(1)->finalizedSegments();
    ASSERT_EQ(fileSegments.size(), 1u);
    EXPECT_NEAR(fileSegments[0].startTime(), high[0].startTime(), 0.15f);
    EXPECT_NEAR(fileSegments[0].endTime(), high[0].endTime(), 0.15f);
    EXPECT_ANY_THROW(diarizer.processComplete(folder / "missing.wav", std::nullopt, true));
}

// Enrolling plays a voice through the model, sees which slot answers and gives that slot the name.
// The segments made on the way are removed and the frame count returns to 0, so the stream starts
// after enrollment with named but empty speakers.
TEST_F(LSEENDDiarizerTest, EnrolledVoicesNameTheirSlots) {
    LSEENDDiarizer diarizer(model, std::nullopt);
    diarizer.process(silence(3 * second));

    const auto ada = diarizer.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Ada", false);
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->index(), 0);
    EXPECT_EQ(ada->name(), "Ada");
    EXPECT_FALSE(diarizer.timeline()->hasSegments());
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);

    const auto bob = diarizer.enrollSpeaker(highVoice(2 * second), 8000.0, "Bob", false);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->index(), 1);
    // The second enrollment keeps the first speaker, as the same object.
    EXPECT_EQ(diarizer.timeline()->speakers().at(0), ada);

    // Failed enrollments leave the stream exactly as it was.
    diarizer.process(joined({highVoice(second), silence(second)}));
    // Taken while the stream has real segments, so a failed attempt that reset the timeline would
    // show.
    const auto before = diarizer.timeline()->takeSnapshot();
    const auto framesBefore = diarizer.numFramesProcessed();
    EXPECT_FALSE(diarizer.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Cy", false)); // slot 0 is Ada's
    EXPECT_FALSE(diarizer.enrollSpeaker(silence(2 * second), std::nullopt, "Cy", false));   // nobody speaks
    EXPECT_EQ(diarizer.timeline()->takeSnapshot(), before);
    EXPECT_EQ(diarizer.numFramesProcessed(), framesBefore);
    EXPECT_EQ(ada->name(), "Ada");

    // The stream goes on as if nothing had been tried.
    LSEENDDiarizer twin(model, std::nullopt);
    // The snapshot cannot show what the model itself remembers. The twin gets the same calls
    // without the two failed ones; equal timelines after more audio show that the attempts left no
    // trace there either.
    twin.process(silence(3 * second));
    twin.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Ada", false);
    twin.enrollSpeaker(highVoice(2 * second), 8000.0, "Bob", false);
    twin.process(joined({highVoice(second), silence(second)}));
    const auto next = joined({lowVoice(second), silence(2 * second)});
    diarizer.process(next);
    twin.process(next);
    EXPECT_EQ(diarizer.timeline()->takeSnapshot(), twin.timeline()->takeSnapshot());

    // Overwriting is allowed when asked.
    const auto cy = diarizer.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Cy", true);
    ASSERT_TRUE(cy);
    // Overwriting renames the speaker in the slot instead of replacing the object, so pointers
    // held by callers stay current.
    EXPECT_EQ(cy, ada);
    EXPECT_EQ(ada->name(), "Cy");

    // Enrolled speakers (no segments yet) survive a whole-recording run unless dropped.
    diarizer.processComplete(silence(2 * second), std::nullopt, std::nullopt, true);
    EXPECT_EQ(diarizer.timeline()->speakers().size(), 2u);
    // The third argument decides whether speakers are kept; leaving it empty kept them above,
    // false drops them.
    diarizer.processComplete(silence(2 * second), std::nullopt, false, true);
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
}

// Cleanup lets go of the model but leaves the results readable, and processing then throws. Reset
// does the reverse: it clears the speakers, even an enrolled one, while the model stays in use.
TEST_F(LSEENDDiarizerTest, CleanupKeepsTheTimelineResetDoesNot) {
    LSEENDDiarizer diarizer(model, std::nullopt);
    ASSERT_TRUE(diarizer.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Ada", false));
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.numSpeakers());
    EXPECT_EQ(diarizer.timeline()->speakers().size(), 1u);
    EXPECT_THROW(diarizer.process(), LSEENDError);

    // Initializing again makes the diarizer usable without building a new one, but the earlier
    // results are gone afterwards, so a caller has to read them first.
    diarizer.initialize(model);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_TRUE(diarizer.timeline()->speakers().empty()); // a new model brings a new timeline
    ASSERT_TRUE(diarizer.enrollSpeaker(lowVoice(2 * second), std::nullopt, "Ada", false));
    diarizer.reset();
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
}

} // namespace
} // namespace halvenmoor

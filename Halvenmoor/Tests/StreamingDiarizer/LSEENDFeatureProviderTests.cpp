/*
 * Checks how audio becomes model input: a queue cuts a stream into overlapping chunks, and a
 * provider turns samples into normalised mel chunks with a decoder mask. Samples enter through the
 * enqueue calls, with or without a rate or from a file, and leave one chunk at a time through
 * emitNextChunk. Queued samples, the running mean and the model state live on between calls, so a
 * result depends on the calls before it until a reset or rollback. Expected numbers follow from
 * the tiny configuration, with a hop of 80 samples, 8 mel bands and 10 output frames per chunk.
 */
#include "Halvenmoor/Diarizer/LSEEND/LSEENDFeatureProvider.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/TinyLSEENDModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace halvenmoor {
namespace {

using testing::tinyLSEENDMetadata;

std::vector<float> range(float from, float to) {
    std::vector<float> values;
    for (float v = from; v <= to; v += 1) values.push_back(v);
    return values;
}

// A span owns nothing, so the values are copied out before a later append can move them. No chunk
// gives an empty vector.
std::vector<float> copyOf(std::optional<std::span<const float>> view) {
    return view ? std::vector<float>(view->begin(), view->end()) : std::vector<float>{};
}

TEST(StreamingChunkQueueTest, ChunksOverlapByTheirContext) {
    // Chunks of 4 with 2 before and 1 after take 7 floats, but a pop moves the head by only 4. The
    // 2 zeros fill the left context of the first chunk, so 7 appended values make 9 floats: the
    // pop reads indices 0 to 6, and the 5 left from the head are too few until two more arrive.
    StreamingChunkQueue queue(4, 2, 1, 1);
    EXPECT_EQ(queue.buffer, (std::vector<float>{0, 0}));
    EXPECT_EQ(queue.head, 0);
    queue.append(range(1, 7));
    EXPECT_EQ(copyOf(queue.popNextChunk()), (std::vector<float>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.head, 4);
    EXPECT_FALSE(queue.popNextChunk());
    queue.append(range(8, 9));
    EXPECT_EQ(copyOf(queue.popNextChunk()), (std::vector<float>{3, 4, 5, 6, 7, 8, 9}));

    StreamingChunkQueue all(4, 2, 1, 1);
    all.append(range(1, 11));
    // With 13 floats, (13 - 7) / 4 + 1 gives 2 chunks. They come out as one run of 2 * 4 + 3 = 11
    // floats, with the shared context present once, and the head moves by 8.
    EXPECT_EQ(all.readyChunks(), 2);
    EXPECT_EQ(copyOf(all.popAllChunks()), (std::vector<float>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(all.head, 8);
    EXPECT_FALSE(all.popAllChunks());

    // Consumed floats are dropped only when the buffer would grow; the values stay in order.
    StreamingChunkQueue frames(2, 1, 0, 2);
    for (int round = 0; round < 50; ++round) {
        // Each round adds two frames of 2 floats and pops one chunk of two frames. Indices 0 and 1
        // hold the frame before, which puts the new frames at 2 and 4.
        frames.append(std::vector<float>{float(round), float(round), float(round) + 0.5f, float(round) + 0.5f});
        const auto chunk = copyOf(frames.popNextChunk());
        ASSERT_EQ(chunk.size(), 6u);
        EXPECT_EQ(chunk[2], float(round));
        EXPECT_EQ(chunk[4], float(round) + 0.5f);
    }
    // A padded chunk is (2 + 1) * 2 = 6 floats, so after 200 appended floats the buffer may hold
    // no more than 12.
    EXPECT_LE(frames.buffer.size(), 2u * static_cast<std::size_t>(frames.paddedChunkFloats));
    frames.reset();
    EXPECT_EQ(frames.buffer, (std::vector<float>{0, 0}));
    EXPECT_EQ(frames.head, 0);
}

TEST(LSEENDFeatureProviderTest, AudioBecomesNormalisedMelChunksWithTheirMask) {
    const auto m = tinyLSEENDMetadata();
    LSEENDFeatureProvider provider(m);
    EXPECT_EQ(provider.flushSampleCount(), 80 * (7 + 2 * 10) + 128);
    // The first chunk takes the first ten entries, so its frames 0 and 1 are warm-up and 8 count.
    EXPECT_EQ(provider.decoderMask(), (std::vector<float>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // With 128 zeros in front, 100 frames of 256 samples at hop 80 end at 256 + 99 * 80 = 8176,
    // which leaves 8048 real samples. One sample less and no chunk is ready.
    const auto tone = testsupport::makeWhiteNoise(8000 + 48, 7, 0.3f);
    provider.enqueueAudio(std::span(tone).first(8047), std::nullopt, true);
    EXPECT_EQ(provider.readyChunks(), 0);
    EXPECT_FALSE(provider.emitNextChunk());
    provider.enqueueAudio(std::span(tone).last(1), std::nullopt, true);
    EXPECT_EQ(provider.readyChunks(), 1);

    const auto input = provider.emitNextChunk();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->warmupFrames, 2);
    const auto mask = input->decoderMask();
    EXPECT_EQ(mask->value<float>(0), 0.0f);
    EXPECT_EQ(mask->value<float>(1), 0.0f);
    EXPECT_EQ(mask->value<float>(2), 1.0f);

    // The same analysis done by hand: the first frame centred on the first sample, log10 mels,
    // minus the running mean; the chunk starts with the seven zero frames of its left context.
    AudioMelSpectrogram mel(8000, 8, 256, 80, 200, 0.0f, 1, 1e-10f, AudioMelSpectrogram::LogFloorMode::clamped, true);
    std::vector<float> padded(128, 0.0f);
    padded.insert(padded.end(), tone.begin(), tone.end());
    const auto expected = mel.computeFlatTransposed(padded, 0, AudioMelSpectrogram::PaddingMode::prePadded);
    ASSERT_EQ(expected.melLength, 100);
    const auto& features = *input->melFeatures();
    std::vector<double> mean(8, 0.0);
    // Of the 105 frames in a chunk 7 are zeros, so only 98 of the 100 computed frames appear in
    // it. The mean takes in a frame before it is subtracted from that frame, which makes the first
    // one 0 in every band. The factor 0.4342945 is 1 / ln 10 and turns natural logs into log10.
    for (int t = 0; t < 98; ++t) {
        for (int b = 0; b < 8; ++b) {
            const double value = expected.mel[static_cast<std::size_t>(t * 8 + b)] * 0.4342945;
            mean[static_cast<std::size_t>(b)] += (value - mean[static_cast<std::size_t>(b)]) / (t + 1);
            EXPECT_NEAR(features.value<float>(static_cast<std::size_t>((7 + t) * 8 + b)),
                        value - mean[static_cast<std::size_t>(b)], 1e-4)
                << "frame " << t << " band " << b;
        }
    }
    for (int i = 0; i < 7 * 8; ++i) EXPECT_EQ(features.value<float>(static_cast<std::size_t>(i)), 0.0f);

    // The next chunk is all ones; after a reset the first-chunk mask comes back.
    provider.enqueueAudio(testsupport::makeWhiteNoise(8000, 8, 0.3f), std::nullopt, false);
    // Another 8000 samples complete this chunk without the extra 48, because the overlap is still
    // queued from the first.
    const auto second = provider.emitNextChunk();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->warmupFrames, 0);
    EXPECT_EQ(second->decoderMask()->value<float>(0), 1.0f);
    provider.reset();
    provider.enqueueAudio(tone, std::nullopt, true);
    const auto again = provider.emitNextChunk();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->warmupFrames, 2);
    EXPECT_EQ(again->decoderMask()->value<float>(1), 0.0f);
}

TEST(LSEENDFeatureProviderTest, RatesSilenceAtTheEndAndFiles) {
    const auto m = tinyLSEENDMetadata();
    struct Case {
        std::size_t samples;
        std::optional<double> rate;
        std::int64_t ready;
    };
    // A chunk needs 8048 samples at 8000 Hz. 16096 samples at 16000 Hz halve to exactly that,
    // while 16000 become 8000 and fall 48 short.
    for (const auto& c : {Case{8048, std::nullopt, 1}, Case{8048, 44100.0, 1}, Case{16096, 16000.0, 1},
                          Case{16000, 16000.0, 0}, Case{0, 16000.0, 0}, Case{8048, 8000.0, 1}}) {
        LSEENDFeatureProvider provider(m);
        const auto samples = testsupport::makeSine(440, c.rate ? static_cast<int>(*c.rate) : 8000, c.samples, 0.3f);
        // Without a rate the samples are taken as they are, whatever rate they were made at.
        provider.enqueueAudio(samples, c.rate == 44100.0 ? std::nullopt : c.rate, true);
        EXPECT_EQ(provider.readyChunks(), c.ready) << c.samples << " at " << c.rate.value_or(0);
    }

    // Silence at the end rounds the audio up to whole chunks and lets the look-ahead out.
    LSEENDFeatureProvider provider(m);
    provider.enqueueAudio(testsupport::makeSine(300, 8000, 8048, 0.3f), std::nullopt, true);
    // No chunk is emitted between these calls, so the count shows their effect alone: it stays at
    // 1 after false and reaches 3 after true.
    provider.drainRightContextWithSilence(false);
    EXPECT_EQ(provider.readyChunks(), 1);
    provider.drainRightContextWithSilence(true);
    EXPECT_EQ(provider.readyChunks(), 3);

    testsupport::TemporaryDirectory folder("lseend-features");
    const auto wav = folder / "voice.wav";
    testsupport::writeWav(wav, testsupport::makeSine(300, 16000, 16096, 0.3f), {16000, 1});
    LSEENDFeatureProvider fromFile(m);
    // The returned count is taken after conversion, so 16096 samples at 16000 Hz give 8048. The
    // failed load below must leave the queued chunk as it was.
    EXPECT_EQ(fromFile.enqueueAudioFile(wav), 8048);
    EXPECT_EQ(fromFile.readyChunks(), 1);
    EXPECT_ANY_THROW(fromFile.enqueueAudioFile(folder / "missing.wav"));
    EXPECT_EQ(fromFile.readyChunks(), 1);
}

TEST(LSEENDFeatureProviderTest, SnapshotsRestoreQueuesMeanAndOptionallyTheState) {
    const auto m = tinyLSEENDMetadata();
    LSEENDFeatureProvider provider(m);
    // Three chunks need 8048 + 2 * 8000 = 24048 samples and a fourth would need 32048, so 30000
    // give exactly three: one before the first snapshot, one replayed after it and one replayed
    // after the second.
    provider.enqueueAudio(testsupport::makeWhiteNoise(30000, 3, 0.3f), std::nullopt, true);
    auto first = provider.emitNextChunk();
    ASSERT_TRUE(first);

    auto snapshot = provider.takeSnapshot();
    const auto next = provider.emitNextChunk();
    ASSERT_TRUE(next);
    const std::vector<float> expected(next->melFeatures()->data<float>(),
                                      next->melFeatures()->data<float>() + next->melFeatures()->count());
    // Written through the emitted input and read back after the rollback: passing true keeps the
    // present state. The features must still match, which needs both the queues and the running
    // mean from the snapshot.
    next->state().encRetScale->setValue(0, 9.0f);

    provider.rollback(std::move(snapshot), true);
    const auto again = provider.emitNextChunk();
    ASSERT_TRUE(again);
    EXPECT_EQ(std::vector<float>(again->melFeatures()->data<float>(),
                                 again->melFeatures()->data<float>() + again->melFeatures()->count()),
              expected);
    EXPECT_EQ(again->state().encRetScale->value<float>(0), 9.0f);

    // Passing false takes the state from the snapshot too, so the 5 written there replaces the 9.
    auto saved = provider.takeSnapshot();
    saved.state.encRetScale->setValue(0, 5.0f);
    provider.emitNextChunk();
    provider.rollback(std::move(saved), false);
    const auto replay = provider.emitNextChunk();
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->state().encRetScale->value<float>(0), 5.0f);

    // A provider made from a snapshot continues where it was taken.
    auto restoredFrom = provider.takeSnapshot();
    LSEENDFeatureProvider restored(m, std::move(restoredFrom));
    EXPECT_EQ(restored.readyChunks(), provider.readyChunks());
}

} // namespace
} // namespace halvenmoor

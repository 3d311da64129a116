/*
 * Follows samples from write to chunk, checking which samples each chunk holds and when it starts.
 * Written samples collect in a buffer, and once enough are there a chunk goes to a bound consumer
 * or waits for readChunkIfAvailable. Most tests write numbered samples, so a dropped, repeated or
 * shifted one shows up as a wrong value. Sizes are given in seconds and checked in samples at
 * 16000 Hz, where 0.25 s is 4000 samples.
 */
#include "Halvenmoor/Audio/AudioStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

using halvenmoor::AudioStream;
using halvenmoor::AudioStreamChunkingStrategy;
using halvenmoor::AudioStreamError;
using halvenmoor::AudioStreamStartupStrategy;
using Chunk = AudioStream::Chunk;

/// Samples numbered from `first`, so chunks show exactly which samples they hold.
std::vector<float> numbered(long first, long count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    // Float represents whole numbers exactly up to 2^24, far above the values used here, so chunks
    // can be compared with plain equality.
    std::iota(samples.begin(), samples.end(), static_cast<float>(first));
    return samples;
}

// Reading removes a chunk from the stream, so a second call returns only what later writes have
// completed.
std::vector<Chunk> drain(AudioStream& stream) {
    std::vector<Chunk> chunks;
    while (auto chunk = stream.readChunkIfAvailable()) chunks.push_back(*chunk);
    return chunks;
}

TEST(AudioStream, SizesComeFromDurationsAndRate) {
    AudioStream stream(0.5, std::nullopt, 0, AudioStreamChunkingStrategy::useFixedSkip,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000);
    EXPECT_EQ(stream.chunkSize(), 8000);
    // No skip was given, so it takes the chunk size and the overlap comes out as 0.
    EXPECT_EQ(stream.skipSize(), 8000);
    EXPECT_EQ(stream.overlapSize(), 0);
    EXPECT_DOUBLE_EQ(stream.chunkOverlap(), 0.0);
    // One sample short of two chunks: the first is delivered and 7999 samples stay behind.
    stream.write(numbered(0, 15999));
    EXPECT_EQ(drain(stream).size(), 1u);
    stream.write(numbered(15999, 2)); // capacity 16000 holds the second chunk whole
    const auto chunks = drain(stream);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].chunk, numbered(8000, 8000));
}

TEST(AudioStream, ConstructionRefusesImpossibleChunking) {
    struct Case {
        double duration;
        std::optional<double> skip, capacity;
        AudioStreamError::Kind kind;
        // Last and with a default, so that the cases which do not concern the rate can leave it
        // out.
        double rate = 16000;
    };
    // The skip must be above 0 and no longer than the chunk, and the capacity must hold at least
    // one chunk. In the last case both values are negative and their product is a plausible 16000
    // samples, so the duration has to be checked by itself.
    const std::vector<Case> cases{
        {0.0, std::nullopt, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {1.0, 1.5, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
        {1.0, 0.0, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
        {1.0, 0.5, 0.9, AudioStreamError::Kind::bufferTooSmall},
        {-1.0, std::nullopt, std::nullopt, AudioStreamError::Kind::invalidChunkDuration, -16000},
    };
    for (const auto& c : cases) {
        try {
            AudioStream(c.duration, c.skip, 0, AudioStreamChunkingStrategy::useFixedSkip,
                        AudioStreamStartupStrategy::waitForFullChunk, c.rate, c.capacity);
            ADD_FAILURE() << c.duration;
        } catch (const AudioStreamError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(AudioStream, StartupStrategiesShapeTheFirstChunks) {
    const double start = 10.0;
    struct Expected {
        long firstSample; // index into the written samples; negative: leading silence
        long size;
        double startTime;
    };
    struct Case {
        AudioStreamStartupStrategy startup;
        std::vector<Expected> chunks; // after 28000 samples in pieces of 1000
    };
    // A chunk is 16000 samples and a skip 4000. Waiting for a full chunk delivers after 16000,
    // 20000, 24000 and 28000 samples, four in all. The other two strategies deliver after each
    // 4000, seven in all. Starting silent puts 12000 zeros in front, so the first chunk begins
    // 0.75 s early at 9.25. Ramping up keeps the start at 10.0 while the chunk grows to full size,
    // and only then slides.
    const std::vector<Case> cases{
        {AudioStreamStartupStrategy::waitForFullChunk,
         {{0, 16000, 10.0}, {4000, 16000, 10.25}, {8000, 16000, 10.5}, {12000, 16000, 10.75}}},
        {AudioStreamStartupStrategy::startSilent,
         {{-12000, 16000, 9.25}, {-8000, 16000, 9.5}, {-4000, 16000, 9.75}, {0, 16000, 10.0}, {4000, 16000, 10.25},
          {8000, 16000, 10.5}, {12000, 16000, 10.75}}},
        {AudioStreamStartupStrategy::rampUpChunkSize,
         {{0, 4000, 10.0}, {0, 8000, 10.0}, {0, 12000, 10.0}, {0, 16000, 10.0}, {4000, 16000, 10.25},
          {8000, 16000, 10.5}, {12000, 16000, 10.75}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.startup));
        AudioStream stream(1.0, 0.25, start, AudioStreamChunkingStrategy::useFixedSkip, c.startup, 16000);
        std::vector<Chunk> delivered;
        stream.bind([&](const std::vector<float>& chunk, double time) { delivered.push_back({chunk, time}); });
        // Pieces of 1000 are smaller than a skip, so a single write completes at most one chunk.
        for (long piece = 0; piece < 28; ++piece) stream.write(numbered(piece * 1000, 1000));
        ASSERT_EQ(delivered.size(), c.chunks.size());
        for (std::size_t i = 0; i < delivered.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& expected = c.chunks[i];
            EXPECT_DOUBLE_EQ(delivered[i].chunkStartTime, expected.startTime);
            ASSERT_EQ(static_cast<long>(delivered[i].chunk.size()), expected.size);
            // A first sample of -12000 means 12000 leading zeros, after which index 12000 holds
            // written sample 0.
            const long silence = std::max(0L, -expected.firstSample);
            for (long k = 0; k < expected.size; ++k)
                ASSERT_EQ(delivered[i].chunk[k], k < silence ? 0.0f : static_cast<float>(expected.firstSample + k)) << k;
        }
    }
}

TEST(AudioStream, OneLongPieceKeepsTheNewestOrEveryStepDependingOnStrategy) {
    AudioStream recent(1.0, 0.5, 0, AudioStreamChunkingStrategy::useMostRecent,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000);
    // One write of three chunk lengths. Only the newest 16000 samples are delivered, and 32000 /
    // 16000 gives the start of 2.0.
    recent.write(numbered(0, 48000));
    auto chunks = drain(recent);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 2.0);
    EXPECT_EQ(chunks[0].chunk, numbered(32000, 16000));
    // The next chunk keeps the overlap and needs skipSize new samples.
    recent.write(numbered(48000, 7999));
    EXPECT_FALSE(recent.hasNewChunk());
    recent.write(numbered(55999, 1));
    chunks = drain(recent);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 2.5);
    EXPECT_EQ(chunks[0].chunk, numbered(40000, 16000));

    AudioStream fixed(1.0, 0.5, 0, AudioStreamChunkingStrategy::useFixedSkip,
                      AudioStreamStartupStrategy::waitForFullChunk, 16000);
    fixed.write(numbered(0, 48000));
    chunks = drain(fixed);
    // Steps of 8000 within the newest 24000 samples give chunks at 24000 and 32000. The earlier
    // positions 0, 8000 and 16000 are not delivered, and the start times still count from the
    // first sample written.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 1.5);
    EXPECT_EQ(chunks[0].chunk, numbered(24000, 16000));
    EXPECT_DOUBLE_EQ(chunks[1].chunkStartTime, 2.0);
    EXPECT_EQ(chunks[1].chunk, numbered(32000, 16000));
    EXPECT_EQ(fixed.readChunkIfAvailable(), std::nullopt);
}

TEST(AudioStream, TimedWritesFillGapsWithSilenceAndOverwriteOverlaps) {
    AudioStream stream(1.0, 1.0, 0, AudioStreamChunkingStrategy::useFixedSkip,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000);
    // The time given is the end of the piece: 8000 samples ending at 0.5 s begin at 0. Numbering
    // from 1 keeps real samples apart from the 0 used for silence.
    stream.write(numbered(1, 8000), 0.5);
    stream.write(numbered(10001, 6400), 1.0 + 0.0); // ends at 1.0 s although 0.5 + 0.4 were expected: 0.1 s gap
    auto chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin(), chunk->chunk.begin() + 8000), numbered(1, 8000));
    // The second piece lasts 0.4 s and ends at 1.0 s, so it begins at sample 9600. Samples 8000 to
    // 9599 were never written and are filled with zeros.
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin() + 8000, chunk->chunk.begin() + 9600), std::vector<float>(1600, 0.0f));
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin() + 9600, chunk->chunk.end()), numbered(10001, 6400));

    AudioStream overlapping(1.0, 1.0, 0, AudioStreamChunkingStrategy::useFixedSkip,
                            AudioStreamStartupStrategy::waitForFullChunk, 16000);
    overlapping.write(numbered(1, 10000), 10000.0 / 16000);
    // 8000 samples ending at 1.0 s begin at sample 8000, while the buffer already reaches 10000.
    // The later write wins for those 2000 samples, and the total comes to exactly one chunk.
    overlapping.write(numbered(50001, 8000), 16000.0 / 16000); // starts 2000 samples before the buffered end
    chunk = overlapping.readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin(), chunk->chunk.begin() + 8000), numbered(1, 8000));
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin() + 8000, chunk->chunk.end()), numbered(50001, 8000));
}

TEST(AudioStream, ConsumersCanUnbindMidDeliveryAndTheirFailuresReachTheWriter) {
    // A capacity of 1.0 s holds ten chunks of 1600, so the single write below loses nothing.
    AudioStream stream(0.1, std::nullopt, 0, AudioStreamChunkingStrategy::useFixedSkip,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000, 1.0);
    int calls = 0;
    stream.bind([&](const std::vector<float>&, double) {
        ++calls;
        stream.unbind(); // calling back into the stream from the consumer is allowed
    });
    stream.write(numbered(0, 16000));
    // The consumer unbinds during the first delivery, which has to take effect at once. The other
    // nine chunks stay in the stream.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stream.hasNewChunk()) << "the rest waits to be read";
    EXPECT_EQ(drain(stream).size(), 9u);

    stream.bind([](const std::vector<float>&, double) { throw std::runtime_error("model failed"); });
    // 1600 samples complete one chunk, so the consumer runs inside write and its exception leaves
    // through write.
    EXPECT_THROW(stream.write(numbered(0, 1600)), std::runtime_error);

    auto mapped = stream.withChunkIfAvailable([](const std::vector<float>& chunk, double) { return chunk.size(); });
    // The chunk whose consumer threw counts as delivered and is not offered again. With nothing
    // available the callback is not run and the result is empty.
    EXPECT_EQ(mapped, std::nullopt);
}

TEST(AudioStream, AsynchronousConsumersRunApartFromTheWriter) {
    AudioStream stream(0.1, std::nullopt, 0, AudioStreamChunkingStrategy::useFixedSkip,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000, 1.0);
    // Shared with the jobs, which may still be finishing when the test ends.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<double> starts;
        // Starts true and is only ever cleared, so one job running on the writer's thread is
        // enough to fail the check at the end.
        std::atomic<bool> otherThread{true};
    };
    auto state = std::make_shared<State>();
    const auto writer = std::this_thread::get_id();
    // The shared pointer is captured by value, so each job keeps the state alive even if the test
    // has already returned.
    stream.bindAsync([state, writer](const std::vector<float>& chunk, double time) {
        if (std::this_thread::get_id() == writer) state->otherThread = false;
        std::lock_guard lock(state->mutex);
        if (chunk.size() == 1600) state->starts.push_back(time);
        state->done.notify_all();
    });
    stream.write(numbered(0, 4800));
    std::unique_lock lock(state->mutex);
    // The predicate looks at the stored starts, so a notification sent before the wait began is
    // not lost. The time limit turns a missing job into a failure instead of a hang.
    ASSERT_TRUE(state->done.wait_for(lock, std::chrono::seconds(30), [&] { return state->starts.size() == 3; }));
    // Jobs may finish in any order, so the starts are sorted before the last is compared with 0.2,
    // the start of the third chunk.
    std::sort(state->starts.begin(), state->starts.end());
    EXPECT_NEAR(state->starts[2], 0.2, 1e-9);
    EXPECT_TRUE(state->otherThread);
}

TEST(AudioStream, PlatformBuffersAreConvertedToTheStreamRate) {
    AudioStream stream(0.5, std::nullopt, 0, AudioStreamChunkingStrategy::useFixedSkip,
                       AudioStreamStartupStrategy::waitForFullChunk, 16000);
    // 24000 frames at 48000 Hz are 0.5 s, which becomes one chunk of 8000 samples at the stream
    // rate.
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::make(platform::SampleFormat::float32, 48000, 2, false), 24000);
    for (std::uint32_t i = 0; i < 24000; ++i) {
        buffer->floatChannelData(0)[i] = 0.25f;
        buffer->floatChannelData(1)[i] = -0.75f;
    }
    buffer->setFrameLength(24000);
    stream.write(*buffer);
    const auto chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // (0.25 - 0.75) / 2 is -0.25. The middle of the chunk is read to stay clear of the resampler's
    // edges.
    EXPECT_NEAR(chunk->chunk[4000], -0.25f, 1e-3) << "both channels averaged, at 16 kHz";

    // 16384 is half of the int16 full scale of 32768, hence the 0.5 expected below.
    std::vector<std::int16_t> frames(8000, 16384);
    std::vector<std::uint8_t> bytes(frames.size() * 2);
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    stream.write(platform::CaptureBuffer(*platform::AudioFormat::make(platform::SampleFormat::int16, 16000, 1, true), bytes, 8000));
    // A buffer with no frames is accepted and adds nothing.
    stream.write(platform::CaptureBuffer(*platform::AudioFormat::make(platform::SampleFormat::int16, 16000, 1, true), {}, 0));
    const auto next = stream.readChunkIfAvailable();
    ASSERT_TRUE(next.has_value());
    EXPECT_FLOAT_EQ(next->chunk.back(), 0.5f);
    // Without a format the bytes cannot be interpreted, so write reports a conversion error
    // instead of guessing one.
    EXPECT_THROW(stream.write(platform::CaptureBuffer(std::nullopt, bytes, 8000)), halvenmoor::AudioConverterError);
}

} // namespace

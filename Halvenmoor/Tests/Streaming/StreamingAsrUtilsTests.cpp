/*
 * Tests the helpers that buffer audio for streaming recognition and the queue that delivers
 * callbacks. The first tests push PCM buffers through a converter onto a plain float vector and
 * then drain such a vector as one zero-padded chunk; the vector is the state carried between
 * calls. The others check delivery order, first with a post made inside a running callback, then
 * with four threads posting at once.
 */
#include "Halvenmoor/ASR/Streaming/StreamingAsrUtils.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

using halvenmoor::OrderedNotifier;
using halvenmoor::StreamingAsrUtils;

// The samples are copied in before the frame length is set: make() gets the capacity, and the
// length marks how many of those frames hold audio.
platform::PCMBuffer monoBuffer(const std::vector<float>& samples, double rate) {
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(rate),
                                            static_cast<std::uint32_t>(samples.size()));
    std::memcpy(buffer->floatChannelData(0), samples.data(), samples.size() * sizeof(float));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return std::move(*buffer);
}

TEST(StreamingAsrUtils, AppendAudioConvertsAndAppendsAfterWhatIsBuffered) {
    const halvenmoor::AudioConverter converter;
    std::vector<float> audio{0.5f};
    std::vector<float> ramp(3200);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 100) / 100.0f;
    StreamingAsrUtils::appendAudio(monoBuffer(ramp, 16000), converter, audio);
    // The 0.5 already buffered stays in front (1 + 3200 = 3201), and audio at 16 kHz must come
    // through with exactly equal values.
    ASSERT_EQ(audio.size(), 3201u);
    EXPECT_EQ(audio[0], 0.5f);
    EXPECT_EQ(std::vector<float>(audio.begin() + 1, audio.end()), ramp);

    // Audio at 32 kHz arrives at 16 kHz: half as many samples.
    StreamingAsrUtils::appendAudio(monoBuffer(std::vector<float>(6400, 0.25f), 32000), converter, audio);
    // Two samples of tolerance leave room for rounding in the rate conversion.
    EXPECT_NEAR(static_cast<double>(audio.size()), 3201.0 + 3200.0, 2.0);
}

TEST(StreamingAsrUtils, ProcessRemainingAudioPadsOneChunkAndKeepsItOnError) {
    std::vector<float> buffer;
    int calls = 0;
    // An empty buffer gives false and no callback, so a chunk of pure padding is not handed on.
    EXPECT_FALSE(StreamingAsrUtils::processRemainingAudio(buffer, 8, [&](std::span<const float>) { ++calls; }));
    EXPECT_EQ(calls, 0);

    buffer = {1, 2, 3};
    std::vector<float> seen;
    EXPECT_TRUE(StreamingAsrUtils::processRemainingAudio(buffer, 8, [&](std::span<const float> chunk) {
        seen.assign(chunk.begin(), chunk.end());
    }));
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(buffer.empty());

    buffer = {4, 5};
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(
                     buffer, 4, [](std::span<const float>) { throw std::runtime_error("model failed"); }),
                 std::runtime_error);
    // Padding is done in the buffer itself before the callback runs, so after the throw {4, 5} is
    // kept as the full chunk {4, 5, 0, 0}.
    EXPECT_EQ(buffer, (std::vector<float>{4, 5, 0, 0}));
}

TEST(OrderedNotifier, ANotificationPostedFromACallbackRunsAfterItInOrder) {
    OrderedNotifier notifier;
    std::vector<std::string> order;
    notifier.post({[&] {
                       order.push_back("a");
                       // This post waits behind b, which belongs to the batch being delivered;
                       // running it at once would put c before a-end.
                       notifier.post([&] { order.push_back("c"); });
                       order.push_back("a-end");
                   },
                   [&] { order.push_back("b"); }});
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a-end", "b", "c"}));
}

TEST(OrderedNotifier, NotificationsFromTwoThreadsNeverOverlap) {
    OrderedNotifier notifier;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> delivered{0};
    auto notification = [&] {
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // is inside; the yield below widens that window.
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
        delivered.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) notifier.post(notification);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    // 4 threads with 500 posts each; once all the threads are joined, no notification may be lost
    // or still waiting.
    EXPECT_EQ(delivered.load(), 2000);
}

} // namespace

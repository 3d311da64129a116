/*
 * Writes WAV files and reads them back through AudioProcessor::incrementalChunkStream, which hands
 * out audio one chunk at a time. Tests build their sound with steadySound, store it through the
 * fixture's write, then pull chunks with next() until it yields nothing or throws. A chunk
 * occupies a buffer slot until its completionSignal is called, so a consumer that wants more
 * chunks than there are slots has to signal earlier ones first.
 */
#include "Ostrivox/Audio/IncrementalLoading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace ostrivox {
namespace {

using ChannelMode = AudioInputOptions::ChannelMode;

// Steady sound (a square wave, so every frame is speech to the energy detector) with silent
// stretches given in seconds.
std::vector<float> steadySound(std::size_t count, std::vector<std::pair<double, double>> pauses = {}) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) samples[index] = index % 2 ? -0.3f : 0.3f;
    // Pauses become sample positions at 16000 per second: {20, 22} zeroes samples 320000 to
    // 351999. The end is capped at count, so a pause running past the sound is cut off instead of
    // writing out of bounds.
    for (const auto& [from, to] : pauses)
        for (auto index = static_cast<std::size_t>(from * 16000); index < std::min(count, static_cast<std::size_t>(to * 16000)); ++index)
            samples[index] = 0;
    return samples;
}

// Walks this process's open descriptors on Linux, each a symlink to its target. The links hold
// resolved paths, so the caller has to pass a canonical path or nothing matches. A link that can't
// be read, such as one just closed, yields an empty path and counts as no match.
bool fileIsOpen(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
}

class IncrementalLoading : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder{"ostrivox-incremental"};

    std::string write(const std::string& name, const std::vector<float>& samples) {
        const auto path = folder / name;
        // Float32 keeps the values exact, so tests can compare what they read back without a
        // tolerance.
        testsupport::writeWav(path, {samples}, 16000, testsupport::WavSampleFormat::float32);
        return path.string();
    }
};

TEST_F(IncrementalLoading, ArgumentsAreCheckedFirst) {
    // The missing file is paired with a buffer size of 0 to pin the order of checks: that case
    // must report the buffer size, so the size is tested before the file is looked up.
    const auto missing = (folder / "missing.wav").string();
    const auto existing = write("short.wav", steadySound(16000));
    const struct {
        std::string path;
        double duration;
        std::int64_t buffered;
        std::string message;
    } cases[] = {
        {existing, 0, 2, "Incremental chunk duration must be greater than 0"},
        {existing, -1, 2, "Incremental chunk duration must be greater than 0"},
        {existing, std::numeric_limits<double>::infinity(), 2, "Incremental chunk duration must be greater than 0"},
        {existing, std::numeric_limits<double>::quiet_NaN(), 2, "Incremental chunk duration must be greater than 0"},
        {missing, 120, 0, "Incremental chunk buffer size must be greater than 0"},
        {missing, 120, 2, "Audio file not found at path: " + missing},
    };
    for (const auto& c : cases) {
        try {
            AudioProcessor::incrementalChunkStream(c.path, ChannelMode::sumChannels(), c.duration, c.buffered, 480000);
            ADD_FAILURE() << c.message;
        } catch (const WhisperError& error) {
            EXPECT_EQ(error, WhisperError::loadAudioFailed(c.message));
        }
    }
}

TEST_F(IncrementalLoading, ShortAndEmptyFiles) {
    auto empty = AudioProcessor::incrementalChunkStream(write("empty.wav", {}), ChannelMode::sumChannels(), 120, 2, 480000);
    EXPECT_EQ(empty->next(), std::nullopt);

    const auto twenty = steadySound(320000);
    auto stream = AudioProcessor::incrementalChunkStream(write("twenty.wav", twenty), ChannelMode::sumChannels(), 120, 2, 480000);
    auto chunk = stream->next();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->audioChunk.seekOffsetIndex, 0);
    const auto samples = chunk->audioChunk.audioSamples();
    EXPECT_EQ(std::vector<float>(samples.begin(), samples.end()), twenty);
    EXPECT_EQ(stream->next(), std::nullopt);

    // One sample more than a window of steady sound: one chunk of a full window, the last
    // sample (within the padding) is not handed out.
    auto boundary = AudioProcessor::incrementalChunkStream(write("boundary.wav", steadySound(480001)), ChannelMode::sumChannels(), 120, 2, 480000);
    chunk = boundary->next();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->audioChunk.audioSamples().size(), 480000u);
    EXPECT_EQ(boundary->next(), std::nullopt);
}

// 100 s read in 20 s sections, chunks cut at pauses: offsets count across refills, the chunks
// tile the recording, and with one slot the next chunk waits for the previous one's signal.
TEST_F(IncrementalLoading, ChunksTileTheFileAndWaitForTheirSlot) {
    const auto samples = steadySound(1600000, {{20, 22}, {43, 44.5}, {70, 71}, {90, 91}});
    const auto path = write("long.wav", samples);
    auto stream = AudioProcessor::incrementalChunkStream(path, ChannelMode::sumChannels(), 20, 1, 480000);
    std::int64_t expectedOffset = 0;
    std::size_t count = 0;
    auto chunk = stream->next();
    while (chunk) {
        ++count;
        const auto& audio = chunk->audioChunk;
        EXPECT_EQ(audio.seekOffsetIndex, expectedOffset);
        const auto view = audio.audioSamples();
        ASSERT_LE(view.size(), 480000u);
        EXPECT_TRUE(std::equal(view.begin(), view.end(), samples.begin() + audio.seekOffsetIndex));
        expectedOffset += static_cast<std::int64_t>(view.size());
        EXPECT_EQ(stream->chunksInUse(), 1);
        // The reader holds the next chunk back until this one is signalled.
        auto following = std::async(std::launch::async, [&] { return stream->next(); });
        // Once no more than 16000 samples remain, the stream may end instead of producing another
        // chunk, and next() could then return without waiting. The blocking check is therefore
        // limited to points where a further chunk must come.
        if (expectedOffset + 16000 < static_cast<std::int64_t>(samples.size())) {
            EXPECT_EQ(following.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        }
        chunk->completionSignal();
        chunk->completionSignal();  // extra signals change nothing
        // Has to follow the signal: with a single slot, getting the result first would block for
        // good.
        chunk = following.get();
    }
    // A chunk holds at most 480000 samples, so covering at least 1584000 takes 1584000 / 480000 =
    // 3.3, hence four chunks or more.
    EXPECT_GE(count, 4u);
    EXPECT_GE(expectedOffset, static_cast<std::int64_t>(samples.size()) - 16000);
    EXPECT_GE(stream->chunksInUse(), 0);
}

TEST_F(IncrementalLoading, AConsumerThatStopsReleasesTheReaderAndTheFile) {
    const auto path = write("stopped.wav", steadySound(1600000, {{20, 22}, {45, 46}}));
    auto stream = AudioProcessor::incrementalChunkStream(path, ChannelMode::sumChannels(), 20, 1, 480000);
    auto first = stream->next();  // never signalled: the reader waits for a slot
    ASSERT_TRUE(first);
    stream.reset();               // must return, with the reader gone and the file closed
    EXPECT_FALSE(fileIsOpen(std::filesystem::canonical(path)));

    auto cancelled = AudioProcessor::incrementalChunkStream(path, ChannelMode::sumChannels(), 20, 1, 480000);
    cancelled->cancel();
    EXPECT_EQ(cancelled->next(), std::nullopt);

    // The slot counter on its own, with a limit of 1. Freeing a slot when none is taken leaves the
    // count at 0, so surplus signals can't create extra room. After shutDown a request returns
    // even though the only slot is taken; a wait on this single thread would hang the test.
    IncrementalLoadController controller(1);
    controller.freeChunkSlot();
    EXPECT_EQ(controller.activeChunks(), 0);
    controller.requestChunkSlot();
    EXPECT_EQ(controller.activeChunks(), 1);
    controller.shutDown();
    controller.requestChunkSlot();  // returns at once without counting
    EXPECT_EQ(controller.activeChunks(), 1);
}

TEST_F(IncrementalLoading, ReadErrorsEndTheStreamWithTheError) {
    const auto path = folder / "cut.wav";
    testsupport::writeWav(path, {steadySound(1600000)}, 16000, testsupport::WavSampleFormat::float32);
    // The header still announces 1600000 samples, but only about half the data, roughly 50 s, is
    // left. The stream is created outside the try block, so opening must succeed and the failure
    // has to surface from next().
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    auto stream = AudioProcessor::incrementalChunkStream(path.string(), ChannelMode::sumChannels(), 20, 2, 480000);
    try {
        while (auto chunk = stream->next()) chunk->completionSignal();
        ADD_FAILURE() << "a damaged file ended without an error";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error.message().rfind("Failed to read audio file: The file \"cut.wav\"", 0), 0u) << error.message();
    }
}

} // namespace
} // namespace ostrivox

// The streaming WAV writer: headers, sample conversion, the ring buffer and its file, failures.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>

#include "RecordingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::le16;
using testing::le32;

// Returns the header as a string so that the checks can slice it, read little-endian fields from
// it by offset, and compare it directly with the contents of a file.
std::string headerText(std::int64_t frames, std::int64_t rate, std::int64_t channels) {
    const auto header = WavFile::header(frames, rate, channels);
    return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

// Offsets here are bytes from the start of the file. The chunk names are compared as text and the
// numbers as little-endian fields: 16 bytes of format data, format 1 for plain PCM, and 16 bits
// per sample.
TEST(RecordingWavHeader, FieldsFollowTheCanonicalLayout) {
    const std::string header = headerText(0, 16000, 1);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(header.substr(36, 4), "data");
    EXPECT_EQ(le32(header, 16), 16u);
    EXPECT_EQ(le16(header, 20), 1u);
    EXPECT_EQ(le16(header, 34), 16u);

    // The inputs are 64-bit while the header's fields hold 32 or 16 bits, so a row can ask for
    // more than a field is able to store.
    struct Case {
        std::int64_t frames, rate, channels;
        std::uint32_t riff, rateField, byteRate, dataSize;
        std::uint16_t channelField, blockAlign;
    };
    // Data size is frames × block, and the size at offset 4 is that plus 36: 1000 stereo frames
    // take 1000 × 4 = 4000 bytes, giving 4036, and 48000 × 4 = 192000 bytes per second. Negative
    // frames count as none. Fields too large for their width are held at its maximum, but the sum
    // with 36 wraps: 4294967286 + 36 becomes 26, and the clamped 4294967295 + 36 becomes 35.
    const Case cases[] = {
        {0, 16000, 1, 36, 16000, 32000, 0, 1, 2},
        {-5, 16000, 1, 36, 16000, 32000, 0, 1, 2},
        {0, 16000, 0, 36, 16000, 32000, 0, 0, 2},          // no channels: the block still counts one
        {1000, 48000, 2, 4036, 48000, 192000, 4000, 2, 4},
        {2147483643, 16000, 1, 26, 16000, 32000, 4294967286u, 1, 2}, // size + 36 wraps around
        {3000000000, 16000, 1, 35, 16000, 32000, 4294967295u, 1, 2}, // data size clamps
        {0, 5000000000, 70000, 36, 4294967295u, 4294967295u, 0, 65535, 65535},
    };
    for (const auto& c : cases) {
        const std::string bytes = headerText(c.frames, c.rate, c.channels);
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.rate) + " Hz");
        EXPECT_EQ(le32(bytes, 4), c.riff);
        EXPECT_EQ(le16(bytes, 22), c.channelField);
        EXPECT_EQ(le32(bytes, 24), c.rateField);
        EXPECT_EQ(le32(bytes, 28), c.byteRate);
        EXPECT_EQ(le16(bytes, 32), c.blockAlign);
        EXPECT_EQ(le32(bytes, 40), c.dataSize);
    }
}

TEST(RecordingWavHeader, Pcm16ConversionEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Samples are limited to ±1, scaled by 32767 and cut toward zero, not rounded: 0.5 gives
    // 16383.5 and so 16383, and 0.99999 gives 32766. The range is symmetric, so full negative
    // scale is -32767. Infinities become silence like NaN, not full scale.
    const std::pair<float, std::int16_t> cases[] = {
        {1.0f, 32767}, {2.0f, 32767}, {-1.0f, -32767}, {-3.0f, -32767}, {nan, 0}, {inf, 0}, {-inf, 0},
        {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}, {0.99999f, 32766},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(WavFile::pcm16(value), expected) << value;
}

// A write call that fails with `error` from call number `failFrom` on (counting from 1).
StreamingWavWriter::FileCalls failingFrom(int failFrom, int error, std::shared_ptr<int> calls = std::make_shared<int>(0)) {
    // The count sits behind a shared pointer because the lambda captures by value: copies of the
    // callable go on counting together instead of each starting again from its own number.
    return {[=](int fd, const void* data, size_t size) -> ssize_t {
        if (++*calls >= failFrom) {
            // Set before returning -1, as the real call does, so that the caller finds the reason
            // for the failure in errno.
            errno = error;
            return -1;
        }
        return ::write(fd, data, size);
    }};
}

TEST(RecordingWriter, CreatesAnEmptyOwnerOnlyWavAndNeverReopensAnExistingFile) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder / "take.wav";
    {
        StreamingWavWriter writer(file, 16000, 0.01);
        EXPECT_EQ(writer.capacity(), 1024) << "16000 × 0.01 is below the least ring";
        // The header is on disk as soon as the constructor returns, with no flush, and describes
        // zero frames.
        EXPECT_EQ(platform::readFileContents(file), headerText(0, 16000, 1));
        EXPECT_EQ(testing::modeOf(file), 0600u);
    }

    // A recording that already has the name (names are unique only to the second) stays whole.
    const auto earlier = folder.write("earlier.wav", "an earlier recording");
    fs::create_symlink(earlier, folder / "link.wav");
    // The symbolic link is refused as well, and the error carries the path that was asked for, not
    // the link's target.
    for (const auto& path : {earlier, folder / "link.wav"}) {
        try {
            StreamingWavWriter writer(path, 16000, 1);
            ADD_FAILURE() << "opened " << path;
        } catch (const RecordingFileError& error) {
            EXPECT_EQ(error.kind(), RecordingFileError::Kind::fileWriteNoPermission);
            EXPECT_EQ(error.path(), path);
        }
    }
    EXPECT_EQ(platform::readFileContents(earlier), "an earlier recording");

    // A header that cannot be written leaves no file behind.
    try {
        // The first write call is the header's, so failing from call 1 makes the constructor
        // itself throw.
        StreamingWavWriter writer(folder / "full.wav", 16000, 1, failingFrom(1, ENOSPC));
        ADD_FAILURE() << "a writer without a header";
    } catch (const RecordingFileError& error) {
        EXPECT_EQ(error.kind(), RecordingFileError::Kind::fileWriteUnknown);
        EXPECT_EQ(error.path(), folder / "full.wav");
    }
    EXPECT_FALSE(fs::exists(folder / "full.wav"));
}

TEST(RecordingWriter, RingKeepsOrderAcrossItsEndAndRefusesWholeBlocksWhenFull) {
    testsupport::TemporaryDirectory folder;
    StreamingWavWriter writer(folder / "ring.wav", 16000, 0); // 1024 frames
    std::vector<std::int16_t> samples(3000);
    // Each sample has its own value and none is zero, so a lost, repeated, swapped or silent frame
    // shows up in the final comparison.
    std::iota(samples.begin(), samples.end(), std::int16_t{1});
    const std::span<const std::int16_t> all(samples);

    ASSERT_TRUE(writer.push(all.subspan(0, 700)));
    // Flushing frees the space but does not move the next position back to the start, which is
    // what makes the following block cross the ring's end.
    writer.flush();
    // 700 + 600 frames run past the ring's end and wrap to its start.
    ASSERT_TRUE(writer.push(all.subspan(700, 600)));
    EXPECT_FALSE(writer.push(all.subspan(1300, 500))) << "424 frames free";
    // Drops are counted in frames, not blocks, and refused frames never enter the accepted count,
    // which stays at 700 + 600.
    EXPECT_EQ(writer.droppedFrames(), 500);
    EXPECT_EQ(writer.acceptedFrames(), 1300);
    // Exactly the free 1024 - 600 = 424 frames fit. They start at the sample where the refused
    // block started, so the file should hold 1 to 1724 without a break.
    ASSERT_TRUE(writer.push(all.subspan(1300, 424)));
    writer.flush();
    EXPECT_EQ(writer.writtenFrames(), writer.acceptedFrames());
    EXPECT_TRUE(writer.push(std::span<const float>())) << "an empty block is stored at once";

    const std::vector<float> floats = {0.5f, -1.0f};
    ASSERT_TRUE(writer.push(std::span<const float>(floats)));
    writer.flush();
    auto expected = std::vector<std::int16_t>(samples.begin(), samples.begin() + 1724);
    expected.insert(expected.end(), {16383, -32767});
    EXPECT_EQ(testing::samplesOf(writer.url()), expected);
    // 1724 integer samples and 2 converted floats make 1726 frames of two bytes after the 44-byte
    // header.
    EXPECT_EQ(fs::file_size(writer.url()), 44u + 2 * 1726);
    const std::string before = platform::readFileContents(writer.url());
    EXPECT_EQ(le32(before, 40), 0u) << "only a checkpoint rewrites the header";
    // Brings both size fields up to date while the writer stays open: 3452 bytes of data, and 3488
    // with the 36 added.
    EXPECT_EQ(writer.checkpoint(), 1726);
    const auto layout = WavFile::layout(writer.url());
    ASSERT_TRUE(layout);
    EXPECT_EQ(le32(platform::readFileContents(writer.url()), 40), 2u * 1726);
    EXPECT_EQ(le32(platform::readFileContents(writer.url()), 4), 2u * 1726 + 36);
}

TEST(RecordingWriter, PlaceFillsGapsBeyondTheToleranceAndAppendsEverythingElse) {
    testsupport::TemporaryDirectory folder;
    const std::vector<float> block(100, 0.25f);
    struct Case {
        const char* name;
        std::int64_t accepted; // silence stored before the block
        std::optional<std::int64_t> position;
        bool stored;
        std::int64_t acceptedAfter;
        std::int64_t droppedAfter;
    };
    // The gap is position minus accepted frames, and only one greater than 4000 is filled: 10000
    // leaves 6000 frames of silence, then the block, so 10100. At 8000 the gap equals the
    // tolerance and the block is simply appended. For 40000 the silence takes the remaining 28000
    // frames and the block is not stored. Neither that nor a missing position counts as a drop.
    const Case cases[] = {
        {"no position (paused)", 4000, std::nullopt, false, 4000, 0},
        {"gap above the tolerance", 4000, 10000, true, 10100, 0},
        {"gap at the tolerance", 4000, 8000, true, 4100, 0},
        {"block before the end", 4000, 100, true, 4100, 0},
        {"gap whose silence does not fit", 4000, 40000, false, 32000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is flushed in this loop, so the 32000 frames are the limit for silence and block
        // together.
        StreamingWavWriter writer(folder / (std::string(c.name) + ".wav"), 16000, 2); // 32000 frames
        ASSERT_EQ(writer.pushSilence(c.accepted), c.accepted);
        EXPECT_EQ(writer.place(block, c.position, 4000), c.stored);
        EXPECT_EQ(writer.acceptedFrames(), c.acceptedAfter);
        EXPECT_EQ(writer.droppedFrames(), c.droppedAfter);
    }
    StreamingWavWriter writer(folder / "silence.wav", 16000, 0);
    EXPECT_EQ(writer.pushSilence(0), 0);
    EXPECT_EQ(writer.pushSilence(-3), 0);
    // Unlike a block of samples, silence is stored in part: the result is the number of frames
    // that fitted.
    EXPECT_EQ(writer.pushSilence(5000), 1024);
}

TEST(RecordingWriter, AFailedWriteIsReportedAndLaterBuffersAreLetGo) {
    testsupport::TemporaryDirectory folder;
    // Call 1 writes the header, call 2 the first flush; every later call fails.
    StreamingWavWriter writer(folder / "disk.wav", 16000, 0, failingFrom(3, ENOSPC));
    const std::vector<std::int16_t> block(500, 7);
    ASSERT_TRUE(writer.push(std::span<const std::int16_t>(block)));
    writer.flush();
    EXPECT_EQ(writer.error(), std::nullopt);
    // Still accepted, because a push only fills the ring; the failure comes to light when the
    // flush writes.
    ASSERT_TRUE(writer.push(std::span<const std::int16_t>(block)));
    writer.flush();
    const std::string message = "The recording could not be written to disk (No space left on device).";
    EXPECT_EQ(writer.error(), message);
    // Only frames that reached the disk count as written, so the failed 500 are accepted but not
    // written.
    EXPECT_EQ(writer.writtenFrames(), 500);

    // The ring still takes samples, but what it holds is discarded from now on.
    ASSERT_TRUE(writer.push(std::span<const std::int16_t>(block)));
    writer.flush();
    EXPECT_EQ(writer.acceptedFrames(), 1500);
    EXPECT_EQ(writer.writtenFrames(), 500);
    writer.padBlocking(100000); // stops at the first full ring instead of filling forever
    EXPECT_LT(writer.acceptedFrames(), 100000);
    // Padding gives up quietly after a failure, whereas appending throws.
    EXPECT_THROW(writer.appendBlocking(std::span<const std::int16_t>(block)), RecordingFailure);

    // Finishing again must throw the same failure, not report success because the file is closed
    // by then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            writer.finish();
            ADD_FAILURE() << "finish reported success";
        } catch (const RecordingFailure& failure) {
            EXPECT_EQ(failure, RecordingFailure::writeFailed(message));
            EXPECT_EQ(failure.description(), message);
        }
    }
    // The header of the final checkpoint describes what reached the disk.
    EXPECT_EQ(le32(platform::readFileContents(folder / "disk.wav"), 40), 1000u);
}

TEST(RecordingWriter, PaddingAppendingAndFinishingCloseTheFileOnce) {
    testsupport::TemporaryDirectory folder;
    StreamingWavWriter writer(folder / "pad.wav", 16000, 0); // 1024 frames
    const std::vector<std::int16_t> block(300, 3);
    ASSERT_TRUE(writer.push(std::span<const std::int16_t>(block)));
    writer.padBlocking(200);
    EXPECT_EQ(writer.acceptedFrames(), 300) << "a target below the length changes nothing";
    // The argument is a total length, not an amount to add: 300 frames are there already, so 4700
    // zeros follow.
    writer.padBlocking(5000); // larger than the ring: flushes as it fills
    EXPECT_EQ(writer.acceptedFrames(), 5000);

    std::vector<std::int16_t> tail(2500);
    // A rising sequence from -1250 to 1249 shows whether the pieces, four of 512 and one of 452,
    // were joined in order.
    std::iota(tail.begin(), tail.end(), std::int16_t{-1250});
    writer.appendBlocking(tail); // more than the ring: pieces of 512, flushed as needed
    EXPECT_EQ(writer.finish(), 7500);
    // A repeated finish returns the same total, 5000 + 2500 frames, and does not throw.
    EXPECT_EQ(writer.finish(), 7500);

    const auto samples = testing::samplesOf(folder / "pad.wav");
    ASSERT_EQ(samples.size(), 7500u);
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 300), block);
    EXPECT_TRUE(std::all_of(samples.begin() + 300, samples.begin() + 5000, [](auto s) { return s == 0; }));
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin() + 5000, samples.end()), tail);
    EXPECT_EQ(le32(platform::readFileContents(folder / "pad.wav"), 40), 15000u);

    // Closed: samples only fill the ring; the file is never touched again.
    ASSERT_TRUE(writer.push(std::span<const std::int16_t>(block)));
    writer.flush();
    // The 300 frames pushed after closing are not in this count, which stays at what the file
    // holds.
    EXPECT_EQ(writer.checkpoint(), 7500);
    EXPECT_EQ(fs::file_size(folder / "pad.wav"), 44u + 15000);
}

} // namespace
} // namespace vellacord

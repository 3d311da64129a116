/*
 * Checks that AudioFile turns many audio and video containers back into the float samples they
 * were made from, and that unusable files are refused with a precise error. The fixture writes a
 * known two-channel WAV for each of its tests, mediafixtures::encode has ffmpeg turn it into the
 * container under test, and decodeAll reads that back through AudioFile in chunks. The result is
 * compared with the source signal or with another decode of the same file. The error test makes
 * its own bad files and inspects the exception that the constructor throws.
 */
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>

namespace {

using platform::AudioFile;
using platform::AudioFileError;
using platform::PCMBuffer;

constexpr int kRate = 48000;
// 72000 frames, or 1.5 seconds.
constexpr std::size_t kFrames = kRate * 3 / 2;

struct Decoded {
    std::vector<std::vector<float>> channels;
    platform::AudioFormat format;
};

// Reads to the end in steps of at most `chunk` frames and joins them per channel. The end shows as
// a read that leaves frameLength at 0, so a short read in the middle does not stop the loop. The
// file's own position must then equal the number of frames collected.
Decoded decodeAll(const std::filesystem::path& path, std::uint32_t chunk = 4096) {
    AudioFile file(path);
    auto buffer = PCMBuffer::make(file.processingFormat(), chunk);
    Decoded decoded{std::vector<std::vector<float>>(file.processingFormat().channelCount), file.processingFormat()};
    for (;;) {
        file.read(*buffer);
        if (buffer->frameLength() == 0) break;
        for (std::uint32_t ch = 0; ch < decoded.channels.size(); ++ch)
            decoded.channels[ch].insert(decoded.channels[ch].end(), buffer->floatChannelData(ch),
                                        buffer->floatChannelData(ch) + buffer->frameLength());
    }
    EXPECT_EQ(file.framePosition(), static_cast<std::int64_t>(decoded.channels[0].size()));
    return decoded;
}

// Gives each test a fresh directory with a stereo float WAV. Left and right carry different
// signals, so swapped or mixed channels show up.
class AudioFileDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        // A rising sweep: unlike a steady tone it lines up with the decoded audio at one shift only.
        left.resize(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The phase 200t + 400t² has the slope 200 + 800t, so the pitch climbs from 200 Hz at
            // the start to 1400 Hz at 1.5 seconds.
            left[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * (200 * t + 400 * t * t)));
        }
        right = testsupport::makeSine(660, kRate, kFrames, 0.3f);
        source = dir / "source.wav";
        testsupport::writeWav(source, {left, right}, kRate, testsupport::WavSampleFormat::float32);
    }
    testsupport::TemporaryDirectory dir;
    std::filesystem::path source;
    std::vector<float> left, right;
};

TEST_F(AudioFileDecoding, DecodesEveryContainerBackToTheSourceSignal) {
    // An empty videoCodec makes an audio-only file. maxLag widens both the shift search and the
    // allowed length difference, and 0 demands that the audio starts exactly with the source.
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::string videoCodec;
        bool lossless;
        long maxLag; // codecs whose container keeps no priming information start late
    };
    const std::vector<Case> cases{
        {"pcm.wav", {"-c:a", "pcm_s16le"}, "", true, 0},
        {"pcm.aiff", {"-c:a", "pcm_s16be"}, "", true, 0},
        {"pcm.aif", {"-c:a", "pcm_s24be"}, "", true, 0},
        {"float.aifc", {"-f", "aiff", "-c:a", "pcm_f32be"}, "", true, 0},
        {"alac.caf", {"-c:a", "alac"}, "", true, 0},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}, "", false, 0},
        {"alac.m4a", {"-c:a", "alac"}, "", true, 0},
        {"adts.aac", {"-c:a", "aac", "-b:a", "192k"}, "", false, 2048},
        {"lame.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, "", false, 0},
        {"lossless.flac", {"-c:a", "flac"}, "", true, 0},
        {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, "", false, 0},
        {"speech.opus", {"-c:a", "libopus", "-b:a", "160k"}, "", false, 0},
        {"movie.mp4", {"-c:a", "aac", "-b:a", "192k"}, "mpeg4", false, 0},
        {"movie.m4v", {"-f", "mp4", "-c:a", "aac", "-b:a", "192k"}, "mpeg4", false, 0},
        {"movie.mov", {"-c:a", "pcm_s16le"}, "mpeg4", true, 0},
        {"movie.webm", {"-c:a", "libopus", "-b:a", "160k"}, "libvpx", false, 0},
        {"movie.mkv", {"-c:a", "flac"}, "mpeg4", true, 0},
        {"movie.3gp", {"-c:a", "aac", "-b:a", "192k"}, "h263", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        mediafixtures::encode(source, path, c.options, c.videoCodec);
        const auto decoded = decodeAll(path);
        EXPECT_EQ(decoded.format.sampleRate, kRate);
        // This must be an ASSERT, because the next two lines index both channels.
        ASSERT_EQ(decoded.format.channelCount, 2u);
        const auto& l = decoded.channels[0];
        const auto& r = decoded.channels[1];
        if (c.lossless) {
            EXPECT_EQ(l.size(), kFrames);
        } else {
            // Lossy codecs may change the length. With maxLag 0 anything from 69888 to 74112
            // frames passes, and for adts.aac from 67840 to 76160.
            EXPECT_NEAR(static_cast<double>(l.size()), kFrames, 2112 + c.maxLag);
        }
        // At least ±64 shifts are tried even where none is expected, so a small offset is reported
        // as a lag and not just as a large difference further down.
        const long lag = mediafixtures::bestLag(left, l, std::max(c.maxLag, 64L));
        if (c.maxLag == 0) {
            EXPECT_EQ(lag, 0) << "decoded audio starts off the source";
        }
        // This leaves frames 4800 to 67199. rmsDifference returns infinity once a shifted index
        // falls outside the decoded audio, so the margin also has to be larger than the greatest
        // lag.
        const std::size_t begin = 4800, end = kFrames - 4800; // leave out codec edge effects
        // One step of a 16-bit sample is 1/32768, about 3.1e-5, so 1e-4 leaves room for rounding
        // and little else.
        const double tolerance = c.lossless ? 1e-4 : 0.02;
        EXPECT_LT(mediafixtures::rmsDifference(left, l, lag, begin, end), tolerance) << "left channel";
        // The lag found on the left is used here too: the steady sine on the right would match at
        // many shifts, and both channels must be shifted alike.
        EXPECT_LT(mediafixtures::rmsDifference(right, r, lag, begin, end), tolerance) << "right channel";
    }
}

TEST_F(AudioFileDecoding, ChunkedReadsMatchOneLargeRead) {
    // Interleaved integers (FLAC), interleaved float (the WAV itself) and planar float (MP3, AAC:
    // frames of 1152 and 1024 that reads split at every place).
    const auto flac = dir / "chunks.flac";
    mediafixtures::encode(source, flac, {"-c:a", "flac"});
    const auto mp3 = dir / "chunks.mp3";
    mediafixtures::encode(source, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"});
    const auto m4a = dir / "chunks.m4a";
    mediafixtures::encode(source, m4a, {"-c:a", "aac", "-b:a", "128k"});
    for (const auto& path : {flac, source, mp3, m4a}) {
        SCOPED_TRACE(path.filename().string());
        // A buffer of 1048576 frames is far longer than the signal, so this decode is the
        // reference for the smaller reads.
        const auto whole = decodeAll(path, 1u << 20);
        ASSERT_EQ(whole.channels.size(), 2u);
        // Without this, a decode that stops early could pass because every chunk size stops at the
        // same place.
        ASSERT_GT(whole.channels[0].size(), kFrames / 2);
        // 1153 is one more than an MP3 frame, so each read ends one sample further into a frame
        // than the read before it.
        for (std::uint32_t chunk : {1u, 1000u, 1153u, 4096u, 16384u}) {
            SCOPED_TRACE(chunk);
            if (chunk == 1) { // a few single frames, then the rest
                AudioFile file(path);
                auto buffer = PCMBuffer::make(file.processingFormat(), 1);
                std::vector<std::vector<float>> rest(2);
                for (std::size_t i = 0; i < 3; ++i) {
                    file.read(*buffer);
                    ASSERT_EQ(buffer->frameLength(), 1u);
                    EXPECT_EQ(buffer->floatChannelData(0)[0], whole.channels[0][i]);
                    EXPECT_EQ(buffer->floatChannelData(1)[0], whole.channels[1][i]);
                }
                EXPECT_EQ(file.framePosition(), 3);
                auto large = PCMBuffer::make(file.processingFormat(), 1u << 20);
                // This read has to go on at frame 3, using what is left of the codec frame that
                // the single reads began, and reach the end in one call.
                file.read(*large);
                ASSERT_EQ(large->frameLength(), whole.channels[0].size() - 3);
                EXPECT_TRUE(std::equal(whole.channels[1].begin() + 3, whole.channels[1].end(), large->floatChannelData(1)));
                continue;
            }
            // Vector equality compares lengths as well as samples and allows no tolerance.
            EXPECT_EQ(decodeAll(path, chunk).channels, whole.channels);
        }
    }
    AudioFile file(flac);
    EXPECT_EQ(file.length(), static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(file.encodingName(), "flac");
}

// Moving the position forward skips exactly; moving back decodes from the start again and gives
// the same frames; past the end reads nothing.
TEST_F(AudioFileDecoding, SetFramePositionIsSampleAccurate) {
    const auto mp3 = dir / "seek.mp3";
    mediafixtures::encode(source, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"});
    for (const auto& path : {source, mp3}) {
        const auto whole = decodeAll(path).channels[0];
        AudioFile file(path);
        auto buffer = PCMBuffer::make(file.processingFormat(), 1000);
        // Seeks, then reads up to 1000 frames of the first channel. The position must show the
        // target before anything is read.
        const auto readAt = [&](std::int64_t frame) {
            file.setFramePosition(frame);
            EXPECT_EQ(file.framePosition(), frame);
            file.read(*buffer);
            return std::vector<float>(buffer->floatChannelData(0), buffer->floatChannelData(0) + buffer->frameLength());
        };
        // The first move goes forward to 30000. The reads then end at 31000 and 13345, so 12345
        // and 0 are moves back, and 50001 goes forward again from 1000.
        for (std::int64_t frame : {std::int64_t{30000}, std::int64_t{12345}, std::int64_t{0}, std::int64_t{50001}}) {
            const auto begin = whole.begin() + frame;
            EXPECT_EQ(readAt(frame), std::vector<float>(begin, begin + 1000)) << path.filename() << " at " << frame;
        }
        // A position beyond the end is accepted and takes effect at the next read, while a
        // negative one is refused at once.
        file.setFramePosition(static_cast<std::int64_t>(whole.size()) + 10);
        file.read(*buffer);
        EXPECT_EQ(buffer->frameLength(), 0u);
        EXPECT_THROW(file.setFramePosition(-1), std::invalid_argument);
    }
}

TEST_F(AudioFileDecoding, NamesThatLookLikeProtocolsAreOrdinaryFiles) {
    std::filesystem::copy_file(source, dir / "data:source.wav");
    const auto previous = std::filesystem::current_path();
    // From inside the directory the file can be opened by its bare name, which begins with "data:"
    // like a URL. With the directory in front, the path would no longer look like a protocol.
    std::filesystem::current_path(dir.path());
    std::optional<Decoded> decoded;
    std::string failure;
    // An exception is kept as text, so the working directory, which the whole process shares, is
    // restored before an assertion can leave the test.
    try {
        decoded = decodeAll("data:source.wav");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    std::filesystem::current_path(previous);
    ASSERT_TRUE(decoded.has_value()) << failure;
    // The source holds float32 samples, so they must come back exactly equal.
    EXPECT_EQ(decoded->channels[0], left);
}

TEST_F(AudioFileDecoding, IntegerAndMonoSourcesComeOutAsDeinterleavedFloat) {
    const auto path = dir / "mono8.wav";
    mediafixtures::encode(source, path, {"-ac", "1", "-ar", "8000", "-c:a", "pcm_u8"});
    const auto decoded = decodeAll(path);
    // An 8-bit file still reports float32, because the processing format describes what read
    // delivers and not what the file stores.
    EXPECT_EQ(decoded.format, (platform::AudioFormat{8000, 1, platform::SampleFormat::float32, false}));
    // 1.5 seconds at 8000 Hz are 12000 frames, a sixth of the source's 72000.
    EXPECT_EQ(decoded.channels[0].size(), kFrames / 6);
}

// Nothing is read here: the constructor alone has to detect each problem.
TEST(AudioFileErrors, EachFailureNamesTheFileAndTheCause) {
    testsupport::TemporaryDirectory dir;
    // The fixed seed gives the same noise on every run, so how the file is classified cannot vary
    // by chance.
    std::mt19937 generator(7);
    std::string noise(20000, '\0');
    for (auto& byte : noise) byte = static_cast<char>(generator());
    dir.write("noise.mp3", noise);
    dir.write("notes.txt", "Interview notes, not audio at all.\n");
    dir.write("zero.wav", "");
    std::filesystem::create_directories(dir / "folder.wav");
    mediafixtures::makeVideoOnly(dir / "silent-film.mp4");
    // An MP4 whose index sits at the end, cut in half: the index is gone.
    const auto full = dir / "full.m4a";
    testsupport::writeWav(dir / "tone.wav", testsupport::makeSine(440, 16000, 16000), {16000, 1});
    mediafixtures::encode(dir / "tone.wav", full, {"-c:a", "aac"});
    std::ifstream in(full, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    dir.write("cut.m4a", content.substr(0, content.size() / 2));

    struct Case {
        std::string name;
        AudioFileError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {"missing.wav", AudioFileError::Kind::notFound,
         "The file \"missing.wav\" could not be opened because it does not exist."},
        {"folder.wav", AudioFileError::Kind::notAFile,
         "The file \"folder.wav\" could not be opened because it is a folder."},
        {"zero.wav", AudioFileError::Kind::empty, "The file \"zero.wav\" could not be opened because it is empty."},
        {"noise.mp3", AudioFileError::Kind::damaged,
         "The file \"noise.mp3\" could not be opened because it is damaged."},
        {"notes.txt", AudioFileError::Kind::unsupportedFormat,
         "The file \"notes.txt\" could not be opened because it is not an audio or video file."},
        {"silent-film.mp4", AudioFileError::Kind::noAudioTrack,
         "The file \"silent-film.mp4\" could not be opened because it has no audio track."},
        {"cut.m4a", AudioFileError::Kind::damaged, "The file \"cut.m4a\" could not be opened because it is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AudioFile file(dir / c.name);
            // Reached only when the constructor did not throw. ADD_FAILURE records that and lets
            // the remaining cases run.
            ADD_FAILURE() << "opened";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            // c.message is a std::string, so this compares the text and not two pointers.
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.path(), dir / c.name);
        }
    }
}

} // namespace

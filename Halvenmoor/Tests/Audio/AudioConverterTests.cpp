/*
 * Checks conversion of audio files, PCM buffers and capture buffers to mono float samples, at 16
 * kHz unless another rate is asked for, and the writing of WAV bytes. Expected values come from
 * signals whose result can be calculated, such as ramps, sines and noise, or from resampling the
 * source directly. Channels are averaged before the rate is changed, and input already in the
 * target format comes back sample for sample. Failures are checked by error type and message, and
 * a file damaged part way also hands over the audio decoded before the damage.
 */
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace {

using halvenmoor::AudioConverter;
using halvenmoor::AudioConverterError;
using platform::AudioFormat;
using platform::PCMBuffer;
using platform::SampleFormat;

// Builds a non-interleaved float buffer with one inner vector per channel. The frame count is
// taken from the first channel, so there must be at least one channel and the others must have the
// same length, or the copy would not fit the buffer.
PCMBuffer planarBuffer(const std::vector<std::vector<float>>& channels, double rate) {
    auto buffer = PCMBuffer::make(*AudioFormat::make(SampleFormat::float32, rate,
                                                     static_cast<std::uint32_t>(channels.size()), false),
                                  static_cast<std::uint32_t>(channels[0].size()));
    for (std::uint32_t ch = 0; ch < channels.size(); ++ch)
        std::memcpy(buffer->floatChannelData(ch), channels[ch].data(), channels[ch].size() * sizeof(float));
    buffer->setFrameLength(static_cast<std::uint32_t>(channels[0].size()));
    return std::move(*buffer);
}

// Speech from espeak-ng, encoded by ffmpeg, comes back at 16 kHz mono close to the source
// resampled directly.
TEST(AudioConverterFiles, SpeechInCompressedContainersMatchesTheSourceAt16kHz) {
    testsupport::TemporaryDirectory dir;
    const auto speech = dir / "speech.wav";
    const auto spoken = testsupport::runCommand(
        {"espeak-ng", "-w", speech.string(), "The interview starts at nine. Please state your name for the record."});
    ASSERT_TRUE(spoken.succeeded()) << spoken.summary();
    const auto source = testsupport::readWav(speech);
    // The yardstick for each container: the same speech taken straight to 16 kHz without any
    // encoding.
    const auto reference = platform::SampleRateConverter::convertAll(
        source.samples.data(), source.samples.size(), source.format.sampleRate, 16000);
    ASSERT_TRUE(reference.has_value());
    // The error below is divided by this level. Near silence would make that ratio meaningless,
    // hence the lower limit of 0.01.
    const double level = mediafixtures::rms(*reference, 0, reference->size());
    ASSERT_GT(level, 0.01);

    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::string video;
        double tolerance; // relative RMS error
    };
    // The tolerance follows the codec. The two FLAC cases are lossless and may differ by 0.001 of
    // the level, while the lossy ones are allowed 0.2 or 0.35. The mkv case also carries video, so
    // the audio has to be found next to it.
    const std::vector<Case> cases{
        {"speech.flac", {"-c:a", "flac"}, "", 1e-3},
        {"speech.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "", 0.2},
        {"speech.m4a", {"-c:a", "aac", "-b:a", "128k"}, "", 0.2},
        {"speech.opus", {"-c:a", "libopus", "-b:a", "96k"}, "", 0.35},
        {"speech.mkv", {"-c:a", "flac"}, "mpeg4", 1e-3},
    };
    const AudioConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mediafixtures::encode(speech, dir / c.name, c.options, c.video);
        const auto samples = converter.resampleAudioFile(dir / c.name);
        // Codecs may pad the ends, so the length can be off by 0.07 seconds, which is 1120
        // samples.
        EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(reference->size()), 0.07 * 16000);
        // Looks for the best alignment within 16 samples either way. It must be 0, meaning that
        // the delay added by an encoder has been taken out.
        const long lag = mediafixtures::bestLag(*reference, samples, 16);
        EXPECT_EQ(lag, 0);
        // Leaves out 800 samples, or 50 ms, at each end, where padding and codec start-up would
        // dominate the error.
        const std::size_t end = std::min(samples.size(), reference->size()) - 800;
        EXPECT_LT(mediafixtures::rmsDifference(*reference, samples, lag, 800, end) / level, c.tolerance);
    }
}

// Both channels are heard, each at half weight: a recorder with one microphone per speaker
// keeps both speakers, and a signal on the right channel alone is not lost.
TEST(AudioConverterFiles, StereoFileIsBothChannelsAveragedAt16kHz) {
    testsupport::TemporaryDirectory dir;
    // One second at 48 kHz, so about 16000 samples are expected after conversion.
    const auto left = testsupport::makeSine(440, 48000, 48000, 0.5f);
    const auto right = testsupport::makeSine(1000, 48000, 48000, 0.5f);
    testsupport::writeWav(dir / "stereo.wav", {left, right}, 48000, testsupport::WavSampleFormat::float32);
    const auto samples = AudioConverter().resampleAudioFile(dir / "stereo.wav");
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 2);
    const auto low = testsupport::makeSine(440, 16000, 16000, 0.5f);
    const auto high = testsupport::makeSine(1000, 16000, 16000, 0.5f);
    // Skips 100 samples at each end, where the resampler has no neighbours on one side. Writing i
    // + 100 < size also avoids the unsigned wrap of size - 100 on a short result.
    for (std::size_t i = 100; i + 100 < samples.size(); ++i)
        ASSERT_NEAR(samples[i], 0.5f * (low[i] + high[i]), 2e-3) << i;

    // With a silent left channel, the right sine of amplitude 0.5 has to come back at 0.25. This
    // file is 16-bit, so integer input takes the same path.
    const std::vector<float> silent(right.size(), 0.0f);
    testsupport::writeWav(dir / "right.wav", {silent, right}, 48000, testsupport::WavSampleFormat::pcm16);
    const auto rightOnly = AudioConverter().resampleAudioFile(dir / "right.wav");
    ASSERT_NEAR(static_cast<double>(rightOnly.size()), 16000, 2);
    for (std::size_t i = 100; i + 100 < rightOnly.size(); ++i)
        ASSERT_NEAR(rightOnly[i], 0.5f * high[i], 2e-3) << i;
}

TEST(AudioConverterFiles, FileAlreadyAt16kHzMonoComesBackUnchanged) {
    testsupport::TemporaryDirectory dir;
    const auto noise = testsupport::makeWhiteNoise(20000, 9, 0.7f);
    testsupport::writeWav(dir / "mono.wav", noise, {16000, 1, testsupport::WavSampleFormat::float32});
    // Exact equality on floats: neither mixing nor resampling may touch a file that already has
    // the target format.
    EXPECT_EQ(AudioConverter().resampleAudioFile(dir / "mono.wav"), noise);
    testsupport::writeWav(dir / "empty.wav", std::vector<float>{}, {44100, 2, testsupport::WavSampleFormat::pcm16});
    EXPECT_TRUE(AudioConverter().resampleAudioFile(dir / "empty.wav").empty()) << "an empty audio file is no error";
    // The target rate can be chosen: 20000 samples at 16 kHz become 20000 x 24000 / 16000 = 30000.
    EXPECT_EQ(AudioConverter(24000.0).resampleAudioFile(dir / "mono.wav").size(), 30000u);
}

TEST(AudioConverterFiles, FileDamagedPartWayFailsAndCarriesTheAudioBeforeTheDamage) {
    testsupport::TemporaryDirectory dir;
    // Eight seconds of noise. Noise compresses evenly, so the middle byte of the file lies close
    // to the four-second mark.
    testsupport::writeWav(dir / "source.wav", testsupport::makeWhiteNoise(44100 * 8, 4, 0.3f), {44100, 1});
    mediafixtures::encode(dir / "source.wav", dir / "clean.flac", {"-c:a", "flac"});
    std::ifstream in(dir / "clean.flac", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::mt19937 generator(2);
    // Overwrites 4000 bytes from the middle on and leaves the header whole, so the file still
    // opens and decoding fails later. The fixed seed gives the same damage on each run.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = static_cast<char>(generator());
    dir.write("interview.flac", bytes);
    try {
        AudioConverter().resampleAudioFile(dir / "interview.flac");
        FAIL() << "a damaged file converted as if whole";
    } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::incompleteRead);
        // rfind with position 0 tests for a prefix. The position that follows in the message is
        // left open because it depends on where decoding stops.
        EXPECT_EQ(std::string(error.what()).rfind("The file \"interview.flac\" could not be read past ", 0), 0u)
            << error.what();
        // The damage starts near 4 seconds, and the limits of 2 and 6 leave room for frame sizes
        // and uneven compression.
        EXPECT_GT(error.decodedSeconds(), 2.0);
        EXPECT_LT(error.decodedSeconds(), 6.0);
        // The samples carried by the error are already at 16 kHz and have to agree with the
        // reported seconds to within 16 samples, or 1 ms.
        EXPECT_NEAR(static_cast<double>(error.decodedSamples().size()), error.decodedSeconds() * 16000, 16);
    }
    // Damage before any audio is an ordinary failure to open or read.
    dir.write("header-only.flac", bytes.substr(0, 40));
    // Nothing was decoded in either case, so the platform's file error comes through and not the
    // converter's own incompleteRead.
    EXPECT_THROW(AudioConverter().resampleAudioFile(dir / "header-only.flac"), platform::AudioFileError);
    EXPECT_THROW(AudioConverter().resampleAudioFile(dir / "absent.wav"), platform::AudioFileError);
}

TEST(AudioConverterBuffers, ManyChannelsAreAveragedAndInterpolated) {
    // Each channel is a shared ramp plus its own offset, 0.01 to 0.06. Equal weights give (0.01 +
    // ... + 0.06) / 6 = 0.035 plus the ramp, so a dropped or misweighted channel would shift the
    // result.
    std::vector<std::vector<float>> channels(6, std::vector<float>(4800));
    for (std::size_t ch = 0; ch < 6; ++ch)
        for (std::size_t i = 0; i < 4800; ++i) channels[ch][i] = static_cast<float>(ch + 1) * 0.01f + static_cast<float>(i) * 1e-5f;
    const auto buffer = planarBuffer(channels, 48000);
    const AudioConverter converter;
    const auto converted = converter.resampleBuffer(buffer);
    ASSERT_EQ(converted.size(), 1600u);
    for (std::size_t i = 0; i < converted.size(); ++i) // average 0.035, every third frame of the ramp
        ASSERT_NEAR(converted[i], 0.035f + static_cast<float>(3 * i) * 1e-5f, 1e-6f) << i;

    // The rate already fits, so the channels are averaged and no frame is skipped: sample 10 is
    // 0.035 plus ten ramp steps.
    const auto same = converter.convertBuffer(planarBuffer(channels, 16000), *AudioFormat::monoFloat(16000));
    ASSERT_EQ(same.size(), 4800u);
    EXPECT_NEAR(same[10], 0.035f + 10e-5f, 1e-6f);

    // Each value equals its frame index, so an output sample shows the position it was read from.
    // 10 x 16000 / 22050 = 7.26 gives 7 samples at a step of 22050 / 16000 = 1.378125. Sample 6
    // therefore lies at 8.26875, between frames 8 and 9.
    std::vector<std::vector<float>> ten(3, std::vector<float>(10));
    for (std::size_t i = 0; i < 10; ++i) ten[0][i] = ten[1][i] = ten[2][i] = static_cast<float>(i);
    const auto seven = converter.resampleBuffer(planarBuffer(ten, 22050));
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_NEAR(seven[1], 1.378125f, 1e-5f);
    EXPECT_NEAR(seven[6], 8.26875f, 1e-4f);

    // Three or more channels without float data cannot be mixed.
    auto integers = PCMBuffer::make(*AudioFormat::make(SampleFormat::int16, 48000, 3, true), 10);
    integers->setFrameLength(10);
    try {
        converter.resampleBuffer(*integers);
        FAIL();
    } catch (const AudioConverterError& error) {
        EXPECT_STREQ(error.what(), "Failed to create conversion buffer");
    }
}

TEST(AudioConverterBuffers, TwoChannelsAreAveragedAndMatchingBuffersAreCopied) {
    const AudioConverter converter;
    const auto left = testsupport::makeSine(440, 32000, 3200, 0.5f);
    const auto right = testsupport::makeSine(3000, 32000, 3200, 0.5f);
    std::vector<float> average(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) average[i] = (left[i] + right[i]) * 0.5f;
    const auto stereo = converter.resampleBuffer(planarBuffer({left, right}, 32000));
    const auto mono = converter.resampleBuffer(planarBuffer({average}, 32000));
    // Exact equality with the buffer averaged beforehand shows that stereo is mixed first, with
    // the same arithmetic, and then resampled once.
    EXPECT_EQ(stereo, mono);
    EXPECT_NEAR(static_cast<double>(mono.size()), 1600, 2);
    // At the target rate the two channels are averaged without resampling.
    const auto atRate = converter.resampleBuffer(planarBuffer({left, right}, 16000));
    ASSERT_EQ(atRate.size(), left.size());
    EXPECT_EQ(atRate[7], (left[7] + right[7]) * 0.5f);

    const auto target = testsupport::makeWhiteNoise(777, 1);
    EXPECT_TRUE(converter.matchesTargetFormat(planarBuffer({target}, 16000)));
    // A buffer in the target format is returned sample for sample. The same data on two channels
    // does not count as matching, although its rate is right.
    EXPECT_EQ(converter.resampleBuffer(planarBuffer({target}, 16000)), target);
    EXPECT_FALSE(converter.matchesTargetFormat(planarBuffer({target, target}, 16000)));

    // Empty input gives empty output whatever the rate, without an error.
    EXPECT_TRUE(converter.resample({}, 44100).empty());
    EXPECT_EQ(converter.resample(target, 16000), target);
    // From 8 kHz to 16 kHz the count doubles: 777 x 2 = 1554, give or take 2.
    EXPECT_NEAR(static_cast<double>(converter.resample(target, 8000).size()), 1554, 2);
}

TEST(AudioConverterBuffers, CaptureBuffersConvertOrNameWhatIsWrong) {
    const AudioConverter converter;
    const auto format = *AudioFormat::make(SampleFormat::int16, 16000, 2, true);
    std::vector<std::int16_t> frames(2 * 1600);
    // Writes the even positions, which are the left channel of interleaved stereo. The right
    // channel stays at zero.
    for (std::size_t i = 0; i < 1600; ++i) frames[2 * i] = static_cast<std::int16_t>(i);
    std::vector<std::uint8_t> bytes(frames.size() * 2);
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    const auto converted = converter.resampleSampleBuffer(platform::CaptureBuffer(format, bytes, 1600));
    ASSERT_EQ(converted.size(), 1600u);
    // Sample 1000 holds the integer 1000, which is 1000 / 32768 as a float and half of that after
    // averaging with silence.
    EXPECT_FLOAT_EQ(converted[1000], 0.5f * 1000.0f / 32768.0f) << "the silent right channel weighs half";

    // Extraction keeps the source format and frame count; mixing and resampling belong to
    // resampleSampleBuffer.
    const auto pcm = converter.extractAVAudioPCMBuffer(platform::CaptureBuffer(format, bytes, 1600));
    EXPECT_EQ(pcm.format(), format);
    EXPECT_EQ(pcm.frameLength(), 1600u);

    struct Case {
        platform::CaptureBuffer buffer;
        std::string message;
    };
    // The cases go from no format at all, through a format with a rate of 0, to a good format with
    // too few bytes: 2, where 1600 stereo 16-bit frames need 6400.
    const std::vector<Case> cases{
        {platform::CaptureBuffer(std::nullopt, bytes, 1600), "Sample buffer is missing a valid audio format description."},
        {platform::CaptureBuffer(AudioFormat{0, 2, SampleFormat::int16, true}, bytes, 1600),
         "Failed to create a source audio format description for CMSampleBuffer."},
        {platform::CaptureBuffer(format, {1, 2}, 1600), "Failed to copy samples from CMSampleBuffer (status: -12732)"},
    };
    for (const auto& c : cases) {
        try {
            converter.resampleSampleBuffer(c.buffer);
            // Records the failure and goes on, so the remaining cases still run; FAIL would leave
            // the test here.
            ADD_FAILURE() << c.message;
        } catch (const AudioConverterError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(AudioConverterErrors, MessagesReadAsTheLibraryStatesThem) {
    EXPECT_STREQ(AudioConverterError::conversionFailed(std::nullopt).what(), "Audio conversion failed: Unknown error");
    EXPECT_STREQ(AudioConverterError::conversionFailed("disk full").what(), "Audio conversion failed: disk full");
    EXPECT_STREQ(AudioConverterError::sampleBufferCopyFailed(-50).what(),
                 "Failed to copy samples from CMSampleBuffer (status: -50)");
    EXPECT_STREQ(AudioConverterError::failedToCreateConverter().what(), "Failed to create audio converter");
    // Whole numbers keep a trailing ".0", and other doubles get the digits needed to read back the
    // same value.
    EXPECT_EQ(halvenmoor::decimalText(48000.0), "48000.0");
    EXPECT_EQ(halvenmoor::decimalText(1.0 / 3.0), "0.3333333333333333");
    // A 32-bit float reads as the shortest decimal that gives the same float back.
    for (const auto& [value, text] : std::vector<std::pair<float, std::string>>{
             {0.9f, "0.9"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {1.0f / 3.0f, "0.33333334"}, {1.1f, "1.1"}})
        EXPECT_EQ(halvenmoor::decimalText(value), text) << text;
}

// Reads four bytes, lowest first, without a bounds check, so the caller has to make sure at + 3
// lies inside. The top byte is cast before the shift because a uint8_t is promoted to int, where a
// value of 0x80 or more would run into the sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
// Returns a signed value so that samples can be compared directly: the bytes 01 80 form 0x8001 and
// read as -32767.
std::int16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(AudioWAV, WritesAHeaderAndTruncatedSixteenBitSamples) {
    const auto empty = halvenmoor::AudioWAV::data({}, 16000, false);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, so a 44-byte header without samples
    // gives 36. A non-empty file adds its data bytes to that.
    EXPECT_EQ(le32(empty, 4), 36u);
    EXPECT_EQ(std::string(empty.begin() + 8, empty.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(empty, 16), 16u);
    // Format code 1 is integer PCM, and the field after it is the channel count.
    EXPECT_EQ(le16(empty, 20), 1);
    EXPECT_EQ(le16(empty, 22), 1);
    EXPECT_EQ(le32(empty, 40), 0u);

    const auto plain = halvenmoor::AudioWAV::data({0.25f, -0.5f, 1.0f, -1.0f, 0.5f, 2.0f, NAN}, 24000, false);
    EXPECT_EQ(le32(plain, 24), 24000u);
    // Bytes per second are 24000 samples x 2 bytes. Likewise the data size below is 7 samples x 2
    // = 14.
    EXPECT_EQ(le32(plain, 28), 48000u);
    EXPECT_EQ(le16(plain, 32), 2);
    EXPECT_EQ(le16(plain, 34), 16);
    EXPECT_EQ(le32(plain, 40), 14u);
    // Samples are scaled by 32767 and cut towards zero: 0.25 gives 8191.75 and is stored as 8191,
    // and -0.5 becomes -16383. The lowest value is -32767 and not -32768. 2.0 is limited to full
    // scale, and NaN comes out as 32767 too.
    const std::vector<std::int16_t> expected{8191, -16383, 32767, -32767, 16383, 32767, 32767};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(le16(plain, 44 + 2 * i), expected[i]) << i;

    // Normalising scales the loudest sample to full scale. The peak is 0.5, so 0.25 becomes 0.5,
    // stored as 16383, and -0.5 becomes -1, stored as -32767.
    const auto normalized = halvenmoor::AudioWAV::data({0.25f, -0.5f}, 16000, true);
    EXPECT_EQ(le16(normalized, 44), 16383);
    EXPECT_EQ(le16(normalized, 46), -32767);

    // What we write, a real decoder reads.
    testsupport::TemporaryDirectory dir;
    const auto bytes = halvenmoor::AudioWAV::data(testsupport::makeSine(440, 16000, 1600, 0.5f), 16000, false);
    dir.write("out.wav", std::string(bytes.begin(), bytes.end()));
    platform::AudioFile file(dir / "out.wav");
    EXPECT_EQ(file.processingFormat(), *AudioFormat::monoFloat(16000));
    EXPECT_EQ(file.length(), 1600);
    // A negative sample rate is refused even when there are no samples to write.
    EXPECT_THROW(halvenmoor::AudioWAV::data({}, -1, false), std::invalid_argument);
}

} // namespace

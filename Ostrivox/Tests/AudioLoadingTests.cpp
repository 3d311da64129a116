/*
 * Checks audio loading and the buffer helpers of AudioProcessor against signals whose length, peak
 * and RMS are known in advance. The AudioLoading tests write files into a temporary folder, load
 * them back and compare levels, sizes, log lines and errors. The AudioBuffers tests need no files
 * and work on vectors and PCM buffers in memory. Loaded audio is expected at 16 kHz mono, so a
 * duration in seconds times 16000 gives the expected sample count.
 */
#include "Ostrivox/Audio/AudioProcessor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace ostrivox {
namespace {

using ChannelMode = AudioInputOptions::ChannelMode;

// Needs ffmpeg on the search path. The assertion returns from this helper only, so after a failure
// the calling test still runs on, with the failure recorded.
void runFfmpeg(std::vector<std::string> arguments) {
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = testsupport::runCommand(command);
    ASSERT_TRUE(result.succeeded()) << result.summary();
}

// An end past the data is cut to the vector's size, so the default covers everything from the
// start index on.
float peakOf(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float peak = 0;
    for (std::size_t index = from; index < std::min(to, samples.size()); ++index) peak = std::max(peak, std::fabs(samples[index]));
    return peak;
}

// Unlike peakOf, this does not clamp: the end must lie within the samples and after the start, or
// it reads out of bounds or divides by zero.
double rmsOf(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t index = from; index < to; ++index) sum += double(samples[index]) * samples[index];
    return std::sqrt(sum / double(to - from));
}

class AudioLoading : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder{"ostrivox-audio"};

    std::string stereoFile() {
        // 3 s at 44.1 kHz: a loud left channel (peak 0.5) and a quieter right one (peak 0.25).
        const auto path = folder / "stereo.wav";
        // The channels differ in level, so a test can tell from the RMS alone which one it
        // received. Each call rewrites the same path with the same content.
        testsupport::writeWav(path, {testsupport::makeSine(440, 44100, 132300, 0.5f), testsupport::makeSine(1000, 44100, 132300, 0.25f)},
                              44100, testsupport::WavSampleFormat::float32);
        return path.string();
    }
};

TEST_F(AudioLoading, SixteenKilohertzMonoPassesThroughUnchanged) {
    const auto samples = testsupport::makeWhiteNoise(40000, 7, 0.4f);
    const auto path = folder / "mono16k.wav";
    testsupport::writeWav(path, {samples}, 16000, testsupport::WavSampleFormat::float32);
    // Exact equality is fair here: the file already has the target rate, one channel and float
    // samples, so no step should alter a value.
    EXPECT_EQ(AudioProcessor::loadAudioAsFloatArray(path.string()), samples);
    auto buffer = AudioProcessor::loadAudio(path.string(), ChannelMode::sumChannels(), 0.5, 1.0);
    // 0.5 s to 1.0 s at 16 kHz is samples 8000 up to, but not including, 16000.
    EXPECT_EQ(AudioProcessor::convertBufferToArray(buffer), std::vector<float>(samples.begin() + 8000, samples.begin() + 16000));
    EXPECT_EQ(buffer.floatChannelData(0)[0], 0.0f);  // the buffer reads as silence afterwards
}

TEST_F(AudioLoading, StereoIsMixedAndResampled) {
    const auto path = stereoFile();
    testing::LoggedLines logged;
    const auto summed = AudioProcessor::loadAudioAsFloatArray(path);
    // 3 s at 16 kHz is 48000; the tolerance of 2 allows for rounding in the resampler.
    EXPECT_NEAR(static_cast<double>(summed.size()), 48000, 2);
    // A plain sum of the two channels could peak near 0.75, so 0.5 shows that the mix is scaled
    // back. The first and last 1000 samples are left out to avoid resampling effects at the edges.
    EXPECT_NEAR(peakOf(summed, 1000, 47000), 0.5f, 0.01f);  // the louder channel's peak

    // A sine's RMS is its peak divided by the square root of 2: about 0.354 for the left channel
    // and 0.177 for the right. The indices 5 and -1, and the pair 7 and 9, do not exist in a
    // stereo file and are expected to fall back to the first channel.
    const struct {
        ChannelMode mode;
        double rms;
    } modes[] = {
        {ChannelMode::specificChannel(1), 0.25 / std::sqrt(2.0)},
        {ChannelMode::specificChannel(5), 0.5 / std::sqrt(2.0)},
        {ChannelMode::specificChannel(-1), 0.5 / std::sqrt(2.0)},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{7, 9}), 0.5 / std::sqrt(2.0)},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{1, 1}), 0.25 / std::sqrt(2.0)},  // counted twice, rescaled back
    };
    for (const auto& m : modes) {
        const auto samples = AudioProcessor::loadAudioAsFloatArray(path, m.mode);
        EXPECT_NEAR(rmsOf(samples, 1000, 47000), m.rms, 0.01) << toJson(m.mode).dump();
    }
    const auto lines = logged.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No valid channel indices provided, defaulting to first channel"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Audio source details - Sample Rate: 44100.0 Hz, Channel Count: 2, Frame Length: 132300, Duration: 3.0s"),
              lines.end());

    // A span: 2 s from 1.0 s, at most 32000 samples; an end past the file stops at its end; a
    // start at or past the end gives nothing.
    auto span = AudioProcessor::loadAudio(path, ChannelMode::sumChannels(), 1.0, 3.0);
    EXPECT_LE(span.frameLength(), 32000u);
    EXPECT_GE(span.frameLength(), 31990u);
    // Only the second from 2.0 to 3.0 exists, hence 16000 samples instead of the 128000 asked for.
    EXPECT_NEAR(static_cast<double>(AudioProcessor::loadAudioAsFloatArray(path, ChannelMode::sumChannels(), 2.0, 10.0).size()), 16000, 2);
    EXPECT_TRUE(AudioProcessor::loadAudioAsFloatArray(path, ChannelMode::sumChannels(), 3.0, std::nullopt).empty());

    // A silent multi-channel buffer mixes to zeros.
    auto silent = platform::PCMBuffer::make(*platform::AudioFormat::make(platform::SampleFormat::float32, 16000, 2, false), 10);
    silent->setFrameLength(10);
    // The peak is zero here, so scaling by a ratio of peaks would give 0/0. A NaN never equals
    // 0.0f, so the comparison would catch it.
    auto mixed = AudioProcessor::convertToMono(*silent, ChannelMode::sumChannels());
    ASSERT_TRUE(mixed);
    EXPECT_EQ(AudioProcessor::convertBufferToArray(*mixed), std::vector<float>(10, 0.0f));
}

// A VBR MP3 without its header of frame counts: the container only estimates its length from
// the first frame's bit rate. The whole file still loads, to its real end.
TEST_F(AudioLoading, CompressedFileLoadsToItsRealEndAndDamageIsReported) {
    const auto source = folder / "source.wav";
    // Loud noise first (a high bit rate), then silence (a low one): the estimate falls short.
    std::vector<float> speechLike = testsupport::makeWhiteNoise(16000 * 6, 3, 0.5f);
    const auto silence = testsupport::makeSilence(16000 * 6);
    speechLike.insert(speechLike.end(), silence.begin(), silence.end());
    testsupport::writeWav(source, {speechLike}, 16000, testsupport::WavSampleFormat::float32);
    const auto mp3 = folder / "estimated.mp3";
    // Quality mode gives a variable bit rate, and -write_xing 0 leaves out the header that would
    // hold the frame count.
    runFfmpeg({"-i", source.string(), "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0", "-id3v2_version", "0", mp3.string()});
    // The lambda's scope closes this file object before the loader opens the same path.
    const double stated = [&] {
        platform::AudioFile file(mp3);
        return static_cast<double>(file.length()) / file.processingFormat().sampleRate;
    }();
    const auto samples = AudioProcessor::loadAudioAsFloatArray(mp3.string());
    // Guards the premise: if the stated length were already near 12 s, the next check would not
    // show that loading goes beyond the estimate.
    EXPECT_LT(stated, 11.0);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 16000, 12.0, 0.1) << "stated " << stated << " s";
    // The windows, 1 to 5 s and 7 to 11 s, stay a second clear of the file's ends and of the
    // change from noise to silence at 6 s, so a small codec delay does not matter.
    EXPECT_NEAR(rmsOf(samples, 16000 * 1, 16000 * 5), rmsOf(speechLike, 16000 * 1, 16000 * 5), 0.05);
    EXPECT_LT(rmsOf(samples, 16000 * 7, 16000 * 11), 0.01);

    // Cut short: the read error names the file and how far reading got.
    const auto wav = folder / "cut.wav";
    testsupport::writeWav(wav, {testsupport::makeSine(440, 44100, 441000)}, 44100, testsupport::WavSampleFormat::float32);
    // The header still promises 10 s (441000 frames at 44100 Hz), but only about half of the data
    // is left.
    std::filesystem::resize_file(wav, std::filesystem::file_size(wav) / 2);
    try {
        AudioProcessor::loadAudioAsFloatArray(wav.string());
        ADD_FAILURE() << "a damaged file loaded as if whole";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error.kind(), WhisperError::Kind::loadAudioFailed);
        // rfind with position 0 tests for a prefix, as the position where reading stopped follows
        // it and is not pinned down.
        EXPECT_EQ(error.message().rfind("Failed to read audio file: The file \"cut.wav\" could not be read past ", 0), 0u) << error.message();
    }
}

TEST_F(AudioLoading, MissingFilesAndManyFiles) {
    const auto missing = (folder / "missing.wav").string();
    try {
        AudioProcessor::loadAudioAsFloatArray(missing);
        ADD_FAILURE();
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::loadAudioFailed("Resource path does not exist " + missing));
    }
    // The call itself must not throw, since it stands outside the try block; the error is expected
    // from get().
    auto pending = AudioProcessor::loadAudioAsync(missing);
    try {
        pending.get();
        ADD_FAILURE();
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::loadAudioFailed("Resource path does not exist " + missing));
    }
    // The asynchronous load gives what the blocking one gives.
    auto loaded = AudioProcessor::loadAudioAsync(stereoFile()).get();
    EXPECT_EQ(AudioProcessor::convertBufferToArray(loaded), AudioProcessor::loadAudioAsFloatArray(stereoFile()));
    // Results come in input order, each holding either samples or an exception, so one missing
    // file does not spoil the others.
    const auto outcomes = AudioProcessor::loadAudio(std::vector<std::string>{stereoFile(), missing});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NEAR(static_cast<double>(std::get<0>(outcomes[0]).size()), 48000, 2);
    try {
        std::rethrow_exception(std::get<1>(outcomes[1]));
    } catch (const WhisperError& error) {
        EXPECT_EQ(error.message(), "Resource path does not exist " + missing);
    }
}

TEST(AudioBuffers, PadOrTrimResampleAndAppend) {
    testing::LoggedLines logged;
    const std::vector<float> hundred(100, 0.5f);
    const auto padded = AudioProcessor::padOrTrimAudio(hundred, 0, 480000);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->shape(), std::vector<std::int64_t>{480000});
    // Index 99 is the last real sample and 100 the first of the padding.
    EXPECT_EQ(padded->value<float>(99), 0.5f);
    EXPECT_EQ(padded->value<float>(100), 0.0f);
    EXPECT_EQ(padded->value<float>(479999), 0.0f);
    // A start equal to the size is already outside, which also rules out start 0 on an empty
    // input.
    EXPECT_EQ(AudioProcessor::padOrTrimAudio(hundred, 100, 480000), nullptr);
    EXPECT_EQ(AudioProcessor::padOrTrimAudio({}, 0, 480000), nullptr);
    EXPECT_EQ(logged.lines().back(), "startIndex is outside the buffer size");
    std::vector<float> long_(500000);
    // Each sample holds its own index, so a value shows where it came from: 10000 + 479999 =
    // 489999. A float holds whole numbers of this size exactly.
    for (std::size_t index = 0; index < long_.size(); ++index) long_[index] = static_cast<float>(index);
    const auto trimmed = AudioProcessor::padOrTrimAudio(long_, 10000, 480000);
    EXPECT_EQ(trimmed->value<float>(0), 10000.0f);
    EXPECT_EQ(trimmed->value<float>(479999), 489999.0f);

    const auto format44 = *platform::AudioFormat::monoFloat(44100);
    auto thousand = *platform::PCMBuffer::make(format44, 1000);
    thousand.setFrameLength(1000);
    const auto resampled = AudioProcessor::resampleAudio(thousand, 16000);
    ASSERT_TRUE(resampled);
    // 1000 × 16000 / 44100 is about 362.81, rounded up to 363, while 4410 frames below give
    // exactly 1600.
    EXPECT_EQ(resampled->frameCapacity(), 363u);
    EXPECT_EQ(logged.lines().back(), "Rounding buffer frame capacity from 362.81179138321994 to 363.0 to better fit new sample rate");
    auto exact = *platform::PCMBuffer::make(format44, 4410);
    exact.setFrameLength(4410);
    EXPECT_EQ(AudioProcessor::resampleAudio(exact, 16000)->frameCapacity(), 1600u);

    const auto mono = *platform::AudioFormat::monoFloat(16000);
    auto destination = *platform::PCMBuffer::make(mono, 1500);
    destination.setFrameLength(800);
    auto source = *platform::PCMBuffer::make(mono, 1000);
    source.setFrameLength(1000);
    std::fill(source.floatChannelData(0), source.floatChannelData(0) + 1000, 0.25f);
    // Only 900 source frames follow frame 100, so asking for 1000 is refused outright. The next
    // append is refused for its different sample rate, and neither may change the destination's
    // length.
    EXPECT_FALSE(appendFrames(destination, source, 100, 1000));
    auto other = *platform::PCMBuffer::make(format44, 1000);
    other.setFrameLength(1000);
    EXPECT_FALSE(appendFrames(destination, other, 0, 10));
    EXPECT_EQ(destination.frameLength(), 800u);
    // The destination has room for 1500 - 800 = 700 frames, so the append succeeds but is cut to
    // 700. Frame 799 checks that the old content was not overwritten.
    EXPECT_TRUE(appendFrames(destination, source, 0, 1000));
    EXPECT_EQ(destination.frameLength(), 1500u);
    EXPECT_EQ(destination.floatChannelData(0)[1499], 0.25f);
    EXPECT_EQ(destination.floatChannelData(0)[799], 0.0f);
}

TEST(AudioBuffers, EnergyImageNeedsEnoughSamples) {
    const std::vector<float> samples(12, 1.0f);
    // The width 4.9 is truncated to 4, so 4 × 3 pixels use all 12 samples at 4 bytes each, 48
    // bytes in all.
    const auto image = AudioProcessor::createWaveformImage(samples, 4.9, 3.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->pixels.size(), 48u);
    EXPECT_EQ(image->pixels[3], 0x3F);  // 1.0f is 0x3F800000, little-endian
    // 4 × 4 would need 16 samples where 12 exist; the others are zero, negative, NaN and infinite
    // sizes, which must be refused before any conversion to an integer size.
    for (auto size : {std::pair{4.0, 4.0}, std::pair{0.0, 3.0}, std::pair{-1.0, 3.0}, std::pair{double(NAN), 3.0}, std::pair{double(INFINITY), 1.0}})
        EXPECT_FALSE(AudioProcessor::createWaveformImage(samples, size.first, size.second)) << size.first << "x" << size.second;
}

} // namespace
} // namespace ostrivox

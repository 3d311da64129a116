/*
 * Checks the WAV code from three sides: files it wrote and reads back, files exchanged with ffmpeg
 * and ffprobe, and byte strings damaged on purpose. Signals from the generators are encoded,
 * decoded and compared per channel, within the rounding that the sample format allows. The ffmpeg
 * tests start external programs through runCommand, so both tools must be installed. The last test
 * checks the generators themselves.
 */
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

using testsupport::WavFormat;
using testsupport::WavSampleFormat;

namespace {

// Largest error a round trip may add: one integer step, which is 1/32768 for 16 bits and 1/8388608
// for 24 bits. Floats are stored as they are, so they must match exactly.
float tolerance(WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16: return 1.0f / 32768.0f;
    case WavSampleFormat::pcm24: return 1.0f / 8388608.0f;
    case WavSampleFormat::float32: return 0.0f;
    }
    return 0.0f;
}

const char* name(WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16: return "pcm16";
    case WavSampleFormat::pcm24: return "pcm24";
    case WavSampleFormat::float32: return "float32";
    }
    return "?";
}

/// What ffprobe says about a file: "codec,channels,rate,samples".
std::string probe(const std::filesystem::path& file) {
    // With csv=p=0 the section name is left out, so the line holds just the values. Limiting the
    // log to errors keeps the summary of a failed run short.
    const auto result = testsupport::runCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "stream=codec_name,channels,sample_rate,duration_ts", "-of",
                                                 "csv=p=0", file.string()});
    // An ASSERT macro returns without a value and would not compile in a function that returns a
    // string.
    EXPECT_TRUE(result.succeeded()) << result.summary();
    std::string text = result.standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

} // namespace

TEST(WavFile, RoundTripsEveryFormatChannelCountAndRate) {
    testsupport::TemporaryDirectory folder;
    for (const auto format : {WavSampleFormat::pcm16, WavSampleFormat::pcm24, WavSampleFormat::float32})
        for (const int channels : {1, 2, 6})
            for (const int rate : {8000, 44100}) {
                SCOPED_TRACE(std::string(name(format)) + " " + std::to_string(channels) + "ch " + std::to_string(rate));
                const std::size_t frames = 1001;  // odd, so 24-bit mono data needs a pad byte
                std::vector<std::vector<float>> perChannel;
                // Even channels get a sine and odd ones get noise seeded with the channel number,
                // so swapped channels show up as large errors. Peaks of 0.8 and 0.9 stay below
                // full scale, which keeps clamping out of the comparison.
                for (int c = 0; c < channels; ++c)
                    perChannel.push_back(c % 2 ? testsupport::makeWhiteNoise(frames, static_cast<std::uint32_t>(c), 0.9f)
                                               : testsupport::makeSine(220.0 * (c + 1), rate, frames, 0.8f));
                const auto file = folder / "roundtrip.wav";
                testsupport::writeWav(file, perChannel, rate, format);

                const auto audio = testsupport::readWav(file);
                EXPECT_EQ(audio.format, (WavFormat{rate, channels, format}));
                // Stops here on a mismatch, because the loop below indexes every channel up to
                // this frame count.
                ASSERT_EQ(audio.frameCount(), frames);
                EXPECT_DOUBLE_EQ(audio.duration(), static_cast<double>(frames) / rate);
                float worst = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    const auto back = audio.channel(c);
                    for (std::size_t i = 0; i < frames; ++i)
                        worst = std::max(worst, std::abs(back[i] - perChannel[static_cast<std::size_t>(c)][i]));
                }
                EXPECT_LE(worst, tolerance(format));
                // Interleaved writing gives the same bytes as per-channel writing.
                EXPECT_EQ(testsupport::encodeWav(testsupport::interleave(perChannel), WavFormat{rate, channels, format}),
                          testsupport::encodeWav(perChannel, rate, format));
            }
}

TEST(WavFile, FilesAreReadableByFfmpeg) {
    testsupport::TemporaryDirectory folder;
    struct Case {
        WavSampleFormat format;
        int channels;
        int rate;
        std::string expected;
    };
    // ffprobe prints the fields in its own order, so the rate comes before the channel count
    // although the query names channels first. The last value is the duration in ticks of 1/rate
    // second, which equals the number of frames.
    const std::vector<Case> cases{
        {WavSampleFormat::pcm16, 1, 16000, "pcm_s16le,16000,1,4000"},
        {WavSampleFormat::pcm24, 2, 48000, "pcm_s24le,48000,2,4000"},
        {WavSampleFormat::float32, 3, 22050, "pcm_f32le,22050,3,4000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto file = folder / "probe.wav";
        // This overload takes interleaved samples, so 4000 frames in stereo need 8000 values.
        testsupport::writeWav(file, testsupport::makeSilence(4000 * static_cast<std::size_t>(c.channels)),
                              WavFormat{c.rate, c.channels, c.format});
        EXPECT_EQ(probe(file), c.expected);
    }
}

TEST(WavFile, ReadsFilesMadeByFfmpeg) {
    testsupport::TemporaryDirectory folder;
    struct Case {
        std::string codec;
        int channels;
        WavSampleFormat format;
    };
    // Six channels make ffmpeg write WAVE_FORMAT_EXTENSIBLE; its LIST chunk must be skipped.
    const std::vector<Case> cases{{"pcm_s16le", 1, WavSampleFormat::pcm16},
                                  {"pcm_s24le", 6, WavSampleFormat::pcm24},
                                  {"pcm_f32le", 2, WavSampleFormat::float32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const auto file = folder / (c.codec + ".wav");
        // One 1 kHz sine of amplitude 1/8 per channel, the phase shifted by a quarter per channel.
        std::string expressions;
        // aevalsrc separates the channel expressions with "|", so the first one has none in front.
        for (int channel = 0; channel < c.channels; ++channel)
            expressions += (channel ? "|" : "") + std::string("0.125*sin(2*PI*1000*t+") + std::to_string(channel) + "*PI/2)";
        const auto made = testsupport::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                   "aevalsrc=" + expressions + ":s=16000:d=0.5", "-c:a", c.codec,
                                                   file.string()});
        ASSERT_TRUE(made.succeeded()) << made.summary();
        const auto audio = testsupport::readWav(file);
        EXPECT_EQ(audio.format, (WavFormat{16000, c.channels, c.format}));
        // Half a second at 16000 Hz is 8000 frames, whatever the channel count.
        EXPECT_EQ(audio.frameCount(), 8000u);
        for (int channel = 0; channel < c.channels; ++channel) {
            const auto samples = audio.channel(channel);
            // A period is 16 samples. Sample 0 is 0 in channel 0 but 0.125 in channel 1, so
            // exchanged neighbours would fail. Sample 1001 lies 9 samples into its period, where
            // channel 0 is about -0.048. The tolerance of 1e-4 leaves room for the 16-bit step of
            // about 3.1e-5.
            for (const std::size_t i : {0, 3, 7, 1001}) {
                const double expected = 0.125 * std::sin(2 * M_PI * 1000 * i / 16000.0 + channel * M_PI / 2);
                EXPECT_NEAR(samples[i], expected, 1e-4) << "channel " << channel << " sample " << i;
            }
        }
    }
}

TEST(WavFile, RefusesBrokenAndUnsupportedFiles) {
    // The edits below rely on the layout of this string: 12 bytes of RIFF header, 8 of fmt chunk
    // header, 16 of fmt content, then the data chunk from offset 36.
    const std::string good = testsupport::encodeWav(testsupport::makeSine(440, 8000, 100), WavFormat{});
    std::string eightBit = good;
    // The block alignment no longer fits either, so the expected message also fixes that the
    // sample format is checked first.
    eightBit[34] = 8;  // bits per sample
    std::string noData = good.substr(0, 36);
    std::string badAlign = good;
    // Offset 32 holds the low byte of the block alignment, which is 2 for 16-bit mono.
    badAlign[32] = 4;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "not a RIFF/WAVE file"},
        {std::string("RIFF\x10\0\0\0WAVEjunk", 16), "WAV file has no fmt chunk"},
        {noData, "WAV file has no data chunk"},
        {eightBit, "unsupported WAV sample format (tag 1, 8 bits)"},
        {badAlign, "WAV block alignment does not match its channels and sample width"},
        {good.substr(0, 30), "WAV fmt chunk is truncated"},
    };
    // The explicit length of 16 in the junk case keeps the zero bytes that would otherwise end the
    // string. The 30-byte case leaves 10 of the 16 fmt bytes.
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        try {
            testsupport::decodeWav(bytes);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // A data chunk whose size runs past the end (a writer that never finished) yields what is there.
    std::string truncated = good.substr(0, good.size() - 51);
    // The full string has 44 + 200 = 244 bytes. Cutting 51 leaves 149 bytes of data, which is 74
    // whole frames, and the odd byte is dropped.
    EXPECT_EQ(testsupport::decodeWav(truncated).frameCount(), 74u);
    EXPECT_THROW(testsupport::readWav("/nonexistent/file.wav"), std::runtime_error);
    // Three samples can't be divided into stereo frames.
    EXPECT_THROW(testsupport::encodeWav(std::vector<float>(3), WavFormat{16000, 2, WavSampleFormat::pcm16}),
                 std::invalid_argument);
}

TEST(WavFile, ClampsOutOfRangeSamples) {
    const std::vector<float> loud{2.0f, -2.0f, 1.0f, -1.0f, NAN};
    for (const auto format : {WavSampleFormat::pcm16, WavSampleFormat::pcm24}) {
        SCOPED_TRACE(name(format));
        const auto audio = testsupport::decodeWav(testsupport::encodeWav(loud, WavFormat{8000, 1, format}));
        // Integer formats reach -1 exactly but stop one step short of +1, for example at
        // 32767/32768. NaN has no integer counterpart and is expected to become silence.
        const float top = 1.0f - tolerance(format);
        EXPECT_EQ(audio.samples, (std::vector<float>{top, -1.0f, top, -1.0f, 0.0f}));
    }
}

TEST(WavFile, SignalGenerators) {
    const auto sine = testsupport::makeSine(1000, 8000, 16, 0.5f);  // 8 samples a period
    EXPECT_NEAR(sine[0], 0.0f, 1e-6);
    // Sample 2 is a quarter period and sample 6 three quarters, so they hit the two peaks. Sample
    // 10 is the first peak again, one period later.
    EXPECT_NEAR(sine[2], 0.5f, 1e-6);
    EXPECT_NEAR(sine[6], -0.5f, 1e-6);
    EXPECT_NEAR(sine[10], 0.5f, 1e-6);

    EXPECT_EQ(testsupport::makeSilence(5), std::vector<float>(5, 0.0f));

    const auto noise = testsupport::makeWhiteNoise(20000, 42, 0.25f);
    // The seed alone decides the sequence, so tests that use noise can be repeated exactly.
    EXPECT_EQ(noise, testsupport::makeWhiteNoise(20000, 42, 0.25f));
    EXPECT_NE(noise, testsupport::makeWhiteNoise(20000, 43, 0.25f));
    EXPECT_LE(*std::max_element(noise.begin(), noise.end()), 0.25f);
    EXPECT_GE(*std::min_element(noise.begin(), noise.end()), -0.25f);
    const double mean = std::accumulate(noise.begin(), noise.end(), 0.0) / noise.size();
    // The mean of 20000 such values typically strays by about 0.001, a tenth of this tolerance.
    EXPECT_NEAR(mean, 0.0, 0.01);
    // Uniform in [-a, a] has a variance of a²/3.
    double power = 0;
    for (const float sample : noise) power += sample * sample;
    // The mean square stands for the variance because the mean is near zero. The expected value is
    // 0.0625 / 3, about 0.0208.
    EXPECT_NEAR(power / noise.size(), 0.25 * 0.25 / 3.0, 0.002);
}

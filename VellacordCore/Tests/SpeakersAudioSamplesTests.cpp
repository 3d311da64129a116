// Decoding files to 16 kHz mono samples: which path a file takes, both channels mixed, empty and
// damaged files, and the background form.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"

namespace vellacord {
namespace {

// Checks how audio files become 16 kHz mono samples, from the choice of path to the errors. The
// first test asks only which formats go to the library's converter; the others decode real files
// made in a temporary folder and compare the samples with computed signals. A file that breaks off
// midway must raise an error that carries what was decoded so far, while a missing file or one
// without audio raises a plain file error. The background form is held to the same results as the
// direct one.
TEST(SpeakersAudioSamples, onlySixteenKilohertzAndManyChannelsTakeTheLibraryConverter) {
    struct Case {
        double rate;
        std::uint32_t channels;
        bool library;
    };
    // At 16000 Hz the library's converter is used for mono and stereo alike, and six channels take
    // it at another rate too. The rate must match exactly: 15999.99 and 16000.5 both go the other
    // way.
    const std::vector<Case> cases = {{16000, 1, true},  {16000, 2, true},   {44100, 6, true},
                                     {44100, 2, false}, {48000, 1, false},  {16000.5, 1, false},
                                     {8000, 2, false},  {15999.99, 1, false}};
    for (const auto& c : cases) {
        const auto format = platform::AudioFormat::make(platform::SampleFormat::float32, c.rate, c.channels, false);
        ASSERT_TRUE(format);
        EXPECT_EQ(AudioSamples::usesLibraryConverter(*format), c.library) << c.rate << " Hz, " << c.channels;
    }
}

TEST(SpeakersAudioSamples, stereoAtAnotherRateIsMixedIntoOneChannel) {
    testsupport::TemporaryDirectory folder;
    // Thirty seconds, so the result should be 30 * 16000 = 480000 samples; the check below allows
    // 16 either way, one millisecond.
    const std::size_t frames = 30 * 44100;
    // A different tone in each channel shows the mix: dropping a channel or weighting them
    // unevenly would move the result away from the expected sum.
    const auto left = testsupport::makeSine(440, 44100, frames, 0.4f);
    const auto right = testsupport::makeSine(1000, 44100, frames, 0.4f);
    testsupport::writeWav(folder / "source.wav", {left, right}, 44100, testsupport::WavSampleFormat::float32);
    mediafixtures::encode(folder / "source.wav", folder / "interview.flac", {"-c:a", "flac"});

    const auto samples = AudioSamples::decode(folder / "interview.flac");
    EXPECT_NEAR(static_cast<double>(samples.size()), 480000, 16);
    // Both channels count, each at half weight.
    const auto low = testsupport::makeSine(440, 16000, samples.size(), 0.4f);
    const auto high = testsupport::makeSine(1000, 16000, samples.size(), 0.4f);
    std::vector<float> expected(samples.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = 0.5f * (low[i] + high[i]);
    // Finds the shift, up to 40 samples, at which the two signals agree best. Zero means the
    // output starts in time with the source.
    const long lag = mediafixtures::bestLag(expected, samples, 40);
    EXPECT_EQ(lag, 0) << "the resampler's delay is compensated";
    // The first and last 1000 samples are left out, since a resampler has no signal to work with
    // beyond the ends. The limit is about one percent of each tone's mixed amplitude of 0.2.
    EXPECT_LT(mediafixtures::rmsDifference(expected, samples, lag, 1000, expected.size() - 1000), 2e-3);

    // A 16 kHz file goes through the library's converter unchanged.
    const auto noise = testsupport::makeWhiteNoise(20000, 9, 0.5f);
    testsupport::writeWav(folder / "mono16k.wav", noise, {16000, 1, testsupport::WavSampleFormat::float32});
    // Exact equality is right here: float samples at the target rate and already mono need no
    // arithmetic that could round them.
    EXPECT_EQ(AudioSamples::decode(folder / "mono16k.wav"), noise);
}

TEST(SpeakersAudioSamples, emptyMissingAndDamagedFiles) {
    testsupport::TemporaryDirectory folder;
    // A valid file with no frames gives an empty result, not an error, unlike the missing file
    // below.
    testsupport::writeWav(folder / "empty.wav", std::vector<float>{}, {44100, 2, testsupport::WavSampleFormat::pcm16});
    EXPECT_TRUE(AudioSamples::decode(folder / "empty.wav").empty());
    EXPECT_THROW(AudioSamples::decode(folder / "absent.wav"), platform::AudioFileError);

    // A FLAC file whose middle is overwritten: the part before the damage comes with the error,
    // never as if it were the whole file.
    testsupport::writeWav(folder / "source.wav", testsupport::makeWhiteNoise(44100 * 8, 4, 0.3f), {44100, 1});
    mediafixtures::encode(folder / "source.wav", folder / "clean.flac", {"-c:a", "flac"});
    std::ifstream in(folder / "clean.flac", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::mt19937 generator(2);
    // The fixed seed makes the damage the same on every run. Noise compresses evenly, so the
    // middle of the bytes lies near the middle of the eight seconds, which is why the error is
    // expected between 2 and 6 seconds.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = static_cast<char>(generator());
    folder.write("cut.flac", bytes);
    try {
        AudioSamples::decode(folder / "cut.flac");
        FAIL() << "a damaged file decoded as if whole";
    } catch (const halvenmoor::AudioConverterError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::AudioConverterError::Kind::incompleteRead);
        EXPECT_EQ(std::string(error.what()).rfind("The file \"cut.flac\" could not be read past ", 0), 0u) << error.what();
        EXPECT_GT(error.decodedSeconds(), 2.0);
        EXPECT_LT(error.decodedSeconds(), 6.0);
        // The partial samples are already at 16 kHz and must agree with the stated time: about
        // 64000 of them for 4 seconds.
        EXPECT_NEAR(static_cast<double>(error.decodedSamples().size()), error.decodedSeconds() * 16000, 16);
    }
    // Damage before any audio is an ordinary failure.
    folder.write("header-only.flac", bytes.substr(0, 40));
    EXPECT_THROW(AudioSamples::decode(folder / "header-only.flac"), platform::AudioFileError);
}

TEST(SpeakersAudioSamples, backgroundDecodingGivesTheSameSamplesAndErrors) {
    testsupport::TemporaryDirectory folder;
    testsupport::writeWav(folder / "tone.wav", testsupport::makeSine(300, 48000, 48000, 0.5f), {48000, 1});
    EXPECT_EQ(AudioSamples::decodeInBackground(folder / "tone.wav", AudioSamples::Priority::utility),
              AudioSamples::decode(folder / "tone.wav"));
    // Uses the default priority. One second at 48 kHz must give exactly 16000 samples, without the
    // small tolerance allowed above.
    EXPECT_EQ(AudioSamples::decodeInBackground(folder / "tone.wav").size(), 16000u);
    // The exception must reach the caller from the background work with its type intact, so
    // callers can handle both forms alike.
    EXPECT_THROW(AudioSamples::decodeInBackground(folder / "absent.wav"), platform::AudioFileError);
}

} // namespace
} // namespace vellacord

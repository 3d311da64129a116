/*
 * Exercises sample sources that hand out audio by offset, one over an array in memory and one over
 * a raw file that the factory writes to the temporary folder. The fixture redirects that folder
 * through TMPDIR, so a test can look there for files left behind. A disk-backed source is created
 * from a media file, read with copySamples and then released with cleanup. The failure test ends
 * creation at different stages and expects the folder to be empty afterwards.
 */
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <regex>
#include <sys/stat.h>

namespace {

using halvenmoor::AudioSourceError;
using halvenmoor::AudioSourceFactory;

// Lists one level only and in no particular order, which is enough for the emptiness checks made
// with it.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

/// The temporary folder of the factory points into a test folder for the scope.
class SampleSourceTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the folder exists before TMPDIR names it. A factory
    // call made outside the fixture would write to the real temporary folder.
    SampleSourceTest() { environment.set("TMPDIR", scratch.path().string()); }
    testsupport::TemporaryDirectory scratch{"halvenmoor-tmp"};
    // Input files live apart from scratch. If they shared a folder, the emptiness checks would
    // find them.
    testsupport::TemporaryDirectory media;
    // Declared last and so destroyed first, before the folder that TMPDIR points to goes away.
    testsupport::ScopedEnvironment environment;
};

TEST_F(SampleSourceTest, CopySamplesClampsToTheSourceAndLeavesTheRestAlone) {
    std::vector<float> hundred(100);
    // Each sample equals its own index, so the copied values show which samples were read.
    std::iota(hundred.begin(), hundred.end(), 0.0f);
    testsupport::writeWav(media / "hundred.wav", hundred, {16000, 1, testsupport::WavSampleFormat::float32});
    auto disk = AudioSourceFactory().makeDiskBackedSource(media / "hundred.wav", 16000);
    const halvenmoor::ArrayAudioSampleSource array(hundred);
    struct Case {
        std::int64_t offset, count;
        std::vector<float> expected; // destination of 10 slots, filled with -1 beforehand
    };
    // A negative offset moves to 0 without shortening the count: -5 with 10 yields samples 0 to 9,
    // not five of them. At offset 95 only five samples remain, and the other slots keep their -1.
    // An offset at the end, or a count of zero or less, writes nothing.
    const std::vector<Case> cases{
        {-5, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {95, 10, {95, 96, 97, 98, 99, -1, -1, -1, -1, -1}},
        {100, 10, std::vector<float>(10, -1)},
        {3, 0, std::vector<float>(10, -1)},
        {3, -4, std::vector<float>(10, -1)},
        {40, 2, {40, 41, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    // The casts give both pointers one type, which the braced list needs in order to be deduced.
    // Both sources must then pass the same cases.
    for (const halvenmoor::AudioSampleSource* source : {static_cast<const halvenmoor::AudioSampleSource*>(&array),
                                                        static_cast<const halvenmoor::AudioSampleSource*>(&disk.source)}) {
        EXPECT_EQ(source->sampleCount(), 100);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
            std::vector<float> destination(10, -1.0f);
            source->copySamples(destination.data(), c.offset, c.count);
            EXPECT_EQ(destination, c.expected);
        }
    }
    // With no samples at all, even offset 0 is already at the end, so the destination stays
    // untouched.
    const halvenmoor::ArrayAudioSampleSource none({});
    std::vector<float> destination(3, -1.0f);
    none.copySamples(destination.data(), 0, 3);
    EXPECT_EQ(destination, std::vector<float>(3, -1.0f));
    disk.source.cleanup();
}

TEST_F(SampleSourceTest, DiskBackedSourceHoldsTheConvertedAudioInAnOwnerOnlyFile) {
    const auto noise = testsupport::makeWhiteNoise(16000 * 2, 21, 0.5f);
    testsupport::writeWav(media / "mono16k.wav", noise, {16000, 1, testsupport::WavSampleFormat::float32});
    const AudioSourceFactory factory;
    auto made = factory.makeDiskBackedSource(media / "mono16k.wav", 16000);
    auto& source = made.source;
    EXPECT_GE(made.loadDuration, 0.0);
    ASSERT_EQ(source.sampleCount(), static_cast<std::int64_t>(noise.size()));
    std::vector<float> copied(noise.size());
    source.copySamples(copied.data(), 0, source.sampleCount());
    EXPECT_EQ(copied, noise) << "a file already at the target rate is stored unchanged";

    EXPECT_EQ(source.fileURL.parent_path(), scratch.path());
    // The name carries an upper-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(source.fileURL.filename().string(),
                                 std::regex("halvenmoor-streaming-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.raw")))
        << source.fileURL;
    struct stat info {};
    ASSERT_EQ(::stat(source.fileURL.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "interview audio is readable by its owner only";
    // Raw samples with no header: 32000 samples make 128000 bytes.
    EXPECT_EQ(static_cast<std::int64_t>(info.st_size), source.sampleCount() * 4);

    // Copies share the mapping, which outlives the file's name.
    const auto copy = source;
    source.cleanup();
    EXPECT_FALSE(std::filesystem::exists(source.fileURL));
    float sample = 0;
    // Read after cleanup has removed the file, so the value can only come from the mapping that
    // the copy keeps alive.
    copy.copySamples(&sample, 1234, 1);
    EXPECT_EQ(sample, noise[1234]);
    source.cleanup(); // a file already gone is no problem
}

TEST_F(SampleSourceTest, CompressedStereoFileStreamsToTheSameSamplesAsWholeConversion) {
    const auto left = testsupport::makeSine(300, 44100, 44100 * 3, 0.4f);
    const auto right = testsupport::makeWhiteNoise(44100 * 3, 5, 0.4f);
    testsupport::writeWav(media / "stereo.wav", {left, right}, 44100, testsupport::WavSampleFormat::float32);
    mediafixtures::encode(media / "stereo.wav", media / "stereo.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"});
    auto made = AudioSourceFactory().makeDiskBackedSource(media / "stereo.mp3", 16000);
    const auto whole = halvenmoor::AudioConverter().resampleAudioFile(media / "stereo.mp3");
    // The length has to match exactly. Samples dropped or repeated where one streamed block meets
    // the next would show here before the values are compared.
    ASSERT_EQ(made.source.sampleCount(), static_cast<std::int64_t>(whole.size()));
    std::vector<float> streamed(whole.size());
    made.source.copySamples(streamed.data(), 0, made.source.sampleCount());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(streamed[i], whole[i], 1e-5) << i;
    made.source.cleanup();
    EXPECT_TRUE(filesIn(scratch.path()).empty());
}

TEST_F(SampleSourceTest, FailedOrCancelledCreationLeavesNoTemporaryFile) {
    media.write("notes.mp3", std::string(5000, 'x'));
    // 320000 samples written with a rate of 44100, so the file must be resampled to reach 16000
    // and its format appears in the converter message below.
    testsupport::writeWav(media / "long.wav", testsupport::makeWhiteNoise(16000 * 20, 8, 0.3f), {44100, 1});
    mediafixtures::encode(media / "long.wav", media / "clean.flac", {"-c:a", "flac"});
    std::ifstream in(media / "clean.flac", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Overwrites 4000 bytes from the middle on. The header and first half stay readable, so the
    // failure comes during reading and not on opening. The pattern depends only on i and is the
    // same on each run.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = static_cast<char>(i * 7919);
    media.write("damaged.flac", bytes);
    const AudioSourceFactory factory;

    // A try block instead of EXPECT_THROW, because the kind and message are examined. ADD_FAILURE
    // is what makes the test fail if nothing is thrown.
    try {
        factory.makeDiskBackedSource(media / "notes.mp3", 16000);
        ADD_FAILURE() << "not audio";
    } catch (const AudioSourceError& error) {
        EXPECT_EQ(error.kind(), AudioSourceError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "Processing failed: Streaming audio source creation failed: The file \"notes.mp3\" "
                                   "could not be opened because it is damaged.");
    }
    try {
        factory.makeDiskBackedSource(media / "damaged.flac", 16000);
        ADD_FAILURE() << "damaged part-way";
    } catch (const AudioSourceError& error) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // position where reading stopped is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Processing failed: Failed while reading audio: The file \"damaged.flac\" could not be read past ", 0), 0u)
            << error.what();
    }
    try {
        // The source file is intact, so opening succeeds and the failure comes from setting up the
        // converter.
        factory.makeDiskBackedSource(media / "clean.flac", 0);
        ADD_FAILURE() << "no converter to a rate of 0";
    } catch (const AudioSourceError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Unsupported audio format 1 ch, 44100 Hz, Float32, "
                                   "deinterleaved; failed to create converter");
    }
    platform::CancellationSource cancellation;
    cancellation.cancel();
    // Cancelled before the call starts. The cancellation arrives as its own type and is not
    // wrapped in an AudioSourceError.
    EXPECT_THROW(factory.makeDiskBackedSource(media / "clean.flac", 16000, cancellation.token()),
                 platform::CancellationError);
    EXPECT_TRUE(filesIn(scratch.path()).empty()) << "no sample file is left behind";

    EXPECT_STREQ(AudioSourceError::processingFailed("x").what(), "Processing failed: x");
}

} // namespace

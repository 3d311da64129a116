/*
 * Checks that a damaged audio file gives up its leading audio and then reports an error instead of
 * seeming to end early. Ten seconds of noise are encoded in several formats, the bytes are garbled
 * or cut halfway, and each copy is read block by block until an empty read or an exception. A last
 * case destroys the audio data of an MP4 file from near its start, where no frame may come out.
 */
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

namespace {

using platform::AudioFile;
using platform::AudioFileError;

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What one read-through gave: the frames delivered before it stopped, and the error, which stays
// empty when the file ended normally.
struct Outcome {
    std::size_t frames = 0;
    double seconds = 0;
    std::optional<AudioFileError> error;
};

// An empty read marks the normal end. The file is opened outside the try block, so a failure to
// open escapes to the test instead of being recorded as a read error.
Outcome readToEnd(const std::filesystem::path& path) {
    Outcome outcome;
    AudioFile file(path);
    auto buffer = platform::PCMBuffer::make(file.processingFormat(), 4096);
    try {
        for (;;) {
            file.read(*buffer);
            if (buffer->frameLength() == 0) break;
            outcome.frames += buffer->frameLength();
        }
    } catch (const AudioFileError& error) {
        outcome.error = error;
    }
    outcome.seconds = static_cast<double>(outcome.frames) / file.processingFormat().sampleRate;
    return outcome;
}

// A file damaged part-way delivers the audio before the damage and then fails with readFailed,
// so a caller can never take half an interview for the whole of it.
TEST(AudioFileDamage, DamagePartWayFailsAfterDeliveringTheAudioBeforeIt) {
    testsupport::TemporaryDirectory dir;
    testsupport::writeWav(dir / "source.wav", testsupport::makeWhiteNoise(16000 * 10, 3, 0.3f), {16000, 1});
    struct Case {
        std::string format;
        bool garble; // otherwise cut in the middle
    };
    const std::vector<Case> cases{{"flac", true}, {"mp3", true}, {"m4a", true}, {"ogg", true}, {"opus", true},
                                  {"webm", true}, {"flac", false}, {"mp3", false}};
    for (const auto& c : cases) {
        const std::string name = (c.garble ? "garbled." : "cut.") + c.format;
        SCOPED_TRACE(name);
        const auto clean = dir / ("clean." + c.format);
        // FLAC and MP3 occur twice in the list; their second case reuses the clean encoding.
        if (!std::filesystem::exists(clean)) mediafixtures::encode(dir / "source.wav", clean, {});
        std::string bytes = readBytes(clean);
        if (c.garble) {
            // The fixed seed garbles the same way on every run.
            std::mt19937 generator(1);
            // Overwrites 3000 bytes from the middle on, so the encoded file must hold about 6000
            // bytes or more.
            for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
                bytes[i] = static_cast<char>(generator());
        } else {
            bytes.resize(bytes.size() / 2 + 77);
        }
        dir.write(name, bytes);

        const auto outcome = readToEnd(dir / name);
        ASSERT_TRUE(outcome.error.has_value()) << "read to the end without complaint: " << outcome.frames;
        EXPECT_EQ(outcome.error->kind(), AudioFileError::Kind::readFailed);
        // Half the bytes is roughly 5 of the 10 seconds; the bounds are wide because byte position
        // follows time only loosely in compressed audio.
        EXPECT_GT(outcome.seconds, 3.0) << "the audio before the damage is delivered";
        EXPECT_LT(outcome.seconds, 9.0);
        EXPECT_NEAR(outcome.error->secondsRead(), outcome.seconds, 0.5);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // message's beginning and leaves the rest open.
        EXPECT_EQ(std::string(outcome.error->what()).rfind("The file \"" + name + "\" could not be read past ", 0), 0u)
            << outcome.error->what();
        EXPECT_FALSE(readToEnd(clean).error.has_value()) << "the undamaged file reads cleanly";
    }

    // Damage that begins with the audio itself: nothing can be delivered.
    // The audio of an MP4 file sits before its index ("moov"), which stays intact.
    std::string bytes = readBytes(dir / "clean.m4a");
    const auto index = bytes.find("moov");
    ASSERT_NE(index, std::string::npos);
    // Stops 8 bytes short of the "moov" tag, because the 4 bytes before the tag hold the size of
    // that box.
    for (std::size_t i = 100; i + 8 < index; ++i) bytes[i] = static_cast<char>(i * 131);
    dir.write("hopeless.m4a", bytes);
    const auto outcome = readToEnd(dir / "hopeless.m4a");
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.frames, 0u);
    EXPECT_EQ(std::string(outcome.error->what()).rfind("The file \"hopeless.m4a\" could not be read because it is damaged", 0), 0u)
        << outcome.error->what();
}

} // namespace

// Starting values of the audio foundation types as the library stores them.
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Audio/AudioStream.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace halvenmoor;

TEST(AudioDefaults, ConverterAndFactoryLogUnderTheirOwnCategories) {
    const AudioConverter converter;
    // The logger's category and subsystem are compared as exact strings, so renaming either breaks
    // this test.
    EXPECT_EQ(converter.logger().category(), "AudioConverter");
    EXPECT_EQ(converter.logger().subsystem(), "com.dravenholt");
    EXPECT_FALSE(converter.debug());
    EXPECT_EQ(converter.targetFormat(), (platform::AudioFormat{16000, 1, platform::SampleFormat::float32, false}));
    // An absent rate falls back to the default target, so this converter must compare equal to the
    // one built with no arguments.
    EXPECT_EQ(AudioConverter(std::nullopt, true).targetFormat(), converter.targetFormat());
    EXPECT_EQ(AudioConverter(24000.0).targetFormat().sampleRate, 24000);
    // A rate of zero is refused by the constructor itself, before any audio is seen.
    EXPECT_THROW(AudioConverter(0.0), std::invalid_argument);

    const AudioSourceFactory factory;
    EXPECT_EQ(factory.logger().category(), "AudioSourceFactory");
    // Bytes per stored sample, the factor that turns a sample offset into a file offset.
    EXPECT_EQ(DiskBackedAudioSampleSource::floatStride, 4);
}

TEST(AudioDefaults, MelSpectrogramStandardConfiguration) {
    const AudioMelSpectrogram mel;
    EXPECT_EQ(mel.sampleRate(), 16000);
    EXPECT_EQ(mel.nFFT(), 512);
    EXPECT_EQ(mel.hopLength(), 160);
    EXPECT_EQ(mel.winLength(), 400);
    EXPECT_EQ(mel.fMin(), 0.0f);
    EXPECT_EQ(mel.fMax(), 8000.0f);
    EXPECT_EQ(mel.preemph(), 0.97f);
    // 2^-24 is a power of two and therefore exact in float, which is why plain equality works
    // here.
    EXPECT_EQ(mel.logFloor(), std::ldexp(1.0f, -24));
    EXPECT_EQ(mel.logFloorMode(), AudioMelSpectrogram::LogFloorMode::additive);
    EXPECT_EQ(mel.padValue(), 0.0f);
    EXPECT_EQ(mel.nMels(), 128);
    EXPECT_EQ(mel.padTo(), 1);
    EXPECT_FALSE(mel.windowPeriodic());
    EXPECT_TRUE(mel.hasTransform());
    // The window has winLength entries and is not padded out to the 512 of nFFT.
    EXPECT_EQ(mel.getHannWindow().size(), 400u);
    EXPECT_EQ(mel.getHannWindow().front(), 0.0f);
    // 128 bands times 257 bins, where 257 is 512 / 2 + 1.
    EXPECT_EQ(mel.melFilterbankFlat().size(), 32896u);

    // fMin and padValue are fixed whatever the construction; padTo is at least 1.
    const AudioMelSpectrogram other(24000, 100, 1024, 256, 1024, 0.0f, 0, 1e-5f,
                                    AudioMelSpectrogram::LogFloorMode::clamped, true);
    EXPECT_EQ(other.fMin(), 0.0f);
    EXPECT_EQ(other.padValue(), 0.0f);
    // The upper edge follows the sample rate: 24000 / 2.
    EXPECT_EQ(other.fMax(), 12000.0f);
    // The 0 passed for padTo above is raised to 1.
    EXPECT_EQ(other.padTo(), 1);
}

TEST(AudioDefaults, StreamStartsWithoutAConsumerAndWithDefaultSkip) {
    AudioStream stream(2.0);
    // With no skip given, the skip equals the chunk duration, so chunks do not overlap.
    EXPECT_EQ(stream.chunkSkip(), 2.0);
    EXPECT_EQ(stream.sampleRate(), 16000);
    EXPECT_EQ(stream.chunkingStrategy(), AudioStreamChunkingStrategy::useFixedSkip);
    EXPECT_FALSE(stream.hasNewChunk());
    // 32000 samples are 2.0 s at 16000 Hz, exactly one chunk.
    stream.write(std::vector<float>(32000, 0.1f)); // nothing bound: the chunk waits to be read
    EXPECT_TRUE(stream.hasNewChunk());
}

} // namespace

/*
 * Tests the in-memory side of the audio code: reserving and prefaulting sample storage, changing
 * sample rates, copying captured bytes into PCM buffers, and validating formats. The input is
 * computed in the tests, so no media files are needed. convertInPieces sends a complete signal
 * through a converter, all convert calls first and finish last, and its output is the reference
 * for the one-call and background conversions. The background tests also depend on scopes: the
 * converter must be destroyed before its output is examined.
 */
#include "Platform/Audio/CaptureBuffer.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Audio/SampleStorage.hpp"
#include "Platform/Audio/Tests/MediaFixtures.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

using platform::AudioFormat;
using platform::CaptureBuffer;
using platform::PCMBuffer;
using platform::SampleFormat;
using platform::SampleRateConverter;

/// The whole signal through a new converter of the given quality, in pieces of `piece` samples.
std::vector<float> convertInPieces(const std::vector<float>& input, double from, double to,
                                   SampleRateConverter::Quality quality, std::size_t piece) {
    auto converter = SampleRateConverter::make(from, to, quality);
    EXPECT_TRUE(converter);
    // An ASSERT cannot be used in a function that returns a value, so this check keeps a null
    // converter from being called.
    if (!converter) return {};
    EXPECT_EQ(converter->quality(), quality);
    std::vector<float> output;
    // The last piece is whatever remains: 48000 samples in pieces of 1001 give 47 full ones and
    // one of 953. `piece` must not be 0, or `start` would never advance.
    for (std::size_t start = 0; start < input.size(); start += piece)
        EXPECT_TRUE(converter->convert(input.data() + start, std::min(piece, input.size() - start), output));
    // The converter can hold samples back until it knows that no more input follows, so the output
    // is complete only after finish.
    EXPECT_TRUE(converter->finish(output));
    return output;
}

constexpr SampleRateConverter::Quality bothQualities[] = {SampleRateConverter::Quality::standard,
                                                           SampleRateConverter::Quality::mastering};

TEST(SampleStorage, ReservingKeepsTheSamplesAlreadyThere) {
    // `held` samples exist before the call. `wanted` is the total room asked for, not room in
    // addition to them.
    struct Case {
        std::size_t held;
        std::size_t wanted;
    };
    // Small and large (advised) reservations, empty and holding samples, and one that fits already.
    const Case cases[] = {{0, 1000}, {300, 1000}, {0, 6'000'000}, {1'000'001, 6'000'000}, {5000, 100}};
    for (const auto& c : cases) {
        std::vector<float> samples(c.held);
        // Each sample equals its own index, so a lost or displaced one is noticed. Floats hold
        // whole numbers exactly up to 16777216, well above the largest index here, 1000000.
        std::iota(samples.begin(), samples.end(), 0.0f);
        const std::vector<float> before = samples;
        platform::reserveSamples(samples, c.wanted);
        EXPECT_GE(samples.capacity(), c.wanted) << c.held << " then " << c.wanted;
        EXPECT_EQ(samples, before) << c.held << " then " << c.wanted;
        // The room is usable: filling it moves nothing.
        const float* data = samples.data();
        // The maximum keeps resize from shrinking the vector: in the case {5000, 100} it stays at
        // 5000 samples.
        samples.resize(std::max(c.wanted, c.held), 1.0f);
        EXPECT_EQ(samples.data(), data);
    }
}

TEST(SampleStorage, BackgroundPrefaultSuppliesTheRoomWithoutTouchingTheSamples) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // The kernel must know the advice (5.14 and later); older ones leave the faults to the writer.
    void* probe = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    // Trying the advice on a single page shows whether it works without relying on a kernel
    // version number.
    const bool supported = ::madvise(probe, static_cast<std::size_t>(page), MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, static_cast<std::size_t>(page));
    if (!supported) GTEST_SKIP() << "this kernel cannot populate pages on advice";

    std::vector<float> samples(1001);
    std::iota(samples.begin(), samples.end(), 0.0f);
    const std::vector<float> before = samples;
    platform::reserveSamples(samples, 6'000'000); // 24 MB
    const float* data = samples.data();
    platform::BackgroundPrefault prefault(samples);
    // The pages are supplied in the background, so their state can be checked only after wait
    // returns.
    prefault.wait();
    EXPECT_EQ(samples, before);
    EXPECT_EQ(samples.data(), data);

    // Every whole page of the room is resident now.
    const auto first = (reinterpret_cast<std::uintptr_t>(samples.data() + samples.size()) + page - 1) & ~std::uintptr_t(page - 1);
    // The start is rounded up and the end down, because the partial pages at the edges also hold
    // other data. With 4096-byte pages, a start of 5000 becomes 8192 and an end of 13000 becomes
    // 12288, which leaves one whole page.
    const auto end = reinterpret_cast<std::uintptr_t>(samples.data() + samples.capacity()) & ~std::uintptr_t(page - 1);
    std::vector<unsigned char> resident((end - first) / static_cast<std::uintptr_t>(page));
    // mincore needs a page-aligned start. It writes one byte per page, and the lowest bit is set
    // when the page is in memory.
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return (p & 1) == 0; }), 0);

    // Written afterwards, the room holds what is written.
    samples.resize(samples.capacity(), 2.0f);
    // Index 1000 is the last of the 1001 original samples, right in front of the populated room.
    EXPECT_EQ(samples[1000], 1000.0f);
    EXPECT_EQ(samples.back(), 2.0f);
}

// A rate of 16 kHz carries tones up to 8 kHz. The 1 kHz tone must survive, while 9 kHz has to be
// filtered out, or it would fold back to 7 kHz.
TEST(SampleRateConverter, KeepsTonesBelowTheNewNyquistAndRemovesThoseAbove) {
    for (const auto quality : bothQualities) {
        const auto tone = testsupport::makeSine(1000, 44100, 44100, 0.5f);
        const auto converted = convertInPieces(tone, 44100, 16000, quality, tone.size());
        EXPECT_NEAR(static_cast<double>(converted.size()), 16000, 2);
        const auto expected = testsupport::makeSine(1000, 16000, converted.size(), 0.5f);
        // Both signals are compared at the same index, so the converter may not add a delay. The
        // first and last 200 samples are left out because the filter lacks input on one side
        // there. Writing i + 200 < size avoids unsigned wraparound when the result is short.
        for (std::size_t i = 200; i + 200 < converted.size(); ++i) ASSERT_NEAR(converted[i], expected[i], 2e-3) << i;

        const auto high = testsupport::makeSine(9000, 44100, 44100, 0.5f);
        const auto removed = convertInPieces(high, 44100, 16000, quality, high.size());
        // A sine of amplitude 0.5 has an RMS of about 0.354, so this limit asks for a drop of
        // roughly 37 dB.
        EXPECT_LT(mediafixtures::rms(removed, 200, removed.size() - 200), 0.005) << "9 kHz cannot exist at 16 kHz";
    }
    const auto tone = testsupport::makeSine(1000, 44100, 4410, 0.5f);
    // convertAll is given no quality here, and exact equality ties it to the standard one.
    EXPECT_EQ(SampleRateConverter::convertAll(tone.data(), tone.size(), 44100, 16000),
              convertInPieces(tone, 44100, 16000, SampleRateConverter::Quality::standard, tone.size()));
}

TEST(SampleRateConverter, PiecewiseConversionEqualsConvertingAtOnce) {
    const auto noise = testsupport::makeWhiteNoise(48000, 5, 0.5f);
    for (const auto quality : bothQualities) {
        const auto whole = convertInPieces(noise, 48000, 16000, quality, noise.size());
        // The ratio is 3 to 1 and 1001 leaves a remainder of 2, so the pieces end at different
        // points of the three-sample cycle.
        const auto pieces = convertInPieces(noise, 48000, 16000, quality, 1001);
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1e-6) << i;
        // After finishing, the converter starts afresh: the same input gives the same output.
        auto converter = SampleRateConverter::make(48000, 16000, quality);
        std::vector<float> first, again;
        ASSERT_TRUE(converter->convert(noise.data(), noise.size(), first) && converter->finish(first));
        ASSERT_TRUE(converter->convert(noise.data(), noise.size(), again) && converter->finish(again));
        EXPECT_EQ(again, first);
    }
}

// On its own thread the converter gives exactly what it gives in the caller's, piece after piece
// in order; left unfinished, it stops without waiting for the rest.
TEST(SampleRateConverter, ConvertingOnAThreadOfItsOwnGivesTheSameSamples) {
    const auto noise = testsupport::makeWhiteNoise(44100, 7, 0.5f);
    for (const auto quality : bothQualities) {
        // The same 4410-sample pieces are used on the thread below, which allows a comparison
        // without tolerance.
        const auto direct = convertInPieces(noise, 44100, 16000, quality, 4410);
        // Pieces copied in, or handed over whole with their room coming back for the next one.
        for (const bool taking : {false, true}) {
            SCOPED_TRACE(taking ? "taking" : "copying");
            std::vector<float> output{42.0f};
            {
                // The converter fills `output` from its own thread, so the inner scope ends its
                // life before the output is read.
                platform::BackgroundSampleRateConverter background(SampleRateConverter::make(44100, 16000, quality), output);
                std::vector<float> piece;
                for (std::size_t at = 0; at < noise.size(); at += 4410) {
                    const std::size_t count = std::min<std::size_t>(4410, noise.size() - at);
                    if (!taking) {
                        ASSERT_TRUE(background.convert(noise.data() + at, count));
                        continue;
                    }
                    // convertTaking can hand back a vector of another size with other contents, so
                    // `piece` is resized and filled anew each time.
                    piece.resize(count);
                    std::copy_n(noise.data() + at, count, piece.data());
                    ASSERT_TRUE(background.convertTaking(piece));
                }
                ASSERT_TRUE(background.finish());
                EXPECT_FALSE(background.convert(noise.data(), 10)) << "nothing goes in after the end";
                EXPECT_FALSE(background.convertTaking(piece)) << "nothing goes in after the end";
            }
            ASSERT_EQ(output.size(), direct.size() + 1);
            EXPECT_EQ(output[0], 42.0f) << "what the output held stays in front";
            EXPECT_TRUE(std::equal(direct.begin(), direct.end(), output.begin() + 1));
        }

        std::vector<float> abandoned;
        {
            platform::BackgroundSampleRateConverter background(SampleRateConverter::make(44100, 16000, quality), abandoned);
            // Forty seconds of noise go in and the scope ends without finish, so the destructor
            // has to stop a converter that may still have work waiting.
            for (int k = 0; k < 40; ++k) ASSERT_TRUE(background.convert(noise.data(), noise.size()));
        }
        // What was converted before the end is the stream's beginning, in order.
        const std::size_t compared = std::min(abandoned.size(), direct.size() - 200);
        EXPECT_TRUE(std::equal(direct.begin(), direct.begin() + static_cast<std::ptrdiff_t>(compared), abandoned.begin()));
    }
}

TEST(SampleRateConverter, RefusesRatesThatAreNotPositive) {
    // NaN fails every ordered comparison, so a plain test for rate <= 0 would let it through. 1e12
    // is positive but must be refused as well.
    for (double rate : {0.0, -16000.0, std::numeric_limits<double>::quiet_NaN(), 1e12})
        EXPECT_EQ(SampleRateConverter::make(rate, 16000), nullptr) << rate;
}

TEST(CaptureBuffer, CopiesItsFramesIntoABufferOfItsFormatAndReportsWhatGoesWrong) {
    const auto format = *AudioFormat::make(SampleFormat::int16, 48000, 2, true);
    // Three interleaved stereo frames, channel 0 before channel 1 in each, which makes 12 bytes.
    const std::vector<std::int16_t> frames{16384, -32768, 0, 8192, -16384, 32767};
    std::vector<std::uint8_t> bytes(frames.size() * 2);
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    const CaptureBuffer capture(format, bytes, 3);

    auto buffer = PCMBuffer::make(format, 3);
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(capture.copyPCMData(*buffer), CaptureBuffer::statusOK);
    EXPECT_EQ(buffer->frameLength(), 3u);
    // The integers are divided by 32768: 16384 becomes 0.5 and -32768 exactly -1, while 32767
    // stays just below 1.
    EXPECT_EQ(buffer->channelAsFloat(0), (std::vector<float>{0.5f, 0.0f, -0.5f}));
    EXPECT_EQ(buffer->channelAsFloat(1), (std::vector<float>{-1.0f, 0.25f, 32767.0f / 32768.0f}));
    EXPECT_EQ(buffer->floatChannelData(0), nullptr) << "integer samples have no float channel data";

    // From here on each copy must fail for its own reason: room for 2 frames where 3 are needed,
    // another sample layout, 3 bytes where 12 are needed, and no format.
    auto small = PCMBuffer::make(format, 2);
    EXPECT_EQ(capture.copyPCMData(*small), CaptureBuffer::statusBufferTooSmall);
    auto planar = PCMBuffer::make(*AudioFormat::make(SampleFormat::float32, 48000, 2, false), 3);
    EXPECT_EQ(capture.copyPCMData(*planar), CaptureBuffer::statusFormatMismatch);
    EXPECT_EQ(CaptureBuffer(format, {1, 2, 3}, 3).copyPCMData(*buffer), CaptureBuffer::statusDataTooShort);
    EXPECT_EQ(CaptureBuffer(std::nullopt, bytes, 3).copyPCMData(*buffer), CaptureBuffer::statusFormatMismatch);
}

TEST(AudioFormat, ExistsOnlyForPositiveRatesAndSomeChannels) {
    EXPECT_FALSE(AudioFormat::make(SampleFormat::float32, 0, 1, false));
    EXPECT_FALSE(AudioFormat::make(SampleFormat::float32, 16000, 0, false));
    // Infinity is greater than zero, so a check of the sign alone would accept it.
    EXPECT_FALSE(AudioFormat::monoFloat(std::numeric_limits<double>::infinity()));
    const auto mono = AudioFormat::monoFloat(16000);
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->isMonoFloat());
    EXPECT_EQ(mono->description(), "1 ch, 16000 Hz, Float32, deinterleaved");
}

} // namespace

/*
 * Checks the log-mel front end against an independent calculation and against frame counts that
 * can be worked out by hand. Reference::frames() pads and pre-emphasises the audio, windows it,
 * takes a DFT and weighs the power with the triangles from filterbank(). The tests feed one
 * synthetic signal to both sides and allow small tolerances there, while the library's own layouts
 * are compared with each other exactly. computeFlat stores band after band and
 * computeFlatTransposed frame after frame, so the index arithmetic changes with the method called.
 */
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using halvenmoor::AudioMelSpectrogram;
using PaddingMode = AudioMelSpectrogram::PaddingMode;

// The same 2^-24 that the library uses as its default floor, here in double. The reference has to
// add the identical value or quiet bands would disagree.
const double kFloor = std::ldexp(1.0, -24);

// Reference front end written from the textbook definitions in double precision: Slaney mel
// scale, area-normalised triangles, Hann window centred in the frame, a direct DFT.
struct Reference {
    // These defaults mirror a default-constructed AudioMelSpectrogram. A test that changes the
    // library's settings must change the matching fields here too.
    int rate = 16000, nFFT = 512, hop = 160, win = 400, nMels = 128;
    double preemph = 0.97;

    // Linear below 1000 Hz and logarithmic above, and the two pieces meet: 1000 * 3 / 200 is 15,
    // the constant of the second branch. 6400 Hz gives 15 + 27 = 42.
    static double hzToMel(double hz) { return hz < 1000 ? hz * 3 / 200 : 15 + std::log(hz / 1000) * 27 / std::log(6.4); }
    // Inverse of hzToMel, so it switches branch at mel 15, the image of 1000 Hz.
    static double melToHz(double mel) { return mel < 15 ? mel * 200 / 3 : 1000 * std::exp((mel - 15) * std::log(6.4) / 27); }

    std::vector<std::vector<double>> filterbank() const {
        // Band m takes points m, m + 1 and m + 2 as its left edge, centre and right edge, so nMels
        // bands need nMels + 2 points. Neighbouring bands share points and overlap.
        std::vector<double> points(nMels + 2);
        const double top = hzToMel(rate / 2.0);
        for (int i = 0; i < nMels + 2; ++i) points[i] = melToHz(top * i / (nMels + 1));
        std::vector<std::vector<double>> bank(nMels, std::vector<double>(nFFT / 2 + 1, 0));
        for (int m = 0; m < nMels; ++m)
            for (int k = 0; k <= nFFT / 2; ++k) {
                const double f = double(rate) * k / nFFT, l = points[m], c = points[m + 1], r = points[m + 2];
                // The rising and falling sides are straight lines that go negative outside the
                // triangle. The smaller of the two is the triangle, and clamping at 0 removes
                // everything beyond its edges.
                const double up = (f - l) / (c - l), down = (r - f) / (r - c);
                // A triangle of height 1 over a base of r - l has area (r - l) / 2, so the factor
                // 2 / (r - l) brings the area to 1 and wide high bands get low peaks.
                bank[m][k] = std::max(0.0, std::min(up, down)) * 2 / (r - l);
            }
        return bank;
    }

    /// Log-mel frames of centre-padded, pre-emphasised audio: result[t][m].
    std::vector<std::vector<double>> frames(const std::vector<float>& audio) const {
        std::vector<double> padded(audio.size() + nFFT, 0.0);
        // The first sample has no predecessor and passes unchanged, which matches a library call
        // whose preceding sample is left at 0.
        for (std::size_t i = 0; i < audio.size(); ++i)
            padded[nFFT / 2 + i] = audio[i] - (i ? preemph * audio[i - 1] : 0.0);
        const auto bank = filterbank();
        // The count uses the window length, not nFFT: 1600 samples give (2112 - 400) / 160 + 1 =
        // 11. The subtraction is unsigned, so nFFT must not be smaller than win or an empty input
        // would wrap around.
        const int count = static_cast<int>((padded.size() - win) / hop + 1);
        std::vector<std::vector<double>> out;
        for (int t = 0; t < count; ++t) {
            std::vector<double> frame(nFFT, 0.0);
            // Centres the window in the transform: (512 - 400) / 2 = 56 zeros on each side.
            const int offset = (nFFT - win) / 2;
            for (int i = 0; i < win; ++i) {
                const std::size_t at = static_cast<std::size_t>(t * hop + offset + i);
                // Because the count ignores the offset, the last frame can reach up to 56 samples
                // past the padded audio. Those positions keep the 0 the frame was filled with.
                // Dividing by win - 1 makes the window symmetric, with 0 at both ends.
                if (at < padded.size()) frame[offset + i] = padded[at] * 0.5 * (1 - std::cos(2 * M_PI * i / (win - 1)));
            }
            std::vector<double> power(nFFT / 2 + 1);
            for (int k = 0; k <= nFFT / 2; ++k) {
                std::complex<double> sum = 0;
                // The angle is built up from a double, so k * n is never formed as an int.
                for (int n = 0; n < nFFT; ++n) sum += frame[n] * std::polar(1.0, -2 * M_PI * k * n / nFFT);
                // std::norm returns the squared magnitude, so this is power and needs no further
                // squaring.
                power[k] = std::norm(sum);
            }
            std::vector<double> mel(nMels);
            for (int m = 0; m < nMels; ++m) {
                double energy = 0;
                for (int k = 0; k <= nFFT / 2; ++k) energy += bank[m][k] * power[k];
                // Adding the floor keeps the logarithm finite when a band has no energy.
                mel[m] = std::log(energy + kFloor);
            }
            out.push_back(mel);
        }
        return out;
    }
};

// Two tones give strong peaks, and the noise puts some energy in the bands between them, so
// comparisons are not made at the floor alone.
std::vector<float> speechLikeSignal(std::size_t count) {
    auto signal = testsupport::makeSine(220, 16000, count, 0.3f);
    const auto second = testsupport::makeSine(1870, 16000, count, 0.1f);
    const auto noise = testsupport::makeWhiteNoise(count, 11, 0.02f);
    for (std::size_t i = 0; i < count; ++i) signal[i] += second[i] + noise[i];
    return signal;
}

TEST(AudioMelSpectrogram, MatchesADirectDFTReference) {
    const auto audio = speechLikeSignal(1600);
    const auto expected = Reference().frames(audio);
    AudioMelSpectrogram mel;
    const auto flat = mel.computeFlat(audio);
    ASSERT_EQ(flat.melLength, static_cast<int>(expected.size()));
    // Pinned as a number as well, so that a mistake shared by the library and the reference count
    // would still show.
    ASSERT_EQ(flat.melLength, 11);
    // The stride between bands is numFrames, not melLength. The two differ once padTo adds layout
    // frames.
    for (int t = 0; t < flat.melLength; ++t)
        for (int m = 0; m < 128; ++m)
            ASSERT_NEAR(flat.mel[static_cast<std::size_t>(m * flat.numFrames + t)], expected[t][m], 2e-3)
                << "frame " << t << " band " << m;

    // The standard filterbank spans 0 to 8000 Hz with 257 weights per band, each band a triangle
    // of area-normalised height.
    const auto bank = Reference().filterbank();
    ASSERT_EQ(mel.getFilterbank().size(), 128u);
    ASSERT_EQ(mel.melFilterbankFlat().size(), 32896u);
    for (int m = 0; m < 128; ++m) {
        ASSERT_EQ(mel.getFilterbank()[m].size(), 257u);
        for (int k = 0; k < 257; ++k) {
            // The allowance is 1e-4 plus a tenth of the weight, so a weight of 0.01 may be off by
            // 0.0011 and a zero weight by 1e-4.
            ASSERT_NEAR(mel.getFilterbank()[m][k], bank[m][k], 1e-4 * (1 + bank[m][k] * 1e3)) << m << " " << k;
            ASSERT_EQ(mel.melFilterbankFlat()[static_cast<std::size_t>(m * 257 + k)], mel.getFilterbank()[m][k]);
        }
    }
}

TEST(AudioMelSpectrogram, FrameCountsFollowPaddingModeAndLayout) {
    AudioMelSpectrogram standard;
    const auto second = speechLikeSignal(16000);
    struct Case {
        std::string name;
        AudioMelSpectrogram::FlatFeatures features;
        int melLength, numFrames;
    };
    AudioMelSpectrogram padded8(16000, 128, 512, 160, 400, 0.97f, 8);
    // Centre mode on 16000 samples gives (16512 - 400) / 160 + 1 = 101 frames. Pre-padded mode
    // needs a whole transform per frame: (16000 - 512) / 160 + 1 = 97, and 100 samples give none.
    // Padding to 8 raises numFrames from 101 to 104 but leaves melLength alone, while an expected
    // count sets both, cutting or extending. The checks below pick cases by index, so new ones
    // belong at the end.
    const std::vector<Case> cases{
        {"centre", standard.computeFlatTransposed(second), 101, 101},
        {"pre-padded", standard.computeFlatTransposed(second, 0, PaddingMode::prePadded), 97, 97},
        {"pad to 8", padded8.computeFlatTransposed(second), 101, 104},
        {"expected 5", standard.computeFlatTransposed(second, 0, PaddingMode::center, 5), 5, 5},
        {"expected 120", standard.computeFlatTransposed(second, 0, PaddingMode::center, 120), 120, 120},
        {"empty", standard.computeFlatTransposed({}), 0, 1},
        {"empty flat", standard.computeFlat({}), 0, 1},
        {"short pre-padded", standard.computeFlatTransposed(std::vector<float>(100, 0.1f), 0, PaddingMode::prePadded), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.features.melLength, c.melLength);
        EXPECT_EQ(c.features.numFrames, c.numFrames);
        // With no valid frame the buffer still holds one frame of 128 values, all 0 as checked
        // below.
        EXPECT_EQ(c.features.mel.size(), static_cast<std::size_t>(std::max(c.numFrames, 1) * 128));
    }
    const auto& layout = cases[2].features.mel;
    for (std::size_t i = 101 * 128; i < layout.size(); ++i) ASSERT_EQ(layout[i], 0.0f) << "layout frames hold 0";
    // Frame 119 starts at padded sample 19040, beyond the 16512 that exist, yet it counts as a
    // real frame. It therefore holds log(floor), unlike layout padding, which holds 0.
    const auto& longer = cases[4].features.mel;
    EXPECT_NEAR(longer[119 * 128 + 5], std::log(kFloor), 1e-5) << "frames past the audio sit at the floor";
    for (float value : cases[5].features.mel) EXPECT_EQ(value, 0.0f);
    // The first five of 120 frames are the five of an expected count of 5.
    for (std::size_t i = 0; i < 5 * 128; ++i) ASSERT_EQ(cases[3].features.mel[i], longer[i]);
}

TEST(AudioMelSpectrogram, FlatLayoutsAreTransposesAndCarryPreEmphasisAcrossCalls) {
    AudioMelSpectrogram mel;
    const auto audio = speechLikeSignal(4000);
    // The second argument stands for the sample just before the audio and feeds the pre-emphasis
    // of sample 0, which lets a caller continue from an earlier piece.
    const auto flat = mel.computeFlat(audio, 0.25f);
    const auto transposed = mel.computeFlatTransposed(audio, 0.25f);
    ASSERT_EQ(flat.melLength, transposed.melLength);
    for (int t = 0; t < flat.melLength; ++t)
        for (int m = 0; m < 128; ++m)
            ASSERT_EQ(flat.mel[static_cast<std::size_t>(m * flat.numFrames + t)],
                      transposed.mel[static_cast<std::size_t>(t * 128 + m)]);

    // The sample before the audio only changes frames that see the first sample.
    const auto other = mel.computeFlatTransposed(audio, -0.8f);
    // Sample 0 lies at padded position 256. The window of frame t covers t * 160 + 56 to t * 160 +
    // 455, so frames 0 (56 to 455) and 1 (216 to 615) include it and frame 2, starting at 376,
    // does not.
    for (int t = 0; t < transposed.melLength; ++t) {
        bool differs = false;
        for (int m = 0; m < 128; ++m)
            differs |= other.mel[static_cast<std::size_t>(t * 128 + m)] != transposed.mel[static_cast<std::size_t>(t * 128 + m)];
        EXPECT_EQ(differs, t <= 1) << "frame " << t; // frames 0 and 1 reach sample 0
    }

    // Without pre-emphasis the transposed form reads the audio as it is.
    AudioMelSpectrogram plain(16000, 80, 512, 160, 400, 0.0f);
    Reference reference;
    reference.nMels = 80;
    reference.preemph = 0.0;
    const auto expected = reference.frames(audio);
    // The 0.9 must have no effect here, since a coefficient of 0 multiplies it away.
    const auto features = plain.computeFlatTransposed(audio, 0.9f);
    for (int t = 0; t < features.melLength; t += 7)
        for (int m = 0; m < 80; ++m) ASSERT_NEAR(features.mel[static_cast<std::size_t>(t * 80 + m)], expected[t][m], 2e-3);
}

TEST(AudioMelSpectrogram, ComputeUsesUnpaddedFramesFromTheStart) {
    AudioMelSpectrogram mel;
    // The counts in this test fit (n - 400) / 160 + 1 with division truncating toward zero: 300
    // gives 0 + 1, 200 gives -1 + 1, and 2000 gives 10 + 1.
    EXPECT_EQ(mel.compute(std::vector<float>(300, 0.1f)).melLength, 1);
    EXPECT_EQ(mel.compute(std::vector<float>(200, 0.1f)).melLength, 0);
    EXPECT_TRUE(mel.compute(std::vector<float>(200, 0.1f)).mel.empty());

    const auto audio = speechLikeSignal(2000);
    const auto features = mel.compute(audio);
    ASSERT_EQ(features.melLength, 11);
    // The nested result is indexed [0][band][frame], with a single outer entry.
    ASSERT_EQ(features.mel.size(), 1u);
    ASSERT_EQ(features.mel[0].size(), 128u);
    // Frame t of compute is frame t of a pre-padded transposed computation shifted by the window offset.
    AudioMelSpectrogram plain(16000, 128, 512, 160, 400, 0.0f);
    // A pre-padded frame applies its window 56 samples in, so 56 leading zeros line its first
    // windowed sample up with sample t * 160 of the audio.
    std::vector<float> shifted(56, 0.0f);
    shifted.insert(shifted.end(), audio.begin(), audio.end());
    const auto prePadded = plain.computeFlatTransposed(shifted, 0, PaddingMode::prePadded);
    for (int t = 0; t < 8; ++t)
        for (int m = 0; m < 128; ++m)
            ASSERT_NEAR(features.mel[0][m][t], prePadded.mel[static_cast<std::size_t>(t * 128 + m)], 1e-3);
}

TEST(AudioMelSpectrogram, FloorModesAndUnpreparableTransforms) {
    const std::vector<float> silence(1600, 0.0f);
    AudioMelSpectrogram additive;
    AudioMelSpectrogram clamped(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-08f,
                                AudioMelSpectrogram::LogFloorMode::clamped);
    // Silence gives log(0 + floor) in one mode and log(max(0, floor)) in the other, both -24 * ln
    // 2 = -16.635532.
    for (float value : additive.computeFlat(silence).mel) ASSERT_NEAR(value, -16.635532f, 1e-5f);
    for (float value : clamped.computeFlat(silence).mel) ASSERT_NEAR(value, -16.635532f, 1e-5f);
    // The identity below recovers the energy as exp(c), which works only where the energy exceeds
    // the floor, so the signal has to reach each band.
    const auto loud = speechLikeSignal(1600);
    const auto a = additive.computeFlat(loud), c = clamped.computeFlat(loud);
    // Above the floor the two differ by exactly what adding the floor adds: log(1 + floor / energy).
    for (std::size_t i = 0; i < a.mel.size(); ++i)
        ASSERT_NEAR(a.mel[i] - c.mel[i], std::log1p(kFloor / std::exp(double(c.mel[i]))), 2e-5) << i;

    AudioMelSpectrogram odd(16000, 40, 511, 160, 400);
    // An nFFT of 511 gets no transform, yet computeFlat still returns features, with each value at
    // the log floor as for silence.
    EXPECT_FALSE(odd.hasTransform());
    for (float value : odd.computeFlat(loud).mel) ASSERT_NEAR(value, std::log(5.9604645e-08f), 1e-5f);
}

TEST(AudioMelSpectrogram, HannWindowsAndMelScale) {
    // The symmetric form divides by n - 1 = 4 and so ends on 0 again. The periodic form below
    // divides by n = 4, which puts its peak at index 2 and leaves out the closing 0.
    const auto symmetric = AudioMelSpectrogram::hannWindow(5, false);
    const std::vector<float> expected{0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(symmetric[i], expected[i], 1e-6);
    const auto periodic = AudioMelSpectrogram::hannWindow(4, true);
    EXPECT_NEAR(periodic[2], 1.0f, 1e-6);
    EXPECT_NEAR(periodic[1], 0.5f, 1e-6);
    EXPECT_TRUE(AudioMelSpectrogram::hannWindow(0, false).empty());
    // The literal sits just above 15 in single precision, and EXPECT_FLOAT_EQ accepts up to four
    // representable steps of difference.
    EXPECT_FLOAT_EQ(AudioMelSpectrogram::hzToMel(1000), 15.000001f);
    EXPECT_NEAR(AudioMelSpectrogram::melToHz(AudioMelSpectrogram::hzToMel(6400)), 6400, 0.05);
    EXPECT_NEAR(AudioMelSpectrogram::hzToMel(6400), 42.000001f, 1e-4);
}

} // namespace

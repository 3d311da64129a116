/*
 * Checks the DSP routines in two ways: fixed inputs with results worked out by hand, and random
 * inputs compared with slow reference loops. Those loops sum in double, so their own rounding is
 * tiny beside the float tolerances. The transform and matrix tests draw their inputs from one
 * seeded helper, so a failure repeats on the next run. The tests share no state and can run in any
 * order.
 */
#include "Platform/DSP/Matrix.hpp"
#include "Platform/DSP/RealFFT.hpp"
#include "Platform/DSP/Vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace platform::dsp;

// The generator is created anew on each call, so the same count and seed give the same values in
// [-1, 1).
std::vector<float> randomSignal(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> signal(count);
    for (auto& value : signal) value = distribution(generator);
    return signal;
}

TEST(RealFFT, MatchesADirectDFTForTheSizesInUse) {
    for (std::size_t size : {8u, 400u, 512u, 1024u}) {
        SCOPED_TRACE(size);
        auto fft = RealFFT::prepare(size);
        ASSERT_NE(fft, nullptr);
        const auto signal = randomSignal(size, static_cast<unsigned>(size));
        std::vector<float> real(fft->binCount()), imag(fft->binCount()), power(fft->binCount());
        fft->forward(signal.data(), real.data(), imag.data());
        fft->powerSpectrum(signal.data(), power.data());
        for (std::size_t k = 0; k < fft->binCount(); ++k) {
            double re = 0, im = 0;
            for (std::size_t n = 0; n < size; ++n) {
                // The exponential repeats every `size` steps of k * n, so the remainder gives the
                // same angle within one turn and spares cos and sin large arguments: for size 8, k
                // = 3, n = 5 the product 15 becomes 7.
                const double angle = -2.0 * M_PI * static_cast<double>(k * n % size) / static_cast<double>(size);
                re += signal[n] * std::cos(angle);
                im += signal[n] * std::sin(angle);
            }
            EXPECT_NEAR(real[k], re, 1e-3);
            EXPECT_NEAR(imag[k], im, 1e-3);
            // Squaring magnifies an error in proportion to the value, so the tolerance grows with
            // the power: 0.001 for an empty bin, 0.101 for a power of 100.
            EXPECT_NEAR(power[k], re * re + im * im, 1e-3 * (1.0 + re * re + im * im));
        }
    }
}

TEST(RealFFT, RefusesSizesItCannotPrepare) {
    for (std::size_t size : {0u, 1u, 7u, 401u}) EXPECT_EQ(RealFFT::prepare(size), nullptr) << size;
}

TEST(VectorArithmetic, ComputesElementwiseAndReductions) {
    const std::vector<float> a{1, -2, 3, 0.5f}, b{4, 5, -6, 2};
    std::vector<float> out(4);
    multiply(a.data(), b.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{4, -10, -18, 1}));
    add(a.data(), b.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{5, 3, -3, 2.5f}));
    scale(a.data(), 2.0f, out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{2, -4, 6, 1}));
    scaledAdd(a.data(), -0.5f, b.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{3.5f, 6, -7.5f, 1.75f}));
    EXPECT_FLOAT_EQ(sumOfSquares(a.data(), 4), 14.25f);
    EXPECT_FLOAT_EQ(dot(a.data(), b.data(), 4), -23.0f);
    // Filling three of four elements leaves the last 1.75 from the scaled add, which shows that
    // the count is respected.
    fill(out.data(), 7.0f, 3);
    EXPECT_EQ(out, (std::vector<float>{7, 7, 7, 1.75f}));
}

TEST(VectorArithmetic, StridedCopyHonoursBothStrides) {
    const std::vector<float> source{0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> destination(6, -1.0f);
    // Reads source indices 0, 3, 6 and writes destination indices 0, 2, 4; the -1 values in
    // between show that the gaps stay untouched.
    stridedCopy(source.data(), 3, destination.data(), 2, 3);
    EXPECT_EQ(destination, (std::vector<float>{0, -1, 3, -1, 6, -1}));
    // With a negative stride the pointer names the first element read, here the last of the array.
    // Elements 4 and 5 keep 6 and -1 from the copy before.
    stridedCopy(source.data() + 8, -1, destination.data(), 1, 4); // backwards through the source
    EXPECT_EQ(destination, (std::vector<float>{8, 7, 6, 5, 6, -1}));
}

TEST(VectorArithmetic, MaximumWithIndexTakesTheFirstOfEqualMaxima) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> values;
        std::ptrdiff_t stride;
        MaximumWithIndex expected;
    };
    const std::vector<Case> cases{
        {{1, 3, 2, 3}, 1, {3, 1}},
        {{-5, -2, -2, -9}, 1, {-2, 1}},
        {{nan, -1, nan, 4, nan}, 1, {4, 3}},
        {{-inf, -inf}, 1, {-inf, 0}},
        {{nan, nan}, 1, {-inf, 0}},
        {{}, 1, {-inf, 0}},
        // Every second element: 0, 7, 7 → the first 7 (element index 1).
        {{0, 100, 7, 100, 7, 100}, 2, {7, 1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // Rounds up, because a last partial stride still holds one element: 6 values at stride 2
        // give (6 + 1) / 2 = 3, and so would 5.
        const std::size_t count = c.values.empty() ? 0 : (c.values.size() + static_cast<std::size_t>(c.stride) - 1) /
                                                             static_cast<std::size_t>(c.stride);
        EXPECT_EQ(maximumWithIndex(c.values.data(), count, c.stride), c.expected);
    }
}

TEST(HalfFloat, ConvertsKnownValuesBothWays) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // Each pair is exact in both formats, so it must convert both ways without rounding. 65504 is
    // the largest finite half and 2^-24 the smallest subnormal.
    const Case cases[] = {
        {0.0f, 0x0000},     {-0.0f, 0x8000},    {1.0f, 0x3C00},        {-2.0f, 0xC000},
        {0.5f, 0x3800},     {65504.0f, 0x7BFF}, {std::ldexp(1.0f, -24), 0x0001},
        {6.1035156e-05f, 0x0400}, // smallest normal
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(floatToHalf(c.value), c.bits);
        EXPECT_EQ(halfToFloat(c.bits), c.value);
    }
    // 1/3 is 1.333 * 2^-2: the exponent field is 15 - 2 = 13 and the fraction 0.333 * 1024 rounds
    // to 341, giving 0x3400 + 0x155.
    EXPECT_EQ(floatToHalf(1.0f / 3.0f), 0x3555);
    EXPECT_FLOAT_EQ(halfToFloat(0x3555), 0.33325195f);
    EXPECT_EQ(floatToHalf(70000.0f), 0x7C00) << "overflow goes to infinity";
    // Halves just above 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and
    // goes down to the even one; the next case lies midway between 0x3C01 and 0x3C02 and goes up.
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00) << "a tie rounds to even";
    EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02) << "a tie rounds to even";
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -26)), 0x0000) << "below half the smallest subnormal";
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));

    std::vector<std::uint16_t> halves(3);
    std::vector<float> back(3);
    const std::vector<float> values{0.25f, -1024.0f, 3.140625f};
    convertToHalf(values.data(), halves.data(), 3);
    convertFromHalf(halves.data(), back.data(), 3);
    EXPECT_EQ(back, values);
}

TEST(MatrixVector, MatchesANaiveProduct) {
    const std::size_t rows = 128, columns = 257;
    const auto matrix = randomSignal(rows * columns, 1);
    const auto vector = randomSignal(columns, 2);
    std::vector<float> out(rows);
    matrixVectorMultiply(matrix.data(), rows, columns, vector.data(), out.data());
    for (std::size_t r = 0; r < rows; ++r) {
        double expected = 0;
        // The matrix is row-major. Casting one factor first makes each product a double instead of
        // a rounded float.
        for (std::size_t c = 0; c < columns; ++c) expected += double(matrix[r * columns + c]) * vector[c];
        EXPECT_NEAR(out[r], expected, 1e-4) << r;
    }
}

} // namespace

TEST(MatrixProduct, MatchesANaiveProductAndOverwritesTheOutput) {
    // A non-square shape catches a swapped row or column count; a garbage-filled output catches
    // accumulation into it.
    const std::size_t rows = 5, inner = 1024, columns = 7;
    const auto a = randomSignal(rows * inner, 3);
    const auto b = randomSignal(inner * columns, 4);
    std::vector<float> out(rows * columns, 1000.0f);
    platform::dsp::matrixMultiply(a.data(), b.data(), out.data(), rows, inner, columns);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            double expected = 0;
            for (std::size_t k = 0; k < inner; ++k) expected += double(a[r * inner + k]) * b[k * columns + c];
            // Each entry sums 1024 products instead of the 257 in the matrix-vector test, so more
            // float rounding can build up and the bound is ten times wider.
            EXPECT_NEAR(out[r * columns + c], expected, 1e-3) << r << ", " << c;
        }
}

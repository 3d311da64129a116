// The LuxTTS errors, token table, mel features and solver arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Halvenmoor/Tests/TTS/LuxTtsTestSupport.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSolver.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsTokenizer.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

using testing::luxErrorOf;

TEST(LuxTtsErrors, DescriptionsJoinTheirPiecesExactly) {
    EXPECT_STREQ(LuxTtsError::notInitialized().what(), "LuxTTS is not initialized. Call initialize() first.");
    // The wording carries both numbers and compares them: 5 frames for 8 tokens gives each token
    // less than one frame. The text is matched whole, so a changed separator or symbol in it fails
    // here.
    EXPECT_STREQ(LuxTtsError::degenerateDuration(5, 8).what(),
                 "LuxTTS duration estimate is degenerate: features length 5 < token count 8 yields < 1 frame per "
                 "token, which would collapse every frame onto the pad slot (prompt too short or too many tokens)");
    EXPECT_STREQ(LuxTtsError::corruptedModel("gpu/TextEncoder.mlmodelc", "bad").what(),
                 "LuxTTS model gpu/TextEncoder.mlmodelc failed to load: bad");
    EXPECT_STREQ(LuxTtsError::inferenceFailed("Vocoder282", "x").what(), "LuxTTS inference failed at Vocoder282: x");
    EXPECT_STREQ(LuxTtsError::inputTooLong("m").what(), "LuxTTS input exceeds the fixed CoreML shape bucket: m");
    // The solver and vocoder shapes are fixed, and the continuation tests work out by hand which
    // lengths fit, so a change to these two sizes also changes the expected span limits there.
    EXPECT_EQ(LuxTtsConstants::vocoderBuckets, (std::array<int, 2>{282, 555}));
}

TEST(LuxTtsTokenizer, ReadsTheTableAndMapsScalars) {
    testsupport::TemporaryDirectory folder;
    // The table packs several edge cases into one text. The blank line is skipped, a line that
    // starts with a tab defines the empty token, and ids may carry a plus or minus sign. That
    // leaves five entries: `_`, `a`, `ˈ`, the empty token and `ai`.
    const auto path = folder.write("tokens.txt", "_\t0\na\t1\nˈ\t2\n\n\t+7\nai\t-3\n");
    const LuxTtsTokenizer tokenizer(path);
    EXPECT_EQ(tokenizer.padId(), 0);
    EXPECT_EQ(tokenizer.vocabSize(), 5u);
    EXPECT_EQ(tokenizer.tokenToId().at(""), 7);
    // A string is looked up one Unicode scalar at a time, so the two-byte `ˈ` is a single lookup.
    // Working by bytes would miss it.
    EXPECT_EQ(tokenizer.tokenIds(std::string("ˈa")), (std::vector<std::int64_t>{2, 1}));
    // A two-scalar token is reachable only as a whole token.
    EXPECT_EQ(tokenizer.tokenIds(std::string("ai")), (std::vector<std::int64_t>{1}));
    // A list of strings is looked up entry by entry, so `ai` now finds its id -3. The unknown `zz`
    // is dropped and leaves no placeholder in the result.
    EXPECT_EQ(tokenizer.tokenIds(std::vector<std::string>{"ai", "zz", "a"}), (std::vector<std::int64_t>{-3, 1}));

    // The capture starts only now because the lookups above skip `i` and `zz`, which would
    // otherwise add messages of their own.
    testsupport::CapturedLog log(platform::LogLevel::error);
    EXPECT_EQ(tokenizer.tokenIds(std::string("aqaz")), (std::vector<std::int64_t>{1, 1}));
    EXPECT_TRUE(tokenizer.tokenIds(std::string()).empty());
    // One call gives one message that lists its unknown tokens in order. The empty string adds
    // none, or the list would hold a second entry.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Skipped OOV phoneme tokens: q z"}));
}

TEST(LuxTtsTokenizer, RejectsBrokenTablesWithTheirMessages) {
    // The detail quotes the offending line unchanged, trailing tab or space included. With CRLF
    // endings the text is not split at all, so the whole table comes back as one malformed line.
    // The last case parses cleanly and fails only because no `_` entry was found.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"_\t0\nab\n", "malformed tokens.txt line: ab"},
        {"_\t0\nb\t\n", "malformed tokens.txt line: b\t"},
        {"_\t0\nc\t3 \n", "malformed tokens.txt line: c\t3 "},
        {"_\t0\r\na\t1\r\n", "malformed tokens.txt line: _\t0\r\na\t1\r\n"},
        {"_\t0\na\t1\na\t2\n", "duplicate token: a"},
        {"a\t1\n", "tokens.txt has no pad token '_'"},
    };
    for (const auto& item : cases) {
        const auto error = luxErrorOf([&] { LuxTtsTokenizer::parse(item.text); });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed);
        EXPECT_EQ(error.detail(), item.message);
    }
    // Only the start of the detail is compared, because the reason after the colon comes from the
    // system. `rfind` with position 0 can match only at the beginning, so it works as a prefix
    // test.
    const auto missing = luxErrorOf([] { LuxTtsTokenizer(std::filesystem::path("/nonexistent/tokens.txt")); });
    EXPECT_EQ(missing.detail().rfind("cannot read /nonexistent/tokens.txt: ", 0), 0u) << missing.detail();
}

// The features by definition: reflect padding, periodic Hann window, direct DFT, HTK mel bands.
std::vector<std::vector<double>> luxDirectLogMel(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    // Half a 1024-sample window is added on each side, so the audio starts at index 512 and frame
    // 0 is centred on the first sample. The reflection below needs at least one sample.
    std::vector<double> padded(n + 1024);
    for (int i = 0; i < n; ++i) padded[512 + i] = x[i];
    // The edge sample itself is not repeated: the value left of `x[0]` is `x[1]`, and the first
    // one past the end is `x[n - 2]`. Where the audio is shorter than the reflection, the index is
    // clamped. With n = 300, the left side reads `x[299]` until 512 - i drops below it, at i =
    // 214.
    for (int i = 0; i < 512; ++i) {
        padded[i] = x[std::min(n - 1, 512 - i)];
        padded[n + 512 + i] = x[std::max(0, n - 2 - i)];
    }
    const auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
    std::vector<double> corners(102);
    // The corners are evenly spaced in mel, from 0 Hz at i = 0 to 12000 Hz at i = 101, and then
    // turned back into Hz. Each of the 100 triangles uses three neighbouring corners, hence 102 of
    // them.
    for (int i = 0; i < 102; ++i) corners[i] = 700.0 * (std::pow(10.0, mel(12000.0) * i / 101 / 2595.0) - 1.0);
    std::vector<std::vector<double>> frames;
    // The count is n / 256 rounded to the nearest whole number, halves upward: 300 samples give
    // 428 / 256 = 1 frame, 1000 give 4. With this count the last window still ends inside the
    // padded signal.
    for (int frame = 0; frame < (n + 128) / 256; ++frame) {
        std::vector<double> magnitude(513);
        // For real input the bins above 512 mirror those below, so 513 of the 1024 carry
        // everything.
        for (int k = 0; k < 513; ++k) {
            std::complex<double> sum = 0;
            for (int i = 0; i < 1024; ++i) {
                // Dividing by 1024 rather than 1023 makes the window periodic. The symmetric form
                // would give slightly different values in each frame.
                const double window = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / 1024));
                sum += padded[frame * 256 + i] * window * std::polar(1.0, -2.0 * M_PI * k * i / 1024);
            }
            // This is the magnitude, not its square; a power spectrum would change every band that
            // lies above the floor.
            magnitude[k] = std::abs(sum);
        }
        std::vector<double> bands(100);
        for (int band = 0; band < 100; ++band) {
            double value = 0;
            for (int k = 0; k < 513; ++k) {
                const double f = 12000.0 * k / 512;
                // The weight is the lower of the rising and falling slope, cut off at zero outside
                // the triangle. It peaks at 1 on the middle corner, and the triangles are not
                // scaled by their width.
                const double w = std::max(0.0, std::min((f - corners[band]) / (corners[band + 1] - corners[band]),
                                                        (corners[band + 2] - f) / (corners[band + 2] - corners[band + 1])));
                value += w * magnitude[k];
            }
            // The floor keeps the logarithm finite for silence, where a band becomes ln(1e-7),
            // about -16.118.
            bands[band] = std::log(std::max(value, 1e-7));
        }
        frames.push_back(bands);
    }
    return frames;
}

TEST(LuxTtsMelExtractor, MatchesADirectDoublePrecisionTransform) {
    // 300 samples read the clamped reflection on both edges; 1000 the ordinary one.
    for (const int length : {300, 1000}) {
        std::vector<float> audio(length);
        for (int i = 0; i < length; ++i)
            audio[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * i / 24000) + 0.2 * std::sin(2 * M_PI * 3100.0 * i / 24000) +
                                          0.001 * (i % 7));
        const auto expected = luxDirectLogMel(audio);
        const auto frames = LuxTtsMelExtractor().extract(audio);
        // The sizes must agree before the loop, which uses the extractor's frame index to read
        // `expected`.
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t frame = 0; frame < frames.size(); ++frame)
            for (int band = 0; band < 100; ++band)
                ASSERT_NEAR(frames[frame][band], expected[frame][band], 2e-3) << length << " frame " << frame << " band " << band;
    }
}

TEST(LuxTtsMelExtractor, FrameCountsSilenceAndFilterbank) {
    const LuxTtsMelExtractor extractor;
    // These pairs sit on both sides of the rounding steps: 127 + 128 = 255 is still short of one
    // hop, while 128 + 128 = 256 reaches it. The same happens between 383 and 384 for the second
    // frame.
    for (const auto& [samples, frames] : std::vector<std::pair<int, int>>{{127, 0}, {128, 1}, {383, 1}, {384, 2}}) {
        EXPECT_EQ(extractor.extract(std::vector<float>(samples, 0.1f)).size(), static_cast<std::size_t>(frames)) << samples;
    }
    EXPECT_EQ(LuxTtsMelExtractor::frameCount(0), 0);
    EXPECT_EQ(LuxTtsMelExtractor::frameCount(256), 1);
    // 24000 + 128 = 24128, and 24128 / 256 = 94.25, which is cut to 94.
    EXPECT_EQ(LuxTtsMelExtractor::frameCount(24000), 94);
    for (const auto& frame : extractor.extract(std::vector<float>(2000, 0.0f)))
        for (const float value : frame) EXPECT_NEAR(value, -16.118095f, 1e-5f);
    // The bank is one flat array with a row of 513 bins per band, so a weight sits at band * 513 +
    // bin. Bins are 23.4375 Hz apart: bin 511 lies just under 12 kHz, and bin 512 falls exactly on
    // the last corner, where the weight is zero.
    const auto& bank = LuxTtsMelExtractor::melFilterbankFlat();
    ASSERT_EQ(bank.size(), 100u * 513u);
    EXPECT_EQ(bank[0], 0.0f);       // band 0 starts at 0 Hz
    EXPECT_GT(bank[1], 0.0f);
    EXPECT_GT(bank[99 * 513 + 511], 0.0f);
    EXPECT_NEAR(bank[99 * 513 + 512], 0.0f, 1e-9f); // nothing at or above 12 kHz
}

TEST(LuxTtsSolver, FramesTimePointsIndexAndUpdate) {
    // The prompt sets the pace: 100 frames for 50 tokens is 2 frames per token, so 140 tokens need
    // 280 more, 380 in all. The speed divides only the new part: at 1.5 the 280 becomes 186.7,
    // counted as 187, and the total is 287.
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 50, 140, 1.0), 380);
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 50, 140, 1.5), 287);
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 50, 140, 2.0), 240);
    // Four steps have five points. The second argument bends the even grid as s * t / (1 + (s - 1)
    // * t): for t = 0.25 and s = 0.5 that is 0.125 / 0.875 = 0.142857. With s = 1 the grid stays
    // even, and both ends stay at 0 and 1 either way.
    const auto points = LuxTtsSolver::timeSteps(4, 0.5);
    const std::vector<double> expected{0, 0.14285714285714285, 0.3333333333333333, 0.6, 1};
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_DOUBLE_EQ(points[i], expected[i]);
    EXPECT_EQ(LuxTtsSolver::timeSteps(2, 1.0), (std::vector<double>{0, 0.5, 1}));
    // Each token gets the same whole number of frames, here 10 / 3 = 3. The left-over frame takes
    // index 3, one past the last token, which is the pad slot. Ten frames for five tokens divide
    // evenly, so no pad index appears.
    EXPECT_EQ(LuxTtsSolver::tokensIndex(3, 10), (std::vector<std::int64_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(LuxTtsSolver::tokensIndex(5, 10), (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    // Three frames for four tokens would give zero frames each and put the whole output on the pad
    // slot, so the call throws. The error keeps both numbers for the caller.
    const auto error = luxErrorOf([] { LuxTtsSolver::tokensIndex(4, 3); });
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::degenerateDuration);
    EXPECT_EQ(error.featuresLength(), 3);
    EXPECT_EQ(error.tokensCount(), 4);
    // From value 1 with velocity 2, the step from 0.5 to 0.75 adds 2 * 0.25 and gives 1.5. With
    // the last argument true the result is the end point at time 1 instead, 1 + 2 * 0.5 = 2,
    // whatever the next time is.
    EXPECT_EQ(LuxTtsSolver::anchorEulerUpdate({1}, {2}, 0.5, 0.75, false), std::vector<double>{1.5});
    EXPECT_EQ(LuxTtsSolver::anchorEulerUpdate({1}, {2}, 0.5, 0.75, true), std::vector<double>{2});
}

} // namespace
} // namespace halvenmoor

// The StyleTTS2 leaves: the seeded noise and Karras schedule against independently computed
// values, the error sentences, the mel extractor against a direct DFT, the symbol tables, the
// glue arithmetic, the array conversions and the English phonemizer with a scripted word model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Morvane/MorvaneSynthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2GlueOps.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MelExtractor.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/LogCapture.hpp"

namespace {

using halvenmoor::StyleTTS2Error;
using halvenmoor::StyleTTS2MelExtractor;
using halvenmoor::StyleTTS2NoiseSource;
using halvenmoor::StyleTTS2Phonemizer;
namespace Glue = halvenmoor::StyleTTS2GlueOps;
namespace Cleaner = halvenmoor::StyleTTS2TextCleaner;

// Runs the body and returns a copy of the StyleTTS2Error it throws, so a test can check both kind
// and sentence. Other exception types pass through. If nothing is thrown, the failure is recorded
// and a filler error is returned, because a function with a return value cannot use ASSERT.
template <typename F>
StyleTTS2Error styleErrorOf(F&& body) {
    try {
        body();
    } catch (const StyleTTS2Error& error) {
        return error;
    }
    ADD_FAILURE() << "no StyleTTS2Error";
    return StyleTTS2Error::notInitialized();
}

// Values are written as hexadecimal floats and compared without tolerance, so a change in the last
// bit fails. Seed 0 is expected to behave exactly like 0xDEADBEEFCAFEBABE.
TEST(StyleTTS2Noise, StreamsMatchTheReferenceBitForBit) {
    struct Case {
        std::uint64_t seed;
        std::uint64_t stateAfterOne;
        std::vector<float> first;
    };
    const std::vector<Case> cases{
        {1, 0x3C6EF372FE94F82Bull, {-0x1.ced806p-6f, -0x1.d2c778p-3f, 0x1.a642b2p-4f}},
        {0, 0x1B1CB262C993B2E8ull, {-0x1.13a6eap-1f, 0x1.be3ebep-1f, -0x1.6e19fcp-3f}},
        {0xDEADBEEFCAFEBABEull, 0x1B1CB262C993B2E8ull, {-0x1.13a6eap-1f, 0x1.be3ebep-1f, -0x1.6e19fcp-3f}},
    };
    for (const auto& c : cases) {
        StyleTTS2NoiseSource source(c.seed);
        std::vector<float> values{source.nextGaussian()};
        // The state is checked after a single draw to pin how far one value moves it:
        // 0x3C6EF372FE94F82A above the seed, modulo 2^64, for seeds 1 and 0xDEADBEEFCAFEBABE
        // alike.
        EXPECT_EQ(source.state(), c.stateAfterOne) << c.seed;
        values.push_back(source.nextGaussian());
        values.push_back(source.nextGaussian());
        EXPECT_EQ(values, c.first) << c.seed;
        // The array form draws the same values; a count of 0 leaves the state alone.
        StyleTTS2NoiseSource again(c.seed);
        EXPECT_EQ(again.nextGaussianArray(3), c.first);
        const auto state = again.state();
        EXPECT_TRUE(again.nextGaussianArray(0).empty());
        EXPECT_EQ(again.state(), state);
    }
    // The sampler's tensors: 256 values, then the next 1024, from one source.
    const auto noise = halvenmoor::StyleTTS2SamplerNoise::draw(1);
    StyleTTS2NoiseSource stream(1);
    const auto all = stream.nextGaussianArray(1280);
    EXPECT_EQ(noise.initial, std::vector<float>(all.begin(), all.begin() + 256));
    EXPECT_EQ(noise.auxiliary, std::vector<float>(all.begin() + 256, all.end()));
}

// Five steps give six values: a fall from 3 to 0.0001, evenly spaced in the ninth root, and then a
// closing 0. The second value is (1.1298 + (0.3594 - 1.1298) / 4)^9, about 0.558, where 1.1298 and
// 0.3594 are the ninth roots of 3 and 0.0001.
TEST(StyleTTS2Noise, KarrasScheduleFallsToZero) {
    using namespace halvenmoor::StyleTTS2Constants;
    const auto sigmas = halvenmoor::StyleTTS2DiffusionSchedule::karrasSigmas(diffusionSteps, sigmaMin, sigmaMax, rhoSchedule);
    const std::vector<double> expected{3, 0.557915, 0.0703622, 0.00475782, 0.0001, 0};
    ASSERT_EQ(sigmas.size(), expected.size());
    // The tolerance is relative because the values span several orders of magnitude; the small
    // constant keeps it above zero for the final expected 0.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(sigmas[i], expected[i], expected[i] * 1e-5 + 1e-12) << i;
    // With two steps only the end points remain, the maximum and the minimum, before the closing
    // 0.
    const auto two = halvenmoor::StyleTTS2DiffusionSchedule::karrasSigmas(2, 0.0001, 3, 9);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_DOUBLE_EQ(two[0], 3);
    EXPECT_NEAR(two[1], 0.0001, 1e-15);
    EXPECT_EQ(two[2], 0);
    // One step leaves no interval between maximum and minimum to divide, and the answer is an
    // empty schedule.
    EXPECT_TRUE(halvenmoor::StyleTTS2DiffusionSchedule::karrasSigmas(1, 0.0001, 3, 9).empty());
}

// Whole sentences are compared, so any rewording of an error message has to be made here as well.
TEST(StyleTTS2Errors, SentencesAndConstants) {
    EXPECT_STREQ(StyleTTS2Error::noBucketAvailable(300).what(), "No StyleTTS2 token-axis bucket fits 300 tokens (max bucket = 256).");
    EXPECT_STREQ(StyleTTS2Error::textTooLong(300, 256).what(), "Text produced 300 tokens; StyleTTS2 max bucket holds 256.");
    EXPECT_STREQ(StyleTTS2Error::inferenceFailed("bert", "missing output value(s)").what(),
                 "StyleTTS2 bert inference failed: missing output value(s)");
    EXPECT_STREQ(StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, 64]", "[1, 512, 63]").what(),
                 "StyleTTS2 bert.d_en tensor shape mismatch: expected [1, C, 64], got [1, 512, 63]");
    EXPECT_STREQ(StyleTTS2Error::corruptedModel("bert_fp16.mlmodelc", "bad").what(),
                 "StyleTTS2 model appears corrupted: bert_fp16.mlmodelc (bad)");
    EXPECT_STREQ(StyleTTS2Error::notInitialized().what(),
                 "StyleTTS2 manager has not been initialized. Call initialize() first.");
    // One less than the largest bucket of 256, which leaves room for the single id 0 that the
    // encoder can put in front.
    EXPECT_EQ(halvenmoor::StyleTTS2Constants::maxPhonemeChunkChars(), 255);
}

// The log-mel of one frame straight from the definition, in double precision.
std::vector<double> directMelFrame(const StyleTTS2MelExtractor& extractor, const std::vector<float>& padded, int frame) {
    // A slow but plain reference: it sums the DFT term by term, so it shares no transform code
    // with the extractor. It does take the window and the filterbank from the extractor, which is
    // why the test below checks those two separately first.
    const int n = extractor.nFFT();
    const int bins = extractor.nFreqBins();
    std::vector<double> power(static_cast<std::size_t>(bins));
    // Real input needs only the bins from 0 to n / 2, which is 2048 / 2 + 1 = 1025.
    for (int k = 0; k < bins; ++k) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i) {
            // Frames start at multiples of the hop in the padded signal. With n / 2 samples of
            // padding in front, frame f is centred on sample f * hop of the original audio.
            const double x = padded[static_cast<std::size_t>(frame * extractor.hopLength() + i)] * extractor.window()[static_cast<std::size_t>(i)];
            sum += x * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        }
        // std::norm is the squared magnitude, so this is power and not amplitude.
        power[static_cast<std::size_t>(k)] = std::norm(sum);
    }
    std::vector<double> mel(static_cast<std::size_t>(extractor.nMels()));
    for (int m = 0; m < extractor.nMels(); ++m) {
        double energy = 0;
        // The filterbank is stored flat, one row of bins per mel band.
        for (int k = 0; k < bins; ++k) energy += extractor.melFilterbankFlat()[static_cast<std::size_t>(m * bins + k)] * power[static_cast<std::size_t>(k)];
        // Adding 1e-5 keeps the logarithm finite for silence: log(1e-5) is about -11.513, which
        // scales to about -1.878.
        mel[static_cast<std::size_t>(m)] = (std::log(1e-5 + energy) + 4) / 4;
    }
    return mel;
}

TEST(StyleTTS2Mel, FramesWindowAndFilterbank) {
    const auto extractor = StyleTTS2MelExtractor::makeDefault();
    EXPECT_EQ(extractor->log2N(), 11u);
    EXPECT_EQ(extractor->nFreqBins(), 1025);
    const auto& window = extractor->window();
    // These positions fit a periodic Hann window of 1200 samples centred in 2048. It starts at
    // (2048 - 1200) / 2 = 424 with a value of 0, peaks at 424 + 600 = 1024 and has ended by 424 +
    // 1200 = 1624.
    for (const int zero : {0, 200, 424, 1624, 2047}) EXPECT_EQ(window[static_cast<std::size_t>(zero)], 0.0f) << zero;
    EXPECT_EQ(window[1024], 1.0f);
    EXPECT_GT(window[425], 0.0f);

    // Frame counts: N / 300 + 1.
    for (const auto& [samples, frames] : std::vector<std::pair<std::size_t, int>>{{24000, 81}, {0, 1}, {300, 2}, {299, 1}}) {
        const auto result = extractor->compute(std::vector<float>(samples, 0.1f));
        EXPECT_EQ(result.frames, frames) << samples;
        EXPECT_EQ(result.mel.size(), static_cast<std::size_t>(80 * frames)) << samples;
    }
    // Empty audio still gives one frame, with each band at the silence floor.
    for (const float value : extractor->compute({}).mel) EXPECT_FLOAT_EQ(value, (std::log(0.00001f) + 4) / 4);
    // A lone sample has no neighbour to mirror, so it is repeated: 1024 + 1 + 1024 = 2049 values.
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({0.5f}, 1024), std::vector<float>(2049, 0.5f));
    // The mirror does not repeat the edge sample: 3 2, then 1 2 3 4, then 3 2.
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({1, 2, 3, 4}, 2), (std::vector<float>{3, 2, 1, 2, 3, 4, 3, 2}));
    // When the padding is longer than the audio allows, the index stops at the far end instead of
    // bouncing back: the left side is 2 2 2, where repeated mirroring would give 2 1 2.
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({1, 2}, 3), (std::vector<float>{2, 2, 2, 1, 2, 1, 1, 1}));

    // The filterbank is laid out for 16 kHz: filter j rises from h(j) to h(j + 1).
    const auto hz = [](double point) { return 700 * (std::pow(10, point / 2595) - 1); };
    // The top edge is 8000 Hz, half of 16 kHz. The mel range up to it is cut into 81 equal steps,
    // whose 82 points serve 80 overlapping triangles of three points each.
    const double melMax = 2595 * std::log10(1 + 8000.0 / 700);
    const auto& bank = extractor->melFilterbankFlat();
    for (const int j : {0, 40, 79}) {
        const double lower = hz(melMax * j / 81), centre = hz(melMax * (j + 1) / 81), upper = hz(melMax * (j + 2) / 81);
        for (int k = 0; k < 1025; ++k) {
            // The width of one bin in Hz: 16000 / 2048 = 7.8125.
            const double f = k * 7.8125;
            double expected = 0;
            if (f >= lower && f <= centre) expected = (f - lower) / (centre - lower);
            else if (f > centre && f <= upper) expected = (upper - f) / (upper - centre);
            // The triangles peak at 1 and are not scaled by their width.
            EXPECT_NEAR(bank[static_cast<std::size_t>(j * 1025 + k)], expected, 2e-3) << j << " " << k;
        }
    }

    // Values against a direct DFT of a chirp with a little noise, for three frames.
    std::vector<float> audio(1500);
    // The fixed seed keeps the audio, and so the compared values, the same on each run.
    StyleTTS2NoiseSource noise(7);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.4f * std::sin(0.0003f * static_cast<float>(i * i)) + 0.01f * noise.nextGaussian();
    const auto result = extractor->compute(audio);
    ASSERT_EQ(result.frames, 6);
    const auto padded = StyleTTS2MelExtractor::reflectPad(audio, 1024);
    // Frames 0 and 5 reach into the mirrored padding at the start and the end. Frame 3 starts at
    // 900, so the non-zero part of its window covers 1325 to 2523, which lies wholly inside the
    // real audio at 1024 to 2523.
    for (const int frame : {0, 3, 5}) {
        const auto expected = directMelFrame(*extractor, padded, frame);
        // The extractor stores one row of frames per mel band, hence the index m * frames + frame.
        for (int m = 0; m < 80; ++m)
            EXPECT_NEAR(result.mel[static_cast<std::size_t>(m * result.frames + frame)], expected[static_cast<std::size_t>(m)], 2e-3)
                << frame << " " << m;
    }
}

// The two tables differ by one entry. The first counts the apostrophe with U+0329 as a single
// symbol, so ids 69 to 176 cover 108 symbols though ipaLetters has 109 elements. Morvane's table
// keeps the two apart, which gives 178 entries and moves ᵻ from 176 to 177.
TEST(StyleTTS2Symbols, BothTablesAndTheirEncoders) {
    EXPECT_EQ(Cleaner::vocabularySize(), 177);
    EXPECT_EQ(Cleaner::ipaLetters.size(), 109u);
    const std::vector<std::pair<std::string, int>> ids{
        {"$", 0},   {";", 1},   {" ", 16},  {"A", 17},  {"Z", 42},  {"a", 43},  {"z", 68},  {"ɑ", 69},  {"ɐ", 70},
        {"æ", 72},  {"ɔ", 76},  {"ð", 81},  {"ʤ", 82},  {"ə", 83},  {"ɚ", 85},  {"ɛ", 86},  {"ɜ", 87},  {"ɡ", 92},
        {"ɪ", 102}, {"ŋ", 112}, {"θ", 119}, {"ɹ", 123}, {"ɾ", 125}, {"ʃ", 131}, {"ʧ", 133}, {"ʊ", 135}, {"ʌ", 138},
        {"ʒ", 147}, {"ʔ", 148}, {"ˈ", 156}, {"ˌ", 157}, {"ː", 158}, {"↘", 173}, {"'\u0329", 174}, {"'", 175}, {"ᵻ", 176}};
    for (const auto& [symbol, id] : ids) {
        ASSERT_TRUE(Cleaner::dictionary().contains(symbol)) << symbol;
        EXPECT_EQ(Cleaner::dictionary().at(symbol), id) << symbol;
    }
    // The first 0 is the pad that the flag asks for, the second is the id of "$" itself.
    EXPECT_EQ(Cleaner::encode("$", true), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(Cleaner::encode("ab", true), (std::vector<std::int32_t>{0, 43, 44}));
    EXPECT_EQ(Cleaner::encode("a\u0301b中", false), (std::vector<std::int32_t>{44})) << "an unknown cluster is dropped whole";

    // Morvane's table: by scalar, "_" as pad, the apostrophe's later position wins.
    EXPECT_EQ(halvenmoor::morvaneSymbols().size(), 178u);
    // The apostrophe and U+0329 are looked up one by one here, giving 176 and 175, and the unknown
    // character is dropped.
    EXPECT_EQ(halvenmoor::morvaneTokenIds("_ab'\u0329ᵻ中ɹ"), (std::vector<std::int32_t>{0, 43, 44, 176, 175, 177, 123}));
    // A blank goes before, between and after the ids, so n ids become 2n + 1 and an empty list
    // becomes one blank.
    EXPECT_EQ(halvenmoor::intersperseBlanks({}), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(halvenmoor::intersperseBlanks(halvenmoor::morvaneTokenIds("ab")), (std::vector<std::int32_t>{0, 43, 0, 44, 0}));
}

TEST(StyleTTS2Glue, DurationsAlignmentAndExpansion) {
    // Logits whose sigmoid sums are 0.2, 0.5, 1.5 and 2.5 (one logit each), and a rank-2 array.
    const auto logit = [](double p) { return static_cast<float>(std::log(p / (1 - p))); };
    const auto single = halvenmoor::StyleTTS2MultiArray::makeFloat32({logit(0.2), logit(0.5), 0, 0, 0, 0}, {1, 3, 2});
    // Shape {1, 3, 2} puts two logits on each token, and a logit of 0 adds 0.5, not nothing. The
    // sums are 0.2 + 0.5 = 0.7, then 1 and 1.
    EXPECT_EQ(Glue::roundDurations(*single), (std::vector<int>{1, 1, 1}));
    // A logit of 30 stands for a sigmoid of practically 1, so the third token sums to 1 + 0.5.
    const auto pairs = halvenmoor::StyleTTS2MultiArray::makeFloat32(
        {logit(0.2), 0, logit(0.75), logit(0.75), 30, logit(0.5), 30, 30}, {1, 4, 2});
    EXPECT_EQ(Glue::roundDurations(*pairs), (std::vector<int>{1, 2, 2, 2})) << "0.7, 1.5 rounds up, 1.5, 2";
    const auto flat = halvenmoor::StyleTTS2MultiArray::makeFloat32({1, 2}, {1, 2});
    const auto error = styleErrorOf([&] { Glue::roundDurations(*flat); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::invalidTensorShape);
    EXPECT_STREQ(error.what(), "StyleTTS2 duration_logits tensor shape mismatch: expected [1, T, C], got [1, 2]");

    // One row per token and one column per frame. The durations are laid end to end: token 0 owns
    // frames 0 and 1, token 1 frame 2, and token 2 frames 3 to 5.
    const auto alignment = Glue::buildAlignmentMatrix({2, 1, 3});
    EXPECT_EQ(alignment.totalFrames, 6);
    EXPECT_EQ(alignment.matrix, (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    // A duration of 0 is legal: the token keeps its row, all zeros, and takes no frame.
    EXPECT_EQ(Glue::buildAlignmentMatrix({1, 0, 1}).matrix, (std::vector<float>{1, 0, 0, 0, 0, 1}));
    EXPECT_THROW(Glue::buildAlignmentMatrix({1, -1}), std::invalid_argument);

    // [2, 3] features over durations [2, 1, 3].
    const std::vector<float> features{1, 2, 3, 4, 5, 6};
    // Multiplying by the alignment repeats each token's feature for as many frames as it lasts, so
    // the row 1 2 3 becomes 1 1 2 3 3 3.
    EXPECT_EQ(Glue::matmulAligned(features, 2, 3, alignment.matrix, 6),
              (std::vector<float>{1, 1, 2, 3, 3, 3, 4, 4, 5, 6, 6, 6}));
    // Six features do not fit a [2, 2] shape, and such a mismatch must be refused before anything
    // is read by index.
    EXPECT_THROW(Glue::matmulAligned(features, 2, 2, alignment.matrix, 6), std::invalid_argument);
    EXPECT_EQ(Glue::transposeLast2D(features, 2, 3), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    // Each row moves one frame to the right, repeating its first value and losing its last: 1 2 3
    // becomes 1 1 2. A row of one frame stays as it is.
    EXPECT_EQ(Glue::hifiganShift(features, 2, 3), (std::vector<float>{1, 1, 2, 4, 4, 5}));
    EXPECT_EQ(Glue::hifiganShift({7, 8}, 2, 1), (std::vector<float>{7, 8}));

    // The sampled vector holds its own indices, so an expected value shows which half it was taken
    // from.
    std::vector<float> sampled(256), reference(256);
    for (int i = 0; i < 256; ++i) {
        sampled[static_cast<std::size_t>(i)] = static_cast<float>(i);
        reference[static_cast<std::size_t>(i)] = -1.0f;
    }
    // Each weight is the share of the sampled vector. The first applies to values 0 to 127 and the
    // second to 128 to 255, so s128[4] comes from index 132: 132 * 0.5 - 0.5 = 65.5.
    const auto blended = Glue::blendStyle(sampled, reference, 0.25f, 0.5f);
    EXPECT_EQ(blended.ref128[4], 4 * 0.25f - 0.75f);
    EXPECT_EQ(blended.s128[4], 132 * 0.5f - 0.5f);
    const auto sampledOnly = Glue::blendStyle(sampled, reference, 1, 1);
    EXPECT_EQ(sampledOnly.ref128, std::vector<float>(sampled.begin(), sampled.begin() + 128));
    EXPECT_EQ(sampledOnly.s128, std::vector<float>(sampled.begin() + 128, sampled.end()));
    EXPECT_EQ(Glue::blendStyle(sampled, reference, 0, 0).s128, std::vector<float>(128, -1.0f));
    EXPECT_THROW(Glue::blendStyle({1}, reference, 0, 0), std::invalid_argument);
}

TEST(StyleTTS2Arrays, RoundTripAndStrides) {
    namespace Arrays = halvenmoor::StyleTTS2MultiArray;
    const auto array = Arrays::makeFloat32({1, 2, 3, 4, 5, 6}, {2, 3});
    EXPECT_EQ(array->dataType(), platform::MLMultiArrayDataType::float32);
    EXPECT_EQ(Arrays::extractFloats(*array), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Arrays::shape(*array), (std::vector<int>{2, 3}));
    EXPECT_EQ(Arrays::extractFloats(*Arrays::makeInt32({-3, 7}, {2})), (std::vector<float>{-3, 7}));
    // A padded [2, 3] int32 layout (rows 4 apart) reads in shape order, not storage order.
    platform::MLMultiArray padded({2, 3}, platform::MLMultiArrayDataType::int32, {4, 1});
    for (std::size_t i = 0; i < 6; ++i) padded.setValue(i, static_cast<int>(i + 1));
    EXPECT_EQ(Arrays::extractFloats(padded), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // Index 1 is left unset and reads back as 0. The values 0.5 and -2 are exact in half
    // precision, so plain equality works.
    platform::MLMultiArray half({3}, platform::MLMultiArrayDataType::float16);
    half.setValue(0, 0.5);
    half.setValue(2, -2.0);
    EXPECT_EQ(Arrays::extractFloats(half), (std::vector<float>{0.5f, 0, -2}));
}

// A lexicon in the cache's shape, and a scripted word model that records what it was asked.
struct StylePhonemizerFixture {
    // The callback from make() holds a pointer to this fixture, so the fixture must stay in place
    // and outlive each phonemizer it makes.
    std::vector<std::string> asked;
    // The entry "mother-in-law" is a decoy: the test expects the phonemes of "motherinlaw", so
    // hyphens must be gone before the lookup. "empty" has no phonemes and has to count as not
    // found.
    std::shared_ptr<const halvenmoor::LexiconTokenMap> lower = std::make_shared<const halvenmoor::LexiconTokenMap>(
        halvenmoor::LexiconTokenMap{{"hello", {"h", "ə", "l", "O"}}, {"world", {"w", "ɜ", "ɹ", "l", "d"}},
                                    {"mother-in-law", {"x"}}, {"motherinlaw", {"m", "ʌ", "ð", "ɚ"}}, {"empty", {}}});
    std::shared_ptr<const halvenmoor::LexiconTokenMap> caseSensitive = std::make_shared<const halvenmoor::LexiconTokenMap>(
        halvenmoor::LexiconTokenMap{{"A", {"A"}}, {"I", {"I"}}, {"U", {"j", "u"}}, {"S", {"ɛ", "s"}}, {"B", {"b", "i"}},
                                    {"C", {"s", "i"}}, {"D", {"d", "i"}}, {"Hello", {"h", "ɛ", "l", "O"}}});

    StyleTTS2Phonemizer make(bool withLexicon = true) {
        return StyleTTS2Phonemizer(withLexicon ? lower : nullptr, withLexicon ? caseSensitive : nullptr,
                                   [this](const std::string& word) -> std::optional<std::vector<std::string>> {
                                       // Recorded before the scripted outcomes, so a word that
                                       // throws or yields nothing still shows up in the list.
                                       asked.push_back(word);
                                       if (word == "boom") throw std::runtime_error("model exploded");
                                       if (word == "zzz") return std::vector<std::string>{};
                                       return std::vector<std::string>{"A", word};
                                   });
    }
};

TEST(StyleTTS2Phonemizer, ResolvesWordsInOrder) {
    StylePhonemizerFixture fixture;
    const auto phonemizer = fixture.make();
    // Model results carry a leading "A", which comes out as eɪ and marks words that reached the
    // model. The replacement also acts on letters inside a token: for ABCDEFG the model returns
    // "A" and "ABCDEFG", hence eɪeɪBCDEFG. "Hello" takes its ɛ from the case-sensitive table,
    // which wins over the lower-case entry.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"hello, world.", "həloʊ , wɜɹld ."},
        {"Hello", "hɛloʊ"},
        {"US AI", "ju ɛs eɪ aɪ"},
        {"ABCD", "eɪ bi si di"},
        {"ABCDEFG", "eɪeɪBCDEFG"},
        {"mother-in-law", "mʌðɚ"},
        {"...", ". . ."},
        {"empty", "eɪempty"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(phonemizer.phonemize(text), expected) << text;
    // Text without words gives an empty string, not the error raised when words are present but
    // none resolves.
    EXPECT_EQ(phonemizer.phonemize(" \n\t"), "");
    EXPECT_EQ(phonemizer.encode("world"), (std::vector<std::int32_t>{0, 65, 87, 123, 54, 46}));
}

TEST(StyleTTS2Phonemizer, FallbacksLoggingAndFailures) {
    StylePhonemizerFixture fixture;
    // The letter words fall through to the lexicon when a letter is missing.
    const auto partial = StyleTTS2Phonemizer(fixture.lower, std::make_shared<const halvenmoor::LexiconTokenMap>(
                                                                 halvenmoor::LexiconTokenMap{{"A", {"A"}}}),
                                             [](const std::string&) { return std::nullopt; });
    // "I" has no letter entry, the lexicon has no such word and the model declines, so nothing is
    // left to speak.
    EXPECT_THROW(partial.phonemize("AI"), StyleTTS2Error);

    // Without a lexicon each word goes straight to the scripted model.
    const auto phonemizer = fixture.make(false);
    // Every level reaches the captures while this test runs.
    const auto appMinimum = halvenmoor::AppLogger::minimumLevel();
    const auto platformMinimum = platform::minimumLogLevel();
    halvenmoor::AppLogger::setMinimumLevel(halvenmoor::AppLogger::Level::debug);
    platform::setMinimumLogLevel(platform::LogLevel::debug);
    {
        // The user's words stay out of every log line above debug.
        testsupport::CapturedLog visible(platform::LogLevel::info);
        // The failing word and the word with an empty answer are passed on as written. No error is
        // raised, because "hello" was resolved.
        EXPECT_EQ(phonemizer.phonemize("hello boom zzz"), "eɪhello boom zzz");
        for (const auto& message : visible.messages()) {
            EXPECT_EQ(message.find("boom"), std::string::npos) << message;
            EXPECT_EQ(message.find("zzz"), std::string::npos) << message;
        }
        EXPECT_FALSE(visible.messages().empty()) << "the model failure is still reported";
    }
    // Each word is asked for once and in text order. This has to be checked before the next block,
    // which asks for "boom" again.
    EXPECT_EQ(fixture.asked, (std::vector<std::string>{"hello", "boom", "zzz"}));
    {
        testsupport::CapturedLog everything(platform::LogLevel::debug);
        // The same failing word now stands alone, so no word is resolved and the call throws.
        EXPECT_THROW(phonemizer.phonemize("boom"), StyleTTS2Error);
        const auto messages = everything.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "G2P failed for 'boom': model exploded; passing graphemes"),
                  messages.end());
    }
    // Both minimum levels are process-wide settings, so they are put back for the tests that run
    // afterwards.
    halvenmoor::AppLogger::setMinimumLevel(appMinimum);
    platform::setMinimumLogLevel(platformMinimum);

    // The message quotes only the first 40 characters of the input as given: two leading spaces,
    // four times "boom zzz " at nine characters each, and "bo".
    const auto failure = styleErrorOf([&] { phonemizer.phonemize("  boom zzz boom zzz boom zzz boom zzz boom zzz boom"); });
    EXPECT_EQ(failure.kind(), StyleTTS2Error::Kind::phonemizationFailed);
    EXPECT_STREQ(failure.what(),
                 "StyleTTS2 phonemization failed: no words resolved by lexicon or G2P (input='  boom zzz boom zzz boom zzz "
                 "boom zzz bo')");
}

} // namespace

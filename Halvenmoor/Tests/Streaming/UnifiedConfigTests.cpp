/*
 * Checks the arithmetic that cuts audio into model windows, the mel features made from one window,
 * and the names under which tensors are handed to the models. Sizes are worked out in samples,
 * with 160 to a mel frame and 1280 to an encoder frame. The windower is stateful, so its calls
 * within a test form a sequence: a returned window moves the next end forward, and the final one
 * closes the stream.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedConfig.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Tests/Streaming/StreamingTestModels.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using halvenmoor::UnifiedBatchLayout;
using halvenmoor::UnifiedConfig;
using halvenmoor::UnifiedMelExtractor;
using halvenmoor::UnifiedStreamingWindower;
using Window = UnifiedStreamingWindower::Window;

UnifiedConfig withChunk(std::int64_t chunk, std::int64_t right) {
    auto config = UnifiedConfig::standard();
    config.chunkFrames = chunk;
    config.rightFrames = right;
    return config;
}

// The window spans left, chunk and right frames of 1280 samples: (70 + 7 + 1) * 1280 = 99840. The
// latency counts chunk and right context at 80 ms a frame: (7 + 1) * 80 = 640.
TEST(UnifiedConfig, DerivedValuesOfTheCatalogueLatencies) {
    struct Case {
        std::int64_t chunk, right;
        std::string suffix;
        std::int64_t latency, window, melFrames;
    };
    for (const auto& c : std::vector<Case>{{13, 13, "70_13_13", 2080, 122880, 769},
                                           {7, 7, "70_7_7", 1120, 107520, 673},
                                           {7, 1, "70_7_1", 640, 99840, 625},
                                           {2, 2, "70_2_2", 320, 94720, 593}}) {
        const auto config = withChunk(c.chunk, c.right);
        EXPECT_EQ(config.contextSuffix(), c.suffix);
        EXPECT_EQ(config.latencyMs(), c.latency);
        EXPECT_EQ(config.windowSamples(), c.window);
        EXPECT_EQ(config.windowSamples() / 160 + 1, c.melFrames);
        EXPECT_NO_THROW(config.validate());
    }
    auto zeroFrame = UnifiedConfig::standard();
    zeroFrame.frameSamples = 0;
    EXPECT_THROW(zeroFrame.validate(), halvenmoor::ASRError);
    EXPECT_THROW(withChunk(0, 13).validate(), halvenmoor::ASRError);
    auto hugeRate = UnifiedConfig::standard();
    // The rate is positive and fits its type, but multiplying it by anything above 10 would
    // overflow int64, so it has to be refused.
    hugeRate.sampleRate = std::numeric_limits<std::int64_t>::max() / 10;
    EXPECT_THROW(hugeRate.validate(), halvenmoor::ASRError);
}

// The first window needs chunk plus right context, 26 * 1280 = 33280 samples, and later ends lie
// 13 * 1280 = 16640 apart. One call gives at most one window however much audio is there, so a
// caller has to keep asking. The start stays at 0 until an end passes 122880.
TEST(UnifiedStreamingWindower, WindowsEndAChunkApartAndTheLastReachesTheEnd) {
    UnifiedStreamingWindower windower{UnifiedConfig::standard()};
    EXPECT_EQ(windower.nextWindow(33279, false), std::nullopt);
    EXPECT_EQ(windower.nextWindow(33280, false), (Window{0, 33280, 0, 13}));
    // One sample short of the second end at 49920. A refused call must not move the state, or the
    // loop below would start a window too late.
    EXPECT_EQ(windower.nextWindow(33280 + 16639, false), std::nullopt);
    for (std::int64_t k = 1; k <= 5; ++k)
        EXPECT_EQ(windower.nextWindow(1'000'000, false), (Window{0, 33280 + k * 16640, 0, 13})) << k;
    // The first window that starts after 0: 122880 samples before its end, frame 8.
    EXPECT_EQ(windower.nextWindow(1'000'000, false), (Window{10240, 33280 + 6 * 16640, 8, 13}));
    // The stream ends between two window ends: the start is rounded up to a whole frame.
    const std::int64_t end = 133120 + 5000;
    // 138120 - 122880 = 15240 lies between frames 11 and 12. Rounding up gives 12 * 1280 = 15360
    // and a span of 122760 samples, which fits the window; rounding down to 14080 would need
    // 124040.
    const auto last = windower.nextWindow(end, true);
    EXPECT_EQ(last, (Window{(end - 122880 + 1279) / 1280 * 1280, end, (end - 122880 + 1279) / 1280, 0}));
    EXPECT_TRUE(windower.finalFlushEmitted);
    EXPECT_EQ(windower.nextWindow(end + 50000, true), std::nullopt);
}

// The regular window at 33280 still carries 13 frames of right context. Ending the stream there
// repeats the same span with 0 in that place, although no new audio came. A stream without any
// samples gets no window.
TEST(UnifiedStreamingWindower, AStreamEndingAtAWindowEndStillGetsAFinalWindow) {
    UnifiedStreamingWindower empty{UnifiedConfig::standard()};
    EXPECT_EQ(empty.nextWindow(0, true), std::nullopt);

    UnifiedStreamingWindower windower{UnifiedConfig::standard()};
    ASSERT_TRUE(windower.nextWindow(33280, false));
    EXPECT_EQ(windower.nextWindow(33280, true), (Window{0, 33280, 0, 0}));
    EXPECT_EQ(windower.nextWindow(33280, true), std::nullopt);

    // A whole window reached exactly at the end of a final stream is itself the last one.
    UnifiedStreamingWindower exact{UnifiedConfig::standard()};
    EXPECT_EQ(exact.nextWindow(33280, true), (Window{0, 33280, 0, 0}));
    EXPECT_TRUE(exact.finalFlushEmitted);
}

// Another window is added while the previous one ends before the audio does. 239361 samples leave
// one over after the first window and need a start at 207360; 480000 need a third at 414720, since
// the second ends at 446720.
TEST(UnifiedBatchLayout, WindowStartsOverlapByTwoSeconds) {
    const UnifiedBatchLayout layout{UnifiedConfig::standard()};
    EXPECT_EQ(layout.batchWindowSamples(), 239360);
    EXPECT_EQ(layout.overlapSamples(), 32000);
    const std::int64_t hop = 239360 - 32000;
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> starts;
    };
    for (const auto& c : std::vector<Case>{{0, {}},
                                           {1, {0}},
                                           {hop, {0}},
                                           {239360, {0}},
                                           {239361, {0, hop}},
                                           {240000, {0, hop}},
                                           {480000, {0, hop, 2 * hop}}}) {
        EXPECT_EQ(layout.windowStarts(c.total), c.starts) << c.total;
    }
}

// Of the 209 frames (33280 / 160 + 1), 24000 / 160 = 150 are valid. Mean and deviation come from
// those alone, as the padding would otherwise shift both.
TEST(UnifiedMelExtractor, NormalisesEachBinOverTheValidFramesOnly) {
    const auto extractor = UnifiedMelExtractor::make(128, 33280);
    EXPECT_EQ(extractor.totalFrames, 209);
    auto audio = streamingtest::wordAudio(33280, {{3000, 6000, false}, {16000, 4000, true}});
    const std::int64_t validSamples = 24000; // the rest is zeros the caller padded
    std::fill(audio.begin() + validSamples, audio.end(), 0.0f);
    const auto [mel, length] = extractor.extract(audio, validSamples);
    ASSERT_EQ(mel->shape(), (std::vector<std::int64_t>{1, 128, 209}));
    const std::int64_t valid = validSamples / 160;
    EXPECT_EQ(length->value<std::int32_t>(0), valid);

    // The naive computation: features of the whole window, then per-bin mean and sample deviation.
    halvenmoor::AudioMelSpectrogram reference;
    const auto flat = reference.computeFlatTransposed(audio, 0, halvenmoor::AudioMelSpectrogram::PaddingMode::center, 209);
    double worst = 0;
    for (std::int64_t bin = 0; bin < 128; ++bin) {
        double mean = 0;
        // The reference is stored frame by frame (t * 128 + bin), the extractor's tensor bin by
        // bin (bin * 209 + t).
        for (std::int64_t t = 0; t < valid; ++t) mean += flat.mel[static_cast<std::size_t>(t * 128 + bin)];
        mean /= static_cast<double>(valid);
        double squares = 0;
        for (std::int64_t t = 0; t < valid; ++t) {
            const double d = flat.mel[static_cast<std::size_t>(t * 128 + bin)] - mean;
            squares += d * d;
        }
        // The 1e-5 is added after the root and keeps a bin of constant values from dividing by
        // zero.
        const double deviation = std::sqrt(squares / static_cast<double>(valid - 1)) + 1e-5;
        for (std::int64_t t = 0; t < 209; ++t) {
            const double expected =
                t < valid ? (flat.mel[static_cast<std::size_t>(t * 128 + bin)] - mean) / deviation : 0.0;
            const double actual = mel->value<float>(static_cast<std::size_t>(bin * 209 + t));
            if (t >= valid) {
                ASSERT_EQ(actual, 0.0) << bin << " " << t;
            }
            worst = std::max(worst, std::abs(actual - expected));
        }
    }
    EXPECT_LT(worst, 1e-4);
}

// The sample deviation divides by the count minus 1, which is 0 for a single frame, so below two
// valid frames the whole tensor is zero. 160 samples still report a length of 1, although that
// frame's features are zero as well.
TEST(UnifiedMelExtractor, FewerThanTwoValidFramesGiveZeros) {
    const auto extractor = UnifiedMelExtractor::make(128, 3200);
    const auto audio = streamingtest::wordAudio(3200, {{0, 3200, false}});
    for (const auto& [count, validFrames] : std::vector<std::pair<std::int64_t, std::int32_t>>{{0, 0}, {159, 0}, {160, 1}}) {
        const auto [mel, length] = extractor.extract(audio, count);
        EXPECT_EQ(length->value<std::int32_t>(0), validFrames) << count;
        for (std::size_t i = 0; i < mel->count(); ++i) ASSERT_EQ(mel->value<float>(i), 0.0f) << count << " " << i;
    }
    EXPECT_THROW(extractor.extract(std::vector<float>(100), 100), std::invalid_argument);
}

// The arrays share shape and type, so comparing the pointers is what reveals a swapped pair. The
// decoder takes h_in and c_in before targets and target_length; another order would compile just
// as well.
TEST(UnifiedFeatureProviders, AnswerTheirOwnNames) {
    using platform::MLFeatureValue;
    const auto a = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::int32);
    const auto b = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::int32);
    const auto c = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::int32);
    const auto d = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::int32);
    const halvenmoor::UnifiedEncoderFeatureProvider encoder{MLFeatureValue(a), MLFeatureValue(b)};
    EXPECT_EQ(encoder.featureNames(), (std::set<std::string>{"mel", "mel_length"}));
    EXPECT_EQ(encoder.featureValue("mel")->multiArrayValue(), a);
    EXPECT_EQ(encoder.featureValue("mel_length")->multiArrayValue(), b);
    const halvenmoor::UnifiedDecoderFeatureProvider decoder{MLFeatureValue(a), MLFeatureValue(b), MLFeatureValue(c),
                                                           MLFeatureValue(d)};
    EXPECT_EQ(decoder.featureNames(), (std::set<std::string>{"targets", "target_length", "h_in", "c_in"}));
    EXPECT_EQ(decoder.featureValue("h_in")->multiArrayValue(), a);
    EXPECT_EQ(decoder.featureValue("c_in")->multiArrayValue(), b);
    EXPECT_EQ(decoder.featureValue("targets")->multiArrayValue(), c);
    EXPECT_EQ(decoder.featureValue("target_length")->multiArrayValue(), d);
    const halvenmoor::UnifiedJointDecisionFeatureProvider joint{MLFeatureValue(a), MLFeatureValue(b)};
    EXPECT_EQ(joint.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
    EXPECT_EQ(joint.featureValue("encoder_step")->multiArrayValue(), a);
    EXPECT_EQ(joint.featureValue("decoder_step")->multiArrayValue(), b);
}

} // namespace

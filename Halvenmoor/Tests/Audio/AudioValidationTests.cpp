/*
 * Checks the audio validator and the in-place filters of the post-processor against hand-worked
 * values and measured signal levels. The validator tests compare whole results, so validity,
 * duration and the order of the issue texts are fixed together. Short inputs are compared sample
 * by sample, while longer tones are measured after the filters have settled. Since the filters
 * overwrite their input, each independent run starts from a fresh copy or a new signal.
 */
#include "Halvenmoor/Audio/AudioPostProcessor.hpp"
#include "Halvenmoor/Audio/AudioValidation.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using halvenmoor::AudioPostProcessor;
using halvenmoor::AudioValidation;
using halvenmoor::AudioValidationResult;

TEST(AudioValidation, ListsIssuesInTheOrderTheChecksRun) {
    const AudioValidation validation;
    struct Case {
        std::string name;
        std::vector<float> samples;
        AudioValidationResult expected;
    };
    // Duration is the sample count over 16000, so 15999 samples miss the one-second limit by one.
    // The empty input trips three checks at once, which fixes their order: length, presence of
    // data, then level.
    const std::vector<Case> cases{
        {"empty", {}, {false, 0.0f, {"Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent"}}},
        {"just short", testsupport::makeSine(300, 16000, 15999), {false, 15999.0f / 16000, {"Audio too short (minimum 1 second)"}}},
        {"one second", testsupport::makeSine(300, 16000, 16000), {true, 1.0f, {}}},
        {"silence", std::vector<float>(32000, 0.0f), {false, 2.0f, {"Audio too quiet or silent"}}},
        {"short and quiet", std::vector<float>(800, 0.001f),
         {false, 0.05f, {"Audio too short (minimum 1 second)", "Audio too quiet or silent"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(validation.validateAudio(c.samples), c.expected) << c.name;
    // The square root of (9 + 16) / 4 is 2.5; the zeros count towards the divisor.
    EXPECT_FLOAT_EQ(validation.rms(std::vector<float>{3, -4, 0, 0}), 2.5f);
    EXPECT_EQ(validation.rms(std::vector<float>{}), 0.0f);
}

TEST(AudioValidation, EmbeddingsMustBeFiniteAndNotNearZero) {
    const AudioValidation validation;
    EXPECT_FALSE(validation.isValidEmbedding(std::vector<float>{}));
    EXPECT_FALSE(validation.isValidEmbedding(std::vector<float>{5, std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_FALSE(validation.isValidEmbedding(std::vector<float>{std::numeric_limits<float>::infinity(), 1}));
    EXPECT_FALSE(validation.isValidEmbedding(std::vector<float>{0.06f, 0.08f})) << "norm exactly 0.1";
    EXPECT_TRUE(validation.isValidEmbedding(std::vector<float>{0.06f, 0.081f}));
}

TEST(AudioPostProcessor, FiltersLeaveShortInputsAloneAndStartFromRest) {
    std::vector<float> constant{1, 1, 1};
    AudioPostProcessor::removeRumble(constant, 16000, 80);
    EXPECT_EQ(constant, (std::vector<float>{1, 0, 0}));

    std::vector<float> one{0.7f};
    AudioPostProcessor::smoothHighFrequencies(one, 24000, 10000);
    EXPECT_EQ(one, std::vector<float>{0.7f});
    std::vector<float> step{0, 1};
    AudioPostProcessor::smoothHighFrequencies(step, 24000, 10000);
    // Starting at 0, a step to 1 moves a one-pole low-pass by its coefficient: dt is about 41.7 µs
    // and the time constant 15.9 µs, so a is about 0.72.
    const float dt = 1.0f / 24000, a = dt / (dt + 1.0f / (6.283185f * 10000));
    EXPECT_FLOAT_EQ(step[1], a);

    std::vector<float> two{0.5f, -0.5f};
    AudioPostProcessor::deEss(two, 24000, 6000, -6);
    EXPECT_EQ(two, (std::vector<float>{0.5f, -0.5f}));
}

// Gives the output RMS relative to that of the unfiltered 0.5 sine, so 1 means no change and about
// 0.5 means -6 dB. The first 4000 samples are left out to keep the filter's start-up from skewing
// the steady level.
double toneLevelAfter(float frequency, float reductionDb) {
    auto tone = testsupport::makeSine(frequency, 24000, 24000, 0.5f);
    AudioPostProcessor::deEss(tone, 24000, 6000, reductionDb);
    double sum = 0;
    for (std::size_t i = 4000; i < tone.size(); ++i) sum += double(tone[i]) * tone[i];
    return std::sqrt(sum / static_cast<double>(tone.size() - 4000)) / (0.5 / std::sqrt(2.0));
}

TEST(AudioPostProcessor, DeEssCutsAboveTheShelfAndRumbleRemovalCutsBelow) {
    EXPECT_NEAR(20 * std::log10(toneLevelAfter(10000, -6)), -6, 0.7) << "well above the shelf";
    EXPECT_NEAR(20 * std::log10(toneLevelAfter(300, -6)), 0, 0.3) << "well below the shelf";
    EXPECT_NEAR(20 * std::log10(toneLevelAfter(10000, 6)), 6, 0.7) << "a positive amount boosts";

    auto hum = testsupport::makeSine(20, 24000, 48000, 0.5f);
    auto voice = testsupport::makeSine(1000, 24000, 48000, 0.5f);
    AudioPostProcessor::removeRumble(hum, 24000, 80);
    AudioPostProcessor::removeRumble(voice, 24000, 80);
    float humPeak = 0, voicePeak = 0;
    // Peaks are read from the second second on, past the start-up transient. A first-order 80 Hz
    // high-pass would leave about 0.24 of a 20 Hz tone, a peak near 0.12.
    for (std::size_t i = 24000; i < hum.size(); ++i) {
        humPeak = std::max(humPeak, std::fabs(hum[i]));
        voicePeak = std::max(voicePeak, std::fabs(voice[i]));
    }
    EXPECT_LT(humPeak, 0.15f);
    EXPECT_GT(voicePeak, 0.49f);
}

TEST(AudioPostProcessor, SynthesisChainRunsOnlyTheStepsAskedFor) {
    const auto speech = testsupport::makeWhiteNoise(4800, 17, 0.5f);
    auto onlyRumble = speech, reference = speech;
    // A reduction of 0 and a false flag must bypass de-essing and smoothing, so the match with
    // rumble removal alone is exact.
    AudioPostProcessor::applyTtsPostProcessing(onlyRumble, 24000, 0, false);
    AudioPostProcessor::removeRumble(reference, 24000, 80);
    EXPECT_EQ(onlyRumble, reference);

    auto full = speech;
    AudioPostProcessor::applyTtsPostProcessing(full, 24000, -4, true);
    reference = speech;
    AudioPostProcessor::removeRumble(reference, 24000, 80);
    AudioPostProcessor::deEss(reference, 24000, 6000, -4);
    AudioPostProcessor::smoothHighFrequencies(reference, 24000, 10000);
    for (std::size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(full[i], reference[i], 1e-6) << i;
}

} // namespace

// Sliding-window settings: presets, derived sample counts, validation and its message, the
// recognizer settings for windows, and the error texts.

#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrConfig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvenmoor {
namespace {

TEST(SlidingWindowAsrConfig, PresetsAndCustomConfigurations) {
    const auto& preset = SlidingWindowAsrConfig::defaultConfig();
    // 240000 samples are 15 seconds at 16 kHz: 11 seconds of chunk, or 176000 samples, plus 4
    // seconds of context on the two sides together.
    EXPECT_EQ(preset.windowSamples(), 240000);
    EXPECT_NO_THROW(preset.validate()) << "exactly the model's input passes";
    EXPECT_EQ(preset.chunkSamples(), 176000);
    EXPECT_EQ(preset.confirmationThreshold, 0.85);
    EXPECT_EQ(preset.minContextForConfirmation, 10.0);

    auto streaming = SlidingWindowAsrConfig::streaming();
    EXPECT_EQ(streaming.hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(streaming.confirmationThreshold, 0.8);
    // Copying these two fields back lets the comparison cover the remaining ones, so a further
    // difference between the presets fails here.
    streaming.hypothesisChunkSeconds = preset.hypothesisChunkSeconds;
    streaming.confirmationThreshold = preset.confirmationThreshold;
    EXPECT_EQ(streaming, preset) << "the presets differ in those two fields only";

    // The hypothesis length is half the chunk but at most one second: 1.5 gives 0.75, while 4.0
    // would give 2.0 and is capped. NaN also ends at the cap instead of spreading into the result.
    EXPECT_EQ(SlidingWindowAsrConfig::custom(1.5, 0.7).hypothesisChunkSeconds, 0.75);
    EXPECT_EQ(SlidingWindowAsrConfig::custom(4.0, 0.7).hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(SlidingWindowAsrConfig::custom(std::nan(""), 0.7).hypothesisChunkSeconds, 1.0);
    const auto custom = SlidingWindowAsrConfig::custom(2.0, 0.6);
    EXPECT_EQ(custom.chunkSeconds, 2.0);
    EXPECT_EQ(custom.confirmationThreshold, 0.6);
    EXPECT_EQ(custom.leftContextSeconds, 2.0);

    auto tiny = preset;
    // 0.00003 seconds are 0.48 of a sample at 16 kHz, so each context counts as zero samples and
    // only the chunk remains.
    tiny.leftContextSeconds = 0.00003;
    tiny.rightContextSeconds = 0.00003;
    EXPECT_EQ(tiny.windowSamples(), 176000) << "fractions are dropped per stretch";

    const auto hinted = preset.applying(Language::french);
    EXPECT_EQ(hinted.language, Language::french);
    TdtConfig tdt = TdtConfig::defaultConfig();
    tdt.maxSymbolsPerStep = 3;
    // Each applying call returns a config that the next step builds on; language and decoding
    // settings must not erase one another.
    const auto decoded = hinted.applying(tdt);
    EXPECT_EQ(decoded.language, Language::french) << "applying decoding settings keeps the hint";
    EXPECT_EQ(decoded.applying(std::nullopt).language, std::nullopt) << "no language clears the hint";
    EXPECT_EQ(decoded.recognizerConfig().tdtConfig().maxSymbolsPerStep, 3);

    const auto recognizer = preset.recognizerConfig();
    EXPECT_EQ(recognizer, ASRConfig::defaultConfig()) << "windows decode with the batch defaults";
}

TEST(SlidingWindowAsrConfig, ValidationRefusesWindowsTheModelCannotTake) {
    auto longChunk = SlidingWindowAsrConfig::defaultConfig();
    // The preset's contexts add 4 seconds, so a 12-second chunk makes a window of 16.
    longChunk.chunkSeconds = 12.0;
    try {
        longChunk.validate();
        FAIL() << "a 16-second window must be refused";
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::invalidConfiguration);
        EXPECT_STREQ(error.what(),
                     "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = 16.0s (256000 "
                     "samples) exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)");
    }

    // 0.00001 is positive but only 0.16 of a sample, which drops to zero. The check therefore has
    // to look at the sample count and not just at the sign.
    for (const double chunk : {0.0, -1.0, 0.00001, std::numeric_limits<double>::quiet_NaN()}) {
        auto config = SlidingWindowAsrConfig::defaultConfig();
        config.chunkSeconds = chunk;
        EXPECT_THROW(config.validate(), SlidingWindowAsrError) << chunk << ": no window could ever advance";
    }
    auto infinite = SlidingWindowAsrConfig::defaultConfig();
    // An infinite length has to be refused before it is converted, because turning infinity into
    // an integer is undefined in C++.
    infinite.rightContextSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(infinite.validate(), SlidingWindowAsrError);

    auto odd = SlidingWindowAsrConfig::defaultConfig();
    // A negative context shortens the window, so the sum stays below the limit and passes.
    odd.leftContextSeconds = -1;
    odd.confirmationThreshold = 7;
    odd.minContextForConfirmation = 1e9;
    EXPECT_NO_THROW(odd.validate()) << "contexts, threshold and minimum context are not checked";
}

TEST(SlidingWindowAsrConfig, ErrorTextsAndUpdateTokens) {
    // The errors that wrap a cause append its message after their own prefix, so the inner text
    // has to survive the trip through the exception pointer.
    const auto wrapped = std::make_exception_ptr(std::runtime_error("disk gone"));
    EXPECT_STREQ(SlidingWindowAsrError::streamAlreadyExists(AudioSource::system).what(),
                 "A stream already exists for source: system");
    EXPECT_STREQ(SlidingWindowAsrError::audioBufferProcessingFailed(wrapped).what(),
                 "Audio buffer processing failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::audioConversionFailed(wrapped).what(), "Audio conversion failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::modelProcessingFailed(wrapped).what(), "Model processing failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::modelsNotLoaded().what(), "ASR models have not been loaded");
    EXPECT_STREQ(SlidingWindowAsrError::bufferOverflow().what(), "Audio buffer overflow occurred");

    SlidingWindowTranscriptionUpdate update;
    update.tokenTimings = {TokenTiming{" the", 10, 0, 0.1, 0.9f}, TokenTiming{"cat", 11, 0.1, 0.2, 0.9f}};
    // The tokens come from the timings, in order and with their leading spaces kept. The two term
    // lists start as absent, which is distinct from an empty list.
    EXPECT_EQ(update.tokens(), (std::vector<std::string>{" the", "cat"}));
    EXPECT_EQ(update.ctcDetectedTerms, std::nullopt);
    EXPECT_EQ(update.ctcAppliedTerms, std::nullopt);
}

} // namespace
} // namespace halvenmoor

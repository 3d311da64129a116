/*
 * Pins down the rules of the offline diarizer's configuration and the wording of its errors. A
 * table of single changes to the default configuration goes through validate, and the kind and
 * full text of the error are compared, so a reworded message or a reordered check fails here.
 * Further tests cover the conversion of seconds to sample counts, the helpers that read or set
 * nested fields through a flat view, and the long positional constructor. The last test checks the
 * prefix that each listed error factory puts before its text.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

namespace halvenmoor {
namespace {

using Config = OfflineDiarizerConfig;
using Kind = OfflineDiarizationError::Kind;
// Every comparison with NaN is false, so a rule written as "reject when x <= 0" would let it
// through. The NaN cases below prove that the rules accept only values that are positively in
// range.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Turns the outcome of validate into a value the table can compare: nothing for a valid
// configuration, else a copy of the error. An exception of another type is not caught and fails
// the test.
std::optional<OfflineDiarizationError> validationError(const Config& config) {
    try {
        config.validate();
    } catch (const OfflineDiarizationError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(OfflineDiarizerConfig, ValidationReportsTheFirstBrokenRuleWithItsMessage) {
    // One row of the table. An empty description means that validate must accept the change; the
    // kind of such a row is then never looked at.
    struct Case {
        const char* name;
        std::function<void(Config&)> change;
        Kind kind;
        std::string description; // empty: passes
    };
    // Limits are tested from both sides where they are inclusive: threshold 2, step 1, batch 32
    // and onset 1 pass, while step 1.5, batch 33 and onset 1.5 do not. In the long-window row,
    // 1e300 s × 16000 samples per second gives the 1.6e+304 of the message.
    const std::vector<Case> cases{
        {"community preset", [](Config&) {}, Kind::invalidConfiguration, ""},
        {"threshold 2 passes", [](Config& c) { c.clustering.threshold = 2.0; }, Kind::invalidConfiguration, ""},
        {"threshold 0", [](Config& c) { c.clustering.threshold = 0.0; }, Kind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got 0.0"},
        {"threshold NaN", [](Config& c) { c.clustering.threshold = nan; }, Kind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got nan"},
        {"Fa 0", [](Config& c) { c.clustering.warmStartFa = 0; }, Kind::invalidConfiguration,
         "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"window NaN", [](Config& c) { c.segmentation.windowDurationSeconds = nan; }, Kind::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got nan"},
        {"sample rate 0", [](Config& c) { c.segmentation.sampleRate = 0; }, Kind::invalidConfiguration,
         "Invalid configuration: sampleRate must be positive"},
        {"step 1 passes", [](Config& c) { c.segmentation.stepRatio = 1.0; }, Kind::invalidConfiguration, ""},
        {"step 1.5", [](Config& c) { c.segmentation.stepRatio = 1.5; }, Kind::invalidConfiguration,
         "Invalid configuration: segmentation.stepRatio must be within (0, 1], got 1.5"},
        {"a window of 1e300 seconds", [](Config& c) { c.segmentation.windowDurationSeconds = 1e300; },
         Kind::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds × sampleRate must be a sample count within the "
         "64-bit range, got 1.6e+304"},
        {"batch 32 passes", [](Config& c) { c.embedding.batchSize = 32; }, Kind::invalidConfiguration, ""},
        {"batch 33", [](Config& c) { c.embedding.batchSize = 33; }, Kind::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"batch 0", [](Config& c) { c.embedding.batchSize = 0; }, Kind::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be > 0"},
        {"iterations 0", [](Config& c) { c.vbx.maxIterations = 0; }, Kind::invalidConfiguration,
         "Invalid configuration: maxVBxIterations must be > 0, got 0"},
        {"tolerance NaN", [](Config& c) { c.vbx.convergenceTolerance = nan; }, Kind::invalidConfiguration,
         "Invalid configuration: convergenceTolerance must be positive"},
        {"negative segment minimum", [](Config& c) { c.embedding.minSegmentDurationSeconds = -1; },
         Kind::invalidConfiguration, "Invalid configuration: embedding.minSegmentDuration must be >= 0"},
        {"negative gap", [](Config& c) { c.postProcessing.minGapDurationSeconds = -0.1; }, Kind::invalidConfiguration,
         "Invalid configuration: minGapDuration must be >= 0"},
        {"negative re-embed span", [](Config& c) { c.zeroVoteReembed.minDurationSeconds = -0.5; },
         Kind::invalidConfiguration, "Invalid configuration: zeroVoteReembed.minDurationSeconds must be >= 0, got -0.5"},
        {"negative minDurationOn", [](Config& c) { c.segmentation.minDurationOn = -1; }, Kind::invalidConfiguration,
         "Invalid configuration: segmentation.minDurationOn must be >= 0"},
        {"NaN minDurationOff", [](Config& c) { c.segmentation.minDurationOff = nan; }, Kind::invalidConfiguration,
         "Invalid configuration: segmentation.minDurationOff must be >= 0"},
        {"onset 1 passes", [](Config& c) { c.segmentation.speechOnsetThreshold = 1.0f; }, Kind::invalidConfiguration, ""},
        {"onset 1.5", [](Config& c) { c.segmentation.speechOnsetThreshold = 1.5f; }, Kind::invalidConfiguration,
         "Invalid configuration: speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"offset above onset", [](Config& c) { c.segmentation.speechOffsetThreshold = 0.6f; }, Kind::invalidConfiguration,
         "Invalid configuration: speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.6"},
        {"only the first of two broken rules",
         [](Config& c) {
             // Both values are invalid on their own, yet only the clustering message may appear:
             // validate checks the threshold before the batch size and stops at the first failure.
             c.clustering.threshold = 3;
             c.embedding.batchSize = 0;
         },
         Kind::invalidConfiguration, "Invalid configuration: clustering.threshold must be within (0, 2], got 3.0"},
    };
    for (const Case& c : cases) {
        // A new default for each row, so that one row's change can't leak into the next.
        Config config = Config::defaultConfig();
        c.change(config);
        const auto error = validationError(config);
        if (c.description.empty()) {
            // The streamed text is evaluated only when the expectation fails, which is when error
            // holds a value; dereferencing it here is therefore fine for passing rows.
            EXPECT_FALSE(error) << c.name << ": " << error->what();
            continue;
        }
        // An ASSERT, because the next lines dereference the error.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_EQ(error->errorDescription(), c.description) << c.name;
    }
}

TEST(OfflineDiarizerConfig, SampleCountsTruncateAndRefuseWhatNoIntegerHolds) {
    Config config;
    // 10 s × 16000 = 160000 samples, and a fifth of that is 32000, a step of 2 s.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
    config.segmentation.stepRatio = 1e-9;
    // 160000 × 1e-9 is 0.00016, which truncates to 0. The step is held at 1 or more, since a step
    // of 0 would never move on to the next window.
    EXPECT_EQ(config.samplesPerStep(), 1);
    config.segmentation.windowDurationSeconds = 0.33333;
    config.segmentation.stepRatio = 0.5;
    EXPECT_EQ(config.samplesPerWindow(), 5333); // 5332.8 truncated
    EXPECT_EQ(config.samplesPerStep(), 2666);   // from the truncated window
    // Converting a double outside the 64-bit range, or NaN, to an integer is undefined in C++, so
    // both methods must throw before the cast. The step fails too, because it is derived from the
    // window's count.
    for (const double window : {1e300, std::numeric_limits<double>::infinity(), nan}) {
        config.segmentation.windowDurationSeconds = window;
        EXPECT_THROW(config.samplesPerWindow(), OfflineDiarizationError) << window;
        EXPECT_THROW(config.samplesPerStep(), OfflineDiarizationError) << window;
    }
    config.segmentation.windowDurationSeconds = 10;
    config.segmentation.stepRatio = 1e300; // unvalidated: the step has no 64-bit value either
    EXPECT_THROW(config.samplesPerStep(), OfflineDiarizationError);
}

TEST(OfflineDiarizerConfig, FlatViewHelpersAndFlatInitialiser) {
    Config config;
    config.clustering.minSpeakers = 2;
    config.clustering.maxSpeakers = 5;
    // An exact speaker count replaces a range: the minimum and maximum set above are cleared in
    // the copy, and config itself keeps them.
    const Config exact = config.withSpeakers(3);
    EXPECT_EQ(exact.clustering.numSpeakers, 3);
    EXPECT_FALSE(exact.clustering.minSpeakers);
    EXPECT_FALSE(exact.clustering.maxSpeakers);
    // Two empty bounds also clear the exact count of 3, which brings the clustering part back to
    // its preset.
    const Config cleared = exact.withSpeakers(std::nullopt, std::nullopt);
    EXPECT_EQ(cleared.clustering, Config::Clustering::community());
    EXPECT_EQ(cleared.segmentation, config.segmentation);

    config.setFa(0.3);
    config.setWindowDuration(5);
    config.setEmbeddingExportPath("out.json");
    EXPECT_EQ(config.clustering.warmStartFa, 0.3);
    EXPECT_EQ(config.segmentation.windowDurationSeconds, 5);
    EXPECT_EQ(config.exportOptions.embeddingsPath, "out.json");

    // Neighbouring arguments of the same type have different values, so two swapped parameters
    // would show up in a comparison below. The order differs from that of the nested structs: 0.1
    // and 0.2 come late here but are the third and fourth fields of Segmentation.
    const Config flat(0.5, 0.1, 0.9, 8.0, 8000, 0.25, 16, false, Config::EmbeddingSkipStrategy::maskSimilarity(0.8f), 2.0,
                      0.3, false, 0.6f, 0.4f, 0.1, 0.2, 7, 1e-3, std::string("e.json"));
    EXPECT_EQ(flat.clustering, (Config::Clustering{0.5, 0.1, 0.9, std::nullopt, std::nullopt, std::nullopt, true}));
    EXPECT_EQ(flat.segmentation, (Config::Segmentation{8.0, 8000, 0.1, 0.2, 0.25, 0.6f, 0.4f}));
    EXPECT_EQ(flat.embedding,
              (Config::Embedding{16, false, 2.0, Config::EmbeddingSkipStrategy::maskSimilarity(0.8f)}));
    EXPECT_EQ(flat.vbx, (Config::VBx{7, 1e-3}));
    EXPECT_EQ(flat.postProcessing, (Config::PostProcessing{0.3, false}));
    // No argument sets this part or exposeChunkEmbeddings; the constructor leaves them at these
    // values.
    EXPECT_EQ(flat.zeroVoteReembed, (Config::ZeroVoteReembed{false, 0.4}));
    EXPECT_EQ(flat.embeddingExportPath(), "e.json");
    EXPECT_FALSE(flat.exposeChunkEmbeddings);
}

} // namespace
} // namespace halvenmoor

namespace halvenmoor {
namespace {

TEST(OfflineDiarizationError, DescriptionsPrefixTheirText) {
    using Error = OfflineDiarizationError;
    // The speech error takes no text, so its description stands alone without a prefix and colon.
    const std::vector<std::pair<Error, std::string>> cases{
        {Error::modelNotLoaded("offline-diarizer"), "Model not loaded: offline-diarizer"},
        {Error::invalidConfiguration("x"), "Invalid configuration: x"},
        {Error::invalidBatchSize("y"), "Invalid batch size: y"},
        {Error::processingFailed("z"), "Processing failed: z"},
        {Error::exportFailed("w"), "Failed to export data: w"},
        {Error::noSpeechDetected(), "No speech detected in audio"},
    };
    for (const auto& [error, description] : cases) EXPECT_EQ(error.errorDescription(), description);
}

} // namespace
} // namespace halvenmoor

/*
 * Checks the plain data types around the diarizer: default settings, timing arithmetic, JSON in
 * both directions, segment identity and error texts. JSON is written by toJson in a fixed key
 * order, dumped to text, parsed again and read back, so the tests cover the real text form. The
 * readers demand every key the tests remove and keep stored values, even where these disagree with
 * what could be computed.
 */
#include "Halvenmoor/Diarizer/Core/DiarizerTypes.hpp"
#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using halvenmoor::ChunkEmbedding;
using halvenmoor::DiarizerConfig;
using halvenmoor::DiarizerError;
using halvenmoor::PipelineTimings;
using halvenmoor::TimedSpeakerSegment;

TEST(DiarizerTypesTest, DefaultConfigurationHoldsTheDocumentedValues) {
    // Filled by position, so the order of the fields is part of what is checked: swapping two
    // fields with different defaults breaks the comparison even though it still compiles.
    const DiarizerConfig fieldByField{0.7f, 1.0f, 2.0f, 0.5f, -1, 10.0f, false, 10.0f, 0.0f};
    EXPECT_EQ(DiarizerConfig::defaultConfig(), fieldByField);
    EXPECT_EQ(DiarizerConfig{}, fieldByField);
}

TEST(DiarizerTypesTest, TimingTotalsPercentagesAndBottleneck) {
    // With a total of zero there is nothing to divide by, so the percentages come back empty
    // instead of as NaN. All stages tie at 0, and the first one is named as the bottleneck.
    const PipelineTimings zero(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(zero.totalProcessingSeconds, 0);
    EXPECT_EQ(zero.totalInferenceSeconds, 0);
    EXPECT_TRUE(zero.stagePercentages().empty());
    EXPECT_EQ(zero.bottleneckStage(), "Model Compilation");

    // The stages add up to 5, but inference is only 2, since compilation and audio loading do not
    // count towards it. Loading and segmentation tie at 2 and the earlier stage wins. The shares
    // are 1/5 = 20 % and 2/5 = 40 %.
    const PipelineTimings timings(1, 2, 2, 0, 0, 0);
    EXPECT_EQ(timings.totalProcessingSeconds, 5);
    EXPECT_EQ(timings.totalInferenceSeconds, 2);
    EXPECT_EQ(timings.bottleneckStage(), "Audio Loading");
    const std::map<std::string, double> expected = {{"Model Compilation", 20}, {"Audio Loading", 40},
                                                    {"Segmentation", 40},      {"Embedding Extraction", 0},
                                                    {"Speaker Clustering", 0}, {"Post Processing", 0}};
    EXPECT_EQ(timings.stagePercentages(), expected);
    EXPECT_EQ(PipelineTimings(0, 0, 1, 3, 2, 0.5).bottleneckStage(), "Embedding Extraction");
}

TEST(DiarizerTypesTest, TimingsKeepStoredTotalsAndNeedEveryKey) {
    // Six different values, so two swapped stages would show. They add up to 21, of which 3 + 4 +
    // 5 = 12 are inference.
    const auto json = halvenmoor::toJson(PipelineTimings(1, 2, 3, 4, 5, 6));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // The keys keep the order in which they were written. A default nlohmann object would sort
    // them and put audioLoadingSeconds first.
    EXPECT_EQ(keys, (std::vector<std::string>{"modelCompilationSeconds", "audioLoadingSeconds", "segmentationSeconds",
                                              "embeddingExtractionSeconds", "speakerClusteringSeconds",
                                              "postProcessingSeconds", "totalInferenceSeconds",
                                              "totalProcessingSeconds"}));
    EXPECT_EQ(json["totalProcessingSeconds"], 21.0);

    nlohmann::json disagreeing = nlohmann::json::parse(json.dump());
    // The stages still add up to 21, so getting 99 back proves that the reader takes the stored
    // total and does not recompute it.
    disagreeing["totalProcessingSeconds"] = 99.0;
    EXPECT_EQ(halvenmoor::pipelineTimingsFromJson(disagreeing).totalProcessingSeconds, 99.0);
    // A missing total is an error too, although it could be derived from the stages that are still
    // there.
    disagreeing.erase("totalInferenceSeconds");
    EXPECT_THROW(halvenmoor::pipelineTimingsFromJson(disagreeing), platform::JsonError);
}

TEST(DiarizerTypesTest, ChunkEmbeddingsRoundTripAndNeedRho) {
    // These fractions are exact in binary, so they survive the trip through text and can be
    // compared with plain equality. Both vectors hold only two values, and the reader accepts them
    // at that length.
    const ChunkEmbedding embedding{"S1", 3, 1, 2.5, 7.5, {0.25f, -1.0f}, {0.5, 0.125}};
    const auto json = halvenmoor::toJson(embedding);
    EXPECT_EQ(json.begin().key(), "speakerId");
    const auto parsed = nlohmann::json::parse(json.dump());
    EXPECT_EQ(halvenmoor::chunkEmbeddingFromJson(parsed), embedding);
    nlohmann::json withoutRho = parsed;
    withoutRho.erase("rho128");
    // The rho values cannot be rebuilt from the other fields, so the reader refuses the object
    // instead of filling them in.
    EXPECT_THROW(halvenmoor::chunkEmbeddingFromJson(withoutRho), platform::JsonError);
}

TEST(DiarizerTypesTest, SegmentsDrawFreshIdsAndMeasureTheirDuration) {
    const TimedSpeakerSegment a("1", {1, 0}, 2.5f, 4.0f, 0.9f);
    const TimedSpeakerSegment b("1", {1, 0}, 2.5f, 4.0f, 0.9f);
    // Every argument is the same, so the IDs can differ only because each constructor call draws a
    // new one. Segments must therefore not be matched by ID across two runs.
    EXPECT_NE(a.id, b.id);
    EXPECT_FLOAT_EQ(a.durationSeconds(), 1.5f);
}

// The full sentence is the same from what() and errorDescription(). Only processingFailed carries
// text from the caller here, and it is added as given after the prefix: the two leading spaces in
// the second case follow the prefix's own space, making three.
TEST(DiarizerTypesTest, ErrorsDescribeThemselvesInTheirUserFacingSentences) {
    struct Case {
        DiarizerError error;
        DiarizerError::Kind kind;
        std::string description;
    };
    const std::vector<Case> cases{
        {DiarizerError::processingFailed(""), DiarizerError::Kind::processingFailed, "Processing failed: "},
        {DiarizerError::processingFailed("  Missing segments output: [1, 7] "), DiarizerError::Kind::processingFailed,
         "Processing failed:   Missing segments output: [1, 7] "},
        {DiarizerError::notInitialized(), DiarizerError::Kind::notInitialized,
         "Diarization system not initialized. Call initialize() first."},
        {DiarizerError::modelDownloadFailed(), DiarizerError::Kind::modelDownloadFailed,
         "Failed to download required models."},
        {DiarizerError::modelCompilationFailed(), DiarizerError::Kind::modelCompilationFailed,
         "Failed to compile CoreML models."},
        {DiarizerError::embeddingExtractionFailed(), DiarizerError::Kind::embeddingExtractionFailed,
         "Failed to extract speaker embedding from audio."},
        {DiarizerError::invalidAudioData(), DiarizerError::Kind::invalidAudioData, "Invalid audio data provided."},
        {DiarizerError::memoryAllocationFailed(), DiarizerError::Kind::memoryAllocationFailed,
         "Failed to allocate ANE-aligned memory."},
        {DiarizerError::invalidArrayBounds(), DiarizerError::Kind::invalidArrayBounds,
         "Array bounds exceeded for zero-copy view."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.description;
        EXPECT_EQ(std::string(c.error.what()), c.description);
        EXPECT_EQ(c.error.errorDescription(), c.description);
    }
    // message() returns the bare text without the prefix.
    EXPECT_EQ(DiarizerError::processingFailed("x").message(), "x");
    // Equality looks at the message as well as the kind.
    EXPECT_NE(DiarizerError::processingFailed("x"), DiarizerError::processingFailed("y"));
}

} // namespace

/*
 * Builds and serializes the plain values that the diarizers hand to callers. Stage timings flow
 * through one ordered table of names and seconds, from which both the percentages and the slowest
 * stage are read, so the two agree on names. The totals are summed once, when timings are
 * constructed, and a decoded record brings its own totals instead. Encoding writes keys one after
 * another into an ordered object, and decoding reads the same keys back, failing on the first that
 * is missing or has the wrong type.
 */
#include "Halvenmoor/Diarizer/Core/DiarizerTypes.hpp"

#include "Halvenmoor/Diarizer/Core/JsonFields.hpp"

#include <array>
#include <utility>

namespace halvenmoor {
namespace {

// The order matters: bottleneckStage() settles ties by it. The names are the keys callers see in
// stagePercentages(), so renaming one changes the result for them.
std::array<std::pair<const char*, double>, 6> stages(const PipelineTimings& timings) {
    return {{{"Model Compilation", timings.modelCompilationSeconds},
             {"Audio Loading", timings.audioLoadingSeconds},
             {"Segmentation", timings.segmentationSeconds},
             {"Embedding Extraction", timings.embeddingExtractionSeconds},
             {"Speaker Clustering", timings.speakerClusteringSeconds},
             {"Post Processing", timings.postProcessingSeconds}}};
}

} // namespace

const DiarizerConfig& DiarizerConfig::defaultConfig() {
    // Positional values, so they must follow the field order of DiarizerConfig, and they repeat
    // the defaults written there; change both together. The static is built once, on first use,
    // and shared by reference.
    static const DiarizerConfig shared{0.7f, 1.0f, 2.0f, 0.5f, -1, 10.0f, false, 10.0f, 0.0f};
    return shared;
}

// The parameters hide the members of the same name, so both sums use the arguments and do not
// depend on initialization order. Stages of 2, 1, 3, 4, 2 and 0 seconds give 9 for inference (3 +
// 4 + 2) and 12 for processing.
PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                                 double embeddingExtractionSeconds, double speakerClusteringSeconds,
                                 double postProcessingSeconds)
    : modelCompilationSeconds(modelCompilationSeconds), audioLoadingSeconds(audioLoadingSeconds),
      segmentationSeconds(segmentationSeconds), embeddingExtractionSeconds(embeddingExtractionSeconds),
      speakerClusteringSeconds(speakerClusteringSeconds), postProcessingSeconds(postProcessingSeconds),
      totalInferenceSeconds(segmentationSeconds + embeddingExtractionSeconds + speakerClusteringSeconds),
      totalProcessingSeconds(modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds +
                             embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds) {}

std::map<std::string, double> PipelineTimings::stagePercentages() const {
    std::map<std::string, double> percentages;
    // Written as a negation so that a NaN total also returns the empty map, as zero and negative
    // totals do; this also keeps the division below from dividing by zero.
    if (!(totalProcessingSeconds > 0)) return percentages;
    for (const auto& [name, seconds] : stages(*this)) percentages[name] = seconds / totalProcessingSeconds * 100.0;
    return percentages;
}

std::string PipelineTimings::bottleneckStage() const {
    const auto all = stages(*this);
    auto best = all.front();
    // The strict comparison keeps the earlier stage on a tie, so timings that are all zero report
    // "Model Compilation".
    for (const auto& stage : all)
        if (stage.second > best.second) best = stage;
    return best.first;
}

// The id is left to its own default constructor. It takes part in operator==, so two segments
// built from equal arguments still compare unequal, while a copy equals its source.
TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                                         float endTimeSeconds, float qualityScore)
    : speakerId(std::move(speakerId)), embedding(std::move(embedding)), startTimeSeconds(startTimeSeconds),
      endTimeSeconds(endTimeSeconds), qualityScore(qualityScore) {}

nlohmann::ordered_json toJson(const PipelineTimings& timings) {
    // An ordered object keeps insertion order, so the order of these assignments is the order of
    // the written keys.
    nlohmann::ordered_json json;
    json["modelCompilationSeconds"] = timings.modelCompilationSeconds;
    json["audioLoadingSeconds"] = timings.audioLoadingSeconds;
    json["segmentationSeconds"] = timings.segmentationSeconds;
    json["embeddingExtractionSeconds"] = timings.embeddingExtractionSeconds;
    json["speakerClusteringSeconds"] = timings.speakerClusteringSeconds;
    json["postProcessingSeconds"] = timings.postProcessingSeconds;
    json["totalInferenceSeconds"] = timings.totalInferenceSeconds;
    json["totalProcessingSeconds"] = timings.totalProcessingSeconds;
    return json;
}

PipelineTimings pipelineTimingsFromJson(const nlohmann::json& json) {
    using jsonfields::required;
    // Uses the private default constructor, open to this function as a friend, because the public
    // one would recompute the totals. The fields hold no defined value until assigned, so a newly
    // added field needs its own line here.
    PipelineTimings timings;
    timings.modelCompilationSeconds = required<double>(json, "modelCompilationSeconds");
    timings.audioLoadingSeconds = required<double>(json, "audioLoadingSeconds");
    timings.segmentationSeconds = required<double>(json, "segmentationSeconds");
    timings.embeddingExtractionSeconds = required<double>(json, "embeddingExtractionSeconds");
    timings.speakerClusteringSeconds = required<double>(json, "speakerClusteringSeconds");
    timings.postProcessingSeconds = required<double>(json, "postProcessingSeconds");
    // Stored totals are taken as they are, even where they differ from the sum of the stages, so a
    // record survives a round trip unchanged.
    timings.totalInferenceSeconds = required<double>(json, "totalInferenceSeconds");
    timings.totalProcessingSeconds = required<double>(json, "totalProcessingSeconds");
    return timings;
}

nlohmann::ordered_json toJson(const ChunkEmbedding& embedding) {
    nlohmann::ordered_json json;
    json["speakerId"] = embedding.speakerId;
    json["chunkIndex"] = embedding.chunkIndex;
    json["speakerIndex"] = embedding.speakerIndex;
    json["startTimeSeconds"] = embedding.startTimeSeconds;
    json["endTimeSeconds"] = embedding.endTimeSeconds;
    json["embedding256"] = embedding.embedding256;
    json["rho128"] = embedding.rho128;
    return json;
}

ChunkEmbedding chunkEmbeddingFromJson(const nlohmann::json& json) {
    using jsonfields::required;
    // Braced initialization evaluates from left to right, so the first bad key in this order is
    // the one reported. The values are positional and must follow the declaration order of
    // ChunkEmbedding. The two vectors keep whatever length the record has.
    return ChunkEmbedding{required<std::string>(json, "speakerId"),
                          required<std::int64_t>(json, "chunkIndex"),
                          required<std::int64_t>(json, "speakerIndex"),
                          required<double>(json, "startTimeSeconds"),
                          required<double>(json, "endTimeSeconds"),
                          required<std::vector<float>>(json, "embedding256"),
                          required<std::vector<double>>(json, "rho128")};
}

} // namespace halvenmoor

/*
 * Fills, checks and derives numbers from the offline diarizer's option groups. Neither the
 * constructors nor the setters check a range, so a bad value stays in place until validate() is
 * called. Validation also runs samplesPerStep(), which calls samplesPerWindow(), so a window or
 * step that cannot be counted in 64 bits is reported there as well. Both counts are computed
 * afresh from the current fields on each call, and the withSpeakers overloads change a copy, never
 * the object itself.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp" // decimalText
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {

namespace {

/// The truncated product as a 64-bit count, or none when it is not finite or out of range.
std::optional<std::int64_t> truncatedCount(double product) {
    // 2^63 is exact as a double, while the largest 64-bit integer, 2^63 - 1, is not. That is why
    // the upper test is >= and the lower one is <: -2^63 itself still fits.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Truncation leaves NaN and infinity as they are, so the finite test below catches them before
    // the cast, which would be undefined for them. For example, 32000.8 gives 32000.
    const double truncated = std::trunc(product);
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// The field's own type picks the formatter, so float thresholds are not widened to double before
// they are printed in an error message.
std::string text(double value) { return decimalText(value); }
std::string text(float value) { return shortestFloatText(value); }

} // namespace

// Parameters and members share names: in each initialiser the outer name is the member and the
// inner one the parameter.
OfflineDiarizerConfig::OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering,
                                             VBx vbx, PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed,
                                             Export exportOptions, bool exposeChunkEmbeddings)
    : segmentation(std::move(segmentation)), embedding(std::move(embedding)), clustering(std::move(clustering)),
      vbx(std::move(vbx)), postProcessing(std::move(postProcessing)), zeroVoteReembed(std::move(zeroVoteReembed)),
      exportOptions(std::move(exportOptions)), exposeChunkEmbeddings(exposeChunkEmbeddings) {}

// Fields that have no parameter here keep the defaults of their member initialisers, as the
// default constructor would leave them.
OfflineDiarizerConfig::OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                                             std::int64_t sampleRate, double segmentationStepRatio,
                                             std::int64_t embeddingBatchSize, bool embeddingExcludeOverlap,
                                             EmbeddingSkipStrategy embeddingSkipStrategy, double minSegmentDuration,
                                             double minGapDuration, bool exclusiveSegments, float speechOnsetThreshold,
                                             float speechOffsetThreshold, double segmentationMinDurationOn,
                                             double segmentationMinDurationOff, std::int64_t maxVBxIterations,
                                             double convergenceTolerance,
                                             std::optional<std::string> embeddingExportPath) {
    // Values are matched to fields by declaration order, which differs from the parameter order:
    // the minimum durations come before the step ratio. Many neighbours are doubles, so reordering
    // the struct's fields would still compile but put values in the wrong place.
    segmentation = {windowDuration,       sampleRate,           segmentationMinDurationOn, segmentationMinDurationOff,
                    segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold};
    embedding = {embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration, embeddingSkipStrategy};
    // Set field by field, unlike the groups around it, because only three of its fields come from
    // the arguments.
    clustering.threshold = clusteringThreshold;
    clustering.warmStartFa = Fa;
    clustering.warmStartFb = Fb;
    vbx = {maxVBxIterations, convergenceTolerance};
    postProcessing = {minGapDuration, exclusiveSegments};
    exportOptions.embeddingsPath = std::move(embeddingExportPath);
}

// Each rule is written as the negation of the accepted range, because comparisons with NaN are
// false; turning `!(x > 0)` into `x <= 0` would let NaN through. The order decides which error is
// reported when several rules are broken.
void OfflineDiarizerConfig::validate() const {
    using Error = OfflineDiarizationError;
    const auto& s = segmentation;
    const auto& c = clustering;
    // The range is open at 0 and closed at 2, so 0 is rejected and 2 is accepted.
    if (!(c.threshold > 0 && c.threshold <= 2))
        throw Error::invalidConfiguration("clustering.threshold must be within (0, 2], got " + text(c.threshold));
    if (!(c.warmStartFa > 0 && c.warmStartFb > 0))
        throw Error::invalidConfiguration("clustering warm-start Fa/Fb must be positive (Fa=" + text(c.warmStartFa) +
                                          ", Fb=" + text(c.warmStartFb) + ")");
    if (!(s.windowDurationSeconds > 0))
        throw Error::invalidConfiguration("segmentation.windowDurationSeconds must be positive, got " +
                                          text(s.windowDurationSeconds));
    if (!(s.sampleRate >= 1)) throw Error::invalidConfiguration("sampleRate must be positive");
    // A ratio of 1 places windows end to end; anything larger would skip samples between them.
    // This check and the two before it run ahead of the sample counts, so a bad input is reported
    // by its own name rather than as a bad product.
    if (!(s.stepRatio > 0 && s.stepRatio <= 1))
        throw Error::invalidConfiguration("segmentation.stepRatio must be within (0, 1], got " + text(s.stepRatio));
    // A window whose sample count has no 64-bit value could not be cut from any recording.
    samplesPerStep();
    // The two batch rules throw invalidBatchSize, a separate kind from the other rules, so callers
    // can tell them apart.
    if (!(embedding.batchSize >= 1)) throw Error::invalidBatchSize("embeddingBatchSize must be > 0");
    if (!(embedding.batchSize <= 32))
        throw Error::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    if (!(vbx.maxIterations >= 1))
        throw Error::invalidConfiguration("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0)) throw Error::invalidConfiguration("convergenceTolerance must be positive");
    // Zero is accepted for this and the other minimum durations and gaps below; only negative
    // values and NaN fail.
    if (!(embedding.minSegmentDurationSeconds >= 0))
        throw Error::invalidConfiguration("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0)) throw Error::invalidConfiguration("minGapDuration must be >= 0");
    if (!(zeroVoteReembed.minDurationSeconds >= 0))
        throw Error::invalidConfiguration("zeroVoteReembed.minDurationSeconds must be >= 0, got " +
                                          text(zeroVoteReembed.minDurationSeconds));
    if (!(s.minDurationOn >= 0)) throw Error::invalidConfiguration("segmentation.minDurationOn must be >= 0");
    if (!(s.minDurationOff >= 0)) throw Error::invalidConfiguration("segmentation.minDurationOff must be >= 0");
    if (!(s.speechOnsetThreshold >= 0 && s.speechOnsetThreshold <= 1))
        throw Error::invalidConfiguration("speechOnsetThreshold must be within [0, 1], got " +
                                          text(s.speechOnsetThreshold));
    // The onset has already been held to [0, 1], so bounding the offset by it also keeps the
    // offset at or below 1. With an onset of 0.5, an offset of 0.5 passes and 0.6 fails.
    if (!(s.speechOffsetThreshold >= 0 && s.speechOffsetThreshold <= s.speechOnsetThreshold))
        throw Error::invalidConfiguration("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " +
                                          text(s.speechOffsetThreshold));
}

// Both bounds are overwritten, so an empty argument removes an earlier bound instead of keeping
// it. The exact count is cleared so that it cannot remain beside the new bounds.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::optional<std::int64_t> min,
                                                          std::optional<std::int64_t> max) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    copy.clustering.numSpeakers.reset();
    return copy;
}

// Clears both bounds, so the copy holds either an exact count or bounds, whichever overload ran
// last.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::int64_t exactly) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.numSpeakers = exactly;
    copy.clustering.minSpeakers.reset();
    copy.clustering.maxSpeakers.reset();
    return copy;
}

// The product is formed in double so that an oversized result can be detected before conversion
// and quoted in the error.
std::int64_t OfflineDiarizerConfig::samplesPerWindow() const {
    const double product = segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate);
    const auto count = truncatedCount(product);
    if (!count)
        throw OfflineDiarizationError::invalidConfiguration(
            "segmentation.windowDurationSeconds × sampleRate must be a sample count within the 64-bit range, got " +
            text(product));
    return *count;
}

// Starts from the already truncated window, so a window failure is thrown from the inner call
// first. With the defaults, 0.2 × 160000 gives 32000.
std::int64_t OfflineDiarizerConfig::samplesPerStep() const {
    const double product = segmentation.stepRatio * static_cast<double>(samplesPerWindow());
    const auto count = truncatedCount(product);
    if (!count)
        throw OfflineDiarizationError::invalidConfiguration(
            "segmentation.stepRatio × samplesPerWindow must be a sample count within the 64-bit range, got " +
            text(product));
    // A small product can truncate to 0, and a hop of 0 would never advance the window. For
    // example, 0.2 × 3 samples is 0.6, which truncates to 0 and is raised to 1.
    return std::max<std::int64_t>(1, *count);
}

} // namespace halvenmoor

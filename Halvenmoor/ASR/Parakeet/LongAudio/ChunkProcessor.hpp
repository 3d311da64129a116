#pragma once
// Long recordings, window by window. A `ChunkProcessor` is made afresh for each request longer
// than one model window (and for every disk-backed request). It decides where the windows lie (a
// fixed grid, or grid points moved to nearby quiet moments), decodes them in parallel on a pool
// of recognizers sharing one loaded model set, joins their tokens at the seams, decodes again
// the words that a seam gap swallowed, and builds one `ASRResult`.
//
// All positions and lengths are 16 kHz sample counts; an encoder frame is 1,280 samples. The
// audio is read through the sample source one window (or one energy block) at a time, so a
// disk-backed recording is never loaded whole.

#include "Halvenmoor/ASR/Alignment/SequenceMatch.hpp"
#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace halvenmoor {

class AsrManager;
enum class AsrModelVersion;

/// One decoded token: its vocabulary id, the encoder frame of the whole recording it was emitted
/// at, its confidence and its length in frames (0 when the decoder gave none).
struct TokenTuple {
    int token = 0;
    int timestamp = 0;
    float confidence = 0;
    int duration = 0;
    bool operator==(const TokenTuple&) const = default;
};

/// A token of one side of a seam with its position in its list and its time span in seconds.
struct IndexedToken {
    std::int64_t index = 0;
    TokenTuple token;
    double start = 0;
    double end = 0;
};

class ChunkProcessor {
public:
    using Vocabulary = std::unordered_map<int, std::string>;
    /// Receives the fraction of the recording handed out so far, from the run's thread.
    using ProgressHandler = std::function<void(double)>;

    struct ChunkStartDecision {
        std::int64_t start = 0;
        /// The window is fed audio before `start` whose tokens are not emitted.
        bool useWarmupPrefix = false;
        bool operator==(const ChunkStartDecision&) const = default;
    };

    struct WindowPlan {
        /// Length of a window's own audio.
        std::int64_t chunkSamples = 0;
        /// Distance between grid points.
        std::int64_t strideSamples = 0;
        /// Mel context put in front of later windows (0 without mel chunk context).
        std::int64_t contextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;
        bool operator==(const WindowPlan&) const = default;
    };

    /// Where one window's audio lies and how its decode is told about it.
    struct WindowGeometry {
        std::int64_t start = 0;
        /// Audio before `start` whose tokens are not emitted.
        std::int64_t prefix = 0;
        std::int64_t nominalEnd = 0;
        std::int64_t clippedEnd = 0;
        std::int64_t readStart = 0;
        std::int64_t readEnd = 0;
        /// Mel context in front of a window without prefix.
        std::int64_t contextUsed = 0;
        bool isLastChunk = false;
        bool operator==(const WindowGeometry&) const = default;
    };

    /// The recognizers that decode the windows; element 0 is the recognizer of the request.
    using Workers = std::vector<std::shared_ptr<AsrManager>>;

    /// `sampleSource` must outlive the processor.
    ChunkProcessor(const AudioSampleSource& sampleSource, std::int64_t totalSamples, double overlapSeconds = 2.0,
                   std::int64_t melContextSamples = 1280, std::int64_t noMelWarmupPrefixFrames = 0);

    const AudioSampleSource& sampleSource;
    std::int64_t totalSamples;
    AppLogger logger{"ChunkProcessor"};
    double overlapSeconds;
    std::int64_t melContextSamples;
    std::int64_t noMelWarmupPrefixFrames;

    // Where the windows lie.

    WindowPlan windowPlan(bool usesMelChunkContext, std::optional<AsrModelVersion> modelVersion) const;
    /// min(C / 2, overlapSeconds × 16,000), in whole frames.
    std::int64_t overlapSamples(std::int64_t chunkSamples) const;
    /// 0, S, 2S, … below the end; never a warm-up prefix.
    std::vector<ChunkStartDecision> fixedChunkStarts(std::int64_t strideSamples) const;
    /// The fixed grid with each point after the first moved to the quietest frame boundary near
    /// it, within limits that keep neighbouring windows overlapping. Throws the source's errors.
    std::vector<ChunkStartDecision> quietChunkStarts(std::int64_t chunkSamples, std::int64_t strideSamples,
                                                     bool allowWarmupPrefix) const;
    /// The end of the last 1,280-sample block with sound (RMS ≥ 0.0005); the end when none has.
    std::int64_t speechEndSample() const;
    /// Whether a 20 ms block of RMS ≥ 0.003 (or the end) comes within 200 ms of `sample`.
    bool speechResumesSoon(std::int64_t sample) const;
    /// Mean square of [p − radius, p + radius) within the recording; 0 when that is empty.
    float meanSquareEnergy(std::int64_t sample, std::int64_t radius) const;
    /// The window that starts at `start` with `prefix` samples of warm-up before it (or, without
    /// prefix, `contextSamples` of mel context); `speechEnd` is given when the last window is
    /// trimmed to the end of speech and back-filled. None when there is no such window.
    std::optional<WindowGeometry> windowGeometry(std::int64_t start, std::int64_t prefix, std::int64_t chunkSamples,
                                                 std::int64_t contextSamples,
                                                 std::optional<std::int64_t> speechEnd) const;

    // Joining the windows at their seams.

    /// Ids of word-start pieces and of pieces made only of punctuation and symbols; none for an
    /// empty vocabulary.
    static std::optional<std::unordered_set<int>> wordBoundaryTokenIds(const Vocabulary& vocabulary);
    /// Ids whose pieces differ only in letter case mapped to one id of their group; none when no
    /// two pieces are case variants.
    static std::optional<std::unordered_map<int, int>> canonicalTokenIds(const Vocabulary& vocabulary);
    /// Same (or canonically same) id and starts strictly less than `tolerance` seconds apart.
    static bool tokensMatch(const IndexedToken& a, const IndexedToken& b,
                            const std::optional<std::unordered_map<int, int>>& canonicalTokenIds, double tolerance);
    /// The list so far joined with the next window's list at their overlap.
    std::vector<TokenTuple> mergeChunks(const std::vector<TokenTuple>& previous, const std::vector<TokenTuple>& next,
                                        const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds,
                                        const std::optional<std::unordered_map<int, int>>& canonicalTokenIds) const;
    /// Stitches the two lists along matched pairs (positions in the two overlap lists).
    static std::vector<TokenTuple> mergeUsingMatches(const std::vector<SequenceMatch>& matches,
                                                     const std::vector<IndexedToken>& previousOverlap,
                                                     const std::vector<IndexedToken>& nextOverlap,
                                                     const std::vector<TokenTuple>& previous,
                                                     const std::vector<TokenTuple>& next,
                                                     const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds);
    /// The windows' lists merged in order, with the boundary set and canonical map of `vocabulary`.
    std::vector<TokenTuple> mergeWindows(std::vector<std::vector<TokenTuple>> windows,
                                         const Vocabulary& vocabulary) const;
    /// Raises each timestamp to at least the one before it.
    static std::vector<TokenTuple> enforceMonotonicTimestamps(std::vector<TokenTuple> tokens);
    /// Drops one of two neighbouring words that a seam repeated in another letter case.
    std::vector<TokenTuple> removeRepeatedSeamWords(const std::vector<TokenTuple>& tokens,
                                                    const Vocabulary& vocabulary) const;

    // Seam-gap repair.

    /// 30 % of the 75th percentile of the non-silent blocks' RMS, within [0.0005, 0.008].
    float speechEnergyThreshold() const;
    /// Seconds of 1,280-sample blocks in [from, to) whose RMS exceeds `threshold`.
    double voicedSeconds(std::int64_t from, std::int64_t to, float threshold) const;
    /// Decodes fresh windows around long gaps between neighbouring tokens whose audio holds
    /// speech and inserts the new tokens found inside them.
    std::vector<TokenTuple> repairSeamGaps(std::vector<TokenTuple> tokens, AsrManager& manager, int decoderLayers,
                                           std::int64_t maxWindowSamples,
                                           const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds,
                                           const Vocabulary& vocabulary, std::optional<Language> language,
                                           double minGapSeconds, float energyThreshold,
                                           const platform::CancellationToken& token = {}) const;

    // Decoding.

    /// The whole run: plans, decodes the windows in parallel, joins them and builds the result.
    /// Throws the first error of any window (the others are cancelled and awaited first) and
    /// platform::CancellationError when `token` is cancelled; no partial result is returned.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler, std::optional<Language> language,
                      const platform::CancellationToken& token = {}) const;
    /// [manager] and size − 1 new recognizers sharing its configuration and models; none when
    /// more are wanted but no models are loaded.
    std::optional<Workers> makeWorkerPool(std::int64_t size, AsrManager& manager) const;
    static std::vector<TokenTuple> makeTokenTuples(const std::vector<int>& tokens, const std::vector<int>& timestamps,
                                                   const std::vector<float>& confidences,
                                                   const std::vector<int>& durations);

    /// One window of the arbitration path: `windowSamples` from `start` (with `leftContext` of
    /// warm-up), the last window trimmed at `endLimit` and back-filled. Empty when the window lies
    /// past the end.
    std::vector<TokenTuple> transcribeWindow(std::int64_t start, std::int64_t windowSamples, std::int64_t leftContext,
                                             std::int64_t endLimit, AsrManager& manager, int decoderLayers,
                                             std::int64_t modelInputSamples, std::optional<Language> language,
                                             const platform::CancellationToken& token = {}) const;
    /// Decodes the first windows under three plans (quiet starts without and with warm-up, and
    /// the fixed grid), keeps the plan that did best, and decodes the rest with it, one window
    /// at a time on the first worker.
    ASRResult processWithDualDecodeArbitration(AsrManager& manager, const Workers& workers, int decoderLayers,
                                               std::int64_t maxModelSamples,
                                               std::chrono::steady_clock::time_point startTime,
                                               const ProgressHandler& progressHandler,
                                               std::optional<Language> language,
                                               const platform::CancellationToken& token = {}) const;

    /// The result of a joined token list.
    ASRResult makeResult(AsrManager& manager, const std::vector<TokenTuple>& tokens,
                         std::chrono::steady_clock::time_point startTime) const;

    /// Samples [from, from + count), zeros past the end. Throws the source's errors.
    std::vector<float> read(std::int64_t from, std::int64_t count) const;
};

/// Tokens with the same timestamp keep their order.
void sortByTimestamp(std::vector<TokenTuple>& tokens);

} // namespace halvenmoor

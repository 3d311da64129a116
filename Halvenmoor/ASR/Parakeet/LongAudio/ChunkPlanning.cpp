// Where the windows of a long recording lie: the window plan, the fixed grid, grid points moved
// to quiet moments, the end of speech, and the sample range of each window.

#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {

namespace {

// Decides which samples each window of a long recording covers. windowPlan fixes window length,
// stride, context and warm-up prefix; fixedChunkStarts or quietChunkStarts turns the stride into
// start positions; windowGeometry then converts one start into the range to read. Quiet places are
// found by measuring the energy of short blocks that read fetches from the sample source. Lengths
// in the plan are whole frames, rounded down, so that windows stay on the encoder's frame grid.
constexpr std::int64_t frame = ASRConstants::samplesPerEncoderFrame;

float meanSquare(const std::vector<float>& block) {
    // Avoids dividing by zero; an empty block counts as silence.
    if (block.empty()) return 0;
    float sum = 0;
    for (const float sample : block) sum += sample * sample;
    return sum / static_cast<float>(block.size());
}

float rootMeanSquare(const std::vector<float>& block) { return std::sqrt(meanSquare(block)); }

} // namespace

ChunkProcessor::ChunkProcessor(const AudioSampleSource& sampleSource, std::int64_t totalSamples, double overlapSeconds,
                               std::int64_t melContextSamples, std::int64_t noMelWarmupPrefixFrames)
    : sampleSource(sampleSource), totalSamples(totalSamples), overlapSeconds(overlapSeconds),
      melContextSamples(melContextSamples), noMelWarmupPrefixFrames(noMelWarmupPrefixFrames) {}

// A count of zero or less gives an empty vector without touching the source. The position is not
// checked, so callers clip the range to the recording first.
std::vector<float> ChunkProcessor::read(std::int64_t from, std::int64_t count) const {
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), 0.0f);
    if (!samples.empty()) sampleSource.copySamples(samples.data(), from, count);
    return samples;
}

ChunkProcessor::WindowPlan ChunkProcessor::windowPlan(bool usesMelChunkContext,
                                                      std::optional<AsrModelVersion> modelVersion) const {
    WindowPlan plan;
    plan.contextSamples = usesMelChunkContext ? melContextSamples : 0;
    // Context and one mel hop are taken off the model's input before rounding down to whole
    // frames. At least one frame remains, however large the context is.
    plan.chunkSamples =
        std::max<std::int64_t>(ASRConstants::maxModelSamples - plan.contextSamples - ASRConstants::melHopSize, frame) /
        frame * frame;
    const std::int64_t overlap = overlapSamples(plan.chunkSamples);
    plan.strideSamples = std::max(plan.chunkSamples - overlap, frame) / frame * frame;
    const bool v3 = modelVersion && isV3Family(*modelVersion);
    // Context and warm-up prefix exclude each other, and an unknown model version gets no prefix.
    plan.warmupPrefixSamples = !usesMelChunkContext && v3 ? noMelWarmupPrefixFrames * frame : 0;
    return plan;
}

// Capping at half the window keeps the stride from shrinking below about half a window. At 16000
// samples per second, 2 s asks for 32000 samples before rounding.
std::int64_t ChunkProcessor::overlapSamples(std::int64_t chunkSamples) const {
    const auto wanted = static_cast<std::int64_t>(overlapSeconds * 16000.0);
    return std::min(chunkSamples / 2, wanted) / frame * frame;
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::fixedChunkStarts(std::int64_t strideSamples) const {
    std::vector<ChunkStartDecision> starts;
    const std::int64_t stride = std::max<std::int64_t>(strideSamples, 1);
    // Start 0 is emitted even for an empty recording. A total of 100 with stride 40 gives 0, 40
    // and 80. The stride is raised to at least 1 above, or the loop would not end.
    for (std::int64_t start = 0; start == 0 || start < totalSamples; start += stride) starts.push_back({start, false});
    return starts;
}

// Grid points are multiples of the stride, so moving one start does not shift later grid points.
// The stride must be positive for the loop to end; windowPlan supplies at least one frame.
std::vector<ChunkProcessor::ChunkStartDecision>
ChunkProcessor::quietChunkStarts(std::int64_t chunkSamples, std::int64_t strideSamples, bool allowWarmupPrefix) const {
    const std::int64_t n = totalSamples;
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (n <= strideSamples) return starts;

    struct Search {
        std::int64_t best;
        float minimum = 0;
        float median = 0;
        bool any = false;
    };
    std::int64_t previous = 0;
    for (std::int64_t nominal = strideSamples; nominal < n; nominal += strideSamples) {
        // Starting no later than this leaves six frames shared with a previous window that has no
        // prefix. With a window of 110 frames, a stride of 100 and the previous start moved to
        // frame 80, the limit is 184, so the grid point at 200 falls back to 184.
        const std::int64_t latest = previous + chunkSamples - 6 * frame;
        const std::int64_t earliest = previous + frame;
        const std::int64_t nominalFrame = nominal / frame;
        const std::int64_t lastFrame = (n - 1) / frame;
        const std::int64_t grid = nominalFrame * frame;
        const std::int64_t fallback = std::min(latest, std::max(grid, earliest));

        // The quietest frame boundary within `reach` frames of the grid point.
        const auto search = [&](std::int64_t reach) {
            Search result{fallback};
            std::vector<float> energies;
            float lowest = 0;
            for (std::int64_t k = std::max<std::int64_t>(nominalFrame - reach, 1);
                 k <= std::min(nominalFrame + reach, lastFrame); ++k) {
                const std::int64_t candidate = k * frame;
                if (candidate <= previous || candidate > latest) continue;
                const float energy = meanSquareEnergy(candidate, frame);
                // On equal energy the earlier candidate stays.
                if (energies.empty() || energy < lowest) {
                    lowest = energy;
                    result.best = candidate;
                }
                energies.push_back(energy);
            }
            if (!energies.empty()) {
                result.any = true;
                result.minimum = lowest;
                std::sort(energies.begin(), energies.end());
                result.median = energies[energies.size() / 2];
            }
            return result;
        };
        // The limit is relative, so it works for loud and soft recordings alike: with a median of
        // 0.02 and a ratio of 0.05 the minimum may be at most 0.001. A median of zero would make
        // the ratio meaningless, so then the minimum itself must be zero.
        const auto quietEnough = [](const Search& found, float ratio) {
            return found.any && (found.median > 0 ? found.minimum <= ratio * found.median : found.minimum <= 0);
        };

        std::int64_t start = fallback;
        bool warm = false;
        // Looks for a clear pause up to 50 frames away first. Failing that, the second search
        // accepts a much shallower dip, but only within 6 frames of the grid point.
        const Search coarse = search(50);
        if (quietEnough(coarse, 0.05f)) {
            start = coarse.best;
            if (allowWarmupPrefix) {
                warm = speechResumesSoon(coarse.best);
                const std::int64_t tail = coarse.best + chunkSamples - 6 * frame;
                // An earlier start also moves the end of this window forward. If both the grid
                // position and the area near that new end are about as loud as the surroundings
                // (above 0.008 for a median of 0.01), the pause is given up and the window starts
                // at the fallback without a prefix.
                if (warm && coarse.median > 0 && coarse.best < fallback && tail < n) {
                    const float eNominal = meanSquareEnergy(fallback, frame);
                    const float eTail = meanSquareEnergy(tail, frame);
                    if (eNominal > 0.8f * coarse.median && eTail > 0.8f * coarse.median) {
                        start = fallback;
                        warm = false;
                    }
                }
            }
        } else {
            const Search fine = search(6);
            start = quietEnough(fine, 0.35f) ? fine.best : fallback;
        }
        // With very short windows the latest allowed start can lie at or before the previous one.
        // Stepping by the stride keeps the plan advancing; a start equal to n yields no window in
        // windowGeometry.
        if (start <= previous) start = std::min(n, previous + strideSamples);
        starts.push_back({start, warm});
        previous = start;
    }
    return starts;
}

// Walks back frame by frame and returns the end of the last frame that is loud enough. Frames are
// counted from the end of the recording, so the result need not lie on the frame grid. An entirely
// quiet recording returns its full length, so it is not cut to nothing.
std::int64_t ChunkProcessor::speechEndSample() const {
    const std::int64_t n = totalSamples;
    for (std::int64_t end = n; end > 0; end -= frame) {
        const std::int64_t begin = std::max<std::int64_t>(end - frame, 0);
        if (rootMeanSquare(read(begin, end - begin)) >= 0.0005f) return end;
    }
    return n;
}

bool ChunkProcessor::speechResumesSoon(std::int64_t sample) const {
    // Ten blocks of 320 samples cover 3200 samples, or 0.2 s at 16000 per second.
    constexpr std::int64_t block = 320;
    for (int index = 0; index < 10; ++index) {
        const std::int64_t begin = sample + index * block;
        if (begin >= totalSamples) return true;
        const std::int64_t length = std::min(block, totalSamples - begin);
        if (rootMeanSquare(read(begin, length)) >= 0.003f) return true;
        // A block cut short by the end is read, but only ten full quiet blocks say "no speech":
        // audio that ends sooner counts as speech resuming.
        if (length < block) return true;
    }
    return false;
}

float ChunkProcessor::meanSquareEnergy(std::int64_t sample, std::int64_t radius) const {
    // Near either end of the recording the span is clipped, and the mean is taken over the samples
    // that remain.
    const std::int64_t begin = std::max<std::int64_t>(sample - radius, 0);
    const std::int64_t end = std::min(sample + radius, totalSamples);
    if (end <= begin) return 0;
    return meanSquare(read(begin, end - begin));
}

// The prefix counts against the window length: a larger one leaves fewer samples of its own after
// start. No value means the window has nothing to read.
std::optional<ChunkProcessor::WindowGeometry>
ChunkProcessor::windowGeometry(std::int64_t start, std::int64_t prefix, std::int64_t chunkSamples,
                               std::int64_t contextSamples, std::optional<std::int64_t> speechEnd) const {
    const std::int64_t n = totalSamples;
    WindowGeometry window;
    window.start = start;
    window.prefix = prefix;
    if (speechEnd) {
        // The window that reaches the end takes earlier audio as prefix to fill the model's input.
        // It stays the last window: its own audio still reaches the end of the recording, however
        // early the speech ends, so it is decoded with its tail pass and nothing after it is cut
        // (a prefix sized to the speech alone could end it a frame short of the recording, with
        // the last word in its last frame and no tail pass to emit it).
        const std::int64_t firstOwn = std::max(chunkSamples - window.prefix, frame);
        const std::int64_t remaining = std::min(n, *speechEnd) - start;
        if (start >= 1 && start + firstOwn >= n && remaining >= 1) {
            const std::int64_t frames = (chunkSamples - remaining) / frame;
            // The largest whole-frame prefix with which the window still reaches n. In frames,
            // with start 200, window 100, n 270 and speech ending at 240, 60 frames are free but
            // only 30 may be used; 70 own frames then end exactly at 270. The limit by start keeps
            // the added prefix from reaching before sample 0.
            const std::int64_t reachingEnd = (start + chunkSamples - n) / frame * frame;
            if (frames >= 1)
                window.prefix =
                    std::max(window.prefix, std::min({frames * frame, start / frame * frame, reachingEnd}));
        }
    }
    const std::int64_t own = std::max(chunkSamples - window.prefix, frame);
    window.nominalEnd = start + own;
    window.clippedEnd = std::min(window.nominalEnd, n);
    if (start >= window.clippedEnd) return std::nullopt;
    // Trailing silence is cut only from a window that reaches the end of the recording.
    window.readEnd = speechEnd && window.nominalEnd >= n && *speechEnd < window.clippedEnd ? *speechEnd
                                                                                           : window.clippedEnd;
    // Such a window lies wholly in the silence after the speech.
    if (start >= window.readEnd) return std::nullopt;
    window.contextUsed = window.prefix < 1 ? contextSamples : 0;
    window.readStart = start - std::max(window.prefix, window.contextUsed);
    // Uses the nominal end, so a window whose silence was cut still counts as the last one.
    window.isLastChunk = window.nominalEnd >= n;
    return window;
}

} // namespace halvenmoor

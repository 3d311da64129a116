// Words lost where a seam fell: long gaps between neighbouring tokens whose audio holds speech
// are decoded again in a fresh window, and the new tokens inside the gap are inserted.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/PieceClasses.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/WindowTokens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace halvenmoor {

namespace {

// Samples in one encoder frame: frame numbers times this give sample offsets. It is counted as
// 0.08 s throughout, which means 16,000 samples per second.
constexpr std::int64_t block = 1280;
/// Blocks read at once while scanning the whole recording.
constexpr std::int64_t blocksPerRead = 256;

// Reads exactly `block` samples from the pointer with no length of its own to check, so callers
// hand it whole blocks.
float blockRms(const float* samples) {
    float sum = 0;
    for (std::int64_t index = 0; index < block; ++index) sum += samples[index] * samples[index];
    return std::sqrt(sum / static_cast<float>(block));
}

std::string seconds(int frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", frames * 0.08);
    return text;
}

} // namespace

// Takes 30% of the 75th-percentile block level, held between 0.0005 and 0.008, so a quiet
// recording gets a lower bar. A percentile level of 0.01 gives 0.003; one of 0.05 gives 0.015, cut
// to 0.008. A trailing partial block is ignored.
float ChunkProcessor::speechEnergyThreshold() const {
    std::vector<float> levels;
    const std::int64_t fullBlocks = totalSamples / block;
    for (std::int64_t first = 0; first < fullBlocks; first += blocksPerRead) {
        const std::int64_t count = std::min(blocksPerRead, fullBlocks - first);
        const auto samples = read(first * block, count * block);
        for (std::int64_t index = 0; index < count; ++index) {
            float sum = 0;
            for (std::int64_t offset = 0; offset < block; ++offset) {
                const float sample = samples[static_cast<std::size_t>(index * block + offset)];
                sum += sample * sample;
            }
            // Blocks of pure zeros are left out, or digital silence would pull the percentile
            // down.
            if (sum != 0) levels.push_back(std::sqrt(sum / static_cast<float>(block)));
        }
    }
    // No block held a non-zero sample, so the upper bound stands in and the index below never sees
    // an empty list.
    if (levels.empty()) return 0.008f;
    std::sort(levels.begin(), levels.end());
    // With 8 levels the index is 6, the seventh smallest.
    const auto position = std::min(levels.size() - 1, static_cast<std::size_t>(static_cast<double>(levels.size()) * 0.75));
    return std::min(std::max(levels[position] * 0.3f, 0.0005f), 0.008f);
}

// Counts whole blocks measured from `from`; a remainder shorter than a block is dropped, and a
// reversed or empty range gives 0. Against the 0.5 s that repairSeamGaps asks for, 7 voiced blocks
// (0.56 s) pass and 6 (0.48 s) do not.
double ChunkProcessor::voicedSeconds(std::int64_t from, std::int64_t to, float threshold) const {
    const std::int64_t blocks = to > from ? (to - from) / block : 0;
    std::int64_t voiced = 0;
    for (std::int64_t first = 0; first < blocks; first += blocksPerRead) {
        const std::int64_t count = std::min(blocksPerRead, blocks - first);
        const auto samples = read(from + first * block, count * block);
        for (std::int64_t index = 0; index < count; ++index) {
            if (blockRms(samples.data() + index * block) > threshold) ++voiced;
        }
    }
    return static_cast<double>(voiced) * 0.08;
}

// Expects `tokens` in time order, since gaps are measured between neighbours. Each pass scans the
// whole list, collects recovered tokens aside, then merges them, so the next pass can work on what
// is left of a gap after its new tokens.
std::vector<TokenTuple> ChunkProcessor::repairSeamGaps(std::vector<TokenTuple> tokens, AsrManager& manager,
                                                       int decoderLayers, std::int64_t maxWindowSamples,
                                                       const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds,
                                                       const Vocabulary& vocabulary, std::optional<Language> language,
                                                       double minGapSeconds, float energyThreshold,
                                                       const platform::CancellationToken& token) const {
    constexpr int maximumAttempts = 32;
    constexpr int maximumPasses = 3;
    constexpr int repeatFrames = 6;
    // Rounded down and at least 2: a minimum of 1.0 s is 12.5 frames, so 12.
    const int minGapFrames = std::max(2, static_cast<int>(std::floor(minGapSeconds / 0.08)));
    // Leaves 160 samples of the model window unused and rounds down to whole frames: 240,000
    // becomes 187 frames, or 239,360 samples.
    const std::int64_t windowSamples = std::max<std::int64_t>(block, (maxWindowSamples - 160) / block * block);

    const auto piece = [&](int id) -> const std::string* {
        const auto found = vocabulary.find(id);
        return found == vocabulary.end() ? nullptr : &found->second;
    };
    const auto punctuationOnly = [&](const TokenTuple& tuple) {
        const auto* text = piece(tuple.token);
        return text && pieces::isPunctuationOrSymbolOnly(*text);
    };
    // Dereferences the optional set, so each use sits behind a check that the set is present.
    const auto inBoundarySet = [&](const TokenTuple& tuple) { return wordBoundaryTokenIds->count(tuple.token) > 0; };
    // Ids may differ while the text differs just in case, so the lower-cased pieces are compared
    // too. The two must also lie within 6 frames (0.48 s), which lets a word genuinely said again
    // survive.
    const auto repeats = [&](const TokenTuple& candidate, const TokenTuple& anchor) {
        bool same = candidate.token == anchor.token;
        if (!same) {
            const auto* first = piece(candidate.token);
            const auto* second = piece(anchor.token);
            same = first && second && pieces::lowercased(*first) == pieces::lowercased(*second);
        }
        return same && std::abs(candidate.timestamp - anchor.timestamp) <= repeatFrames;
    };

    // Holds the start frames of gaps already decoded, across all passes. A gap that gave nothing
    // is not decoded again, while the part after a recovered token has a new start and may be.
    std::unordered_set<int> tried;
    int attempts = 0;
    for (int pass = 0; pass < maximumPasses; ++pass) {
        std::vector<TokenTuple> gapTokens;
        for (std::size_t j = 0; j + 1 < tokens.size(); ++j) {
            const TokenTuple& a = tokens[j];
            const TokenTuple& b = tokens[j + 1];
            // A duration of 0, which tokenTuples fills in when durations do not line up, still
            // occupies one frame.
            const int gapStart = a.timestamp + std::max(1, a.duration);
            const int gapEnd = b.timestamp;
            const std::int64_t startSample = static_cast<std::int64_t>(gapStart) * block;
            const std::int64_t endSample = std::min(totalSamples, static_cast<std::int64_t>(gapEnd) * block);
            // The voiced-audio test comes last because it reads samples; the cheaper tests reject
            // most pairs' need for it. The attempt limit is shared by all passes.
            if (attempts >= maximumAttempts || gapEnd - gapStart < minGapFrames || tried.count(gapStart) > 0 ||
                startSample >= endSample || voicedSeconds(startSample, endSample, energyThreshold) < 0.5)
                continue;
            tried.insert(gapStart);
            ++attempts;

            // Steps outward over punctuation, so that the repeat checks below compare against the
            // nearest words and not a comma beside the gap.
            std::size_t left = j;
            while (left > 0 && punctuationOnly(tokens[left])) --left;
            std::size_t right = j + 1;
            while (right + 1 < tokens.size() && punctuationOnly(tokens[right])) ++right;

            const std::int64_t centred = (startSample + endSample) / 2 - windowSamples / 2;
            // The window is first placed to start at the gap; the one centred on it, with audio
            // from before the gap, is decoded when the first yields nothing.
            for (const std::int64_t wanted : {startSample, centred}) {
                // Kept inside the recording, then rounded down to a frame edge so that
                // globalFrameOffset is exact: 5,000 becomes 3,840, frame 3.
                const std::int64_t start = std::max<std::int64_t>(std::min(wanted, totalSamples - windowSamples), 0) /
                                           block * block;
                const std::int64_t end = std::min(totalSamples, start + windowSamples);
                if (start >= end) continue;
                const auto samples = read(start, end - start);
                WindowDecodeOptions options;
                options.originalLength = end - start;
                options.validEncoderFrames = static_cast<int>((end - start + block - 1) / block);
                options.isLastWindow = start + windowSamples >= totalSamples;
                options.globalFrameOffset = static_cast<int>(start / block);
                options.language = language;
                const auto decoded =
                    longaudio::decodeOnFreshState(manager, samples, maxWindowSamples, decoderLayers, options, token);
                // tokenTuples throws on lists of unequal length; checking first turns that into a
                // skipped placement instead of a failed repair.
                if (!longaudio::tokenListsAligned(decoded.hypothesis)) continue;

                std::vector<TokenTuple> candidates;
                for (const auto& tuple : longaudio::tokenTuples(decoded)) {
                    // Tokens at the gap's edges are left to its neighbours: a gap from frame 100
                    // to 120 accepts 101 to 118.
                    if (tuple.timestamp > gapStart && tuple.timestamp < gapEnd - 1) candidates.push_back(tuple);
                }
                auto first = candidates.begin();
                auto last = candidates.end();
                // Drops the tail of a word whose beginning fell outside the gap.
                if (wordBoundaryTokenIds) {
                    while (first != last && !inBoundarySet(*first)) ++first;
                }
                while (first != last && repeats(*first, tokens[left])) ++first;
                while (last != first && repeats(*std::prev(last), tokens[right])) --last;
                // Removing an echo of the left neighbour can leave the rest of that word in front,
                // so the start moves on again to a boundary token that is not punctuation.
                if (wordBoundaryTokenIds) {
                    while (first != last && (!inBoundarySet(*first) || punctuationOnly(*first))) ++first;
                }
                if (first == last) continue;
                gapTokens.insert(gapTokens.end(), first, last);
                logger.info("Seam-gap repair: recovered " + std::to_string(last - first) + " tokens in " +
                            seconds(gapStart) + "\u2013" + seconds(gapEnd) + " gap");
                break;
            }
        }
        // Without new tokens the next pass would meet the same gaps, so the repair ends here.
        if (gapTokens.empty()) return tokens;
        tokens.insert(tokens.end(), gapTokens.begin(), gapTokens.end());
        // The recovered tokens were appended at the end; the next pass and the caller need them in
        // time order.
        sortByTimestamp(tokens);
    }
    return tokens;
}

} // namespace halvenmoor

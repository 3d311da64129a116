/*
 * Selects which rows of an overflowing speaker cache survive. Each frame gets one score per
 * speaker slot, unsuitable entries drop to minus infinity, bonuses shift the rest, and one ranking
 * over all slots picks the entries to keep. The selection is then put back into speaker and time
 * order and copied out with the original probabilities, not the scores. Pruning comes before the
 * bonuses, so a bonus cannot bring a dropped entry back.
 */
#include "Halvenmoor/Diarizer/SpeakerCache/SpeakerCacheCompression.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace halvenmoor {
namespace {

constexpr float ln2 = 0.6931472f;
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr float plusInfinity = std::numeric_limits<float>::infinity();

} // namespace

void SpeakerCacheCompression::compress(std::span<const float> embeddings, std::span<const float> predictions,
                                       std::int64_t Y, std::span<const float> silenceEmbedding,
                                       std::span<float> outEmbeddings, std::span<float> outPredictions) const {
    const std::int64_t S = speakers, D = dims, C = capacity, Z = silenceFramesPerSpeaker;
    const auto at = [S](std::int64_t row, std::int64_t speaker) { return static_cast<std::size_t>(row * S + speaker); };
    // The division is done in integers: capacity 100, 4 speakers and 3 silence rows give 25 - 3 =
    // 22. A rate of 0.5 then means 11 rows, with fractions cut off.
    const float budget = static_cast<float>(C / S - Z);
    const auto strongCount = static_cast<std::int64_t>(strongBoostRate * budget);
    const auto weakCount = static_cast<std::int64_t>(weakBoostRate * budget);
    const auto minPositive = static_cast<std::int64_t>(minPosScoresRate * budget);
    const float floor = predScoreThreshold;

    // Scores: ln(max(p, q)) + Σ over the other slots of ln(max(1 - p', q)) + ln 2.
    std::vector<float> absent(static_cast<std::size_t>(Y * S));
    std::vector<float> scores(static_cast<std::size_t>(Y * S));
    for (std::int64_t t = 0; t < Y; ++t) {
        float sum = 0;
        for (std::int64_t k = 0; k < S; ++k) {
            const float p = predictions[at(t, k)];
            // The upper clamp keeps the logarithm finite when p reaches 1, given a floor above
            // zero.
            absent[at(t, k)] = std::log1p(-std::clamp(p, 0.0f, 1.0f - floor));
            sum += absent[at(t, k)];
        }
        for (std::int64_t k = 0; k < S; ++k) {
            const float present = std::log(std::clamp(predictions[at(t, k)], floor, std::numeric_limits<float>::max()));
            // The sum includes this slot, so its own term is taken out again. For two slots at 0.9
            // and 0.1 the first scores about -0.105 - 0.105 + 0.693 = 0.48; at 0.9 and 0.8 it
            // scores about -1.02, so overlapped speech ranks low.
            const float score = present - absent[at(t, k)] + ln2 + sum;
            scores[at(t, k)] = std::isnan(score) ? minusInfinity : score;
        }
    }
    // Entries of silent slots drop out; a speaker with enough clear frames keeps only those.
    std::vector<std::int64_t> positives(static_cast<std::size_t>(S), 0);
    // Counted in full before anything is dropped, since the next pass depends on each speaker's
    // total.
    for (std::int64_t t = 0; t < Y; ++t)
        for (std::int64_t k = 0; k < S; ++k)
            if (predictions[at(t, k)] > 0.5f && scores[at(t, k)] > 0) ++positives[static_cast<std::size_t>(k)];
    for (std::int64_t t = 0; t < Y; ++t)
        for (std::int64_t k = 0; k < S; ++k) {
            auto& score = scores[at(t, k)];
            if (!(predictions[at(t, k)] > 0.5f)) {
                score = minusInfinity;
            } else if (score <= 0 && positives[static_cast<std::size_t>(k)] >= minPositive) {
                // A speaker with too few positive scores keeps these overlapped frames rather than
                // losing most of its rows.
                score = minusInfinity;
            }
        }
    // The newest rows are favoured.
    if (scoresBoostLatest > 0 || (!boostLatestOnlyWhenPositive && scoresBoostLatest != 0))
        for (std::int64_t t = C; t < Y; ++t)
            for (std::int64_t k = 0; k < S; ++k)
                if (scores[at(t, k)] != minusInfinity) scores[at(t, k)] += scoresBoostLatest;
    // Strong, then weak boost of each speaker's best rows; the earlier row wins a tie.
    std::vector<std::int64_t> order;
    // The second pass ranks the already boosted scores, so the bonuses add up: with counts 11 and
    // 22, a speaker's best 11 rows gain 3 * ln2 and the next 11 gain ln2.
    for (const auto& [count, amount] : {std::pair{strongCount, 2 * ln2}, std::pair{weakCount, ln2}}) {
        // A small or negative budget can make the count zero or less, which must not reach the
        // sort bounds.
        if (count < 1) continue;
        for (std::int64_t k = 0; k < S; ++k) {
            order.clear();
            for (std::int64_t t = 0; t < Y; ++t)
                if (scores[at(t, k)] != minusInfinity) order.push_back(t);
            const auto boosted = std::min<std::int64_t>({count, Y, static_cast<std::int64_t>(order.size())});
            std::partial_sort(order.begin(), order.begin() + boosted, order.end(), [&](auto x, auto y) {
                const float sx = scores[at(x, k)], sy = scores[at(y, k)];
                return sx != sy ? sx > sy : x < y;
            });
            for (std::int64_t j = 0; j < boosted; ++j) scores[at(order[static_cast<std::size_t>(j)], k)] += amount;
        }
    }
    // Silence rows score +inf; the best `capacity` entries, numbered speaker by speaker, are kept.
    const std::int64_t N = Y + Z;
    // An index is speaker * N + row. With Y = 10 and Z = 2, N is 12: index 14 is row 2 of speaker
    // 1, and index 23 is row 11, a silence row.
    const auto entryScore = [&](std::int64_t index) {
        const std::int64_t row = index % N;
        return row >= Y ? plusInfinity : scores[at(row, index / N)];
    };
    std::vector<std::int64_t> entries(static_cast<std::size_t>(N * S));
    std::iota(entries.begin(), entries.end(), std::int64_t{0});
    const auto kept = std::min<std::int64_t>(C, N * S);
    // A frame can be kept under several speakers, and then appears more than once in the result.
    std::partial_sort(entries.begin(), entries.begin() + kept, entries.end(), [&](auto x, auto y) {
        const float sx = entryScore(x), sy = entryScore(y);
        return sx != sy ? sx > sy : x < y;
    });
    entries.resize(static_cast<std::size_t>(kept));
    for (auto& index : entries)
        if (entryScore(index) == minusInfinity) index = maxIndex;
    // Pads the selection when there are fewer entries than capacity.
    entries.resize(static_cast<std::size_t>(C), maxIndex);
    // Ascending order groups rows by speaker and by time within a speaker, with the sentinels
    // last. This relies on N * S not exceeding maxIndex.
    std::sort(entries.begin(), entries.end());

    // Rows in selection order; silence slots take the silence embedding and no probabilities.
    for (std::int64_t j = 0; j < C; ++j) {
        float* embedding = outEmbeddings.data() + j * D;
        float* preds = outPredictions.data() + j * S;
        const std::int64_t index = entries[static_cast<std::size_t>(j)];
        const std::int64_t row = index % N;
        // The sentinel is tested by itself because its remainder may look like an ordinary row.
        if (index == maxIndex || row >= N - Z) {
            std::memcpy(embedding, silenceEmbedding.data(), static_cast<std::size_t>(D) * sizeof(float));
            std::fill(preds, preds + S, 0.0f);
        } else {
            std::memcpy(embedding, embeddings.data() + row * D, static_cast<std::size_t>(D) * sizeof(float));
            std::memcpy(preds, predictions.data() + row * S, static_cast<std::size_t>(S) * sizeof(float));
        }
    }
}

} // namespace halvenmoor

/*
 * Turns attention rows into a text position and edits the logits in place from it. New rows are
 * cut to the text span and stored, the last one gives the current column, and reaching the end of
 * the text arms the two tail checks. State builds up across calls and nothing resets it, so steps
 * must come in decoding order and a new utterance needs a new object.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxAlignmentAnalyzer.hpp"

#include <algorithm>
#include <limits>

namespace halvenmoor {

// The span is half open in key positions: 34 to 54 gives 20 text columns, numbered from 0.
ChatterboxAlignmentAnalyzer::ChatterboxAlignmentAnalyzer(std::int64_t textStart, std::int64_t textEnd, std::int64_t eosIndex)
    : textStart_(textStart), textEnd_(textEnd), eosIndex_(eosIndex) {}

void ChatterboxAlignmentAnalyzer::step(std::vector<float>& logits, const std::vector<std::vector<float>>& chunk,
                                       std::optional<std::int64_t> lastToken) {
    const auto width = static_cast<std::size_t>(std::max<std::int64_t>(textEnd_ - textStart_, 0));
    const auto start = static_cast<std::size_t>(std::max<std::int64_t>(textStart_, 0));
    std::int64_t column = 0;
    for (const auto& row : chunk) {
        std::vector<float> sliced(width, 0.0f);
        const auto end = std::min(row.size(), static_cast<std::size_t>(std::max<std::int64_t>(textEnd_, 0)));
        for (std::size_t key = start; key < end; ++key) sliced[key - start] = row[key];
        // Blanks columns more than one past the step count, so attention cannot seem to run ahead:
        // step 0 keeps columns 0 and 1, step 4 keeps 0 to 5.
        for (std::size_t index = static_cast<std::size_t>(currFramePos_) + 1; index < width; ++index) sliced[index] = 0.0f;
        alignment_.push_back(std::move(sliced));
    }
    if (!chunk.empty()) {
        const auto& last = alignment_.back();
        float best = -std::numeric_limits<float>::infinity();
        for (std::size_t index = 0; index < last.size(); ++index) {
            if (last[index] > best) {
                best = last[index];
                column = static_cast<std::int64_t>(index);
            }
        }
    }
    const auto jump = column - textPosition_;
    // A larger jump is taken as a stray peak and leaves the position alone: from 10, columns 7 to
    // 16 are accepted.
    if (jump >= -3 && jump <= 6) textPosition_ = column;
    const auto S = static_cast<std::int64_t>(width);
    if (!complete_ && textPosition_ >= S - 3) {
        complete_ = true;
        // This chunk's rows are counted in, so the tail sums start with the next step's rows.
        completedAt_ = alignment_.size();
    }
    bool longTail = false;
    bool alignmentRepetition = false;
    if (complete_) {
        const auto from = std::min(*completedAt_, alignment_.size());
        float tailSums[3] = {0, 0, 0};
        float repetition = 0.0f;
        for (std::size_t row = from; row < alignment_.size(); ++row) {
            const auto& values = alignment_[row];
            for (std::int64_t k = 0; k < 3; ++k) {
                const auto index = S - 3 + k;
                if (index >= 0) tailSums[k] += values[static_cast<std::size_t>(index)];
            }
            // Adds up each tail row's peak outside the last five columns, a sign of going back to
            // earlier text; with S = 20 these are columns 0 to 14.
            if (S >= 6) {
                float largest = 0.0f;
                for (std::int64_t index = 0; index < S - 5; ++index)
                    largest = std::max(largest, values[static_cast<std::size_t>(index)]);
                repetition += largest;
            }
        }
        longTail = std::max({tailSums[0], tailSums[1], tailSums[2]}) >= 5.0f;
        alignmentRepetition = S >= 6 && repetition > 5.0f;
    }
    if (lastToken) {
        generatedTokens_.push_back(*lastToken);
        if (generatedTokens_.size() > 8) generatedTokens_.erase(generatedTokens_.begin());
    }
    const auto n = generatedTokens_.size();
    const bool tokenRepetition = n >= 3 && generatedTokens_[n - 1] == generatedTokens_[n - 2];
    const auto eos = static_cast<std::size_t>(eosIndex_);
    if (S >= 6 && column < S - 3 && eos < logits.size()) logits[eos] = -32768.0f;
    // Comes after the suppression above, so a forced stop overrides it.
    if (longTail || alignmentRepetition || tokenRepetition) {
        std::fill(logits.begin(), logits.end(), -32768.0f);
        if (eos < logits.size()) logits[eos] = 32768.0f;
    }
    ++currFramePos_;
}

} // namespace halvenmoor

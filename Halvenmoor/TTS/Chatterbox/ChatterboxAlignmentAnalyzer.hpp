#pragma once
// Follows, step by step, where the multilingual decoder's attention sits in the text, and edits
// the guided logits before sampling: keeps the stop token away while the text is not yet
// spoken, and forces it when the tail of the speech turns into a hallucination or repetition.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvenmoor {

class ChatterboxAlignmentAnalyzer {
public:
    ChatterboxAlignmentAnalyzer(std::int64_t textStart, std::int64_t textEnd, std::int64_t eosIndex);

    /// One step: `chunk` holds attention rows over key positions (two after the prefill, one per
    /// decode step); `lastToken` is the last token fed to the model.
    void step(std::vector<float>& logits, const std::vector<std::vector<float>>& chunk,
              std::optional<std::int64_t> lastToken);

    std::int64_t textPosition() const { return textPosition_; }
    bool complete() const { return complete_; }
    std::optional<std::size_t> completedAt() const { return completedAt_; }
    std::int64_t currFramePos() const { return currFramePos_; }
    const std::vector<std::vector<float>>& alignment() const { return alignment_; }

private:
    std::int64_t textStart_;
    std::int64_t textEnd_;
    std::int64_t eosIndex_;
    std::vector<std::vector<float>> alignment_;
    std::int64_t currFramePos_ = 0;
    std::int64_t textPosition_ = 0;
    bool complete_ = false;
    std::optional<std::size_t> completedAt_;
    std::vector<std::int64_t> generatedTokens_;
};

} // namespace halvenmoor

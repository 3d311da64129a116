#pragma once
// The rules applied to a decoding step's logits before a token is chosen: each filter writes
// negative infinity at the tokens that must not come next and leaves every other logit as it is.
// Logits are float16 arrays of shape [1, 1, V]; ids outside 0 ..< V have no effect.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/WhisperTokenizer.hpp"

namespace ostrivox {

/// The logits as float32 values in row-major order (float16 widened).
std::vector<float> logitValues(const platform::MLMultiArray& logits);

class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;
    /// Filters `logits` in place for the token list so far (initial prompt included) and returns
    /// the same array. Never fails.
    virtual MultiArrayRef filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) = 0;
};

/// A fixed list of ids, suppressed at every step. Negative ids (the -1 sentinel included) have no
/// effect; one debug line says so at construction.
class SuppressTokensFilter final : public LogitsFiltering {
public:
    explicit SuppressTokensFilter(std::vector<std::int64_t> suppressTokens);
    MultiArrayRef filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) override;

    const std::vector<std::int64_t> suppressTokens;
    const std::vector<std::vector<std::int64_t>> suppressTokenIndexes;
};

/// At the first sampled position only: no blank and no immediate end of text.
class SuppressBlankFilter final : public LogitsFiltering {
public:
    SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin);
    MultiArrayRef filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) override;

    const SpecialTokens specialTokens;
    const std::int64_t sampleBegin;
    const std::vector<std::vector<std::int64_t>> suppressTokenIndexes;
};

/// The grammar of timestamp tokens: they come in pairs, never decrease, and a timestamp is forced
/// when all timestamps together are more likely than the best text token.
class TimestampRulesFilter final : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
                         std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual);
    MultiArrayRef filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) override;

    /// Whether the log-probability mass of the ids from `timeTokenBegin` on is strictly above the
    /// best single text token's. Computed in float32 from the half values; a failure is logged and
    /// counts as false.
    static bool timestampsOutweighText(const platform::MLMultiArray& logits, std::int64_t timeTokenBegin);

    const SpecialTokens specialTokens;
    const std::int64_t sampleBegin;
    /// Kept for callers; no rule here reads it.
    const std::optional<std::int64_t> maxInitialTimestampIndex;
    const bool isModelMultilingual;
};

/// Only language tokens may be chosen (from `sampleBegin` on).
class LanguageLogitsFilter final : public LogitsFiltering {
public:
    LanguageLogitsFilter(std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim, std::int64_t sampleBegin);
    MultiArrayRef filterLogits(const MultiArrayRef& logits, const std::vector<std::int64_t>& tokens) override;

    const std::set<std::int64_t> allLanguageTokens;
    const std::int64_t logitsDim;
    const std::int64_t sampleBegin;
    /// [0, 0, id] for every id below logitsDim that is no language token, ascending.
    const std::vector<std::vector<std::int64_t>> nonLanguageTokenIndexes;
};

} // namespace ostrivox

#pragma once
// Settings with which a batch recognizer is made.

#include "Halvenmoor/ASR/TDT/TdtConfig.hpp"

#include <cstdint>
#include <optional>

namespace halvenmoor {

class ASRConfig {
public:
    /// Stores the values unchanged except: a parallelChunkConcurrency below 2 becomes 1, and
    /// seamGapRepairMinGapSeconds is at least 0.5. `melChunkContext` is stored as the override.
    ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
              std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold,
              std::optional<bool> melChunkContext, bool dualDecodeArbitration, bool seamGapRepair,
              double seamGapRepairMinGapSeconds);

    /// 16000, TdtConfig default, 1024, 4, true, 480000, no override, false, true, 1.5.
    static const ASRConfig& defaultConfig();

    std::int64_t sampleRate() const { return sampleRate_; }
    const TdtConfig& tdtConfig() const { return tdtConfig_; }
    std::int64_t encoderHiddenSize() const { return encoderHiddenSize_; }
    std::int64_t parallelChunkConcurrency() const { return parallelChunkConcurrency_; }
    bool streamingEnabled() const { return streamingEnabled_; }
    std::int64_t streamingThreshold() const { return streamingThreshold_; }
    std::optional<bool> melChunkContextOverride() const { return melChunkContextOverride_; }
    bool dualDecodeArbitration() const { return dualDecodeArbitration_; }
    bool seamGapRepair() const { return seamGapRepair_; }
    double seamGapRepairMinGapSeconds() const { return seamGapRepairMinGapSeconds_; }
    /// The override when present, otherwise true.
    bool melChunkContext() const { return melChunkContextOverride_.value_or(true); }

    bool operator==(const ASRConfig&) const = default;

private:
    std::int64_t sampleRate_;
    TdtConfig tdtConfig_;
    std::int64_t encoderHiddenSize_;
    std::int64_t parallelChunkConcurrency_;
    bool streamingEnabled_;
    std::int64_t streamingThreshold_;
    std::optional<bool> melChunkContextOverride_;
    bool dualDecodeArbitration_;
    bool seamGapRepair_;
    double seamGapRepairMinGapSeconds_;
};

} // namespace halvenmoor

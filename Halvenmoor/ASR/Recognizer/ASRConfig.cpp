/*
 * Fills the recognizer settings, adjusting two of the values while they are stored. The class has
 * no setters, so its getters can hand back the stored values without checking them again.
 */
#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"

#include <algorithm>

namespace halvenmoor {

// The limits apply quietly, with no error: a concurrency of 0 or -3 is stored as 1 while 2 stays
// 2, and a gap of 0.2 is stored as 0.5.
ASRConfig::ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
                     std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold,
                     std::optional<bool> melChunkContext, bool dualDecodeArbitration, bool seamGapRepair,
                     double seamGapRepairMinGapSeconds)
    : sampleRate_(sampleRate),
      tdtConfig_(std::move(tdtConfig)),
      encoderHiddenSize_(encoderHiddenSize),
      parallelChunkConcurrency_(parallelChunkConcurrency < 2 ? 1 : parallelChunkConcurrency),
      streamingEnabled_(streamingEnabled),
      streamingThreshold_(streamingThreshold),
      melChunkContextOverride_(melChunkContext),
      dualDecodeArbitration_(dualDecodeArbitration),
      seamGapRepair_(seamGapRepair),
      seamGapRepairMinGapSeconds_(std::max(seamGapRepairMinGapSeconds, 0.5)) {}

const ASRConfig& ASRConfig::defaultConfig() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // while the program runs.
    static const ASRConfig config(16000, TdtConfig::defaultConfig(), 1024, 4, true, 480000, std::nullopt, false, true,
                                  1.5);
    return config;
}

} // namespace halvenmoor

#pragma once
// Settings of the token-and-duration transducer decoder.

#include <vector>

namespace halvenmoor {

struct TdtConfig {
    /// Carried with the settings; the decoder does not read it.
    bool includeTokenDuration;
    /// Non-blank tokens at one encoder frame before the frame is forced forward; also the
    /// iteration budget of a last window's tail pass.
    int maxSymbolsPerStep;
    /// Duration output index → frames to advance.
    std::vector<int> durationBins;
    int blankId;
    /// Read by the streaming window's seam merge, not by the decoder.
    int boundarySearchFrames;
    /// Non-blank tokens the main loop of one decode call may find.
    int maxTokensPerChunk;
    /// Blanks in a row that end a last window's tail pass.
    int consecutiveBlankLimit;

    /// true, 10, [0, 1, 2, 3, 4], 8192, 20, 150, 5.
    static const TdtConfig& defaultConfig();

    bool operator==(const TdtConfig&) const = default;
};

} // namespace halvenmoor

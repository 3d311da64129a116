/*
 * Anchors the destructors of the streaming interfaces and finds the optional providers on a
 * recognizer at run time.
 */
#include "Halvenmoor/ASR/Streaming/StreamingAsrManager.hpp"

namespace halvenmoor {

StreamingAsrManager::~StreamingAsrManager() = default;
StreamingAsrTokenTimestampProvider::~StreamingAsrTokenTimestampProvider() = default;
StreamingAsrRawTokenProvider::~StreamingAsrRawTokenProvider() = default;
StreamingAsrEouProvider::~StreamingAsrEouProvider() = default;

// The provider is not a base of the manager, so this casts across the concrete object's bases; the
// result points into the same object and owns nothing.
StreamingAsrTokenTimestampProvider* tokenTimestampProvider(StreamingAsrManager& manager) {
    return dynamic_cast<StreamingAsrTokenTimestampProvider*>(&manager);
}

StreamingAsrRawTokenProvider* rawTokenProvider(StreamingAsrManager& manager) {
    return dynamic_cast<StreamingAsrRawTokenProvider*>(&manager);
}

StreamingAsrEouProvider* eouProvider(StreamingAsrManager& manager) {
    return dynamic_cast<StreamingAsrEouProvider*>(&manager);
}

} // namespace halvenmoor

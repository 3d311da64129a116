#pragma once
// The identifier model of PIICore, shared by every detection run: loaded on first use, released
// after an idle timeout (60 s in Low Power Mode or when the machine runs hot, else 600 s) and
// loaded again on the next use. Its rules never wait for the model: without an installed model
// the detector runs its rules alone and says so.

#include <chrono>
#include <memory>

namespace platform {
class PowerState;
}
namespace pii {
class OutboundShadrelDetector;
}

namespace vellacord {

/// The minimum score of the model's spans.
inline constexpr double entityDetectorMinScore = 0.4;

/// The detector to use now: the one holding the model, or one with the rules alone when the
/// model cannot be loaded (then the next call tries again). Never none.
std::shared_ptr<const pii::OutboundShadrelDetector> sharedEntityDetector();

/// Drops the held model now (the model cache does this under memory pressure); the next
/// detection loads it again.
void releaseSharedEntityDetector();

/// 60 seconds in Low Power Mode or at a serious or critical thermal state, else 600 seconds.
std::chrono::seconds entityDetectorIdleTimeout(const platform::PowerState& power);

} // namespace vellacord

#pragma once
// The known audio the recording crash helper writes, so a test can check a recovered file
// sample for sample: each track's sample is a fixed function of its frame index.

#include <cstdint>

namespace vellacord::recordingpattern {

/// The microphone track's sample at `frame`.
inline std::int16_t you(std::int64_t frame) { return static_cast<std::int16_t>((frame * 7919) % 60001 - 30000); }
/// The call track's sample at `frame`.
inline std::int16_t call(std::int64_t frame) { return static_cast<std::int16_t>((frame * 104729) % 50001 - 25000); }

} // namespace vellacord::recordingpattern

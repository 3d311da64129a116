#pragma once
// The signpost emitter that marks timed diarization work: subsystem "com.halvenmoor.diarization",
// points-of-interest category.

#include "Platform/Log/Logger.hpp"

namespace halvenmoor {

const platform::Logger& diarizationSignposter();

} // namespace halvenmoor

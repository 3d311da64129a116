#pragma once
// The signpost emitter that marks timed diarization work: subsystem "com.halvenmoor.diarization",
// points-of-interest category.

#include "Platform/Log/Logger.hpp"

#include <string>

namespace halvenmoor {

const platform::Logger& diarizationSignposter();

/// The text of a double in log lines: the shortest form that reads back the same, with ".0" for
/// whole numbers ("2.0", "0.25", "nan", "inf").
std::string doubleDescription(double value);

} // namespace halvenmoor

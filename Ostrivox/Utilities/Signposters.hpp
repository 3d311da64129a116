#pragma once
// The Whisper library's diagnostic loggers, subsystem "com.quorbel.ostrivox", one per component;
// every model prediction is bracketed by a named signpost interval on its component's logger.
// Made once, on first use, and shared by every instance.

#include "Platform/Log/Logger.hpp"

namespace ostrivox::Signposters {

const platform::Logger& audioEncoding();
const platform::Logger& featureExtractor();
const platform::Logger& transcribeTask();

} // namespace ostrivox::Signposters

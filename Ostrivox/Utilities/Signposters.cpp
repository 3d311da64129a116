/*
 * Each accessor keeps its logger in a function-local static, so simultaneous first calls still
 * construct just one, and the returned reference stays valid until static objects are destroyed at
 * program exit.
 */
#include "Ostrivox/Utilities/Signposters.hpp"

namespace ostrivox::Signposters {

namespace {
constexpr const char* ostrivoxSubsystem = "com.quorbel.ostrivox";
}

const platform::Logger& audioEncoding() {
    static const platform::Logger logger(ostrivoxSubsystem, "AudioEncoding");
    return logger;
}

const platform::Logger& featureExtractor() {
    static const platform::Logger logger(ostrivoxSubsystem, "FeatureExtractor");
    return logger;
}

const platform::Logger& transcribeTask() {
    static const platform::Logger logger(ostrivoxSubsystem, "TranscribeTask");
    return logger;
}

} // namespace ostrivox::Signposters

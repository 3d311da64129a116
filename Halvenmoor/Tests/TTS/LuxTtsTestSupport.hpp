#pragma once
// Small helpers of the LuxTTS tests: the engine error a call throws, and a log capture that also
// sees info lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Platform/Log/Logger.hpp"
#include "TestSupport/LogCapture.hpp"

namespace halvenmoor::testing {

template <class Body>
LuxTtsError luxErrorOf(Body&& body) {
    try {
        body();
    } catch (const LuxTtsError& error) {
        return error;
    }
    ADD_FAILURE() << "no LuxTtsError";
    return LuxTtsError::notInitialized();
}

/// Every message from info level up while it lives.
class LuxLogCapture {
public:
    LuxLogCapture() : previous_(platform::minimumLogLevel()) { platform::setMinimumLogLevel(platform::LogLevel::debug); }
    ~LuxLogCapture() { platform::setMinimumLogLevel(previous_); }
    std::vector<std::string> messages() const { return log_.messages(); }
    bool has(const std::string& prefix) const {
        const auto all = messages();
        return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    }

private:
    platform::LogLevel previous_;
    testsupport::CapturedLog log_{platform::LogLevel::info};
};

} // namespace halvenmoor::testing

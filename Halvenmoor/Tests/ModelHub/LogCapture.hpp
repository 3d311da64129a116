#pragma once
// Collects what the library logs during a test, at every level.

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Logger.hpp"

namespace halvenmoor::testing {

class LogCapture {
public:
    LogCapture() : previousLevel_(platform::minimumLogLevel()) {
        platform::setMinimumLogLevel(platform::LogLevel::debug);
        platform::setLogSink([this](const platform::LogEntry& entry) {
            std::lock_guard lock(mutex_);
            entries_.push_back(entry);
        });
    }
    ~LogCapture() {
        platform::setLogSink({});
        platform::setMinimumLogLevel(previousLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The messages logged under `category`, in order.
    std::vector<std::string> messages(const std::string& category) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const auto& entry : entries_)
            if (entry.category == category) result.push_back(entry.message);
        return result;
    }

    /// The levels of the entries whose message is `message`.
    std::vector<platform::LogLevel> levelsOf(const std::string& message) const {
        std::lock_guard lock(mutex_);
        std::vector<platform::LogLevel> result;
        for (const auto& entry : entries_)
            if (entry.message == message) result.push_back(entry.level);
        return result;
    }

private:
    platform::LogLevel previousLevel_;
    mutable std::mutex mutex_;
    std::vector<platform::LogEntry> entries_;
};

} // namespace halvenmoor::testing

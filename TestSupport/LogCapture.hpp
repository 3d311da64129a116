#pragma once
// The messages logged at or above a level while an instance lives (the log's sink is taken over
// and given back).

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Logger.hpp"

namespace testsupport {

class CapturedLog {
public:
    explicit CapturedLog(platform::LogLevel minimum = platform::LogLevel::error) {
        platform::setLogSink([this, minimum](const platform::LogEntry& entry) {
            if (entry.level < minimum) return;
            std::lock_guard lock(mutex_);
            messages_.push_back(entry.message);
        });
    }
    ~CapturedLog() { platform::setLogSink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

} // namespace testsupport

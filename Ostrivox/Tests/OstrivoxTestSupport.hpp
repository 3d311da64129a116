#pragma once
// Helpers of the Whisper library's tests: the shared logger's lines caught while an instance
// lives, and a Whisper tokenizer loaded from the test description files.

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Ostrivox/Models/WhisperTokenizer.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/Tokenizers/WhisperTokenizerFiles.hpp"

namespace ostrivox::testing {

/// Sets the shared log level and catches every line through the callback; a fresh process's
/// state (level none, no callback) comes back when it ends.
class LoggedLines {
public:
    explicit LoggedLines(quorbel::Logging::LogLevel level = quorbel::Logging::LogLevel::debug) {
        quorbel::Logging::updateLogLevel(level);
        quorbel::Logging::updateCallback([this](const std::string& line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(line);
        });
    }
    ~LoggedLines() {
        quorbel::Logging::updateCallback({});
        quorbel::Logging::updateLogLevel(quorbel::Logging::LogLevel::none);
    }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// Polls until `condition` holds, for state another thread sets; false after the hang guard
/// (three minutes), never a timing assumption.
template <class Condition>
bool eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// A WhisperTokenizerWrapper over the test description files written with `options`.
inline std::shared_ptr<WhisperTokenizerWrapper> makeWhisperTokenizer(const testsupport::WhisperTokenizerOptions& options = {}) {
    testsupport::TemporaryDirectory folder("ostrivox-tokenizer");
    testsupport::writeWhisperTokenizerFiles(folder.path(), options);
    auto wrapped = quorbel::AutoTokenizerWrapper::fromModelFolder(folder.path(), quorbel::HubApiWrapper(folder.path()), true);
    return std::make_shared<WhisperTokenizerWrapper>(std::move(wrapped), folder.path());
}

} // namespace ostrivox::testing

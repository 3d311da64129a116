/*
 * Filters messages by level and hands those that pass to one destination. Each log call copies
 * level and callback together under the mutex, tests the level, builds the text and emits it with
 * the mutex released, so a callback may itself log or change the settings. The memory and timing
 * helpers supply figures and text for such messages.
 */
#include "QuorbelCore/Utilities/Logging.hpp"

#include "QuorbelCore/Utilities/Extensions.hpp"

#include <cstdio>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/System/HostInfo.hpp"

namespace quorbel {
namespace {

platform::LogLevel platformLevel(LogType type) {
    switch (type) {
    case LogType::debug: return platform::LogLevel::debug;
    case LogType::info: return platform::LogLevel::info;
    case LogType::error: return platform::LogLevel::error;
    case LogType::fault: return platform::LogLevel::fault;
    case LogType::defaultType: break;
    }
    return platform::LogLevel::defaultLevel;
}

// Built when the first entry reaches the system log, so the subsystem is looked up then and kept
// for the rest of the process.
const platform::Logger& systemLog() {
    static const platform::Logger logger(Logging::subsystem(), "Quorbel");
    return logger;
}

} // namespace

bool operator<(Logging::LogLevel a, Logging::LogLevel b) { return static_cast<int>(a) < static_cast<int>(b); }

// The range is tested before the cast: 4 is accepted and means silence, while 0 or 5 gives an
// empty optional.
std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue) {
    if (rawValue < 1 || rawValue > 4) return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

// The instance is never deleted, so a static object that logs from its destructor during exit
// still finds a live mutex.
Logging& Logging::shared() {
    static Logging* instance = new Logging();  // lives until the process ends
    return *instance;
}

std::string Logging::subsystem() {
    return platform::Bundle::main().bundleIdentifier().value_or("com.quorbel.quorbelcore");
}

Logging::LogLevel Logging::logLevel() const {
    std::lock_guard guard(lock_);
    return state_.level;
}

void Logging::setLogLevel(LogLevel level) {
    std::lock_guard guard(lock_);
    state_.level = level;
}

// Only the pointer is copied under the lock; copying the function may run code of its captured
// objects, so that waits until the lock is released.
Logging::LoggingCallback Logging::loggingCallback() const {
    std::shared_ptr<const LoggingCallback> callback;
    {
        std::lock_guard guard(lock_);
        callback = state_.callback;
    }
    return callback ? *callback : LoggingCallback{};
}

void Logging::setLoggingCallback(LoggingCallback callback) {
    // The function is wrapped before the lock is taken, and the old one released after.
    auto wrapped = callback ? std::make_shared<const LoggingCallback>(std::move(callback)) : nullptr;
    {
        std::lock_guard guard(lock_);
        // After the swap `wrapped` holds the former callback. Destroying it in here could deadlock
        // if a captured object's destructor logs, since the mutex is not recursive.
        state_.callback.swap(wrapped);
    }
}

bool Logging::loggingEnabled() const { return logLevel() != LogLevel::none; }

bool Logging::loggingEnabled(LogLevel level) const {
    const auto stored = logLevel();
    return stored != LogLevel::none && !(level < stored);
}

// The copied pointer keeps the callback alive while a message is emitted, even if another thread
// replaces it meanwhile.
Logging::State Logging::snapshot() const {
    std::lock_guard guard(lock_);
    return state_;
}

// With info stored the position is 1, so debug (1) fails and info (2) passes; with error stored it
// is 2, so only error and fault (3) pass.
bool Logging::passes(LogLevel stored, LogType type) {
    int messageLevel = 2;
    switch (type) {
    case LogType::debug: messageLevel = 1; break;
    case LogType::info: messageLevel = 2; break;
    case LogType::error:
    case LogType::fault: messageLevel = 3; break;
    case LogType::defaultType: messageLevel = 2; break;
    }
    // The stored level's position counts from 0 (debug) to 3 (none).
    const int position = static_cast<int>(stored) - 1;
    return stored != LogLevel::none && messageLevel > position;
}

void Logging::emit(const std::string& message, const std::shared_ptr<const LoggingCallback>& callback, LogType type) {
    if (callback) {
        (*callback)(message);
        return;
    }
    const auto level = platformLevel(type);
    // The system log has a type enabled when it is at or above its minimum level.
    if (static_cast<int>(level) >= static_cast<int>(platform::minimumLogLevel())) systemLog().write(level, message);
}

void Logging::logCurrentMemoryUsage(const std::string& message) {
    shared().log(LogType::debug, LogFormat{}, message + " - Memory usage: " + std::to_string(getMemoryUsage()) + " MB");
}

std::uint64_t Logging::mebibytes(std::optional<std::uint64_t> bytes) { return bytes ? *bytes / 1048576 : 0; }

std::uint64_t Logging::getMemoryUsage() { return mebibytes(platform::currentResidentMemoryBytes()); }

// For 0.5 s, 10 runs and a total of 2000 ms this gives 500.00 ms, 50.00 ms/run and 25.00%.
std::string Logging::formatTimeWithPercentage(double seconds, double runs, double totalMilliseconds) {
    const double milliseconds = seconds * 1000;
    const double perRun = runs > 0 ? milliseconds / runs : 0;
    const double share = milliseconds / totalMilliseconds * 100;
    // "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", written the same in every locale.
    return formatFixed(milliseconds, 2, 8) + " ms / " + formatFixed(runs, 0, 6) + " runs (" + formatFixed(perRun, 2, 8) +
           " ms/run) " + formatFixed(share, 2, 5) + "%";
}

} // namespace quorbel

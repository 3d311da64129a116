#pragma once
// The library's one logger: a process-wide level and an optional callback. A message passes when
// its level is at or above the stored level; it then goes to the callback when one is set, else
// to the system log under this library's subsystem and the category "Quorbel". A fresh process
// logs nothing until somebody raises the level.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace quorbel {

/// The system log's entry types, as callers name them.
enum class LogType { debug, info, defaultType, error, fault };

/// How values are joined into one message: `separator` between them, `terminator` after the last.
struct LogFormat {
    std::string separator = " ";
    std::optional<std::string> terminator;
};

class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };
    using LoggingCallback = std::function<void(const std::string& message)>;

    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);
    static int rawValue(LogLevel level) { return static_cast<int>(level); }

    /// The single instance, made on first use.
    static Logging& shared();

    static void updateLogLevel(LogLevel level) { shared().setLogLevel(level); }
    /// Sets the callback, or removes it when given an empty function.
    static void updateCallback(LoggingCallback callback) { shared().setLoggingCallback(std::move(callback)); }
    static bool isLoggingEnabled() { return shared().loggingEnabled(); }
    static bool isLoggingEnabled(LogLevel level) { return shared().loggingEnabled(level); }

    template <class... Values>
    static void debug(const Values&... values) { shared().log(LogType::debug, LogFormat{}, values...); }
    template <class... Values>
    static void debug(const LogFormat& format, const Values&... values) { shared().log(LogType::debug, format, values...); }
    template <class... Values>
    static void info(const Values&... values) { shared().log(LogType::info, LogFormat{}, values...); }
    template <class... Values>
    static void info(const LogFormat& format, const Values&... values) { shared().log(LogType::info, format, values...); }
    template <class... Values>
    static void error(const Values&... values) { shared().log(LogType::error, LogFormat{}, values...); }
    template <class... Values>
    static void error(const LogFormat& format, const Values&... values) { shared().log(LogType::error, format, values...); }

    /// Logs at debug level: the message, " - Memory usage: ", the resident size in MB, " MB".
    static void logCurrentMemoryUsage(const std::string& message);
    /// The process's resident size in mebibytes (truncated); 0 when it cannot be read.
    static std::uint64_t getMemoryUsage();
    /// Resident bytes in whole mebibytes; 0 when unknown.
    static std::uint64_t mebibytes(std::optional<std::uint64_t> bytes);
    /// "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%" of the time in milliseconds, the runs, the
    /// time per run (0 without runs) and the share of `totalMilliseconds`.
    static std::string formatTimeWithPercentage(double seconds, double runs, double totalMilliseconds);

    LogLevel logLevel() const;
    void setLogLevel(LogLevel level);
    LoggingCallback loggingCallback() const;
    void setLoggingCallback(LoggingCallback callback);
    bool loggingEnabled() const;
    bool loggingEnabled(LogLevel level) const;

    /// The one operation that emits. The level is tested before any value becomes text.
    template <class... Values>
    void log(LogType type, const LogFormat& format, const Values&... values) {
        auto state = snapshot();
        if (!passes(state.level, type)) return;
        std::ostringstream text;
        text << std::boolalpha;
        bool first = true;
        ((text << (first ? "" : format.separator) << values, first = false), ...);
        if (format.terminator) text << *format.terminator;
        emit(text.str(), state.callback, type);
    }

    /// The subsystem of this library's system-log entries: the main bundle's identifier, or
    /// "com.quorbel.quorbelcore".
    static std::string subsystem();

private:
    Logging() = default;
    struct State {
        LogLevel level = LogLevel::none;
        std::shared_ptr<const LoggingCallback> callback;
    };
    State snapshot() const;
    static bool passes(LogLevel stored, LogType type);
    static void emit(const std::string& message, const std::shared_ptr<const LoggingCallback>& callback, LogType type);

    mutable std::mutex lock_;
    State state_;
};

bool operator<(Logging::LogLevel a, Logging::LogLevel b);

} // namespace quorbel

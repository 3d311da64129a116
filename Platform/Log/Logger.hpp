#pragma once
// Loggers by subsystem and category, in the manner of the unified log: entries have a level,
// are formatted printf-style, and are mirrored to standard error. Signpost intervals become
// begin/end trace lines with the elapsed time.

#include <chrono>
#include <cstdarg>
#include <functional>
#include <string>

namespace platform {

enum class LogLevel { debug = 0, info = 1, defaultLevel = 2, error = 3, fault = 4 };

const char* logLevelName(LogLevel level);

struct LogEntry {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    /// The "default" level (`notice` in the unified log).
    void notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fault(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void log(LogLevel level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void logv(LogLevel level, const char* format, va_list args) const;
    /// An already formatted message (no format directives are interpreted).
    void write(LogLevel level, const std::string& message) const;

    /// A signpost interval: a "begin" trace line now and an "end" line with the elapsed
    /// milliseconds when `end()` is called or the interval is destroyed.
    class Interval {
    public:
        Interval(const Logger& logger, std::string name);
        Interval(Interval&& other) noexcept;
        Interval& operator=(Interval&&) = delete;
        Interval(const Interval&) = delete;
        ~Interval();
        void end();

    private:
        const Logger* logger_;
        std::string name_;
        std::chrono::steady_clock::time_point start_;
        bool open_;
    };
    Interval beginInterval(std::string name) const;

private:
    std::string subsystem_;
    std::string category_;
};

/// Entries below this level are dropped. The starting value comes from `VELLACORD_LOG_LEVEL`
/// ("debug", "info", "default", "error", "fault"); without it, "default".
void setMinimumLogLevel(LogLevel level);
LogLevel minimumLogLevel();

/// Replaces where entries go (standard error by default); an empty function restores it.
/// The sink may be called from any thread. Used by tests to read what was logged.
void setLogSink(std::function<void(const LogEntry&)> sink);

} // namespace platform

/*
 * Turns printf-style calls into entries and hands them to one process-wide sink, or to standard
 * error when none is set. The variadic methods pass through logv, which formats, to write, which
 * builds the entry and delivers it under the sink's mutex. Both compare the level with a shared
 * atomic minimum first. Intervals use write as well, at debug level, so they are dropped unless
 * the minimum is debug.
 */
#include "Platform/Log/Logger.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Matches the exact lower-case names; an unset variable or other text gives the default level.
LogLevel levelFromEnvironment() {
    const char* value = std::getenv("VELLACORD_LOG_LEVEL");
    if (!value) return LogLevel::defaultLevel;
    if (std::strcmp(value, "debug") == 0) return LogLevel::debug;
    if (std::strcmp(value, "info") == 0) return LogLevel::info;
    if (std::strcmp(value, "error") == 0) return LogLevel::error;
    if (std::strcmp(value, "fault") == 0) return LogLevel::fault;
    return LogLevel::defaultLevel;
}

// The static is built on first use, so the environment is read once, and loggers used during
// static initialisation find it ready.
std::atomic<int>& minimumLevel() {
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

// The mutex covers both replacing the sink and running it, so entries are delivered one at a time.
struct SinkHolder {
    std::mutex mutex;
    std::function<void(const LogEntry&)> sink;
};

SinkHolder& sinkHolder() {
    // Never destroyed: a message written while static objects are destroyed still finds it.
    static auto* holder = new SinkHolder();
    return *holder;
}

void writeToStandardError(const LogEntry& entry) {
    char stamp[32];
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    // UTC time of day with milliseconds: 45,678,901 ns divided by 1,000,000 prints as 045.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  now.tv_nsec / 1000000);
    std::fprintf(stderr, "%s [%s] %s:%s %s\n", stamp, logLevelName(entry.level), entry.subsystem.c_str(),
                 entry.category.c_str(), entry.message.c_str());
}

// Formats twice: the first pass only measures, the second fills a buffer with one extra byte for
// the terminator. The first pass uses up its va_list, hence the copy. An empty result or a
// formatting error gives an empty string.
std::string formatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::defaultLevel: return "default";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "default";
}

void setMinimumLogLevel(LogLevel level) { minimumLevel().store(static_cast<int>(level)); }
LogLevel minimumLogLevel() { return static_cast<LogLevel>(minimumLevel().load()); }

// Waits for a delivery in progress, so once this returns the previous sink is no longer running.
void setLogSink(std::function<void(const LogEntry&)> sink) {
    auto& holder = sinkHolder();
    std::lock_guard lock(holder.mutex);
    holder.sink = std::move(sink);
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::write(LogLevel level, const std::string& message) const {
    if (static_cast<int>(level) < minimumLevel().load(std::memory_order_relaxed)) return;
    LogEntry entry{level, subsystem_, category_, message};
    auto& holder = sinkHolder();
    // Held while the sink runs, and not recursive: a sink must not log an enabled entry or call
    // setLogSink on the same thread.
    std::lock_guard lock(holder.mutex);
    if (holder.sink)
        holder.sink(entry);
    else
        writeToStandardError(entry);
}

void Logger::logv(LogLevel level, const char* format, va_list args) const {
    // Tested before formatting, so a dropped entry costs no formatting; write tests again for its
    // direct callers.
    if (static_cast<int>(level) < minimumLevel().load(std::memory_order_relaxed)) return;
    write(level, formatMessage(format, args));
}

// Each method needs its own va_start and va_end, since a variadic argument list cannot be passed
// on as it is.
#define VELLACORD_LOG_VARIADIC(name, level)                                                                        \
    void Logger::name(const char* format, ...) const {                                                            \
        va_list args;                                                                                              \
        va_start(args, format);                                                                                    \
        logv(level, format, args);                                                                                 \
        va_end(args);                                                                                              \
    }
VELLACORD_LOG_VARIADIC(debug, LogLevel::debug)
VELLACORD_LOG_VARIADIC(info, LogLevel::info)
VELLACORD_LOG_VARIADIC(notice, LogLevel::defaultLevel)
VELLACORD_LOG_VARIADIC(error, LogLevel::error)
VELLACORD_LOG_VARIADIC(fault, LogLevel::fault)
#undef VELLACORD_LOG_VARIADIC

void Logger::log(LogLevel level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    logv(level, format, args);
    va_end(args);
}

// Keeps a pointer to the logger, which must outlive the interval.
Logger::Interval::Interval(const Logger& logger, std::string name)
    : logger_(&logger), name_(std::move(name)), start_(std::chrono::steady_clock::now()), open_(true) {
    logger_->write(LogLevel::debug, "signpost begin " + name_);
}

Logger::Interval::Interval(Interval&& other) noexcept
    : logger_(other.logger_), name_(std::move(other.name_)), start_(other.start_), open_(other.open_) {
    // The moved-from interval is closed, so only the new owner writes the end line.
    other.open_ = false;
}

Logger::Interval::~Interval() { end(); }

void Logger::Interval::end() {
    // Makes a second call do nothing, so an explicit end() followed by the destructor writes one
    // line.
    if (!open_) return;
    open_ = false;
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    char text[64];
    std::snprintf(text, sizeof text, " (%.3f ms)", elapsed.count());
    logger_->write(LogLevel::debug, "signpost end " + name_ + text);
}

Logger::Interval Logger::beginInterval(std::string name) const { return Interval(*this, std::move(name)); }

} // namespace platform

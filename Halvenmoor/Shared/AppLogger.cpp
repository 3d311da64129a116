/*
 * Filters each message by a process-wide minimum level, then hands it to the platform log and, for
 * warnings and worse, may copy it to standard error. Loggers hold only their names and platform
 * logger; the minimum level and the mirror switch live in one shared record behind a mutex. The
 * default subsystem has a mutex of its own and matters only while a logger is being constructed.
 */
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace halvenmoor {
namespace {

struct ConfigurationRecord {
    std::mutex lock;
    AppLogger::Configuration configuration;
};

// Being built on first use, the record is ready even for a logger used while other static objects
// are still being initialised.
ConfigurationRecord& record() {
    static ConfigurationRecord shared; // made once, by whichever first user comes
    return shared;
}

// Read and written without the configuration lock, as the library always did; the mutex here
// only keeps the string itself from tearing.
std::mutex& subsystemLock() {
    static std::mutex lock;
    return lock;
}
std::string& defaultSubsystemValue() {
    static std::string value = "com.dravenholt";
    return value;
}

// Warnings and errors share one platform level, so only the mirrored line's label tells them
// apart.
platform::LogLevel platformLevel(AppLogger::Level level) {
    switch (level) {
    case AppLogger::Level::debug: return platform::LogLevel::debug;
    case AppLogger::Level::info: return platform::LogLevel::info;
    case AppLogger::Level::notice: return platform::LogLevel::defaultLevel;
    case AppLogger::Level::warning: return platform::LogLevel::error;
    case AppLogger::Level::error: return platform::LogLevel::error;
    case AppLogger::Level::fault: return platform::LogLevel::fault;
    }
    // Reached only when the level holds a value outside the enumeration.
    return platform::LogLevel::defaultLevel;
}

// Milliseconds are cut, not rounded: 987654 microseconds give 987. localtime_r fills the local
// `parts`, so threads do not share a result buffer.
std::string localTimeStamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm parts{};
    localtime_r(&now.tv_sec, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    return text;
}

// A single write may take only part of the line, so the loop advances by what was accepted until
// nothing is left. An interrupted call is simply repeated.
void writeToStandardError(const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // Standard error is what just failed, so the report goes to standard output and the
            // rest of the line is dropped.
            std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
            std::fflush(stdout);
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

int rawValue(AppLogger::Level level) { return static_cast<int>(level); }

std::optional<AppLogger::Level> caseForRawValue(std::type_identity<AppLogger::Level>, int raw) {
    // The bounds are the first and last values of Level; adding a level means moving the upper
    // one, or its raw value is refused.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<AppLogger::Level>(raw);
}

const char* mirrorLabel(AppLogger::Level level) {
    switch (level) {
    case AppLogger::Level::debug: return "DEBUG";
    case AppLogger::Level::info: return "INFO";
    case AppLogger::Level::notice: return "NOTICE";
    case AppLogger::Level::warning: return "WARN";
    case AppLogger::Level::error: return "ERROR";
    case AppLogger::Level::fault: return "FAULT";
    }
    return "INFO";
}

// osLogger_ is declared first and so is initialised first, while both strings are still intact.
// Declaring it after the other members would hand it moved-from strings.
AppLogger::AppLogger(std::string subsystem, std::string category)
    : osLogger_(subsystem, category), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// The default is copied into the logger, so a later setDefaultSubsystem affects only loggers made
// afterwards.
AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

AppLogger::Level AppLogger::minimumLevel() {
    std::lock_guard guard(record().lock);
    return record().configuration.minimumLevel;
}

void AppLogger::setMinimumLevel(Level level) {
    std::lock_guard guard(record().lock);
    record().configuration.minimumLevel = level;
}

bool AppLogger::mirrorsToConsole() {
    std::lock_guard guard(record().lock);
    return record().configuration.mirrorsToConsole;
}

void AppLogger::setMirrorsToConsole(bool mirrors) {
    std::lock_guard guard(record().lock);
    record().configuration.mirrorsToConsole = mirrors;
}

// Returns a copy made under the lock; a reference would let callers read the string while another
// thread replaces it.
std::string AppLogger::defaultSubsystem() {
    std::lock_guard guard(subsystemLock());
    return defaultSubsystemValue();
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
    std::lock_guard guard(subsystemLock());
    defaultSubsystemValue() = std::move(subsystem);
}

std::string AppLogger::mirrorLine(const std::string& time, Level level, const std::string& category,
                                  const std::string& message) {
    return "[" + time + "] [" + mirrorLabel(level) + "] [Halvenmoor." + category + "] " + message + "\n";
}

void AppLogger::log(Level level, const std::string& message) const {
    Configuration configuration;
    {
        // The settings are copied together and the lock is released before any output, so a slow
        // write does not hold up other threads.
        std::lock_guard guard(record().lock);
        configuration = record().configuration;
    }
    // This minimum governs both outputs: with it set to error, a warning reaches neither the
    // platform log nor the mirror.
    if (level < configuration.minimumLevel) return;
    const auto type = platformLevel(level);
    // The platform's own minimum holds back only the platform log; the mirror below does not
    // consult it. Comparing numbers relies on the platform's levels being ordered by severity.
    if (static_cast<int>(type) >= static_cast<int>(platform::minimumLogLevel())) osLogger_.write(type, message);
    if (configuration.mirrorsToConsole && level > Level::notice)
        writeToStandardError(mirrorLine(localTimeStamp(), level, category_, message));
}

} // namespace halvenmoor

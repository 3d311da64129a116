#pragma once
// The one diagnostic channel of the audio-models library: a subsystem and a category over the
// platform log, with one process-wide minimum level and a mirror of warnings and worse to
// standard error.

#include "Platform/Log/Logger.hpp"

#include <optional>
#include <string>
#include "Platform/Foundation/RawValue.hpp"

namespace halvenmoor {

class AppLogger {
public:
    enum class Level { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    struct Configuration {
        Level minimumLevel = Level::debug;
        bool mirrorsToConsole = true;
        bool operator==(const Configuration&) const = default;
    };

    AppLogger(std::string subsystem, std::string category);
    /// Uses the current defaultSubsystem(), read once here.
    explicit AppLogger(std::string category);

    const platform::Logger& osLogger() const { return osLogger_; }
    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void debug(const std::string& message) const { log(Level::debug, message); }
    void info(const std::string& message) const { log(Level::info, message); }
    void notice(const std::string& message) const { log(Level::notice, message); }
    void warning(const std::string& message) const { log(Level::warning, message); }
    void error(const std::string& message) const { log(Level::error, message); }
    void fault(const std::string& message) const { log(Level::fault, message); }
    void log(Level level, const std::string& message) const;

    static Level minimumLevel();
    static void setMinimumLevel(Level level);
    static bool mirrorsToConsole();
    static void setMirrorsToConsole(bool mirrors);

    /// Initially "com.dravenholt".
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    /// The line written to standard error for a mirrored message, without the time stamp's
    /// dependence on the clock: "[" + time + "] [" + label + "] [Halvenmoor." + category + "] " + message + "\n".
    static std::string mirrorLine(const std::string& time, Level level, const std::string& category,
                                  const std::string& message);

private:
    platform::Logger osLogger_;
    std::string subsystem_;
    std::string category_;
};

int rawValue(AppLogger::Level level);
using platform::fromRawValue;
std::optional<AppLogger::Level> caseForRawValue(std::type_identity<AppLogger::Level>, int raw);
/// "DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "FAULT".
const char* mirrorLabel(AppLogger::Level level);

inline bool operator<(AppLogger::Level a, AppLogger::Level b) { return rawValue(a) < rawValue(b); }
inline bool operator<=(AppLogger::Level a, AppLogger::Level b) { return rawValue(a) <= rawValue(b); }
inline bool operator>(AppLogger::Level a, AppLogger::Level b) { return rawValue(a) > rawValue(b); }
inline bool operator>=(AppLogger::Level a, AppLogger::Level b) { return rawValue(a) >= rawValue(b); }

} // namespace halvenmoor

/*
 * Changes settings that belong to the whole process (environment variables, the C library's time
 * zone, the file-creation mask) and puts the earlier values back in destructors. The home and
 * time-zone helpers hold an environment scope and rely on its record of old values. Scopes that
 * touch the same setting have to end in reverse order of their start, or an inner value comes back
 * last.
 */
#include "TestSupport/ScopedEnvironment.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace testsupport {

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnvironment::remember(const std::string& name) {
    // The first change of a name decides what is restored: after two calls of set the map still
    // holds what stood before the first.
    if (saved_.count(name)) return;
    const char* current = std::getenv(name.c_str());
    // An empty optional marks a variable that did not exist, so the destructor unsets it instead
    // of leaving an empty string.
    saved_[name] = current ? std::optional<std::string>(current) : std::nullopt;
}

ScopedEnvironment& ScopedEnvironment::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

ScopedHome::ScopedHome(const std::string& root) {
    environment_.set("HOME", root)
        .set("XDG_DATA_HOME", root + "/.local/share")
        .set("XDG_CONFIG_HOME", root + "/.config")
        .set("XDG_CACHE_HOME", root + "/.cache")
        .set("XDG_STATE_HOME", root + "/.local/state")
        .set("XDG_DOCUMENTS_DIR", root + "/Documents");
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : environment_(std::in_place) { set(zone); }

ScopedTimeZone::~ScopedTimeZone() {
    // TZ has to be back before tzset reads it. Left to member destruction, it would return only
    // after this body had run.
    environment_.reset();
    ::tzset();
}

void ScopedTimeZone::set(const std::string& zone) {
    environment_->set("TZ", zone);
    ::tzset();
}

ScopedUmask::ScopedUmask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(previous_)); }

unsigned currentUmask() {
    // The text after the six characters of "Umask:" is parsed as octal, so "0022" gives 18.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    // No such line: read it the old way (the tests run on one thread at a time).
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace testsupport

#include "TestSupport/ScopedEnvironment.hpp"

#include <cstdlib>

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
    if (saved_.count(name)) return;
    const char* current = std::getenv(name.c_str());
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

} // namespace testsupport

#pragma once
// Sets or clears environment variables for the length of a scope and restores them after.
// CI runs with CI=true, and several behaviours read CI and other variables: tests that depend on
// them set or clear them here.

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ScopedEnvironment& set(const std::string& name, const std::string& value);
    ScopedEnvironment& unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

/// Points HOME and the XDG folders at `root` for the scope, so nothing touches the real home.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& root);

private:
    ScopedEnvironment environment_;
};

/// Sets the time zone (TZ) for the scope and makes the C library read it, on entry, on each
/// change and again once the previous setting is back, so no later test sees a zone left behind.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    void set(const std::string& zone);

private:
    std::optional<ScopedEnvironment> environment_;
};

/// Sets the process's file-creation mask for the scope and restores the previous one after.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned previous_;
};

/// The process's file-creation mask, read without changing it.
unsigned currentUmask();

} // namespace testsupport

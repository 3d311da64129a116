/*
 * Walks the accessibility tree from the desktop through the applications to their active windows,
 * then searches each such window depth first for the focused object and compares its role with the
 * password one. The first focused object found settles the answer. Calls to other processes may
 * fail, so a child that cannot be fetched is skipped, while a bus that does not answer gives none
 * instead of false.
 */
#include "Platform/Input/AccessibleFocus.hpp"

#include <cstdlib>
#include <mutex>

#include <atspi/atspi.h>

#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

const Logger& accessibleFocusLog() {
    static const Logger log("llc.kestravine.vellacord", "Accessibility");
    return log;
}

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Owns one reference and drops it at the end of the scope; null is allowed. Copying is off because
// two owners would release the same reference twice.
struct AccessibleRef {
    AtspiAccessible* object = nullptr;
    explicit AccessibleRef(AtspiAccessible* object) : object(object) {}
    ~AccessibleRef() {
        if (object) g_object_unref(object);
    }
    AccessibleRef(const AccessibleRef&) = delete;
    AccessibleRef& operator=(const AccessibleRef&) = delete;
};

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states) return false;
    const bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

// A failed call gives -1 rather than 0: loops over children run zero times either way, but the
// desktop's count uses the difference to tell a silent bus from an empty desktop.
int childCount(AtspiAccessible* object) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(object, &error);
    if (error) {
        g_error_free(error);
        return -1;
    }
    return count;
}

/// The focused object under `object`, looking at `budget` objects at most.
AtspiAccessible* findFocused(AtspiAccessible* object, int depth, int& budget) {
    // The budget is passed by reference through the whole walk, so it bounds the objects visited
    // in one window, not in one branch.
    if (--budget < 0 || depth > 40) return nullptr;
    // Takes an extra reference because the one held by the calling loop is dropped as the
    // recursion unwinds; whoever receives the result must release it.
    if (hasState(object, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(object));
    // Lists and tables that manage their descendants have too many to walk.
    if (hasState(object, ATSPI_STATE_MANAGES_DESCENDANTS)) return nullptr;
    const int count = childCount(object);
    for (int i = 0; i < count; ++i) {
        GError* error = nullptr;
        AccessibleRef child(atspi_accessible_get_child_at_index(object, i, &error));
        if (error) g_error_free(error);
        if (!child.object) continue;
        if (AtspiAccessible* found = findFocused(child.object, depth + 1, budget)) return found;
    }
    return nullptr;
}

} // namespace

std::optional<bool> AccessibleFocus::passwordFieldFocused() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    // Without a session bus the library would try to launch one.
    if (!environmentSet("AT_SPI_BUS_ADDRESS") && !environmentSet("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    // Runs once per process, and a failure is remembered too. atspi_init returns 1 when the
    // library was already initialised, which serves as well as 0.
    static const bool initialised = [] {
        const int status = atspi_init();
        atspi_set_timeout(1500, 5000);
        return status == 0 || status == 1;
    }();
    if (!initialised) return std::nullopt;

    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop.object) return std::nullopt;
    // The library caches what it has read, so an old answer could otherwise stand in for the
    // current tree.
    atspi_accessible_clear_cache(desktop.object);
    const int applications = childCount(desktop.object);
    if (applications < 0) {
        accessibleFocusLog().info("No accessibility bus answers: password fields cannot be told apart");
        return std::nullopt;
    }
    for (int a = 0; a < applications; ++a) {
        GError* error = nullptr;
        AccessibleRef application(atspi_accessible_get_child_at_index(desktop.object, a, &error));
        if (error) g_error_free(error);
        if (!application.object) continue;
        const int windows = childCount(application.object);
        for (int w = 0; w < windows; ++w) {
            GError* windowError = nullptr;
            AccessibleRef window(atspi_accessible_get_child_at_index(application.object, w, &windowError));
            if (windowError) g_error_free(windowError);
            if (!window.object || !hasState(window.object, ATSPI_STATE_ACTIVE)) continue;
            int budget = 3000;
            AccessibleRef focused(findFocused(window.object, 0, budget));
            if (!focused.object) continue;
            GError* roleError = nullptr;
            const AtspiRole role = atspi_accessible_get_role(focused.object, &roleError);
            if (roleError) g_error_free(roleError);
            return role == ATSPI_ROLE_PASSWORD_TEXT;
        }
    }
    return false;
}

} // namespace platform

/*
 * Creates windows on demand from factories registered by id, and tracks the open window of each
 * single kind.
 */
#include "VellacordApp/Shell/WindowRegistry.hpp"

#include <string>

namespace vellacord::app {

void WindowRegistry::registerWindow(const std::string& id, Kind kind, Factory factory) {
    // Registering an id again replaces its entry, so the tracked window is forgotten and a group's
    // count restarts at 0.
    windows_[id] = Entry{kind, std::move(factory), nullptr};
}

QWidget* WindowRegistry::open(const std::string& id) {
    const auto found = windows_.find(id);
    if (found == windows_.end()) return nullptr;
    Entry& entry = found->second;
    // The QPointer becomes null once a closed window is deleted, so the next open calls the
    // factory again.
    if (entry.kind == Kind::single && entry.window) {
        entry.window->show();
        entry.window->raise();
        entry.window->activateWindow();
        return entry.window;
    }
    QWidget* window = entry.factory();
    if (!window) return nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (entry.kind == Kind::single) entry.window = window;
    // A group's windows are told apart by their identifiers: "review-1", "review-2"…
    if (entry.kind == Kind::group && window->objectName().isEmpty())
        window->setObjectName(QString::fromStdString(id + "-" + std::to_string(++entry.opened)));
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Gives nullptr for groups too, since open() does not store their windows.
QWidget* WindowRegistry::openWindow(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.window.data();
}

} // namespace vellacord::app

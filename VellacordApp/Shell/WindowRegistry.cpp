#include "VellacordApp/Shell/WindowRegistry.hpp"

namespace vellacord::app {

void WindowRegistry::registerWindow(const std::string& id, Kind kind, Factory factory) {
    windows_[id] = Entry{kind, std::move(factory), nullptr};
}

QWidget* WindowRegistry::open(const std::string& id) {
    const auto found = windows_.find(id);
    if (found == windows_.end()) return nullptr;
    Entry& entry = found->second;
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
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRegistry::openWindow(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.window.data();
}

} // namespace vellacord::app

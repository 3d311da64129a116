#pragma once
// The application's windows by scene id ("review", "dictation", "ocr", "queue", "library"). A
// single window opens once and is raised when asked again; the review window group makes a new
// window each time. Windows and sheets of later parts of the application register here; until
// they do, the commands that open them stay disabled.

#include <functional>
#include <map>
#include <set>
#include <string>

#include <QPointer>
#include <QWidget>

namespace vellacord::app {

class WindowRegistry {
public:
    enum class Kind { single, group };
    using Factory = std::function<QWidget*()>;

    void registerWindow(const std::string& id, Kind kind, Factory factory);
    /// Marks a sheet of the review window ("export", "replaceAll") as built.
    void registerSheet(const std::string& id) { sheets_.insert(id); }
    bool isRegistered(const std::string& id) const { return windows_.count(id) > 0 || sheets_.count(id) > 0; }

    /// Opens (or raises) the window; nullptr for an id nothing registered. A group's windows are
    /// named "<id>-<n>" (QObject::objectName).
    QWidget* open(const std::string& id);
    /// The open single window of `id`, if any.
    QWidget* openWindow(const std::string& id) const;

private:
    struct Entry {
        Kind kind;
        Factory factory;
        QPointer<QWidget> window;
        /// Windows a group has opened.
        int opened = 0;
    };
    std::map<std::string, Entry> windows_;
    std::set<std::string> sheets_;
};

} // namespace vellacord::app

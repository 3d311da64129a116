#pragma once
// The pages of the Settings window and the small pieces they share. Each page reads its
// services again whenever one of them announces a change.

#include <functional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "VellacordApp/Views/SettingsWindow.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"

namespace cursorring {
class RingSettings;
}

namespace vellacord::app::settingsui {

/// Listens to a service's changes for as long as the page lives.
class ObserverLinks {
public:
    ObserverLinks() = default;
    ObserverLinks(const ObserverLinks&) = delete;
    ObserverLinks& operator=(const ObserverLinks&) = delete;
    ~ObserverLinks() {
        for (auto& [observers, token] : links_) observers->remove(token);
    }
    void add(ChangeObservers& observers, std::function<void()> observer) {
        links_.emplace_back(&observers, observers.add(std::move(observer)));
    }

private:
    std::vector<std::pair<ChangeObservers*, std::size_t>> links_;
};

/// A titled group of a grouped form with an optional footer, in `layout`.
QVBoxLayout* section(QVBoxLayout* layout, const QString& title, const QString& footer = {});
/// A wrapping caption in the secondary colour, aligned leading.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
/// A path shown on one line, shortened in the middle, selectable.
QLabel* pathLabel(QWidget* parent = nullptr);
void setElidedPath(QLabel* label, const QString& path, int width);

QWidget* makeModelsTab(const SettingsWindow::Services& services);
QWidget* makeAIAppsTab(const SettingsWindow::Services& services);
QWidget* makeCallsTab(const SettingsWindow::Services& services);
QWidget* makeWatchFolderTab(const SettingsWindow::Services& services);
QWidget* makeUpdatesTab(const SettingsWindow::Services& services);
QWidget* makeDragRingTab(cursorring::RingSettings& settings);

} // namespace vellacord::app::settingsui

#pragma once
// The review window's frame: the menus, the banner, the empty state while no document is open,
// the recording panel over everything while a recording runs, and the call consent sheet. Every
// review window shows the one document controller.

#include <functional>

#include <QMainWindow>
#include <QPointer>

#include "VellacordApp/Shell/RecordingSession.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"

class QStackedWidget;

namespace vellacord::app {

class AppCommands;
class ConsentSection;
class EmptyStateView;
class ModelSignals;
class PlaybackBar;
class RecordingPanel;
class SidebarView;

class ReviewWindow : public QMainWindow {
public:
    struct Services {
        RecordingActions recording;
        Banner::Actions banner;
        std::function<void()> togglePause;
        std::function<void()> discard;
        /// Runs when the window's content first comes on screen (the launch work).
        std::function<void()> contentAppeared;
    };

    static constexpr int minimumWindowWidth = 980;
    static constexpr int minimumWindowHeight = 640;

    ReviewWindow(ModelSignals& modelSignals, const AppCommands& commands, Services services, QWidget* parent = nullptr);

    Banner* banner() const { return banner_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    RecordingPanel* recordingPanel() const { return recordingPanel_; }
    ConsentSection* consentSection() const { return consentSection_; }
    SidebarView* sidebar() const { return sidebar_; }
    PlaybackBar* playbackBar() const { return playbackBar_; }
    /// The consent sheet while it shows.
    CallConsentSheet* consentSheet() const { return consentSheet_; }
    /// Reads the controller again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateConsentSheet();

    ModelSignals& signals_;
    Services services_;
    Banner* banner_;
    QStackedWidget* pages_;
    EmptyStateView* emptyState_;
    QWidget* documentPage_;
    ConsentSection* consentSection_;
    SidebarView* sidebar_;
    PlaybackBar* playbackBar_;
    RecordingPanel* recordingPanel_;
    QPointer<CallConsentSheet> consentSheet_;
    bool appeared_ = false;
};

} // namespace vellacord::app

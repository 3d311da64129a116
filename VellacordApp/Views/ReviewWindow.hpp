#pragma once
// The review window: the menus, the toolbar, the banner, the empty state while no document is
// open and otherwise the split view (the sidebar; the transcript with the playback bar under
// it), the recording panel over everything while a recording runs, and the sheets (call consent,
// interrupted recordings, Find and Replace All, the export sheet once it is plugged in). Every
// review window shows the one document controller; each has its own find state and undo stack.
//
// Toolbar, in order: 1 Record (microphone or call), 2 Open, 3 Language, 4 Preview removal,
// 5 find status, 6 previous match, 7 next match, 8 Save, 9 summary, 10 Export; then the search
// field. Items 3 to 10 and the field show only while a document is open.
//
// Plug-in point of the export sheet and the summary panel (items 9 and 10 stay hidden until
// they are connected): connectExport() and connectSummary(), usually from a plug-in given to
// Application::addReviewWindowPlugIn(); showExport() presents the export sheet.

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "VellacordApp/Shell/RecordingSession.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"
#include "VellacordApp/Views/RecoverySheet.hpp"
#include "VellacordApp/Views/ReplaceAllSheet.hpp"

class QAction;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QUndoGroup;
class QUndoStack;

namespace vellacord {
class FindModel;
class ModelManager;
} // namespace vellacord

namespace vellacord::app {

class AppCommands;
class ConsentSection;
class EmptyStateView;
class FindBar;
class LanguageCapabilitiesRefresher;
class LanguageNoticeView;
class LanguageToolbarMenu;
class ModelSignals;
class PlaybackBar;
class QtUndoManager;
class RecordingPanel;
class SidebarView;
class TranscriptPane;

class ReviewWindow : public QMainWindow {
public:
    struct Services {
        RecordingActions recording;
        Banner::Actions banner;
        std::function<void()> togglePause;
        std::function<void()> discard;
        /// Runs when the window's content first comes on screen (the launch work).
        std::function<void()> contentAppeared;
        /// What the recovery sheet works with; empty members take the defaults (the journal
        /// folder, the user's Trash, the desktop's file manager).
        RecoverySheet::Services recovery;
    };

    static constexpr int minimumWindowWidth = 980;
    static constexpr int minimumWindowHeight = 640;

    ReviewWindow(ModelSignals& modelSignals, AppCommands& commands, Services services, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    Banner* banner() const { return banner_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    RecordingPanel* recordingPanel() const { return recordingPanel_; }
    ConsentSection* consentSection() const { return consentSection_; }
    SidebarView* sidebar() const { return sidebar_; }
    PlaybackBar* playbackBar() const { return playbackBar_; }
    TranscriptPane* transcriptPane() const { return transcript_; }
    FindBar* findBar() const;
    FindModel& find() const;
    QSplitter* splitView() const { return split_; }
    LanguageNoticeView* languageNotice() const { return languageNotice_; }
    /// The consent sheet while it shows.
    CallConsentSheet* consentSheet() const { return consentSheet_; }
    RecoverySheet* recoverySheet() const { return recoverySheet_; }
    ReplaceAllSheet* replaceAllSheet() const { return replaceAllSheet_; }
    QMessageBox* retranscribeConfirmation() const { return retranscribeConfirmation_; }
    QDialog* exportSheet() const { return exportSheet_; }
    /// This window's undo stack and the controller's view of it.
    QUndoStack& undoStack() const;
    const std::shared_ptr<QtUndoManager>& undoManager() const { return undo_; }

    // Toolbar items (see the header's comment), and their places on the toolbar.
    QToolBar* toolbar() const { return toolbar_; }
    QToolButton* recordMenu() const { return record_; }
    QAction* openItem() const { return open_; }
    LanguageToolbarMenu* languageMenu() const { return language_; }
    QAction* languageItem() const { return languageItem_; }
    QAction* previewItem() const { return preview_; }
    QAction* saveItem() const { return save_; }
    QAction* summaryItem() const { return summaryItem_; }
    QAction* exportItem() const { return export_; }

    // ----- Plug-in point of the export sheet and the summary panel -----
    /// Shows toolbar item 10 ("Export") while a document is open and makes the window present
    /// the sheet `makeSheet` builds (parented to the window) whenever the controller's
    /// showExport turns true; every way the sheet closes clears the flag.
    void connectExport(std::function<QDialog*(QWidget* window)> makeSheet);
    /// Presents the export sheet (what showExport turning true does); nothing without
    /// connectExport or while it shows.
    void showExport();
    /// Puts `button` (the summary toggle) in toolbar item 9, shown while a document is open, and
    /// `inspector` (may be null) at the right of the transcript; the inspector shows and hides
    /// itself.
    void connectSummary(QWidget* button, QWidget* inspector);

    /// Re-reads the engine's languages whenever the model list's installed models change (and
    /// takes its rows for the refresh key). The application passes the shared model list.
    void observeModels(std::shared_ptr<ModelManager> models);

    /// Reads the controller again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildToolbar(AppCommands& commands);
    void refreshToolbar();
    /// Whether this window presents an application-wide sheet: the active one, else the first.
    bool presentsSheets() const;
    void updateConsentSheet();
    void updateRecoverySheet();
    void updateReplaceAllSheet();
    void updateExportSheet();
    void updateRetranscribeConfirmation();

    ModelSignals& signals_;
    Services services_;
    std::shared_ptr<QtUndoManager> undo_;
    QPointer<QUndoGroup> undoGroup_;
    Banner* banner_;
    QStackedWidget* pages_;
    EmptyStateView* emptyState_;
    QSplitter* split_;
    ConsentSection* consentSection_;
    SidebarView* sidebar_;
    TranscriptPane* transcript_;
    LanguageNoticeView* languageNotice_;
    PlaybackBar* playbackBar_;
    RecordingPanel* recordingPanel_;

    QToolBar* toolbar_ = nullptr;
    QToolButton* record_ = nullptr;
    QAction* recordItem_ = nullptr;
    QAction* open_ = nullptr;
    LanguageToolbarMenu* language_ = nullptr;
    QAction* languageItem_ = nullptr;
    QAction* preview_ = nullptr;
    QAction* save_ = nullptr;
    QAction* summaryItem_ = nullptr;
    QAction* export_ = nullptr;

    std::function<QDialog*(QWidget*)> makeExportSheet_;
    QPointer<CallConsentSheet> consentSheet_;
    QPointer<RecoverySheet> recoverySheet_;
    QPointer<ReplaceAllSheet> replaceAllSheet_;
    QPointer<QMessageBox> retranscribeConfirmation_;
    QPointer<QDialog> exportSheet_;
    bool appeared_ = false;
    std::unique_ptr<LanguageCapabilitiesRefresher> languageRefresher_;
    std::shared_ptr<ModelManager> models_;
    std::size_t modelsToken_ = 0;
};

} // namespace vellacord::app

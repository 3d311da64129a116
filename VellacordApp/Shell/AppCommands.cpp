/*
 * Builds the menu actions once and shares them among the menu bars of the review windows. The
 * constructor creates each action, stores it in one map under its title and connects it to the
 * document controller, the window registry or a hook. A change signal from the model leads to
 * refresh, which sets enabling and the pause title on the shared actions, so open menus follow
 * together. Registering a window sends no such signal, so whoever registers one later has to call
 * refresh. Titles double as lookup keys, so a renamed command must be renamed in refresh and
 * installMenus too.
 */
#include "VellacordApp/Shell/AppCommands.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUndoGroup>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"

namespace vellacord::app {
namespace {

constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto shift = Qt::ShiftModifier;

} // namespace

// The actions must be in the map before the refresh at the end, which looks them up by title. The
// handlers keep references to the model and the registry, so both have to outlive the actions,
// which belong to `owner`.
AppCommands::AppCommands(ModelSignals& modelSignals, WindowRegistry& windows, Hooks hooks, QObject* owner)
    : signals_(modelSignals), windows_(windows), hooks_(std::move(hooks)), owner_(owner) {
    AppModel& model = signals_.model();
    WindowRegistry* registry = &windows_;
    // Captures the id as a bare pointer, so pass string literals. The registry is asked when the
    // command is triggered, so a window may be registered after its command is made.
    auto openWindow = [registry](const char* id) { return [registry, id] { registry->open(id); }; };

    // File.
    add("Open…", QStringLiteral("Open…"), QKeySequence(ctrl | Qt::Key_O), [&model] { model.presentOpenPanel(); });
    add("Save", QStringLiteral("Save"), QKeySequence(ctrl | Qt::Key_S), [&model] { model.save(); });
    add("Export…", QStringLiteral("Export…"), QKeySequence(ctrl | Qt::Key_E), [&model] { model.setShowExport(true); });
    add("Attach audio…", QStringLiteral("Attach audio…"), {}, [&model] { model.presentAttachAudioPanel(); });
    add("Batch OCR…", QStringLiteral("Batch OCR…"), QKeySequence(shift | ctrl | Qt::Key_B), openWindow("ocr"));
    add("Dictation…", QStringLiteral("Dictation…"), QKeySequence(shift | ctrl | Qt::Key_D), openWindow("dictation"));
    add("Search Library…", QStringLiteral("Search Library…"), QKeySequence(shift | ctrl | Qt::Key_L),
        openWindow("library"));
    add("Transcription Queue…", QStringLiteral("Transcription Queue…"), {}, openWindow("queue"));
    // The hook is tested on each trigger, because calling an empty std::function throws.
    add("Settings…", QStringLiteral("Settings…"), QKeySequence(ctrl | Qt::Key_Comma), [this] {
        if (hooks_.openSettings) hooks_.openSettings();
    });
    add("Quit", QStringLiteral("Quit"), QKeySequence(ctrl | Qt::Key_Q), [this] {
        if (hooks_.quit) hooks_.quit();
    });
    // Edit: the active review window's undo stack ("Undo Replace All").
    undoGroup_ = new QUndoGroup(owner_);
    // The undo group creates these two and keeps their enabling and text in step with the active
    // stack: a step named "Replace All" shows as "Undo Replace All". So they go into the map
    // without add, and refresh leaves them alone.
    QAction* undo = undoGroup_->createUndoAction(owner_, QStringLiteral("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    actions_["Undo"] = undo;
    QAction* redo = undoGroup_->createRedoAction(owner_, QStringLiteral("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    actions_["Redo"] = redo;
    add("Find and Replace All…", QStringLiteral("Find and Replace All…"), QKeySequence(alt | ctrl | Qt::Key_F),
        [&model] { model.setShowReplaceAll(true); });
    // Help (the application menu's place on this desktop).
    add("Check for Updates…", QStringLiteral("Check for Updates…"), {}, [this] {
        if (hooks_.checkForUpdates) hooks_.checkForUpdates();
    });
    // Review.
    add("Edit Turn", QStringLiteral("Edit Turn"), QKeySequence(alt | Qt::Key_E), [&model] { model.editCurrentTurn(); });
    // The selection is read when the command runs, not when it is built; with nothing selected the
    // command does nothing.
    auto decideSelected = [&model](ReviewDocument::Decision decision) {
        if (auto finding = model.selectedFinding()) model.decide(decision, *finding, true);
    };
    add("Replace the Selected Identifier", QStringLiteral("Replace the Selected Identifier"),
        QKeySequence(alt | Qt::Key_R), [decideSelected] { decideSelected(ReviewDocument::Decision::redact); });
    add("Leave the Selected Identifier In", QStringLiteral("Leave the Selected Identifier In"),
        QKeySequence(alt | Qt::Key_L), [decideSelected] { decideSelected(ReviewDocument::Decision::keep); });
    add("Next to Review", QStringLiteral("Next to Review"), QKeySequence(alt | Qt::Key_Down),
        [&model] { model.selectUndecidedFinding(std::nullopt, false); });
    add("Previous to Review", QStringLiteral("Previous to Review"), QKeySequence(alt | Qt::Key_Up),
        [&model] { model.selectUndecidedFinding(std::nullopt, true); });
    add("Replace All Remaining", QStringLiteral("Replace All Remaining"), QKeySequence(alt | shift | Qt::Key_R),
        [&model] { model.redactAllRemaining(); });
    // Playback.
    add("Pause Recording", QStringLiteral("Pause Recording"), QKeySequence(pauseRecordingShortcut), [this] {
        if (hooks_.toggleRecordingPause) hooks_.toggleRecordingPause();
    });
    add("Play or Pause", QStringLiteral("Play or Pause"), QKeySequence(alt | Qt::Key_K),
        [&model] { model.togglePlayback(); });
    // The current playing state goes along with the new time, so the seek knows whether playback
    // was running. No range is applied here: at 3 seconds the target is -2, and
    // QtMediaPlayer::seek raises a negative target to 0.
    add("Back 5 Seconds", QStringLiteral("Back 5 Seconds"), QKeySequence(alt | Qt::Key_Left),
        [&model] { model.seek(model.clock().time() - 5, model.isPlaying()); });
    add("Forward 5 Seconds", QStringLiteral("Forward 5 Seconds"), QKeySequence(alt | Qt::Key_Right),
        [&model] { model.seek(model.clock().time() + 5, model.isPlaying()); });

    // The signal carries the field as a plain int, hence the cast. The cases are the model fields
    // that refresh reads; a new condition there needs its field added here, or the menus go stale.
    QObject::connect(&signals_, &ModelSignals::changed, owner_, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::doc:
        case Field::isProcessing:
        case Field::turns:
        case Field::isRecording:
        case Field::isRecordingPaused:
            refresh();
            break;
        default:
            break;
        }
    });
    // No signal has arrived yet, so the starting state is set by hand.
    refresh();
}

// The new action belongs to `owner_`; the map and the returned pointer only borrow it. Keys must
// be unique: a second add with the same key would hide the first action from action().
QAction* AppCommands::add(const std::string& key, const QString& title, const QKeySequence& shortcut,
                          std::function<void()> handler) {
    auto* action = new QAction(title, owner_);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, owner_, [handler = std::move(handler)] { handler(); });
    actions_[key] = action;
    return action;
}

// The map key stays "Pause Recording" while refresh changes the visible text, so the other title
// is sent back to that key. Titles match exactly, including the "…" character.
QAction* AppCommands::action(const std::string& title) const {
    if (title == "Resume Recording") return action("Pause Recording");
    const auto found = actions_.find(title);
    return found == actions_.end() ? nullptr : found->second;
}

// Can be called any number of times, since it derives the whole state anew. It uses the lookups
// unchecked, so each title here must have been added by the constructor.
void AppCommands::refresh() {
    const AppModel& model = signals_.model();
    const bool hasDocument = model.doc() != nullptr;
    action("Save")->setEnabled(hasDocument);
    // The command just sets a flag in the model, so it also needs the "export" window to be
    // registered: with a document open but no such window it stays grey.
    action("Export…")->setEnabled(hasDocument && windows_.isRegistered("export"));
    action("Attach audio…")->setEnabled(hasDocument && !model.isProcessing());
    action("Find and Replace All…")->setEnabled(hasDocument && windows_.isRegistered("replaceAll"));
    action("Edit Turn")->setEnabled(!model.turns().empty());
    // Each id in this list needs an entry in `titles`, as at() throws for a missing one.
    for (const char* id : {"ocr", "dictation", "library", "queue"}) {
        static const std::map<std::string, std::string> titles = {{"ocr", "Batch OCR…"},
                                                                   {"dictation", "Dictation…"},
                                                                   {"library", "Search Library…"},
                                                                   {"queue", "Transcription Queue…"}};
        action(titles.at(id))->setEnabled(windows_.isRegistered(id));
    }
    action("Check for Updates…")->setEnabled(static_cast<bool>(hooks_.checkForUpdates));
    action("Settings…")->setEnabled(windows_.isRegistered("settings") && static_cast<bool>(hooks_.openSettings));
    QAction* pause = action("Pause Recording");
    pause->setEnabled(model.isRecording());
    // Only the text changes. As the menu bars share this action, they all show the new title at
    // once.
    pause->setText(model.isRecordingPaused() ? QStringLiteral("Resume Recording") : QStringLiteral("Pause Recording"));
}

// QMenu::addAction does not take ownership, so a window can go with its menus while the actions
// stay for the others.
void AppCommands::installMenus(QMenuBar* bar) const {
    auto addAll = [this](QMenu* menu, std::initializer_list<const char*> titles) {
        for (const char* title : titles) {
            // A null entry in a list stands for a separator.
            if (title == nullptr)
                menu->addSeparator();
            else
                menu->addAction(action(title));
        }
    };
    addAll(bar->addMenu(QStringLiteral("File")),
           {"Open…", "Save", "Export…", "Attach audio…", nullptr, "Batch OCR…", "Dictation…", "Search Library…",
            "Transcription Queue…", nullptr, "Settings…", nullptr, "Quit"});
    addAll(bar->addMenu(QStringLiteral("Edit")), {"Undo", "Redo", nullptr, "Find and Replace All…"});
    addAll(bar->addMenu(QStringLiteral("Review")),
           {"Edit Turn", nullptr, "Replace the Selected Identifier", "Leave the Selected Identifier In", "Next to Review",
            "Previous to Review", nullptr, "Replace All Remaining"});
    addAll(bar->addMenu(QStringLiteral("Playback")),
           {"Pause Recording", nullptr, "Play or Pause", "Back 5 Seconds", "Forward 5 Seconds"});
    addAll(bar->addMenu(QStringLiteral("Help")), {"Check for Updates…"});
}

} // namespace vellacord::app

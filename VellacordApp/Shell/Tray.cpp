/*
 * Keeps a status icon and its menu in step with the dictation state. Each update swaps the icon
 * and builds the menu anew from the given state, and the entries call back through the actions
 * handed to the constructor. Nothing is visible until show() finds a tray, but the menu is filled
 * from construction on.
 */
#include "VellacordApp/Shell/Tray.hpp"

#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>

#include "VellacordApp/Shell/Symbols.hpp"

namespace vellacord::app {

// The names returned must have entries in the symbol table, or the tray icon comes out null. Idle
// leaves the switch and shares the final return.
const char* Tray::symbolFor(Phase phase) {
    switch (phase) {
    case Phase::recording: return "record.circle.fill";
    case Phase::transcribing: return "ellipsis.circle";
    case Phase::idle: break;
    }
    return "mic";
}

// The menu has no parent, so the destructor deletes it. The icon is a child of `owner` and is
// deleted by the destructor as well, so a Tray must be destroyed before its owner.
Tray::Tray(Actions actions, QObject* owner)
    : actions_(std::move(actions)), menu_(new QMenu), icon_(new QSystemTrayIcon(owner)) {
    icon_->setContextMenu(menu_);
    icon_->setToolTip(QStringLiteral("Vellacord"));
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; other reasons, such as the request for the context menu, are
        // ignored here.
        if (reason == QSystemTrayIcon::Trigger && actions_.openReviewWindow) actions_.openReviewWindow();
    });
    update(State{});
}

Tray::~Tray() {
    // The icon goes first: it refers to its menu until it is gone.
    delete icon_;
    delete menu_;
}

bool Tray::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    icon_->show();
    return true;
}

void Tray::update(const State& state) {
    symbol_ = symbolFor(state.phase);
    icon_->setIcon(symbolIcon(symbol_));
    // Clearing deletes the entries the menu owns, and their connections go with them, so repeated
    // updates do not stack up callbacks.
    menu_->clear();
    QAction* toggle = menu_->addAction(state.phase == Phase::recording ? QStringLiteral("Stop and type")
                                                                       : QStringLiteral("Start dictating"));
    // While transcribing, the entry reads "Start dictating" but is disabled, so a new recording
    // cannot be started from here until that phase ends.
    toggle->setEnabled(state.dictationAvailable && state.phase != Phase::transcribing);
    QObject::connect(toggle, &QAction::triggered, icon_, [this] {
        if (actions_.toggleDictation) actions_.toggleDictation();
    });
    menu_->addAction(QStringLiteral("Shortcut: Ctrl+Alt+Space"))->setEnabled(false);
    if (!state.styles.empty()) {
        QMenu* styles = menu_->addMenu(QStringLiteral("Style"));
        auto* group = new QActionGroup(styles);
        for (std::size_t i = 0; i < state.styles.size(); ++i) {
            const std::string& style = state.styles[i];
            // A style without an id of its own uses its name: styles {"Plain", "Formal"} with ids
            // {"p1"} give "p1" and "Formal".
            const std::string id = i < state.styleIDs.size() ? state.styleIDs[i] : style;
            QAction* entry = styles->addAction(QString::fromStdString(style));
            entry->setCheckable(true);
            // The selection is compared by name, whereas the callback below passes the id.
            entry->setChecked(style == state.selectedStyle);
            entry->setEnabled(state.dictationAvailable);
            group->addAction(entry);
            // The id is captured by value, because `state` may be gone by the time the entry is
            // clicked.
            QObject::connect(entry, &QAction::triggered, icon_, [this, id] {
                if (actions_.selectStyle) actions_.selectStyle(id);
            });
        }
    }
    if (!state.message.empty()) {
        menu_->addSeparator();
        menu_->addAction(QString::fromStdString(state.message))->setEnabled(false);
    }
    menu_->addSeparator();
    QAction* dictation = menu_->addAction(QStringLiteral("Open Dictation…"));
    dictation->setEnabled(static_cast<bool>(actions_.openDictation));
    QObject::connect(dictation, &QAction::triggered, icon_, [this] {
        if (actions_.openDictation) actions_.openDictation();
    });
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    settings->setEnabled(static_cast<bool>(actions_.openSettings));
    QObject::connect(settings, &QAction::triggered, icon_, [this] {
        if (actions_.openSettings) actions_.openSettings();
    });
    menu_->addSeparator();
    QAction* open = menu_->addAction(QStringLiteral("Open Review Window"));
    QObject::connect(open, &QAction::triggered, icon_, [this] {
        if (actions_.openReviewWindow) actions_.openReviewWindow();
    });
    QAction* quit = menu_->addAction(QStringLiteral("Quit Vellacord"));
    QObject::connect(quit, &QAction::triggered, icon_, [this] {
        if (actions_.quit) actions_.quit();
    });
}

} // namespace vellacord::app

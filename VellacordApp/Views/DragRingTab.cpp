// The Settings window's "Drag ring" tab: whether the ring opens, and the key held while dragging,
// bound straight to the ring's settings (a change is stored at once and used at the next drag).

#include <QHBoxLayout>

#include "CursorRing/RingSettings.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"

namespace vellacord::app::settingsui {

// Builds the page without a parent, so the caller has to place or own it. The handlers hold a
// reference to settings, which must therefore outlive the page. Control changes go to the
// settings, and their changed signal runs refresh to bring both controls back in line.
QWidget* makeDragRingTab(cursorring::RingSettings& settings) {
    using Modifier = cursorring::RingSettings::Modifier;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QVBoxLayout* ring = section(
        layout, QStringLiteral("Drag ring"),
        QStringLiteral("Drag files from the file manager or any app and hold the key: a ring opens at the pointer with "
                       "what Vellacord can do with those files, such as Transcribe or Run OCR now. Drop on one to run "
                       "it, or in the middle to cancel. It needs no permission and Vellacord stays in the background "
                       "until you drop. Every action is also in the menus."));
    auto* enabled = new QCheckBox(QStringLiteral("Open the drag ring"));
    enabled->setObjectName(QStringLiteral("dragRingEnabled"));
    ring->addWidget(enabled);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Key to hold while dragging"));
    auto* key = new QComboBox;
    key->setObjectName(QStringLiteral("dragRingModifier"));
    // Each entry carries its enum value as item data, so the order of the entries can change
    // without altering what is stored.
    key->addItem(QStringLiteral("Alt"), static_cast<int>(Modifier::option));
    key->addItem(QStringLiteral("Control"), static_cast<int>(Modifier::control));
    key->addItem(QStringLiteral("Shift"), static_cast<int>(Modifier::shift));
    label->setBuddy(key);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(key);
    ring->addLayout(row);
    layout->addStretch();

    // Signals are blocked while the controls are filled; otherwise showing the stored values would
    // call the setters again.
    const auto refresh = [&settings, enabled, key] {
        const QSignalBlocker blockEnabled(enabled);
        const QSignalBlocker blockKey(key);
        enabled->setChecked(settings.isEnabled());
        // Looks the row up by value: a stored shift gives index 2. A value with no entry gives -1,
        // which leaves the box without a choice.
        key->setCurrentIndex(key->findData(static_cast<int>(settings.modifier())));
        // Switched off, the key keeps its value and cannot be changed.
        key->setEnabled(settings.isEnabled());
    };
    refresh();
    // With page as context, the connection ends when the page is destroyed, so refresh cannot
    // reach deleted controls.
    QObject::connect(&settings, &cursorring::RingSettings::changed, page, refresh);
    QObject::connect(enabled, &QCheckBox::toggled, page, [&settings](bool on) { settings.setEnabled(on); });
    QObject::connect(key, &QComboBox::currentIndexChanged, page, [&settings, key](int index) {
        settings.setModifier(static_cast<Modifier>(key->itemData(index).toInt()));
    });
    return page;
}

} // namespace vellacord::app::settingsui

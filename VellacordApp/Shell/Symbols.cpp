/*
 * Turns symbol names into icons from the desktop's theme, gives the named colours their fixed
 * values and reads whether motion should be reduced. An icon request looks its symbol up in the
 * table, makes sure the theme's search paths are set, then asks Qt for the icon. That setup
 * happens once per process and is shared by both icon functions, so callers need no call before
 * them. A symbol without an entry ends early as a null icon.
 */
#include "VellacordApp/Shell/Symbols.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include <QString>
#include <QStringList>

#include "Platform/Foundation/Bundle.hpp"

#ifdef VELLACORD_HAVE_GIO
#include <gio/gio.h>
#endif

namespace vellacord::app {
namespace {

// Several symbols may share an icon ("record.circle" and "record.circle.fill" both give
// "media-record"), so the table cannot be read backwards. The views point at string literals, so a
// name returned from here stays valid for the whole run.
constexpr std::pair<std::string_view, std::string_view> symbolIconNames[] = {
    {"waveform", "audio-x-generic"},
    {"record.circle", "media-record"},
    {"record.circle.fill", "media-record"},
    {"phone.circle", "call-start"},
    {"pause.fill", "media-playback-pause"},
    {"play.fill", "media-playback-start"},
    {"stop.fill", "media-playback-stop"},
    {"mic", "microphone-sensitivity-high"},
    {"text.bubble", "mail-message-new"},
    {"folder.badge.gearshape", "folder-saved-search"},
    {"arrow.triangle.2.circlepath", "software-update-available"},
    {"ellipsis.circle", "content-loading"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"folder", "folder"},
    {"doc", "text-x-generic"},
    {"doc.on.doc", "edit-copy"},
    {"text.alignleft", "format-justify-left"},
    {"magnifyingglass", "edit-find"},
    {"gearshape", "preferences-system"},
    {"xmark", "window-close"},
    {"checkmark", "object-select"},
    // The playback bar and the review sidebar.
    {"gobackward.5", "media-seek-backward"},
    {"goforward.5", "media-seek-forward"},
    {"speaker.slash", "audio-volume-muted"},
    {"pause.circle", "media-playback-pause"},
    {"arrow.down.circle", "go-down"},
    // Names with bitmaps in Adwaita, so that they show without an SVG icon engine.
    {"checkmark.circle", "emblem-default"},
    {"checkmark.circle.fill", "emblem-default"},
    {"xmark.circle", "window-close"},
    {"xmark.circle.fill", "process-stop"},
    {"arrow.triangle.merge", "system-users"},
    {"doc.badge.gearshape", "document-save-as"},
    // Identifier kinds, decisions and the finding card.
    {"person", "avatar-default"},
    {"mappin.and.ellipse", "mark-location"},
    {"building.2", "network-workgroup"},
    {"envelope", "mail-unread"},
    {"phone", "call-start"},
    {"house", "user-home"},
    {"link", "insert-link"},
    {"calendar", "x-office-calendar"},
    {"number", "contact-new"},
    {"birthday.cake", "emblem-favorite"},
    {"circle.dotted", "dialog-question"},
    {"chevron.up", "go-up"},
    {"chevron.down", "go-down"},
    // The review window's toolbar.
    {"globe", "preferences-desktop-locale"},
    {"eye.slash", "security-high"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.up", "document-send"},
    // The batch OCR window.
    {"text.viewfinder", "edit-find"},
    {"tray.full", "document-open"},
    {"plus", "list-add"},
    {"doc.text.image", "image-x-generic"},
    {"xmark.octagon", "dialog-error"},
    {"clock", "document-open-recent"},
    {"chart.bar", "x-office-spreadsheet"},
    {"character.book.closed", "accessories-dictionary"},
    {"text.badge.plus", "insert-text"},
    {"textformat", "preferences-desktop-font"},
    {"stop.circle.fill", "media-playback-stop"},
    {"ellipsis", "content-loading"},
    {"arrow.right", "go-next"},
    // The drop ring and its settings tab.
    {"paperclip", "mail-attachment"},
    {"doc.text", "x-office-document"},
    {"doc.text.viewfinder", "insert-image"},
    {"circle.circle", "input-mouse"},
};

} // namespace

// Searches from the top and stops at the first match, so a second entry for the same symbol would
// have no effect. The match is exact: "mic.fill" does not find "mic".
std::string_view iconNameForSymbol(std::string_view symbol) {
    for (const auto& [name, icon] : symbolIconNames)
        if (name == symbol) return icon;
    return {};
}

namespace {

// Without a desktop's platform theme Qt looks for icons in its resources only: the system's icon
// folders are added, and Adwaita is the theme when none is set.
void prepareIconTheme() {
    // The static's initializer runs on the first call only. Changes to the environment variables
    // after that are not seen.
    static const bool prepared = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // A variable that is set but empty counts as unset. With XDG_DATA_HOME empty and
        // HOME=/home/user the folder added is /home/user/.local/share/icons; with neither set, no
        // personal folder is added.
        if (dataHome && *dataHome)
            paths << QString::fromLocal8Bit(dataHome) + QStringLiteral("/icons");
        else if (home && *home)
            paths << QString::fromLocal8Bit(home) + QStringLiteral("/.local/share/icons");
        const char* dataDirs = std::getenv("XDG_DATA_DIRS");
        const QString dirs = dataDirs && *dataDirs ? QString::fromLocal8Bit(dataDirs)
                                                   : QStringLiteral("/usr/local/share:/usr/share");
        // "/usr/local/share:/usr/share" gives /usr/local/share/icons and /usr/share/icons. Empty
        // parts, as in "/a::/b", are skipped because they would otherwise add "/icons" at the
        // root.
        for (const auto& dir : dirs.split(':', Qt::SkipEmptyParts)) paths << dir + QStringLiteral("/icons");
        // An install under any prefix finds its own icon.
        if (const auto installed = platform::Bundle::installedFolder("share/icons"))
            paths << QString::fromStdString(installed->string());
        // Qt's own paths came first in the list and the first of each duplicate is kept, so their
        // order of precedence does not change.
        paths.removeDuplicates();
        QIcon::setThemeSearchPaths(paths);
        // "hicolor" is what Qt reports without a desktop; it holds application icons only.
        const auto unset = [](const QString& theme) { return theme.isEmpty() || theme == QLatin1String("hicolor"); };
        // A theme the desktop has chosen is kept. The fallback is checked separately, so that
        // Adwaita can fill in icons which that theme lacks.
        if (unset(QIcon::themeName())) QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (unset(QIcon::fallbackThemeName())) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)prepared;
}

} // namespace

QIcon applicationIcon() {
    prepareIconTheme();
    return QIcon::fromTheme(QStringLiteral("llc.kestravine.vellacord"));
}

// The table is asked before the theme is prepared, so an unknown symbol returns without touching
// Qt's theme settings.
QIcon symbolIcon(std::string_view symbol) {
    const auto name = iconNameForSymbol(symbol);
    if (name.empty()) return {};
    prepareIconTheme();
    // The length is passed along because a string_view does not promise a terminating zero.
    const QString iconName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QIcon icon = QIcon::fromTheme(iconName);
    // Newer themes ship some icons in their symbolic form only.
    if (icon.isNull()) icon = QIcon::fromTheme(iconName + QStringLiteral("-symbolic"));
    // Still null when neither form of the name is found, so a known symbol can also give an empty
    // icon.
    return icon;
}

// The switch has no default, which lets the compiler warn when a new enumerator has no colour
// here.
QColor namedColor(NamedColor color) {
    switch (color) {
    case NamedColor::brandAccent:
        // The same value as accentPurple below; they are separate cases, so changing one leaves
        // the other as it is.
        return QColor::fromRgbF(0.36f, 0.24f, 0.56f);
    case NamedColor::accentPurple:
        return QColor::fromRgbF(0.36f, 0.24f, 0.56f);
    case NamedColor::recordingRed:
        return QColor(0xe0, 0x1b, 0x24);
    case NamedColor::secondary:
        return QColor(0x77, 0x76, 0x7b);
    case NamedColor::meterTrack:
        // Black at alpha 31 of 255, about 12 percent, so what lies behind the bar shows through.
        return QColor(0, 0, 0, 0x1f);
    case NamedColor::warningOrange:
        return QColor(0xc6, 0x46, 0x00);
    case NamedColor::errorBackground:
        // The red of recordingRed at alpha 38 of 255, about 15 percent.
        return QColor(0xe0, 0x1b, 0x24, 38);
    }
    // Reached only by a value outside the enumeration; the result is an invalid QColor.
    return {};
}

bool reduceMotion() {
    // Any text that is not empty decides here: "1" gives true, while "0" or "yes" gives false. An
    // empty variable falls through to the desktop's setting.
    if (const char* forced = std::getenv("VELLACORD_REDUCE_MOTION"); forced && *forced)
        return std::string_view(forced) == "1";
#ifdef VELLACORD_HAVE_GIO
    // Looked up first: GSettings aborts the process on a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    // The key is checked as well as the schema, since reading a key the schema lacks is a fatal
    // error in GSettings too.
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    // The lookup handed over a reference. It is released before the next return so that both paths
    // give it back.
    g_settings_schema_unref(schema);
    if (!hasKey) return false;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const bool animations = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
    // The setting says whether animations are on, so the answer is its opposite: enable-animations
    // false gives true here.
    return !animations;
#else
    // Built without GIO, only the environment variable can ask for reduced motion.
    return false;
#endif
}

} // namespace vellacord::app

#pragma once
// The one table from the symbol names the windows use ("record.circle", "waveform") to the
// desktop's icon names, the named colours, and the desktop's reduce-motion setting.

#include <string_view>

#include <QColor>
#include <QIcon>

namespace vellacord::app {

/// The freedesktop icon name for a symbol name; empty for a symbol the table does not know.
std::string_view iconNameForSymbol(std::string_view symbol);
/// The theme's icon for a symbol (Adwaita's when the theme lacks it); a null icon when unknown.
QIcon symbolIcon(std::string_view symbol);
/// The application's own icon (installed in the hicolor theme as "llc.kestravine.vellacord").
QIcon applicationIcon();

enum class NamedColor {
    /// The review window's accent.
    brandAccent,
    /// The call consent sheet's Start button and the call meters.
    accentPurple,
    /// The recording dot and a level above -5 dB.
    recordingRed,
    /// Secondary text and the paused dot.
    secondary,
    /// The empty part of a level bar.
    meterTrack,
    /// Warnings and overdue notices.
    warningOrange,
    /// The error banner's background.
    errorBackground,
};
QColor namedColor(NamedColor color);

/// True when the desktop asks for no animations (GNOME's "enable-animations" switched off).
/// VELLACORD_REDUCE_MOTION=1 or 0 overrides it.
bool reduceMotion();

} // namespace vellacord::app

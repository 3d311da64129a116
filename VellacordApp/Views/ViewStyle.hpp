#pragma once
// The text styles and button looks the windows share.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace vellacord::app::viewstyle {

enum class TextStyle { title2, title3, body, callout, caption, caption2, footnote };

/// `base` sized for the text style, at `weight`.
QFont font(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);
/// A label that shows its text exactly as it is, never as markup. Text that comes from files,
/// servers or the user goes into plain labels only: a label left to guess would draw a line that
/// starts with a tag as a web page (and load the images it names).
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
/// Makes an existing label plain (see plainLabel).
void makePlain(QLabel* label);
/// A tooltip that shows `text` exactly as it is: tooltips guess at markup the way labels do.
QString plainToolTip(const QString& text);
/// A wrapping caption in the secondary colour, plain text; `width` > 0 fixes its width.
QLabel* captionLabel(const QString& text, QWidget* parent, int width = 0, TextStyle style = TextStyle::caption);
/// A filled button in `tint` with white text.
void makeProminent(QPushButton* button, const QColor& tint);
/// Room on both sides of a plain button's title.
void padButton(QPushButton* button);
/// A button drawn as a link.
void makeLink(QPushButton* button);
/// Sets a label's text colour.
void setTextColor(QWidget* widget, const QColor& color);
/// A symbol's shape filled with `color`, `size` pixels square; null for an unknown symbol.
QPixmap tintedSymbol(std::string_view symbol, int size, const QColor& color);
/// The same as an icon, for buttons.
QIcon tintedSymbolIcon(std::string_view symbol, int size, const QColor& color);
/// A filled circle `side` points across, drawn sharp on high-density screens.
QPixmap dotPixmap(const QColor& color, int side);
/// Empties a layout (nested layouts too). The widgets leave at once and are deleted later, so a
/// button may rebuild the layout that holds it from its own click.
void clearLayout(QLayout* layout);
/// The recording pause command's shortcut as the menus show it.
QString pauseRecordingShortcutText();

} // namespace vellacord::app::viewstyle

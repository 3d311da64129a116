/*
 * Builds the shared looks of labels, buttons and small pictures on top of stock Qt widgets. The
 * label helpers stack: a caption starts as a plain label and then gets wrapping, a scaled font and
 * a palette colour. Buttons are restyled through style sheets, while symbols are repainted pixel
 * by pixel in one colour. The helpers keep no state between calls, and emptying a layout is the
 * one operation here that gives widgets up for deletion.
 */
#include "VellacordApp/Views/ViewStyle.hpp"

#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>

#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Symbols.hpp"

namespace vellacord::app::viewstyle {

QFont font(const QFont& base, TextStyle style, QFont::Weight weight) {
    QFont result = base;
    // A font sized in pixels reports a point size of -1, so 10 points stand in for it. A 10 point
    // base gives 16 points for title2 and 8 for caption2.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    qreal scale = 1;
    switch (style) {
    case TextStyle::title2: scale = 1.6; break;
    case TextStyle::title3: scale = 1.4; break;
    case TextStyle::body: scale = 1; break;
    case TextStyle::callout: scale = 0.95; break;
    case TextStyle::caption: scale = 0.85; break;
    case TextStyle::caption2: scale = 0.8; break;
    case TextStyle::footnote: scale = 0.9; break;
    }
    result.setPointSizeF(size * scale);
    result.setWeight(weight);
    return result;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // A label inside a button draws in the button's text role.
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The format is set before the text, so the label never holds the text while still free to
    // guess at markup.
    makePlain(label);
    label->setText(text);
    return label;
}

void makePlain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

QString plainToolTip(const QString& text) {
    // Only text that would be taken for markup changes; the rest stays as it is.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

QLabel* captionLabel(const QString& text, QWidget* parent, int width, TextStyle style) {
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font(label->font(), style));
    setTextColor(label, namedColor(NamedColor::secondary));
    if (width > 0) label->setFixedWidth(width);
    return label;
}

namespace {

// A disabled prominent button: the tint washed out towards grey.
QColor disabledTint(const QColor& tint) {
    // Keeps the hue and a quarter of the saturation, so a tint with saturation 200 comes out at
    // 50.
    QColor grey = QColor::fromHsv(tint.hue(), tint.saturation() / 4, 190);
    grey.setAlpha(200);
    return grey;
}

} // namespace

void makeProminent(QPushButton* button, const QColor& tint) {
    // The plain name() leaves alpha out, while HexArgb carries the grey's alpha of 200 into the
    // style sheet.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 14px; }"
                                         "QPushButton:disabled { background: %2; color: rgba(255, 255, 255, 200); }")
                              .arg(tint.name(), disabledTint(tint).name(QColor::HexArgb)));
}

// Measures the title as it is now, so call it after the title and font are set; a longer title set
// later gets no extra room.
void padButton(QPushButton* button) { button->setMinimumWidth(button->sizeHint().width() + 16); }

void makeLink(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 0 4px; }"));
}

QPixmap tintedSymbol(std::string_view symbol, int size, const QColor& color) {
    QPixmap pixmap = symbolIcon(symbol).pixmap(size, size);
    // A painter cannot draw on a null pixmap, so an unknown symbol goes back before one is made.
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so filling the
    // whole rectangle still leaves the symbol's shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QIcon tintedSymbolIcon(std::string_view symbol, int size, const QColor& color) {
    const QPixmap pixmap = tintedSymbol(symbol, size, color);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QPixmap dotPixmap(const QColor& color, int side) {
    const qreal ratio = 2;
    // The pixmap has twice the pixels but is drawn in points: side 8 makes 16 by 16 pixels, and
    // the circle below is still given as 8 across.
    QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    return pixmap;
}

QString pauseRecordingShortcutText() {
    return QKeySequence(AppCommands::pauseRecordingShortcut).toString(QKeySequence::NativeText);
}

void clearLayout(QLayout* layout) {
    // takeAt hands over ownership of the item, so it is deleted below. Deleting a widget's item
    // leaves the widget itself alive until deleteLater takes effect.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout()) clearLayout(inner);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace vellacord::app::viewstyle

/*
 * Makes a push button out of a column of widgets or layouts. The size methods answer from that
 * column instead of the button's text and icon, so the row is as tall as its lines need.
 */
#include "VellacordApp/Views/RowButton.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace vellacord::app {

RowButton::RowButton(QWidget* parent, int spacing, int verticalPadding) : QPushButton(parent) {
    setFlat(true);
    // Keeps Enter in a dialog from pressing a row that merely has the focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    column_->setSpacing(spacing);
}

void RowButton::addLine(QWidget* line) {
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    column_->addWidget(line);
}

void RowButton::addLine(QLayout* line) { column_->addLayout(line); }

void RowButton::paintEvent(QPaintEvent*) {
    // No bezel: the row's own lines are the button; a press shades it.
    if (!isDown()) return;
    QPainter painter(this);
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlphaF(0.15f);
    painter.fillRect(rect(), shade);
}

QSize RowButton::sizeHint() const { return column_->sizeHint(); }

QSize RowButton::minimumSizeHint() const { return column_->minimumSize(); }

// Lets wrapping labels make the row taller when it gets narrower.
int RowButton::heightForWidth(int width) const { return column_->heightForWidth(width); }

} // namespace vellacord::app

/*
 * Builds the labels, row buttons and row list that the dictation tabs are made of. The list keeps
 * rows, the lines between them and a final stretch in one layout. New items go in just before that
 * stretch, and rows are told from lines by a property set when they are added.
 */
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"

#include <QFrame>

#include "VellacordApp/Shell/Symbols.hpp"

namespace vellacord::app::dictationui {

QLabel* secondaryText(const QString& text, viewstyle::TextStyle style, QWidget* parent) {
    QLabel* label = viewstyle::captionLabel(text, parent, 0, style);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent) {
    QLabel* label = viewstyle::plainLabel(text, parent);
    // Derived from the label's own font, so the family is kept.
    label->setFont(viewstyle::font(label->font(), viewstyle::TextStyle::body, QFont::DemiBold));
    return label;
}

QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The red is passed as a fixed colour name, while palette(link) is looked up in the widget's
    // palette.
    const QString color = destructive ? namedColor(NamedColor::recordingRed).name() : QStringLiteral("palette(link)");
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 4px; }").arg(color));
    return button;
}

RowList::RowList(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    auto* content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(8, 4, 8, 4);
    rows_->setSpacing(0);
    // Pushes the rows to the top when they do not fill the height. addRow() counts on it being the
    // last item.
    rows_->addStretch();
    setWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void RowList::clear() {
    // Clearing the layout takes the stretch with it, so it has to be put back before the next
    // addRow().
    viewstyle::clearLayout(rows_);
    rows_->addStretch();
}

void RowList::addRow(QWidget* row) {
    // A thin line between rows, as a list draws them.
    if (rowCount() > 0) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        line->setProperty("rowSeparator", true);
        // Just before the stretch: with one row and the stretch, count() is 2, so the line goes in
        // at 1 and the new row then at 2.
        rows_->insertWidget(rows_->count() - 1, line);
    }
    row->setProperty("listRow", true);
    rows_->insertWidget(rows_->count() - 1, row);
}

// Counts tagged widgets only. Three rows make six layout items: three rows, two lines and the
// stretch, whose widget() is null.
int RowList::rowCount() const {
    int count = 0;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* widget = rows_->itemAt(i)->widget(); widget && widget->property("listRow").toBool()) ++count;
    return count;
}

// Takes a zero-based index that skips the lines; an index out of range gives null.
QWidget* RowList::row(int index) const {
    int count = 0;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* widget = rows_->itemAt(i)->widget(); widget && widget->property("listRow").toBool())
            if (count++ == index) return widget;
    return nullptr;
}

} // namespace vellacord::app::dictationui

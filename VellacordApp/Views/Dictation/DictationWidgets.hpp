#pragma once
// Small pieces the dictation window's tabs share: texts in the secondary colour, headlines,
// borderless row buttons, and the scrolling column the lists live in.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app::dictationui {

/// A wrapping, leading-aligned text in the secondary colour.
QLabel* secondaryText(const QString& text, viewstyle::TextStyle style = viewstyle::TextStyle::callout,
                      QWidget* parent = nullptr);
/// A headline: the body size at semibold weight.
QLabel* headline(const QString& text, QWidget* parent = nullptr);
/// A borderless button for a list row; a destructive one is drawn in red.
QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent = nullptr);

/// A vertical list of rows in a scroll area that stretches to fill the space it is offered.
class RowList : public QScrollArea {
public:
    explicit RowList(QWidget* parent = nullptr);
    /// Removes every row (deleted later, so a row's own button may ask for it).
    void clear();
    void addRow(QWidget* row);
    int rowCount() const;
    QWidget* row(int index) const;

private:
    QVBoxLayout* rows_;
};

} // namespace vellacord::app::dictationui

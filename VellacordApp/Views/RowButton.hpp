#pragma once
// A flat button that is a whole row: its children (labels, lines) are laid out in a column and
// pass clicks through, so pressing anywhere on the row presses the button.

#include <QPushButton>

class QVBoxLayout;

namespace vellacord::app {

class RowButton : public QPushButton {
public:
    explicit RowButton(QWidget* parent = nullptr, int spacing = 2, int verticalPadding = 2);

    /// Adds a line under the previous ones; it no longer takes clicks itself.
    void addLine(QWidget* line);
    void addLine(QLayout* line);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

} // namespace vellacord::app

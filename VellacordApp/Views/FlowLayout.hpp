#pragma once
// A layout that places its children at their ideal sizes from left to right, `spacing` apart,
// and starts a new line `spacing` below the tallest child of the line before when the next child
// would pass the right edge and the line is not empty. A child wider than the space stands alone
// on its line and overflows it; nothing is ever shrunk.

#include <optional>
#include <vector>

#include <QLayout>
#include <QRect>
#include <QSize>

namespace vellacord::app {

class FlowLayout : public QLayout {
public:
    /// The width assumed when none is offered.
    static constexpr int openWidth = 600;

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    /// The size the children take within `width` (openWidth when none): the widest line,
    /// counting the spacing after its last child, by the height of all lines. 0 × 0 for none.
    static QSize measure(const std::vector<QSize>& children, int spacing, std::optional<int> width);
    /// Where each child goes in `bounds`.
    static std::vector<QRect> place(const std::vector<QSize>& children, int spacing, const QRect& bounds);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSize> childSizes() const;

    int gap_;
    std::vector<QLayoutItem*> items_;
};

} // namespace vellacord::app

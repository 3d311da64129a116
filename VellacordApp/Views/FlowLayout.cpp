/*
 * Lays out items from left to right and starts a new line when the next one does not fit. measure
 * computes the space needed and place the rectangles, both from plain sizes; the QLayout overrides
 * feed them the size hints of the items that are not empty. The two must break lines by the same
 * rule, or the height reported for a width would not match the actual placement.
 */
#include "VellacordApp/Views/FlowLayout.hpp"

#include <algorithm>

namespace vellacord::app {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout's own destructor does not delete them.
FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

QSize FlowLayout::measure(const std::vector<QSize>& children, int spacing, std::optional<int> width) {
    const int available = width.value_or(openWidth);
    int x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const QSize& child : children) {
        // The gap after the last child does not count towards the fit, and `x > 0` keeps an
        // over-wide first child from leaving an empty line. Three 40 by 20 children with spacing 5
        // in width 100 put two on the first line and the third at y 25, giving 90 by 45; the 90
        // includes the trailing gap.
        if (x + child.width() > available && x > 0) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        x += child.width() + spacing;
        lineHeight = std::max(lineHeight, child.height());
        widest = std::max(widest, x);
    }
    return {widest, y + lineHeight};
}

std::vector<QRect> FlowLayout::place(const std::vector<QSize>& children, int spacing, const QRect& bounds) {
    std::vector<QRect> result;
    result.reserve(children.size());
    const int left = bounds.x();
    // QRect::right() would be one less than this edge.
    const int right = bounds.x() + bounds.width();
    int x = left, y = bounds.y(), lineHeight = 0;
    for (const QSize& child : children) {
        if (x + child.width() > right && x > left) {
            x = left;
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        result.emplace_back(QPoint(x, y), child);
        lineHeight = std::max(lineHeight, child.height());
        x += child.width() + spacing;
    }
    return result;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// Qt walks a layout until it gets null, so an index past the end is a normal call.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes to the caller, and the destructor no longer sees the item.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Skips empty items, such as hidden widgets, just as setGeometry does.
std::vector<QSize> FlowLayout::childSizes() const {
    std::vector<QSize> sizes;
    sizes.reserve(items_.size());
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) sizes.push_back(item->sizeHint());
    return sizes;
}

QSize FlowLayout::sizeHint() const { return measure(childSizes(), gap_, std::nullopt); }

QSize FlowLayout::minimumSize() const {
    // Any width will do: an over-wide child overflows.
    return {0, 0};
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return measure(childSizes(), gap_, width).height(); }

// The base call stores the rectangle for geometry(). `shown`, `sizes` and `places` share one
// order, so index i means the same item in each.
void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    std::vector<QSize> sizes;
    for (QLayoutItem* item : shown) sizes.push_back(item->sizeHint());
    const auto places = place(sizes, gap_, rect);
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->setGeometry(places[i]);
}

} // namespace vellacord::app

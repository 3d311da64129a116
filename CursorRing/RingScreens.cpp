/*
 * Converts between Qt's desktop and the ring's coordinates, and finds the screen for a point. The
 * conversions read the primary screen's bottom edge on each call, so a changed screen layout is
 * followed without any stored state.
 */
#include "CursorRing/RingScreens.hpp"

#include <cmath>
#include <limits>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace cursorring {
namespace {

/// The bottom edge of the primary screen in Qt's coordinates: y = 0 in ring coordinates.
double ringFlipBase() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return 0;
    const QRect geometry = primary->geometry();
    // Not QRect::bottom(), which is one less than y + height.
    return geometry.y() + geometry.height();
}

// Zero inside the rectangle, else the straight distance to it: for a square from 0 to 100, the
// point (103, 104) is 5 away.
double ringDistanceToRect(QPointF point, const QRectF& rect) {
    const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
    const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

} // namespace

namespace RingCoordinates {

QPointF fromQt(QPointF point) { return {point.x(), ringFlipBase() - point.y()}; }
QPointF toQt(QPointF point) { return {point.x(), ringFlipBase() - point.y()}; }

QRectF fromQt(const QRectF& rect) {
    return {rect.x(), ringFlipBase() - (rect.y() + rect.height()), rect.width(), rect.height()};
}
// The flip is its own inverse: with a base of 1080, y 0 and height 30 become y 1050, and that
// gives 0 again.
QRectF toQt(const QRectF& rect) { return fromQt(rect); }

QPointF pointer() { return fromQt(QPointF(QCursor::pos())); }

} // namespace RingCoordinates

std::vector<RingScreen> ringScreens() {
    std::vector<RingScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({RingCoordinates::fromQt(QRectF(screen->geometry())),
                           RingCoordinates::fromQt(QRectF(screen->availableGeometry()))});
    return screens;
}

// The result points into `screens`, so it is valid only while that vector lives unchanged.
const RingScreen* screenContaining(QPointF point, const std::vector<RingScreen>& screens) {
    for (const auto& screen : screens)
        if (screen.frame.adjusted(-1, -1, 1, 1).contains(point)) return &screen;
    const RingScreen* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& screen : screens) {
        const double distance = ringDistanceToRect(point, screen.frame);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return nearest;
}

} // namespace cursorring

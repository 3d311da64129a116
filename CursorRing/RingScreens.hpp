#pragma once
// Screens and pointer positions in the ring's coordinates: origin at the bottom left of the
// primary screen, y up. The one place where Qt's top-down coordinates are flipped.

#include <vector>

#include <QPointF>
#include <QRectF>

namespace cursorring {

struct RingScreen {
    QRectF frame;
    /// The part windows may use (without panels and docks).
    QRectF visibleFrame;
};

namespace RingCoordinates {
/// A point of Qt's virtual desktop in ring coordinates, and back.
QPointF fromQt(QPointF point);
QPointF toQt(QPointF point);
/// A rectangle of Qt's virtual desktop in ring coordinates, and back.
QRectF fromQt(const QRectF& rect);
QRectF toQt(const QRectF& rect);
/// The pointer's position.
QPointF pointer();
} // namespace RingCoordinates

/// Every screen, in Qt's order.
std::vector<RingScreen> ringScreens();

/// The screen for a point: the first whose frame (grown by 1 on every side) holds it, else the
/// nearest (the earlier on a tie); none when there are no screens.
const RingScreen* screenContaining(QPointF point, const std::vector<RingScreen>& screens);

} // namespace cursorring

/*
 * Answers where the ring goes on the screen, which segment a point or key step selects and where
 * labels sit, and extracts file URLs from drag data. Angles run clockwise from straight up, so
 * sine gives x and cosine gives y throughout.
 */
#include "CursorRing/RingGeometry.hpp"

#include <cmath>
#include <numbers>

#include <QMimeData>

namespace cursorring {

QPointF RingGeometry::centre(QPointF wanted, const QRectF& frame) const {
    const double r = outerRadius + margin;
    const auto clampInto = [](double value, double low, double high) {
        // With a radius of 150 in a frame from 0 to 200, low is 150 and high is 50, so the result
        // is 100; otherwise 50 in a frame from 0 to 1000 becomes 150.
        if (low > high) return (low + high) / 2;
        return value < low ? low : (value > high ? high : value);
    };
    return {clampInto(wanted.x(), frame.left() + r, frame.right() - r),
            clampInto(wanted.y(), frame.top() + r, frame.bottom() - r)};
}

std::optional<int> RingGeometry::segment(QPointF point, int count) const {
    if (count < 1) return std::nullopt;
    const double distance = std::hypot(point.x(), point.y());
    if (distance < innerRadius || distance > outerRadius + margin) return std::nullopt;
    // The arguments are x first, the reverse of the usual order, which puts zero at straight up
    // and makes angles grow clockwise.
    double theta = std::atan2(point.x(), point.y());
    if (theta < 0) theta += 2 * std::numbers::pi;
    const double step = 2 * std::numbers::pi / count;
    // Half a step is added because segments are centred on their angles. With four segments, 90°
    // gives 135/90, so 1; 350° gives 395/90, so 4, which the remainder turns into 0.
    const int index = static_cast<int>(std::floor((theta + step / 2) / step));
    return index % count;
}

std::optional<int> RingGeometry::step(std::optional<int> from, bool clockwise, int count) {
    if (count <= 0) return std::nullopt;
    if (!from) return clockwise ? 0 : count - 1;
    // Adding `count - 1` steps back without going negative: from 0 of 4, (0 + 3) % 4 is 3.
    return clockwise ? (*from + 1) % count : (*from + count - 1) % count;
}

double RingGeometry::midAngle(int index, int count) const {
    return index * 2 * std::numbers::pi / std::max(count, 1);
}

QPointF RingGeometry::labelPoint(int index, int count) const {
    const double r = (innerRadius + outerRadius) / 2;
    const double a = midAngle(index, count);
    return {r * std::sin(a), r * std::cos(a)};
}

QList<QUrl> ringFileURLs(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    QList<QUrl> files;
    for (const QUrl& url : data->urls())
        if (url.isValid() && url.isLocalFile()) files.push_back(url);
    return files;
}

} // namespace cursorring

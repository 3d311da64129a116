#pragma once
// The ring's size and every geometric question about it. Points are relative to the ring's
// centre with y pointing up; segment i of n is centred i × 360°/n clockwise from straight up.
// Also: the dragged files on a drag's data (`ringFileURLs`).

#include <optional>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUrl>

class QMimeData;

namespace cursorring {

struct RingGeometry {
    double innerRadius = 0;
    double outerRadius = 0;
    /// A band outside the drawn ring that still counts as the ring.
    double margin = 0;

    static constexpr int maxSegments = 8;

    /// Side of the square panel: 2 × (outerRadius + margin).
    double diameter() const { return 2 * (outerRadius + margin); }

    /// `wanted` clamped so that the whole panel fits in `frame`; a coordinate whose interval is
    /// empty becomes the interval's middle.
    QPointF centre(QPointF wanted, const QRectF& frame) const;
    /// The segment under `point` for a ring of `count` segments; none in the hub or beyond the
    /// margin.
    std::optional<int> segment(QPointF point, int count) const;
    /// Keyboard stepping: from none clockwise gives 0, anticlockwise count − 1; wraps.
    static std::optional<int> step(std::optional<int> from, bool clockwise, int count);
    /// Radians clockwise from straight up of the middle of segment `index`.
    double midAngle(int index, int count) const;
    /// The middle of segment `index` at the mean radius (y up).
    QPointF labelPoint(int index, int count) const;

    bool operator==(const RingGeometry&) const = default;
};

/// The file URLs a drag carries, in order (links that are not files are left out); empty when it
/// carries none. A folder is one URL.
QList<QUrl> ringFileURLs(const QMimeData* data);

} // namespace cursorring

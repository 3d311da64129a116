#pragma once
// The ring's picture, drawn from a RingModel: one annular segment per action with its icon and
// title, a hub with a cross, a short grow-and-fade entrance (none under reduced motion), and
// stronger outlines for increased contrast. `RingSegment` is one segment's outline.
//
// `RingHostingView` is the view inside the ring's panel: it is also the panel's drop target,
// turning drag positions into offsets for the controller and handing it the drop.

#include <functional>
#include <optional>
#include <string>

#include <QIcon>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "CursorRing/RingModel.hpp"

class QVariantAnimation;

namespace cursorring {

class RingController;

struct RingSegment {
    /// Degrees clockwise from straight up.
    double startDegrees = 0;
    double endDegrees = 0;
    double inner = 0;
    double outer = 0;

    /// The outline centred in `rect`.
    QPainterPath path(const QRectF& rect) const;
    /// Segment i of n: 3° gaps between neighbours, a full ring for one action.
    static RingSegment forIndex(int index, int count, double inner, double outer);
    /// The fixed width of a segment's title: the chord at the mean radius less 10, within 48…84.
    static double labelWidth(int count, double inner, double outer);
};

class RingView : public QWidget {
    Q_OBJECT
public:
    RingView(RingModel& model, bool drawsBackground, QWidget* parent = nullptr);

    RingModel& model() const { return model_; }
    bool drawsBackground() const { return drawsBackground_; }

    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return reduceMotion_; }
    void setIncreasedContrast(bool increased);
    void setIconProvider(std::function<QIcon(const std::string&)> provider);

    /// The entrance's current scale and opacity.
    double currentScale() const;
    double currentOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QIcon iconFor(const std::string& symbol) const;
    void shownChanged(bool shown);

    RingModel& model_;
    bool drawsBackground_;
    bool reduceMotion_ = false;
    bool increasedContrast_ = false;
    std::function<QIcon(const std::string&)> iconProvider_;
    QVariantAnimation* entrance_;
    double progress_ = 0;
};

class RingHostingView : public RingView {
    Q_OBJECT
public:
    RingHostingView(RingModel& model, bool drawsBackground, QWidget* parent = nullptr);

    QPointer<RingController> controller;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// The operation for a drag at `position` (widget coordinates); IgnoreAction when refused.
    Qt::DropAction operationAt(QPointF position, Qt::DropActions allowed);
};

} // namespace cursorring

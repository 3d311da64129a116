/*
 * Draws the ring and turns clicks, drags and drops into calls on the model and the controller.
 * Painting and click testing both take their outlines from RingSegment, so they agree. The model's
 * signals drive the view: a change repaints it, and showing the ring runs an entrance that moves
 * progress_ from 0 to 1. During a drag, operationAt passes positions to the controller; the drop
 * then goes by the highlight in the model and does not read its own position.
 */
#include "CursorRing/RingView.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include "CursorRing/RingController.hpp"

namespace cursorring {
namespace {

QColor ringWithAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

/// Up to two lines of `text` in `width`, shrinking the font to 80 % before cutting the last line.
struct RingLabelLines {
    QFont font;
    QStringList lines;
};

// Lays the text out at 100, 95, 90, 85 and 80 % of the base size and returns the first result
// whose lines fit and number at most two. With a base of 11 the rounded sizes are 11, 10, 10, 9
// and 9 pixels. The 1e-9 keeps the 80 % step, which repeated subtraction could otherwise put just
// below 0.8.
RingLabelLines ringFitLabel(const QString& text, QFont font, double width) {
    const double base = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    for (double scale = 1.0; scale >= 0.8 - 1e-9; scale -= 0.05) {
        QFont sized = font;
        sized.setPixelSize(std::max(1, static_cast<int>(std::lround(base * scale))));
        QTextLayout layout(text, sized);
        layout.beginLayout();
        QStringList lines;
        bool fits = true;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // Lines break between words, so a single word wider than the column still overflows;
            // up to half a pixel is tolerated.
            if (line.naturalTextWidth() > width + 0.5) fits = false;
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (fits && lines.size() <= 2) return {sized, lines};
        if (scale - 0.05 < 0.8 - 1e-9) {
            // Smallest size: keep two lines and cut the rest.
            QFontMetricsF metrics(sized);
            QStringList kept = lines.mid(0, 2);
            if (lines.size() > 2 || !fits) {
                // Everything after the first line is joined again before cutting, so the second
                // line fills up to the ellipsis instead of ending at its old break.
                const QString rest = lines.mid(1).join(QLatin1Char(' '));
                if (kept.size() < 2) kept = {metrics.elidedText(kept.value(0), Qt::ElideRight, width)};
                else kept[1] = metrics.elidedText(rest, Qt::ElideRight, width);
                kept[0] = metrics.elidedText(kept[0], Qt::ElideRight, width);
            }
            return {sized, kept};
        }
    }
    return {font, {text}};
}

} // namespace

// Runs clockwise along the outer arc and back along the inner one; arcTo adds the straight side
// between them and closeSubpath the other. For 46.5° to 133.5° the sweep is 87, the outer arc
// starts at Qt's 43.5° and the inner one at -43.5°.
QPainterPath RingSegment::path(const QRectF& rect) const {
    const QPointF c = rect.center();
    QPainterPath path;
    // Qt's arcs count degrees anticlockwise from 3 o'clock; the ring's count clockwise from 12.
    const double sweep = endDegrees - startDegrees;
    const QRectF outerRect(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerRect(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    path.arcMoveTo(outerRect, 90 - startDegrees);
    path.arcTo(outerRect, 90 - startDegrees, -sweep);
    path.arcTo(innerRect, 90 - endDegrees, sweep);
    path.closeSubpath();
    return path;
}

// Segments are centred on multiples of the step, so segment 0 straddles the top: of four, it runs
// from -43.5° to 43.5°, with 1.5° taken off each end. A lone segment runs from -180° to 180°.
RingSegment RingSegment::forIndex(int index, int count, double inner, double outer) {
    const double step = 360.0 / std::max(count, 1);
    const double gap = count >= 2 ? 1.5 : 0.0;
    return {step * index - step / 2 + gap, step * index + step / 2 - gap, inner, outer};
}

// With radii 40 and 110 the mean is 75: six actions give 75 - 10 = 65, two give 140, cut to 84,
// and ten give about 36, raised to 48. Counting at least two keeps the sine from being 0 for a
// single action.
double RingSegment::labelWidth(int count, double inner, double outer) {
    const double mid = (inner + outer) / 2;
    return std::clamp(2 * mid * std::sin(std::numbers::pi / std::max(count, 2)) - 10, 48.0, 84.0);
}

// The model is held by reference and must outlive the view.
RingView::RingView(RingModel& model, bool drawsBackground, QWidget* parent)
    : QWidget(parent), model_(model), drawsBackground_(drawsBackground), entrance_(new QVariantAnimation(this)) {
    const int side = static_cast<int>(std::ceil(model_.geometry().diameter()));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Drop ring"));
    entrance_->setDuration(120);
    entrance_->setEasingCurve(QEasingCurve::OutCubic);
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    connect(entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    connect(&model_, &RingModel::changed, this, [this] {
        // The titles are painted, not child widgets, so assistive tools get them through this
        // description.
        QStringList titles;
        for (const auto& action : model_.actions()) titles << QString::fromStdString(action.title);
        setAccessibleDescription(titles.join(QStringLiteral(", ")));
        update();
    });
    connect(&model_, &RingModel::shownChanged, this, &RingView::shownChanged);
    // A model that is already shown sends no signal for it, so the view starts at the end of the
    // entrance.
    progress_ = model_.isShown() ? 1 : 0;
}

void RingView::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    update();
}

void RingView::setIncreasedContrast(bool increased) {
    increasedContrast_ = increased;
    update();
}

void RingView::setIconProvider(std::function<QIcon(const std::string&)> provider) {
    iconProvider_ = std::move(provider);
    update();
}

// Grows from 0.86 to 1, with 0.93 halfway. Under reduced motion progress_ is ignored, so turning
// that on during an entrance shows the full ring at the next paint.
double RingView::currentScale() const {
    if (reduceMotion_) return 1;
    return 0.86 + 0.14 * progress_;
}

double RingView::currentOpacity() const { return reduceMotion_ ? 1 : progress_; }

void RingView::shownChanged(bool shown) {
    // A running entrance would go on writing progress_ after a hide, and start() does nothing on
    // an animation that is still running.
    entrance_->stop();
    if (shown && !reduceMotion_) {
        entrance_->start();
        return;
    }
    // No exit animation: the panel is already gone when the ring is hidden.
    progress_ = shown ? 1 : 0;
    update();
}

// A provider replaces the icon theme completely: a null icon from it is not looked up in the
// theme.
QIcon RingView::iconFor(const std::string& symbol) const {
    if (iconProvider_) return iconProvider_(symbol);
    return QIcon::fromTheme(QString::fromStdString(symbol));
}

void RingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const RingGeometry& geometry = model_.geometry();
    const double side = geometry.diameter();
    const QRectF square(0, 0, side, side);
    const QPointF c = square.center();
    const QPalette& colours = palette();
    const QColor primary = colours.color(QPalette::WindowText);
    const QColor secondary = colours.color(QPalette::PlaceholderText);
    const QColor accent = colours.color(QPalette::Highlight);

    // Moving the centre to the origin and back makes the ring grow from its middle rather than
    // from the top left corner.
    painter.translate(c);
    painter.scale(currentScale(), currentScale());
    painter.translate(-c);
    painter.setOpacity(currentOpacity());

    // The alpha comes to 3 of 255, over the whole square and not just the disc.
    painter.fillRect(square, QColor(0, 0, 0, static_cast<int>(std::lround(0.01 * 255))));
    if (drawsBackground_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ringWithAlpha(colours.color(QPalette::Window), 0.92));
        painter.drawEllipse(c, geometry.outerRadius, geometry.outerRadius);
    }

    const auto& actions = model_.actions();
    const int n = static_cast<int>(actions.size());
    const double mid = (geometry.innerRadius + geometry.outerRadius) / 2;
    const double labelWidth = RingSegment::labelWidth(n, geometry.innerRadius, geometry.outerRadius);
    const auto highlighted = model_.highlighted();
    for (int i = 0; i < n; ++i) {
        const auto& action = actions[static_cast<std::size_t>(i)];
        // An empty highlight equals no index, so then no segment is lit.
        const bool lit = highlighted == i;
        const QPainterPath outline =
            RingSegment::forIndex(i, n, geometry.innerRadius, geometry.outerRadius).path(square);
        painter.setBrush(lit ? accent : ringWithAlpha(primary, 0.07));
        painter.setPen(increasedContrast_ ? QPen(ringWithAlpha(primary, 0.55), 1.5) : QPen(ringWithAlpha(primary, 0.12), 0.75));
        painter.drawPath(outline);

        // The angle runs clockwise from the top, hence sine for x and minus cosine for y, which
        // points down here. Segment 1 of 4 has a quarter turn, so its label lies straight to the
        // right of the centre.
        const double a = i * 2 * std::numbers::pi / std::max(n, 1);
        const QPointF labelCentre(c.x() + mid * std::sin(a), c.y() - mid * std::cos(a));
        const QColor labelColour = lit ? QColor(Qt::white) : primary;
        const double iconSize = n < 7 ? 18 : 15;
        QFont titleFont = font();
        // lround takes halves away from zero, so the sizes are 11 pixels below seven actions and
        // 10 from there on.
        titleFont.setPixelSize(static_cast<int>(std::lround(n < 7 ? 10.5 : 9.5)));
        titleFont.setWeight(QFont::Medium);
        const RingLabelLines label = ringFitLabel(QString::fromStdString(action.title), titleFont, labelWidth);
        const QFontMetricsF metrics(label.font);
        const double textHeight = metrics.height() * static_cast<double>(label.lines.size());
        // Icon, a gap of 3 and the title lines are centred as one block. The icon's height counts
        // even when there is no icon, so a title keeps its place either way.
        const double total = iconSize + 3 + textHeight;
        double y = labelCentre.y() - total / 2;
        const QIcon icon = iconFor(action.systemImage);
        if (!icon.isNull()) {
            const int pixels = static_cast<int>(std::lround(iconSize));
            // Made at the screen's pixel ratio to stay sharp. When it is drawn, the target is in
            // widget units but the source rectangle in the pixmap's own pixels, which differ at a
            // ratio of 2.
            QPixmap pixmap = icon.pixmap(QSize(pixels, pixels), devicePixelRatioF());
            if (lit) {
                // A symbol on the accent is drawn in white, like the title.
                QPainter tint(&pixmap);
                // SourceIn keeps the icon's transparency and replaces its colours, so only the
                // symbol's shape turns white.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(pixmap.rect(), Qt::white);
            }
            painter.drawPixmap(QRectF(labelCentre.x() - iconSize / 2, y, iconSize, iconSize), pixmap, QRectF(pixmap.rect()));
        }
        y += iconSize + 3;
        painter.setFont(label.font);
        painter.setPen(labelColour);
        for (const QString& line : label.lines) {
            painter.drawText(QRectF(labelCentre.x() - labelWidth / 2, y, labelWidth, metrics.height()), Qt::AlignCenter, line);
            y += metrics.height();
        }
    }

    // The hub, with a cross: a drop here cancels.
    const double hub = geometry.innerRadius - 4;
    painter.setBrush(ringWithAlpha(primary, 0.06));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(c, hub, hub);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ringWithAlpha(primary, increasedContrast_ ? 0.6 : 0.18), 1));
    // Half a unit less radius keeps the line, 1 wide, inside the edge of the disc.
    painter.drawEllipse(c, hub - 0.5, hub - 0.5);
    const QIcon cross = iconFor("xmark");
    if (!cross.isNull()) {
        QPixmap pixmap = cross.pixmap(QSize(12, 12), devicePixelRatioF());
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), secondary);
        // Finishes painting on the pixmap before it is drawn; for the segment icons the end of the
        // block does this.
        tint.end();
        painter.drawPixmap(QRectF(c.x() - 6, c.y() - 6, 12, 12), pixmap, QRectF(pixmap.rect()));
    } else {
        // Without an icon the cross is drawn as two lines.
        painter.setPen(QPen(secondary, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        painter.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }
}

// Tests the outlines at full size, even while the entrance still draws them smaller. A click in a
// gap, on the hub or outside the ring matches no segment and goes to the base class.
void RingView::mousePressEvent(QMouseEvent* event) {
    const RingGeometry& geometry = model_.geometry();
    const double side = geometry.diameter();
    const QRectF square(0, 0, side, side);
    const int n = static_cast<int>(model_.actions().size());
    for (int i = 0; i < n; ++i) {
        if (RingSegment::forIndex(i, n, geometry.innerRadius, geometry.outerRadius).path(square).contains(event->position())) {
            model_.choose(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

RingHostingView::RingHostingView(RingModel& model, bool drawsBackground, QWidget* parent)
    : RingView(model, drawsBackground, parent) {
    setAcceptDrops(true);
}

// Tells the controller where the drag is and picks the operation to offer. The offset is from the
// centre with y up: in a view 200 wide and high, (150, 60) becomes (50, 40). The controller is
// told first, so it learns the position even when no operation can be offered.
Qt::DropAction RingHostingView::operationAt(QPointF position, Qt::DropActions allowed) {
    if (!controller) return Qt::IgnoreAction;
    // QRectF gives the exact middle, where QRect::center() would round to whole pixels.
    const QPointF mid = QRectF(rect()).center();
    const QPointF offset(position.x() - mid.x(), mid.y() - position.y());
    if (!controller->track(offset)) return Qt::IgnoreAction;
    // Copy is preferred to link. Move is not offered, since a source may delete its files after a
    // move.
    if (allowed.testFlag(Qt::CopyAction)) return Qt::CopyAction;
    if (allowed.testFlag(Qt::LinkAction)) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

void RingHostingView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs get in; ignoring the enter also keeps their moves from arriving.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // The enter is always taken, so the moves that follow reach the ring.
    event->accept();
    event->setDropAction(operationAt(event->position(), event->possibleActions()));
}

void RingHostingView::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction action = operationAt(event->position(), event->possibleActions());
    // Refuses this position only: later moves still arrive, so the drag can go on to a segment.
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // setDropAction does not accept the event by itself, and acceptProposedAction would put the
    // source's proposal in place of this choice.
    event->setDropAction(action);
    event->accept();
}

// In choice mode, or when the ring is not presented, a leave changes nothing.
void RingHostingView::dragLeaveEvent(QDragLeaveEvent*) {
    if (controller && controller->isPresented() && controller->mode() == RingModel::Mode::drag)
        controller->closeForThisDrag();
}

void RingHostingView::dropEvent(QDropEvent* event) {
    // Comes before the first return, so that refused drops advance it too.
    advanceFallbackDragIdentity();
    if (!controller || !controller->model().highlighted()) {
        // A drop on the hub or before the ring armed: nothing runs and the ring closes.
        if (controller && controller->isPresented() && controller->mode() == RingModel::Mode::drag) controller->dismiss();
        event->ignore();
        return;
    }
    const Qt::DropActions allowed = event->possibleActions();
    // The same preference as in operationAt, worked out here because calling that would track a
    // new position in the middle of the drop.
    const Qt::DropAction action = allowed.testFlag(Qt::CopyAction) ? Qt::CopyAction
                                  : allowed.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                      : Qt::IgnoreAction;
    if (controller->performDrop(ringFileURLs(event->mimeData())) && action != Qt::IgnoreAction) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace cursorring

/*
 * Draws a level meter and reports its value to assistive technology. setLevel() stores the new
 * value in level_ and moves shown_ towards it, at once or through the animation; the painted width
 * follows shown_, while the colour, levelWidth() and the spoken percentage follow level_. The
 * percentage reaches screen readers through an accessibility factory that
 * installLevelBarAccessibility() has to register first.
 */
#include "VellacordApp/Views/LevelBar.hpp"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "VellacordApp/Shell/Symbols.hpp"

namespace vellacord::app {
namespace {

constexpr int levelBarMinimumWidth = 6;

class LevelBarAccessible final : public QAccessibleWidget {
public:
    explicit LevelBarAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Indicator) {}
    QString text(QAccessible::Text kind) const override {
        // The cast holds because the factory below makes this interface for LevelBar objects only.
        if (kind == QAccessible::Value) return static_cast<LevelBar*>(widget())->accessibleValueText();
        return QAccessibleWidget::text(kind);
    }
};

// Level bars have no meta-object of their own, so the factory looks at every widget.
QAccessibleInterface* levelBarAccessibleFactory(const QString&, QObject* object) {
    // Returning null leaves the object to Qt's other factories, so other widgets keep their usual
    // accessibility.
    if (!object || !object->isWidgetType()) return nullptr;
    if (auto* bar = dynamic_cast<LevelBar*>(object)) return new LevelBarAccessible(bar);
    return nullptr;
}

} // namespace

LevelBar::LevelBar(int width, int height, QColor color, const QString& label, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
    setFixedSize(width, height);
    setAccessibleName(label + QStringLiteral(" level"));
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(80);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toFloat();
        update();
    });
}

void LevelBar::setLevel(float level) {
    // An equal level returns here, so it neither restarts a glide nor sends another event.
    if (level == level_) return;
    level_ = level;
    // Stopped first, or a running glide would go on overwriting shown_ after the direct assignment
    // below.
    animation_->stop();
    if (reduceMotion() || !isVisible()) {
        shown_ = level;
        update();
    } else {
        // Starts from the width now on screen, so a change in the middle of a glide doesn't make
        // the bar jump.
        animation_->setStartValue(shown_);
        animation_->setEndValue(level);
        animation_->start();
    }
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValueText());
        QAccessible::updateAccessibility(&event);
    }
}

// Judged by the target, not by the gliding value: going from 0.2 to 0.95, the bar is already red
// while it is still growing.
QColor LevelBar::levelColor() const { return isLoud(level_) ? namedColor(NamedColor::recordingRed) : color_; }

int LevelBar::levelWidth() const {
    // A level that isn't finite counts as zero. With a width of 100, 0.42 gives 42, while 0.03
    // gives 3 and is raised to the minimum of 6.
    const double fraction = std::isfinite(level_) ? std::clamp(static_cast<double>(level_), 0.0, 1.0) : 0.0;
    return std::max(static_cast<int>(std::lround(width() * fraction)), levelBarMinimumWidth);
}

QString LevelBar::accessibleValueText() const {
    const double fraction = std::isfinite(level_) ? static_cast<double>(level_) : 0.0;
    const QLocale locale;
    return locale.toString(std::lround(fraction * 100)) + locale.percent();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(namedColor(NamedColor::meterTrack));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const double fraction = std::isfinite(shown_) ? std::clamp(static_cast<double>(shown_), 0.0, 1.0) : 0.0;
    // Left as a fraction of a point, unlike levelWidth(), so the glide isn't rounded to whole
    // steps.
    const qreal filled = std::max<qreal>(width() * fraction, levelBarMinimumWidth);
    painter.setBrush(levelColor());
    painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
}

void installLevelBarAccessibility() {
    // The static initialiser runs once however often the function is called, so the factory is
    // never registered twice here.
    static const bool installed = [] {
        QAccessible::installFactory(levelBarAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace vellacord::app

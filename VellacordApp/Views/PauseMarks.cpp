/*
 * Draws the pause marks as a see-through layer that leaves mouse and focus to the widgets below.
 * setMarks() stores the pauses, duration and inset and asks for a repaint; paintEvent() then gets
 * the positions from centres(), which works them out afresh from the current width, so a resize
 * needs no further call.
 */
#include "VellacordApp/Views/PauseMarks.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "VellacordApp/Shell/Symbols.hpp"

namespace vellacord::app {

PauseMarks::PauseMarks(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void PauseMarks::setMarks(std::vector<double> pauses, double duration, double inset) {
    pauses_ = std::move(pauses);
    duration_ = duration;
    inset_ = inset;
    update();
}

double PauseMarks::markCentre(double pause, double duration, double inset, double width) {
    // The floor of 0.001 keeps a duration of 0 from dividing by zero.
    const double fraction = pause / std::max(duration, 0.001);
    // NaN fails both comparisons and counts as 0, like a negative fraction.
    const double kept = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    // For a pause at 30 of 120 seconds, with inset 10 and width 220, the centre is 10 + 200 × 0.25
    // = 60.
    return inset + (width - 2 * inset) * kept;
}

std::vector<double> PauseMarks::centres() const {
    std::vector<double> result;
    result.reserve(pauses_.size());
    for (const double pause : pauses_) result.push_back(markCentre(pause, duration_, inset_, width()));
    return result;
}

void PauseMarks::paintEvent(QPaintEvent*) {
    if (pauses_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(namedColor(NamedColor::warningOrange));
    const double top = height() / 2.0 - markHeight / 2;
    for (const double centre : centres())
        painter.drawRoundedRect(QRectF(centre - markWidth / 2, top, markWidth, markHeight), markWidth / 2, markWidth / 2);
}

} // namespace vellacord::app

/*
 * Draws a page image scaled to the widget's width and outlines one line on it. The setters store
 * their value and ask for a repaint, while imageRect supplies the geometry that both the image and
 * frameRect use, which keeps the outline on its text at any size. heightForWidth has to follow the
 * same inset and proportions as imageRect.
 */
#include "VellacordApp/Views/OCR/OCRPagePreview.hpp"

#include <QPainter>
#include <QProgressBar>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/OCR/OCRViewFormat.hpp"

namespace vellacord::app {

OCRPagePreview::OCRPagePreview(QWidget* parent) : QWidget(parent), busy_(new QProgressBar(this)) {
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(60, 8);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OCRPagePreview::setImage(QImage image) {
    image_ = std::move(image);
    busy_->setVisible(image_.isNull());
    // The preferred height depends on the image's proportions, so the layout must ask for it
    // again.
    updateGeometry();
    update();
}

void OCRPagePreview::setFramedLine(std::optional<OCRLine> line) {
    line_ = std::move(line);
    update();
}

QRectF OCRPagePreview::imageRect() const {
    if (image_.isNull()) return {};
    // Below 16 units of width the margins leave nothing, and the clamp avoids a negative size.
    const double width = std::max(0, this->width() - 2 * inset);
    const double height = width * image_.height() / image_.width();
    return {static_cast<double>(inset), static_cast<double>(inset), width, height};
}

std::optional<QRectF> OCRPagePreview::frameRect() const {
    const QRectF drawn = imageRect();
    if (!line_ || drawn.isEmpty()) return std::nullopt;
    return ocrview::lineFrame(*line_, drawn.width(), drawn.height()).translated(drawn.topLeft());
}

int OCRPagePreview::heightForWidth(int width) const {
    if (image_.isNull()) return 80;
    const int drawn = std::max(0, width - 2 * inset);
    // For a width of 416 and an image of 1700 by 2200, 400 units are drawn across, giving 517
    // down, and with both margins 533.
    return drawn * image_.height() / image_.width() + 2 * inset;
}

QSize OCRPagePreview::sizeHint() const { return {300, heightForWidth(300)}; }

void OCRPagePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The busy indicator sits 40 points in from the top, centred.
    busy_->move((width() - busy_->width()) / 2, 40);
}

void OCRPagePreview::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image_);
    if (const auto frame = frameRect()) {
        QColor fill = namedColor(NamedColor::brandAccent);
        fill.setAlphaF(0.12f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(namedColor(NamedColor::brandAccent), 2));
        painter.setBrush(fill);
        painter.drawRect(*frame);
    }
}

} // namespace vellacord::app

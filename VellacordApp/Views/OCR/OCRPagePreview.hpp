#pragma once
// The rendered page of the OCR results, scaled to the pane's width (it scrolls when taller), with
// the selected line framed in the accent colour. Without an image it shows a busy indicator.

#include <optional>

#include <QImage>
#include <QWidget>

#include "VellacordCore/OCR/OCRTypes.hpp"

class QProgressBar;

namespace vellacord::app {

class OCRPagePreview : public QWidget {
public:
    /// Space around the image, in points.
    static constexpr int inset = 8;

    explicit OCRPagePreview(QWidget* parent = nullptr);

    /// A null image shows the busy indicator.
    void setImage(QImage image);
    /// The line to frame; none frames nothing.
    void setFramedLine(std::optional<OCRLine> line);

    const QImage& image() const { return image_; }
    /// Where the image is drawn in the widget; empty without an image.
    QRectF imageRect() const;
    /// The frame drawn over the image in widget coordinates; none when no line is framed.
    std::optional<QRectF> frameRect() const;

    bool hasHeightForWidth() const override { return !image_.isNull(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    std::optional<OCRLine> line_;
    QProgressBar* busy_;
};

} // namespace vellacord::app

#pragma once
// What the batch OCR window computes from results, as pure functions: the frame of a line over
// the drawn page, a line's confidence colour, a file's mean confidence and the counts phrase.

#include <cstdint>

#include <QColor>
#include <QRectF>
#include <QString>

#include "VellacordCore/OCR/OCRBatch.hpp"

namespace vellacord::app::ocrview {

/// A line's frame over a page drawn `width` × `height` points: the line's box (bottom-up, 0 to 1)
/// in the view's top-down coordinates, at least 6 points high.
QRectF lineFrame(const OCRLine& line, double width, double height);
/// Green from 0.8, yellow from the workflow's threshold, orange below it (compared as floats,
/// boundaries included).
QColor confidenceColor(float confidence, float lowConfidence);
/// The mean of the file's page means (every page weighs the same); 0 without pages.
float fileMean(const OCRFileResult& result);
/// "3 files, 4 pages": the two counts joined as the locale's narrow conjunction list.
QString countsText(std::int64_t files, std::int64_t pages);
/// A confidence as a whole percentage in the current locale ("87%").
QString percentText(double confidence);

} // namespace vellacord::app::ocrview

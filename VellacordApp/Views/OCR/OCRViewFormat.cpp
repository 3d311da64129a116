/*
 * Turns recognition results into what the window draws and writes: a frame, a colour, a mean and
 * two phrases. The functions share no state and do not call one another, so the caller may use
 * them in whatever order it likes. Percentages go to the sidebar's formatter and the list wording
 * to ICU.
 */
#include "VellacordApp/Views/OCR/OCRViewFormat.hpp"

#include <algorithm>
#include <memory>

#include <QLocale>

#include <unicode/listformatter.h>
#include <unicode/unistr.h>

#include "VellacordApp/Views/SidebarFormat.hpp"

namespace vellacord::app::ocrview {

// The box's y counts up from the page's bottom and is flipped here. With y 0.9 and height 0.05 on
// a page 800 high, the centre is (1 - 0.9 - 0.025) × 800 = 60 and the frame runs from 40 to 80. A
// line raised to 6 points grows evenly about its centre.
QRectF lineFrame(const OCRLine& line, double width, double height) {
    const double frameWidth = line.width * width;
    const double frameHeight = std::max(line.height * height, 6.0);
    const double centreX = (line.x + line.width * 0.5) * width;
    const double centreY = (1 - line.y - line.height * 0.5) * height;
    return {centreX - frameWidth / 2, centreY - frameHeight / 2, frameWidth, frameHeight};
}

QColor confidenceColor(float confidence, float lowConfidence) {
    if (confidence >= 0.8f) return QColor(0x26, 0xa2, 0x69);
    if (confidence >= lowConfidence) return QColor(0xe5, 0xa5, 0x0a);
    return QColor(0xe6, 0x61, 0x00);
}

float fileMean(const OCRFileResult& result) {
    if (result.pages.empty()) return 0;
    float sum = 0;
    for (const OCRPage& page : result.pages) sum += page.meanConfidence();
    return sum / static_cast<float>(result.pages.size());
}

QString countsText(std::int64_t files, std::int64_t pages) {
    const QString first = QStringLiteral("%1 files").arg(files);
    const QString second = QStringLiteral("%1 pages").arg(pages);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    std::unique_ptr<icu::ListFormatter> format(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_NARROW, status));
    // If ICU has no formatter to give, the two counts are still shown, joined by a comma.
    if (U_FAILURE(status) || !format) return first + QStringLiteral(", ") + second;
    const icu::UnicodeString items[2] = {icu::UnicodeString::fromUTF8(first.toStdString()),
                                         icu::UnicodeString::fromUTF8(second.toStdString())};
    icu::UnicodeString text;
    format->format(items, 2, text, status);
    if (U_FAILURE(status)) return first + QStringLiteral(", ") + second;
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString percentText(double confidence) { return sidebarformat::percentText(confidence); }

} // namespace vellacord::app::ocrview

/*
 * Turns page images and their recognised lines into PDF pages that go straight to a writer on the
 * target file. A caller either passes everything to write, or makes the same calls itself: append
 * in page order, then finish, or abort after a failure. Line boxes come in as fractions of the
 * page and leave as points.
 */
#include "VellacordCore/OCR/SearchablePDF.hpp"

#include <algorithm>

namespace vellacord {

SearchablePDF::Writer::Writer(const std::filesystem::path& url) : pdf_(url) {}

void SearchablePDF::Writer::append(const platform::Image& image, const OCRPage& page) {
    const double width = pointsPerPixel * image.width();
    const double height = pointsPerPixel * image.height();
    std::vector<platform::PdfTextLine> lines;
    lines.reserve(page.lines.size());
    for (const OCRLine& line : page.lines) {
        if (!line.text.empty()) lines.push_back(textLine(line, width, height));
    }
    pdf_.addPage(width, height, image, platform::PdfBox{0, 0, width, height}, lines);
}

void SearchablePDF::Writer::finish() { pdf_.finish(); }

void SearchablePDF::Writer::abort() { pdf_.abort(); }

void SearchablePDF::write(const std::vector<std::pair<platform::Image, OCRPage>>& pages, const std::filesystem::path& url) {
    Writer writer(url);
    try {
        for (const auto& [image, page] : pages) writer.append(image, page);
        writer.finish();
    } catch (...) {
        // Removes the partial file before the caller sees the original error; a failure in finish
        // ends here too.
        writer.abort();
        throw;
    }
}

platform::PdfTextLine SearchablePDF::textLine(const OCRLine& line, double pageWidth, double pageHeight) {
    const double boxX = line.x * pageWidth;
    const double boxY = line.y * pageHeight;
    const double boxWidth = line.width * pageWidth;
    const double boxHeight = line.height * pageHeight;
    const double fontSize = std::max(2.0, 0.8 * boxHeight);
    const double measured = platform::PdfWriter::helveticaWidth(line.text, fontSize);
    // Text measuring nothing keeps scale 1, avoiding a division by zero. A 100-point box over text
    // measuring 80 points gives 1.25.
    const double scale = measured > 0 ? std::clamp(boxWidth / measured, 0.1, 10.0) : 1.0;
    return platform::PdfTextLine{line.text, fontSize, scale, boxX, boxY + 0.2 * boxHeight};
}

} // namespace vellacord

/*
 * Opens a document as a PDF or an image, judged by its extension, and renders single pages within
 * a pixel bound. The constructor fills one of two handles and the page count, and render picks its
 * path by the handle that is set. Failure to open throws, whereas a page that cannot be rendered
 * gives an empty result.
 */
#include "VellacordCore/OCR/OCRPageSource.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Platform/Image/ImageSource.hpp"
#include "Platform/PDF/PdfDocument.hpp"

namespace vellacord {

namespace {

// Compares without regard to case, so "Scan.PDF" matches. The contents are not looked at. The
// unsigned char parameter matters because tolower is undefined for negative values other than EOF.
bool hasPdfExtension(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

/// A whole pixel count for a rendered side; none when it is not a usable size.
std::optional<int> wholePixels(double length) {
    if (!std::isfinite(length)) return std::nullopt;
    const double rounded = std::round(length);
    // Tested after rounding: 0.5 becomes 1 and passes, 0.4 is refused. The upper limit keeps the
    // cast to int defined.
    if (rounded < 1 || rounded > INT_MAX) return std::nullopt;
    return static_cast<int>(rounded);
}

} // namespace

OCRPageSource::OCRPageSource(std::filesystem::path url, OCROptions options) : url_(std::move(url)), options_(std::move(options)) {
    if (hasPdfExtension(url_)) {
        pdf_ = platform::PdfDocument::open(url_);
        if (!pdf_ || pdf_->pageCount() < 1) throw OCRError::unreadable(url_.string());
        pageCount_ = pdf_->pageCount();
    } else {
        image_ = platform::ImageSource::open(url_);
        if (!image_ || image_->imageCount() < 1) throw OCRError::unreadable(url_.string());
        pageCount_ = image_->imageCount();
    }
}

// Takes the page count as given and opens nothing; with neither handle set, this render returns
// nothing for any page.
OCRPageSource::OCRPageSource(std::filesystem::path url, std::int64_t pageCount, OCROptions options)
    : url_(std::move(url)), pageCount_(pageCount), options_(std::move(options)) {}

OCRPageSource::~OCRPageSource() = default;

// PDF lengths are in points, 72 to the inch. A 612 by 792 page at 144 dpi has scale 2 and becomes
// 1224 by 1584; with a bound of 1000 the scale drops to 1000/792, giving about 773 by 1000.
std::pair<double, double> OCRPageSource::pdfRenderSize(double width, double height, double dpi, std::int64_t bound) {
    const double longer = std::max(width, height);
    const double resolutionScale = dpi / 72;
    const double limit = static_cast<double>(bound);
    double scale = 0;
    if (longer > 1) {
        const double fitScale = limit / longer;
        scale = fitScale < resolutionScale ? fitScale : resolutionScale;
    } else {
        // With a longer side of at most 1, a scale within the limit already keeps the result
        // within it, and no division by zero can occur.
        scale = resolutionScale > limit ? limit : resolutionScale;
    }
    return {scale * width, scale * height};
}

std::optional<platform::Image> OCRPageSource::render(std::int64_t index, std::optional<std::int64_t> maxPixels) const {
    // A caller's bound replaces the option's, even when it is larger.
    const std::int64_t bound = maxPixels.value_or(options_.maxPixels);
    if (index < 0 || index >= pageCount_ || bound <= 0) return std::nullopt;
    const int page = static_cast<int>(index);
    if (image_) return image_->thumbnail(page, bound, &buffers_);
    if (!pdf_) return std::nullopt;
    const auto box = pdf_->mediaBox(page);
    if (!box) return std::nullopt;
    const auto [width, height] = pdfRenderSize(box->width, box->height, options_.pdfDPI, bound);
    const auto pixelWidth = wholePixels(width);
    const auto pixelHeight = wholePixels(height);
    // A very narrow page can fail here, when its shorter side scales to under half a pixel.
    if (!pixelWidth || !pixelHeight) return std::nullopt;
    return pdf_->render(page, *pixelWidth, *pixelHeight, &buffers_);
}

} // namespace vellacord

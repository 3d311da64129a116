#pragma once
// One opened document for OCR: an image file (one page per image it holds) or a PDF (told by
// the extension "pdf" alone, in any case). Pages render to images whose longer side is bounded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Image/Image.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"

namespace platform {
class ImageSource;
class PdfDocument;
} // namespace platform

namespace vellacord {

class OCRPageSource {
public:
    /// Opens the file; throws OCRError::unreadable with the path as given when it is not a
    /// readable image or PDF, or holds no page.
    OCRPageSource(std::filesystem::path url, OCROptions options);
    virtual ~OCRPageSource();
    OCRPageSource(const OCRPageSource&) = delete;
    OCRPageSource& operator=(const OCRPageSource&) = delete;

    const std::filesystem::path& url() const { return url_; }
    /// At least 1.
    std::int64_t pageCount() const { return pageCount_; }

    /// The page at `index` (from 0) with its longer side at most `maxPixels` (absent: the
    /// options' bound); none when the page does not exist or cannot be rendered. Pages are drawn
    /// into pixel buffers the source reuses once the images of earlier pages are gone.
    virtual std::optional<platform::Image> render(std::int64_t index, std::optional<std::int64_t> maxPixels = std::nullopt) const;

    /// The size in pixels (before rounding) that a PDF page of this size in points renders at:
    /// the resolution's scale, unless that makes the longer side exceed the bound.
    static std::pair<double, double> pdfRenderSize(double width, double height, double dpi, std::int64_t bound);

protected:
    /// A source whose pages a subclass renders (documents made in code).
    OCRPageSource(std::filesystem::path url, std::int64_t pageCount, OCROptions options);
    const OCROptions& options() const { return options_; }

private:
    std::filesystem::path url_;
    std::int64_t pageCount_ = 0;
    OCROptions options_;
    std::unique_ptr<platform::PdfDocument> pdf_;
    std::unique_ptr<platform::ImageSource> image_;
    mutable platform::ImageBufferPool buffers_;
};

} // namespace vellacord

#pragma once
// PDF documents opened for reading and rendering (Poppler). Files are untrusted: opening or
// rendering that fails gives nothing, never an error or a crash, and no page is rendered larger
// than a pixel cap. Poppler's headers stay inside this layer's sources.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Image/Image.hpp"

namespace platform {

/// A page box in PDF points (1/72 inch).
struct PdfBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PdfBox&) const = default;
};

class PdfDocument {
public:
    /// The largest page image, in pixels, that `render` makes.
    static constexpr std::int64_t maxRenderPixels = 100'000'000;

    /// Opens a file; none when it is not a PDF Poppler can read, or is locked by a password.
    static std::unique_ptr<PdfDocument> open(const std::filesystem::path& path);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;
    /// The media box of the page at `index` (from 0); none when there is no such page.
    std::optional<PdfBox> mediaBox(int index) const;
    /// Draws the page at `index` on white into a `pixelWidth` × `pixelHeight` image, the page's
    /// box filling it, its pixels in a buffer from `buffers` when given. None when there is no
    /// such page, the size is not positive or exceeds the pixel cap, or Poppler renders nothing.
    std::optional<Image> render(int index, int pixelWidth, int pixelHeight, ImageBufferPool* buffers = nullptr) const;

    struct Impl;

private:
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform

#include "Platform/PDF/PdfDocument.hpp"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace platform {

namespace {

/// Poppler reports every oddity of a damaged file on standard error; a document that cannot be
/// read is reported by what open and render return.
void silencePopplerDiagnostics() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

/// Poppler's 24-bit pixels are R, G, B bytes, rows padded to whole words. Drawing in three
/// channels is the cheapest colour render Poppler offers; the pixels are the same as in its 32-bit
/// form. They are widened to opaque RGBA straight into the image's buffer.
std::optional<Image> imageFromPoppler(const poppler::image& rendered, ImageBufferPool* buffers) {
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_rgb24) return std::nullopt;
    const int width = rendered.width();
    const int height = rendered.height();
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Image::bytesPerPixel;
    const std::size_t byteCount = rowBytes * static_cast<std::size_t>(height);
    const auto pixels = ImageBufferPool::acquire(buffers, byteCount);
    const char* source = rendered.const_data();
    const auto sourceRowBytes = static_cast<std::size_t>(rendered.bytes_per_row());
    for (int row = 0; row < height; ++row) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(source + static_cast<std::size_t>(row) * sourceRowBytes);
        std::uint8_t* out = pixels->data() + static_cast<std::size_t>(row) * rowBytes;
        for (int column = 0; column < width; ++column, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xff;
        }
    }
    return Image(width, height, rowBytes, std::shared_ptr<const std::vector<std::uint8_t>>(pixels));
}

} // namespace

struct PdfDocument::Impl {
    std::unique_ptr<poppler::document> document;
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::filesystem::path& path) {
    silencePopplerDiagnostics();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    auto impl = std::make_unique<Impl>();
    try {
        impl->document.reset(poppler::document::load_from_file(path.string()));
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!impl->document || impl->document->is_locked()) return nullptr;
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
}

int PdfDocument::pageCount() const { return impl_->document->pages(); }

std::optional<PdfBox> PdfDocument::mediaBox(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    try {
        const std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
        if (!page) return std::nullopt;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        return PdfBox{box.x(), box.y(), box.width(), box.height()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Image> PdfDocument::render(int index, int pixelWidth, int pixelHeight, ImageBufferPool* buffers) const {
    if (index < 0 || index >= pageCount() || pixelWidth <= 0 || pixelHeight <= 0) return std::nullopt;
    if (static_cast<std::int64_t>(pixelWidth) * pixelHeight > maxRenderPixels) return std::nullopt;
    try {
        const std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
        if (!page) return std::nullopt;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        if (!(box.width() > 0) || !(box.height() > 0) || !std::isfinite(box.width()) || !std::isfinite(box.height())) return std::nullopt;
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_rgb24);
        renderer.set_paper_color(0xffffffff);
        renderer.set_render_hint(poppler::page_renderer::antialiasing);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
        const double xResolution = 72.0 * pixelWidth / box.width();
        const double yResolution = 72.0 * pixelHeight / box.height();
        // The slice keeps Poppler from rounding the size up past what was asked for.
        return imageFromPoppler(renderer.render_page(page.get(), xResolution, yResolution, 0, 0, pixelWidth, pixelHeight), buffers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform

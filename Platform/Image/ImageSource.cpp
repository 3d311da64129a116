/*
 * Opens a picture file and turns one of its images at a time into an Image whose longer side stays
 * within a requested bound. Opening picks the decoder from the file's content, libheif for HEIF
 * and Qt's readers for the rest, and fixes the image count that later calls check their index
 * against. Both decoders refuse images over the pixel cap and finish in the same helper, which
 * shrinks where needed and copies the rows into a buffer from the caller's pool. Failures come
 * back as a null source or an empty optional.
 */
#include "Platform/Image/ImageSource.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <libheif/heif.h>

namespace platform {

namespace {

// Goes through Qt's own file name decoding, so that QFile's matching encoding leads back to the
// same file.
QString qtFileName(const std::filesystem::path& path) { return QFile::decodeName(QByteArray(path.c_str())); }

/// The size whose longer side is at most `bound`, keeping the aspect ratio; never larger.
QSize boundedImageSize(QSize size, std::int64_t bound) {
    const std::int64_t longer = std::max(size.width(), size.height());
    if (longer <= bound) return size;
    const double scale = static_cast<double>(bound) / static_cast<double>(longer);
    // The floor of 1 keeps very thin pictures from vanishing: 5000 × 2 with a bound of 100 scales
    // by 0.02, and the height of 0.04 would otherwise round to 0.
    const auto shrink = [scale](int length) { return std::max(1, static_cast<int>(std::lround(length * scale))); };
    return QSize(shrink(size.width()), shrink(size.height()));
}

// The 64-bit parameters keep the product of two int sizes from overflowing. Empty and negative
// sizes are refused too.
bool withinPixelCap(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width * height <= ImageDecodeLimits::maxSourcePixels;
}

/// Copies a Qt image into our own type, shrinking it to the bound where the decoder did not.
std::optional<Image> imageFromQt(QImage image, std::int64_t bound, ImageBufferPool* buffers) {
    if (image.isNull()) return std::nullopt;
    const QSize target = boundedImageSize(image.size(), bound);
    // The target already carries the aspect ratio, so Qt must not fit it again. This mostly serves
    // HEIF images, which arrive at full size.
    if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // Scaling and conversion report a failed allocation as a null image.
    if (image.isNull()) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * Image::bytesPerPixel;
    const std::size_t byteCount = rowBytes * static_cast<std::size_t>(image.height());
    const auto pixels = ImageBufferPool::acquire(buffers, byteCount);
    // Rows are copied singly because the source may pad them, while ours are packed. A reused
    // buffer may be larger and hold old pixels, but every byte the image shows is overwritten
    // here.
    for (int row = 0; row < image.height(); ++row) {
        std::memcpy(pixels->data() + rowBytes * static_cast<std::size_t>(row), image.constScanLine(row), rowBytes);
    }
    return Image(image.width(), image.height(), rowBytes, std::shared_ptr<const std::vector<std::uint8_t>>(pixels));
}

// Checks the leading bytes, not the file name. A file that cannot be opened yields zero bytes and
// so counts as not HEIF.
bool looksLikeHeif(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t header[64] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto length = file.gcount();
    if (length < 12) return false;
    return heif_check_filetype(header, static_cast<int>(length)) == heif_filetype_yes_supported;
}

// These deleters let unique_ptr release libheif's C objects on every early return.
struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

} // namespace

struct ImageSource::Impl {
    std::filesystem::path path;
    int count = 0;
    // Set for HEIF files; Qt's readers are made afresh for every decode.
    std::unique_ptr<heif_context, HeifContextDeleter> heif;
    // Item IDs by image index; after opening, its length equals the count.
    std::vector<heif_item_id> heifImages;

    std::optional<Image> decodeWithQt(int index, std::int64_t bound, ImageBufferPool* buffers) const;
    std::optional<Image> decodeHeif(int index, std::int64_t bound, ImageBufferPool* buffers) const;
};

// Finds the frame, checks its size from the header, then lets the reader scale while decoding.
std::optional<Image> ImageSource::Impl::decodeWithQt(int index, std::int64_t bound, ImageBufferPool* buffers) const {
    QImageReader reader(qtFileName(path));
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(ImageDecodeLimits::allocationLimitMiB);
    reader.setAutoTransform(true);
    if (index > 0 && !reader.jumpToImage(index)) {
        // Readers that cannot seek (GIF) step through the frames before it.
        for (int skipped = 0; skipped < index; ++skipped) {
            // Reading frames 0 to index - 1 leaves the reader at the wanted one. A skipped frame
            // of unknown size is let through; the wanted frame must state its size.
            const QSize size = reader.size();
            if (size.isValid() && !withinPixelCap(size.width(), size.height())) return std::nullopt;
            QImage frame;
            if (!reader.read(&frame)) return std::nullopt;
        }
    }
    const QSize size = reader.size();
    if (!size.isValid() || !withinPixelCap(size.width(), size.height())) return std::nullopt;
    const QSize target = boundedImageSize(size, bound);
    // This size applies before the orientation transform, which is harmless to the bound: 4000 ×
    // 3000 with a bound of 1000 becomes 1000 × 750, or 750 × 1000 once turned.
    if (target != size) reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image)) return std::nullopt;
    return imageFromQt(std::move(image), bound, buffers);
}

// Needs an index already checked by the caller, since the ID list is read without a bounds check.
std::optional<Image> ImageSource::Impl::decodeHeif(int index, std::int64_t bound, ImageBufferPool* buffers) const {
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_image_handle(heif.get(), heifImages[static_cast<std::size_t>(index)], &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    // Checked before decoding, so an oversized image costs no pixel memory.
    if (!withinPixelCap(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()))) return std::nullopt;

    // libheif applies the file's rotation and mirroring while decoding.
    std::unique_ptr<heif_decoding_options, HeifOptionsDeleter> options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> decoded(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    // The decoded plane is checked again because its size and stride, not the handle's, govern the
    // copy; a shorter stride would make rows overlap.
    if (!plane || !withinPixelCap(width, height) || stride < width * Image::bytesPerPixel) return std::nullopt;
    // The Qt image only borrows the plane; imageFromQt copies it before the plane goes.
    const QImage view(plane, width, height, stride, QImage::Format_RGBA8888);
    return imageFromQt(view, bound, buffers);
}

ImageSource::ImageSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
ImageSource::~ImageSource() = default;

std::unique_ptr<ImageSource> ImageSource::open(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes a missing or inaccessible path a null result instead of an
    // exception.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path = path;

    if (looksLikeHeif(path)) {
        impl->heif.reset(heif_context_alloc());
        if (!impl->heif) return nullptr;
        // Limits images to 32768 pixels a side, and must be set before the file is read.
        heif_context_set_maximum_image_size_limit(impl->heif.get(), 1 << 15);
        if (heif_context_read_from_file(impl->heif.get(), path.c_str(), nullptr).code != heif_error_Ok) return nullptr;
        const int count = heif_context_get_number_of_top_level_images(impl->heif.get());
        if (count <= 0) return nullptr;
        impl->heifImages.resize(static_cast<std::size_t>(count));
        impl->count = heif_context_get_list_of_top_level_image_IDs(impl->heif.get(), impl->heifImages.data(), count);
        if (impl->count <= 0) return nullptr;
        // Fewer IDs may be filled in than announced, so the unused tail is dropped.
        impl->heifImages.resize(static_cast<std::size_t>(impl->count));
    } else {
        // This reader only probes the file; each decode makes its own.
        QImageReader reader(qtFileName(path));
        reader.setDecideFormatFromContent(true);
        reader.setAllocationLimit(ImageDecodeLimits::allocationLimitMiB);
        if (!reader.canRead()) return nullptr;
        // Readers that cannot count their images hold one.
        impl->count = std::max(1, reader.imageCount());
    }
    return std::unique_ptr<ImageSource>(new ImageSource(std::move(impl)));
}

int ImageSource::imageCount() const { return impl_->count; }

std::optional<Image> ImageSource::thumbnail(int index, std::int64_t maxPixelSize, ImageBufferPool* buffers) const {
    // Guards both decoders: valid indexes run from 0 to count - 1, and a bound below 1 has no
    // picture to give.
    if (index < 0 || index >= impl_->count || maxPixelSize <= 0) return std::nullopt;
    try {
        return impl_->heif ? impl_->decodeHeif(index, maxPixelSize, buffers) : impl_->decodeWithQt(index, maxPixelSize, buffers);
    } catch (const std::exception&) {
        // An allocation that fails inside a decoder is an unreadable image like any other.
        return std::nullopt;
    }
}

} // namespace platform

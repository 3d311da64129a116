#pragma once
// A decoded picture in memory: 8-bit RGBA pixels, rows from the top, each row `bytesPerRow`
// bytes long. Copies share one pixel buffer, which never changes while an image holds it, so
// images pass freely between threads and caches. An ImageBufferPool hands the buffer of an image
// nobody holds any more to the next picture, sparing a fresh allocation per page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Image {
public:
    static constexpr int bytesPerPixel = 4;

    /// The null image: no pixels, zero size.
    Image() = default;
    /// Takes the pixels of a `width` × `height` RGBA picture whose rows are `bytesPerRow` apart.
    /// Throws std::invalid_argument when the sizes are not positive or the buffer is too short.
    Image(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> pixels);
    /// The same over a buffer that is already shared (one from an ImageBufferPool, filled by the
    /// caller); it must not change while the image or a copy of it lives. Throws as above, also
    /// for a null buffer.
    Image(int width, int height, std::size_t bytesPerRow, std::shared_ptr<const std::vector<std::uint8_t>> pixels);

    bool isNull() const { return !pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    /// The size of the pixel buffer in bytes: bytes per row × height.
    std::size_t byteCount() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
    /// The first byte of the top row; null for the null image.
    const std::uint8_t* pixels() const { return pixels_ ? pixels_->data() : nullptr; }
    /// The RGBA bytes of one pixel (no bounds check beyond the image's size).
    const std::uint8_t* pixel(int x, int y) const { return pixels() + static_cast<std::size_t>(y) * bytesPerRow_ + static_cast<std::size_t>(x) * bytesPerPixel; }

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

/// Pixel buffers reused from one picture to the next by whoever makes a series of them (the pages
/// of a document). A buffer is handed out again only once no image holds it: a caller or a cache
/// that keeps a page's image keeps its buffer to itself, and the pool takes a fresh one. Thread-safe.
class ImageBufferPool {
public:
    /// How many buffers a pool keeps at most; beyond that the oldest is let go.
    static constexpr std::size_t capacity = 2;

    /// A buffer of at least `bytes` bytes (and at most about twice that) for the caller to fill
    /// and then wrap in an Image. A reused buffer keeps its old contents (it is not cleared), so
    /// the caller writes every byte the image will show.
    std::shared_ptr<std::vector<std::uint8_t>> acquire(std::size_t bytes);

    /// From `pool` when there is one, else a fresh buffer.
    static std::shared_ptr<std::vector<std::uint8_t>> acquire(ImageBufferPool* pool, std::size_t bytes);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
};

} // namespace platform

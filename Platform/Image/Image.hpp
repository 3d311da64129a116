#pragma once
// A decoded picture in memory: 8-bit RGBA pixels, rows from the top, each row `bytesPerRow`
// bytes long. Copies share one pixel buffer, which never changes once made, so images pass
// freely between threads and caches.

#include <cstddef>
#include <cstdint>
#include <memory>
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

} // namespace platform

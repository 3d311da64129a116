#include "Platform/Image/Image.hpp"

#include <stdexcept>

namespace platform {

Image::Image(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> pixels) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("An image needs a positive width and height.");
    if (bytesPerRow < static_cast<std::size_t>(width) * bytesPerPixel) throw std::invalid_argument("An image row is shorter than its pixels.");
    if (pixels.size() < bytesPerRow * static_cast<std::size_t>(height)) throw std::invalid_argument("An image's pixel buffer is shorter than its rows.");
    width_ = width;
    height_ = height;
    bytesPerRow_ = bytesPerRow;
    pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
}

} // namespace platform

#include "Platform/Image/Image.hpp"

#include <atomic>
#include <stdexcept>

namespace platform {

Image::Image(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> pixels)
    : Image(width, height, bytesPerRow, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))) {}

Image::Image(int width, int height, std::size_t bytesPerRow, std::shared_ptr<const std::vector<std::uint8_t>> pixels) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("An image needs a positive width and height.");
    if (bytesPerRow < static_cast<std::size_t>(width) * bytesPerPixel) throw std::invalid_argument("An image row is shorter than its pixels.");
    if (!pixels || pixels->size() < bytesPerRow * static_cast<std::size_t>(height)) throw std::invalid_argument("An image's pixel buffer is shorter than its rows.");
    width_ = width;
    height_ = height;
    bytesPerRow_ = bytesPerRow;
    pixels_ = std::move(pixels);
}

std::shared_ptr<std::vector<std::uint8_t>> ImageBufferPool::acquire(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    for (auto& buffer : buffers_) {
        // Held only here: the last image of it is gone, on whichever thread it went. The fence
        // orders that thread's last reads of the pixels before the writes of the next picture.
        if (buffer.use_count() != 1) continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        // Too small, or far too large: a small picture in a large buffer would pin memory that a
        // cache holding the image does not count. The old pixels need no copying either way.
        if (buffer->size() < bytes || buffer->size() / 2 > bytes) *buffer = std::vector<std::uint8_t>(bytes);
        return buffer;
    }
    if (buffers_.size() >= capacity) buffers_.erase(buffers_.begin());
    buffers_.push_back(std::make_shared<std::vector<std::uint8_t>>(bytes));
    return buffers_.back();
}

std::shared_ptr<std::vector<std::uint8_t>> ImageBufferPool::acquire(ImageBufferPool* pool, std::size_t bytes) {
    return pool ? pool->acquire(bytes) : std::make_shared<std::vector<std::uint8_t>>(bytes);
}

} // namespace platform

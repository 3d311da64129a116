// Pixel buffers handed from one picture to the next: never while an image holds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "Platform/Image/Image.hpp"

namespace {

using platform::Image;
using platform::ImageBufferPool;

Image wrapped(std::shared_ptr<std::vector<std::uint8_t>> buffer, int side) {
    return Image(side, side, static_cast<std::size_t>(side) * Image::bytesPerPixel, std::shared_ptr<const std::vector<std::uint8_t>>(std::move(buffer)));
}

TEST(ImageBufferPoolTest, ReusesABufferOnlyOnceNoImageHoldsIt) {
    ImageBufferPool pool;
    auto buffer = pool.acquire(64);
    std::fill(buffer->begin(), buffer->end(), std::uint8_t{7});
    Image held = wrapped(buffer, 4);
    const std::uint8_t* heldPixels = held.pixels();
    buffer.reset();

    // The image still holds the first buffer: the next picture gets another one, and filling it
    // leaves the held image as it was.
    auto second = pool.acquire(64);
    EXPECT_NE(second->data(), heldPixels);
    std::fill(second->begin(), second->end(), std::uint8_t{9});
    EXPECT_EQ(held.pixel(3, 3)[0], 7);
    const std::uint8_t* secondPixels = second->data();
    second.reset();

    // Free again: the same storage comes back uncleared, and is not shrunk for a somewhat
    // smaller picture.
    auto again = pool.acquire(48);
    EXPECT_EQ(again->data(), secondPixels);
    EXPECT_EQ(again->size(), 64u);
    EXPECT_EQ((*again)[63], 9);
    again.reset();
    // A far smaller picture gets a buffer of its own size rather than pinning the large one.
    EXPECT_EQ(pool.acquire(16)->size(), 16u);

    // Once the image goes, its buffer is free too; a larger picture grows a free buffer.
    held = Image();
    const auto first = pool.acquire(256);
    const auto other = pool.acquire(256);
    EXPECT_EQ(first->size(), 256u);
    EXPECT_EQ(other->size(), 256u);
    EXPECT_EQ(std::set<const std::uint8_t*>({first->data(), other->data()}).size(), 2u);
}

TEST(ImageBufferPoolTest, KeepsNoMoreThanItsCapacityWhenImagesAreKept) {
    ImageBufferPool pool;
    std::vector<Image> kept;
    std::vector<std::weak_ptr<std::vector<std::uint8_t>>> made;
    std::set<const std::uint8_t*> storages;
    for (std::size_t index = 0; index < ImageBufferPool::capacity + 2; ++index) {
        const auto buffer = pool.acquire(16);
        made.push_back(buffer);
        kept.push_back(wrapped(buffer, 2));
        storages.insert(kept.back().pixels());
    }
    // Every kept image has a buffer of its own.
    EXPECT_EQ(storages.size(), kept.size());
    kept.clear();
    // The older buffers went with their images; the pool kept the last few and hands them out.
    std::vector<const std::vector<std::uint8_t>*> live;
    for (const auto& buffer : made) {
        if (const auto alive = buffer.lock()) live.push_back(alive.get());
    }
    ASSERT_EQ(live.size(), ImageBufferPool::capacity);
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> held;
    for (std::size_t index = 0; index < ImageBufferPool::capacity; ++index) {
        held.push_back(pool.acquire(16));
        EXPECT_NE(std::find(live.begin(), live.end(), held.back().get()), live.end());
    }
}

TEST(ImageBufferPoolTest, ImagesOverSharedBuffersCheckTheirSize) {
    EXPECT_THROW(Image(2, 2, 8, std::shared_ptr<const std::vector<std::uint8_t>>()), std::invalid_argument);
    EXPECT_THROW(Image(2, 2, 8, std::make_shared<const std::vector<std::uint8_t>>(15)), std::invalid_argument);
    const Image image(2, 2, 8, std::make_shared<const std::vector<std::uint8_t>>(40, std::uint8_t{3}));
    EXPECT_EQ(image.byteCount(), 16u);
    EXPECT_EQ(image.pixel(1, 1)[3], 3);
}

} // namespace

/*
 * Keeps rendered images in a list ordered by last use, with a hash index from key to list position
 * and a running byte total. A lookup moves its entry to the front, a store adds there and then
 * trims from the back, and memory pressure trims by the same path. List, index and total change
 * together under one mutex, so they agree whenever it is free.
 */
#include "VellacordCore/OCR/OCRImageCache.hpp"

#include <charconv>
#include <sys/stat.h>

namespace vellacord {

namespace {

/// The shortest decimal that reads back to the same value, with ".0" on whole numbers.
std::string keyNumber(double value) {
    // Fixed notation of the smallest doubles needs over 300 characters, which the buffer must
    // hold.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (text.find_first_of(".naie") == std::string::npos) text += ".0";
    return text;
}

} // namespace

OCRImageCache& OCRImageCache::shared() {
    static OCRImageCache* cache = [] {
        // Never deleted, because the signal handler keeps the bare pointer for the rest of the
        // process.
        auto* made = new OCRImageCache(sharedCostLimit);
        platform::SystemSignals::Handlers handlers;
        handlers.memoryPressure = [made](platform::MemoryPressureLevel level) { made->handleMemoryPressure(level); };
        platform::SystemSignals::current()->subscribe(std::move(handlers));
        return made;
    }();
    return *cache;
}

OCRImageCache::OCRImageCache(std::size_t costLimit) : costLimit_(costLimit) {}

std::string OCRImageCache::key(const std::filesystem::path& url, std::int64_t page, std::int64_t maxPixels, double dpi) {
    double modified = 0;
    std::int64_t size = 0;
    struct stat attributes {};
    if (::stat(url.c_str(), &attributes) == 0) {
        modified = static_cast<double>(attributes.st_mtim.tv_sec) + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
        size = static_cast<std::int64_t>(attributes.st_size);
    }
    return url.lexically_normal().string() + "|" + keyNumber(modified) + "|" + std::to_string(size) + "|" + std::to_string(page) + "|" +
           std::to_string(maxPixels) + "|" + keyNumber(dpi);
}

std::optional<platform::Image> OCRImageCache::image(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Splicing moves the list node without copying it, so the iterator held in the index stays
    // valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
}

void OCRImageCache::store(const platform::Image& image, const std::string& key) {
    const std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        totalCost_ -= found->second->second.byteCount();
        entries_.erase(found->second);
        index_.erase(found);
    }
    // Checked after the old entry is gone, so storing a null or oversized image also clears what
    // the key held before.
    if (image.isNull() || image.byteCount() > costLimit_) return;
    entries_.emplace_front(key, image);
    index_[key] = entries_.begin();
    totalCost_ += image.byteCount();
    trimLocked(costLimit_);
}

void OCRImageCache::removeAll() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

void OCRImageCache::handleMemoryPressure(platform::MemoryPressureLevel level) {
    const std::lock_guard lock(mutex_);
    if (level == platform::MemoryPressureLevel::warning) trimLocked(costLimit_ / 2);
    if (level == platform::MemoryPressureLevel::critical) trimLocked(0);
}

// The caller must already hold the mutex, which one thread cannot lock twice.
void OCRImageCache::trimLocked(std::size_t limit) {
    while (totalCost_ > limit && !entries_.empty()) {
        totalCost_ -= entries_.back().second.byteCount();
        // The index goes first, since the key it is looked up by lives in the entry about to be
        // removed.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

std::size_t OCRImageCache::totalCost() const {
    const std::lock_guard lock(mutex_);
    return totalCost_;
}

std::size_t OCRImageCache::count() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace vellacord

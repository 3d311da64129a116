#pragma once
// Rendered page images kept for reuse, keyed by the file's identity (path, modification time,
// size) and the render settings. The cost of an entry is its pixel buffer in bytes; when the
// total passes the cost limit the least recently used entries leave first. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Platform/Image/Image.hpp"
#include "Platform/System/SystemSignals.hpp"

namespace vellacord {

class OCRImageCache {
public:
    /// The shared cache's limit: 256 MiB.
    static constexpr std::size_t sharedCostLimit = 256u * 1024u * 1024u;

    /// The process's cache, made on first use; it sheds entries when memory runs short.
    static OCRImageCache& shared();

    explicit OCRImageCache(std::size_t costLimit);
    OCRImageCache(const OCRImageCache&) = delete;
    OCRImageCache& operator=(const OCRImageCache&) = delete;

    /// "path|modification time|size|page|maxPixels|dpi", the path made standard; a file whose
    /// attributes cannot be read gets 0.0 and 0 for time and size.
    static std::string key(const std::filesystem::path& url, std::int64_t page, std::int64_t maxPixels, double dpi);

    std::optional<platform::Image> image(const std::string& key);
    /// Replaces any entry under the key. An image costing more than the whole limit is not kept.
    void store(const platform::Image& image, const std::string& key);
    void removeAll();

    /// Under warning pressure the cache shrinks to half its limit; under critical pressure it
    /// empties.
    void handleMemoryPressure(platform::MemoryPressureLevel level);

    std::size_t totalCost() const;
    std::size_t count() const;
    std::size_t costLimit() const { return costLimit_; }

private:
    using Entries = std::list<std::pair<std::string, platform::Image>>;
    void trimLocked(std::size_t limit);

    const std::size_t costLimit_;
    mutable std::mutex mutex_;
    Entries entries_; // most recently used first
    std::unordered_map<std::string, Entries::iterator> index_;
    std::size_t totalCost_ = 0;
};

} // namespace vellacord

/*
 * Hands out model arrays from per-key lists and takes them back for reuse. A request pops an array
 * from the list for its shape and data type, or creates one when there is none; a return pushes it
 * back unless the key has used up its share of the budget. One mutex guards the map, and arrays
 * are created outside it so that other threads need not wait.
 */
#include "Halvenmoor/ML/MLArrayCache.hpp"

#include "Halvenmoor/ML/ANEMemoryUtils.hpp"

#include <algorithm>
#include <functional>

namespace halvenmoor {

std::size_t MLArrayCache::CacheKeyHash::operator()(const CacheKey& key) const {
    std::size_t hash = std::hash<std::size_t>()(key.shape.size());
    const auto combine = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    for (const auto dimension : key.shape) {
        combine(std::hash<std::int64_t>()(dimension));
    }
    combine(std::hash<std::int32_t>()(platform::rawValue(key.dataType)));
    return hash;
}

MLArrayCache& MLArrayCache::shared() {
    static MLArrayCache instance;
    return instance;
}

std::shared_ptr<platform::MLMultiArray> MLArrayCache::getArray(const std::vector<std::int64_t>& shape,
                                                               platform::MLMultiArrayDataType dataType) {
    {
        std::lock_guard lock(mutex_);
        // A key whose list has been emptied stays in the map, so finding the key is not enough:
        // back() needs a non-empty list.
        if (const auto found = cache_.find(CacheKey{shape, dataType}); found != cache_.end() && !found->second.empty()) {
            auto array = std::move(found->second.back());
            found->second.pop_back();
            return array;
        }
    }
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
}

void MLArrayCache::returnArray(std::shared_ptr<platform::MLMultiArray> array) {
    if (!array) {
        return;
    }
    CacheKey key{array->shape(), array->dataType()};
    std::lock_guard lock(mutex_);
    // Keys with emptied lists count too. With 3 keys the limit is 100 / 3 = 33 arrays; above 100
    // keys it is 0 and the array is not pooled. max() prevents a division by zero while the map is
    // empty.
    const std::size_t limit = maxCacheSize / std::max<std::size_t>(1, cache_.size());
    const auto found = cache_.find(key);
    const std::size_t held = found == cache_.end() ? 0 : found->second.size();
    if (held >= limit) {
        return;
    }
    cache_[std::move(key)].push_back(std::move(array));
}

void MLArrayCache::prewarm(
    const std::vector<std::pair<std::vector<std::int64_t>, platform::MLMultiArrayDataType>>& shapes) {
    if (shapes.empty()) {
        return;
    }
    // 30 pairs give 100 / 30 = 3 arrays each; 20 pairs or fewer give 5.
    const std::size_t perShape = std::min<std::size_t>(5, maxCacheSize / shapes.size());
    for (const auto& [shape, dataType] : shapes) {
        std::vector<std::shared_ptr<platform::MLMultiArray>> arrays;
        arrays.reserve(perShape);
        for (std::size_t i = 0; i < perShape; ++i) {
            arrays.push_back(ANEMemoryUtils::createAlignedArray(shape, dataType, true));
        }
        std::lock_guard lock(mutex_);
        // Assignment replaces the list, so arrays pooled earlier under this key leave the pool,
        // and a pair listed twice ends with one set.
        cache_[CacheKey{shape, dataType}] = std::move(arrays);
    }
}

std::size_t MLArrayCache::pooledCount(const std::vector<std::int64_t>& shape, platform::MLMultiArrayDataType dataType) {
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(CacheKey{shape, dataType});
    return found == cache_.end() ? 0 : found->second.size();
}

void MLArrayCache::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

} // namespace halvenmoor

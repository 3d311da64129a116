#pragma once
// A pool of model arrays keyed by shape and data type, so recognizers reuse the arrays they make
// over and over. `shared()` is the one pool of the process; its state sits behind a mutex.

#include "Platform/ML/MLMultiArray.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvenmoor {

class MLArrayCache {
public:
    struct CacheKey {
        std::vector<std::int64_t> shape;
        platform::MLMultiArrayDataType dataType;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };

    /// Pool budget shared by all keys.
    static constexpr std::size_t maxCacheSize = 100;

    MLArrayCache() = default;
    MLArrayCache(const MLArrayCache&) = delete;
    MLArrayCache& operator=(const MLArrayCache&) = delete;

    static MLArrayCache& shared();

    /// The last pooled array of that key, unchanged (it keeps what its last user wrote), or a new
    /// zero-filled aligned one. Allocation errors are thrown.
    std::shared_ptr<platform::MLMultiArray> getArray(const std::vector<std::int64_t>& shape,
                                                     platform::MLMultiArrayDataType dataType);
    /// Pools the array unless its key already holds maxCacheSize / (number of keys) arrays. The
    /// caller must not use it afterwards.
    void returnArray(std::shared_ptr<platform::MLMultiArray> array);
    /// For each pair, sets its key's list to min(5, maxCacheSize / pairs) new zero-filled arrays.
    /// An allocation error stops it; the pairs done before stay.
    void prewarm(const std::vector<std::pair<std::vector<std::int64_t>, platform::MLMultiArrayDataType>>& shapes);
    void clear();
    /// Arrays the pool holds for the key.
    std::size_t pooledCount(const std::vector<std::int64_t>& shape, platform::MLMultiArrayDataType dataType);

private:
    std::unordered_map<CacheKey, std::vector<std::shared_ptr<platform::MLMultiArray>>, CacheKeyHash> cache_;
    std::mutex mutex_;
};

} // namespace halvenmoor

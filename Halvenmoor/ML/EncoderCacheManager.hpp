#pragma once
// The recurrent caches of a streaming (cache-aware) encoder: the channel cache, the time cache
// and the cache length that the encoder takes and returns, updated, on every chunk.

#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvenmoor {

class EncoderCacheManager {
public:
    struct CacheConfig {
        std::vector<std::int64_t> channelShape;
        std::vector<std::int64_t> timeShape;
        std::vector<std::int64_t> lenShape;
        bool operator==(const CacheConfig&) const = default;
    };

    /// The three caches; a member is null where a model output lacked it.
    struct Caches {
        std::shared_ptr<platform::MLMultiArray> channel;
        std::shared_ptr<platform::MLMultiArray> time;
        std::shared_ptr<platform::MLMultiArray> len;
    };

    EncoderCacheManager() = delete;

    /// A new array of the shape and type with every element 0; the platform's error passes.
    static std::shared_ptr<platform::MLMultiArray> createZeroArray(const std::vector<std::int64_t>& shape,
                                                                   platform::MLMultiArrayDataType dataType);
    /// Zeroed float32 channel and time caches and an int32 length, made in that order.
    static Caches createInitialCaches(const CacheConfig& config);
    /// The multi-array outputs under the three names (null for a name the output lacks or that
    /// is not a multi-array).
    static Caches extractCachesFromOutput(const platform::MLFeatureProvider& output, const std::string& channelKey,
                                          const std::string& timeKey, const std::string& lenKey);
};

} // namespace halvenmoor

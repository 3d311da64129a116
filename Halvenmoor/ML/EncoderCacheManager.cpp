/*
 * Builds the zeroed caches a stream starts from and picks their successors out of a model output.
 * It holds no state, so the caller keeps the returned caches and carries them from one chunk to
 * the next.
 */
#include "Halvenmoor/ML/EncoderCacheManager.hpp"

#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

std::shared_ptr<MLMultiArray> EncoderCacheManager::createZeroArray(const std::vector<std::int64_t>& shape,
                                                                   MLMultiArrayDataType dataType) {
    auto array = std::make_shared<MLMultiArray>(shape, dataType);
    // The zero start is set explicitly here and does not lean on what a newly made array contains.
    fill(*array, 0);
    return array;
}

EncoderCacheManager::Caches EncoderCacheManager::createInitialCaches(const CacheConfig& config) {
    Caches caches;
    caches.channel = createZeroArray(config.channelShape, MLMultiArrayDataType::float32);
    caches.time = createZeroArray(config.timeShape, MLMultiArrayDataType::float32);
    caches.len = createZeroArray(config.lenShape, MLMultiArrayDataType::int32);
    return caches;
}

EncoderCacheManager::Caches EncoderCacheManager::extractCachesFromOutput(const platform::MLFeatureProvider& output,
                                                                         const std::string& channelKey,
                                                                         const std::string& timeKey,
                                                                         const std::string& lenKey) {
    // The order must follow the members of Caches: all three have the same pointer type, so a swap
    // would still compile. A null is passed on without an error, so callers have to check before
    // use.
    return Caches{multiArrayFeature(output, channelKey), multiArrayFeature(output, timeKey),
                  multiArrayFeature(output, lenKey)};
}

} // namespace halvenmoor

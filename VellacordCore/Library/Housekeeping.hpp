#pragma once
// Where the application keeps temporary files, compiled model caches and models, and the clean-up
// that removes what may go. Clean-up never fails: what cannot be listed, measured or removed is
// skipped, and only successful removals count. In a shared temporary folder only the user's own
// files with the application's own names are touched.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace vellacord {

struct StorageLocations {
    std::filesystem::path temp;
    std::vector<std::filesystem::path> cacheFolders;
    std::filesystem::path models;

    /// The per-user temporary folder; the bundle's and "vellacord" cache folders; the Models
    /// folder of the application's data folder.
    static StorageLocations current();
    bool operator==(const StorageLocations&) const = default;
};

struct CleanupReport {
    std::int64_t items = 0;
    std::int64_t bytes = 0;
    CleanupReport operator+(const CleanupReport& other) const { return {items + other.items, bytes + other.bytes}; }
    bool operator==(const CleanupReport&) const = default;
};

struct Housekeeping {
    static constexpr double tempMaxAge = 86400;
    static constexpr double cacheMaxAge = 2592000;
    static constexpr std::string_view compiledCacheFolder = "com.apple.e5rt.e5bundlecache";
    /// Dictation recordings are this prefix, a UUID and ".wav".
    static constexpr std::string_view dictationRecordingPrefix = "vellacord-dictation-";

    /// sweepTemp with tempMaxAge, then pruneCompiledCaches with cacheMaxAge.
    static CleanupReport runAtLaunch(const StorageLocations& locations, platform::Date now);
    /// Removes the application's own temporary files (dictation recordings, streaming audio,
    /// partial downloads) strictly older than `maxAge`, when the user owns them.
    static CleanupReport sweepTemp(const std::filesystem::path& temp, platform::Date now, double maxAge);
    /// Removes every dictation recording of any age: regular files the user owns, never links.
    static CleanupReport sweepDictationRecordings(const std::filesystem::path& temp);
    /// Removes compiled-cache entries whose newest use is strictly older than `maxAge`.
    static CleanupReport pruneCompiledCaches(const std::vector<std::filesystem::path>& cacheFolders, platform::Date now,
                                             double maxAge);
    static CleanupReport clearCompiledCaches(const std::vector<std::filesystem::path>& cacheFolders);
    static std::int64_t compiledCacheBytes(const std::vector<std::filesystem::path>& cacheFolders);
    /// Entries of the model groups that the application no longer loads.
    static std::vector<std::filesystem::path> unusedModelFolders(const std::filesystem::path& models);
    static std::int64_t unusedModelBytes(const std::filesystem::path& models);
    static CleanupReport removeUnusedModelFolders(const std::filesystem::path& models);

    /// Allocated bytes of an item (a folder: of the regular files beneath it).
    static std::int64_t itemBytes(const std::filesystem::path& item);
    /// True for the temporary names the application creates.
    static bool isTemporaryCandidate(const std::string& name);
};

} // namespace vellacord

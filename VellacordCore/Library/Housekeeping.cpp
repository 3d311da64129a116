/*
 * Frees disk space in three places: leftover files in the temporary folder, compiled model caches
 * and model folders that are no longer used. The methods list candidates first and pass them to
 * removeCounted(), which adds to the CleanupReport. The byte-count methods use the same listings
 * as the matching removals, so the size they give covers the entries a removal would go through.
 * The only state is the constant table of model groups; locations and the current time come in as
 * arguments.
 */
#include "VellacordCore/Library/Housekeeping.hpp"

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/DiskUsage.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "VellacordCore/Library/LibraryText.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

// One folder of models, relative to the models root, with the name beginnings that must stay there
// even when the catalogue does not list them.
struct ModelGroup {
    const char* folder;
    std::vector<std::string> stay;
};

const std::vector<ModelGroup>& modelGroups() {
    static const std::vector<ModelGroup> groups = {
        {"models/quorbelinc/ostrivox-coreml", {"openai_whisper-base.en", "openai_whisper-large-v3-v20240930_turbo_632MB"}},
        {"models/openai", {"whisper-base.en", "whisper-large-v3"}},
        {"Halvenmoor", {"parakeet-tdt-0.6b-v2", "nemotron-3-diarization"}},
    };
    return groups;
}

// Reads the whole listing before returning, so callers can delete entries while looping over the
// names. An error partway ends the listing and keeps the names read so far.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> result;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return result;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        result.push_back(it->path().filename().string());
    }
    return result;
}

double seconds(const timespec& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9; }

// Uses lstat, so a link is judged by its own times and not its target's. Access times may not be
// updated on some mounts, so the later of modification and access counts.
std::optional<double> lastUsed(const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0) return std::nullopt;
    return std::max(seconds(info.st_mtim), seconds(info.st_atim));
}

bool removeItem(const fs::path& item) {
    std::error_code error;
    fs::remove_all(item, error);
    return !error;
}

void removeCounted(const fs::path& item, CleanupReport& report) {
    // The size has to be taken before removal, since afterwards there is nothing left to measure.
    const auto bytes = Housekeeping::itemBytes(item);
    if (removeItem(item)) {
        report.items += 1;
        report.bytes += bytes;
    }
}

std::vector<fs::path> compiledCacheEntries(const std::vector<fs::path>& cacheFolders) {
    std::vector<fs::path> entries;
    for (const auto& folder : cacheFolders) {
        const fs::path cache = folder / Housekeeping::compiledCacheFolder;
        // The cache folder must resolve to a place inside its parent and not to the parent itself.
        // Without this, a link could put the contents of some other folder on the removal list.
        if (!librarytext::isWithin(librarytext::resolvedPath(cache.string()), librarytext::resolvedPath(folder.string())) ||
            librarytext::resolvedPath(cache.string()) == librarytext::resolvedPath(folder.string()))
            continue;
        for (const auto& name : names(cache))
            if (!name.starts_with(".")) entries.push_back(cache / name);
    }
    return entries;
}

/// The names the catalogue's models take in `group`, wherever the model store puts them under
/// its download root (installed or still downloading).
std::vector<std::string> catalogueNames(const ModelGroup& group) {
    std::vector<std::string> result;
    const fs::path root = ModelStore::downloadRoot();
    for (const auto& info : ModelStore::catalog())
        for (const auto& folder : ModelStore::folders(info.id)) {
            // The comparison is on path text alone. With root "/m", "/m/models/openai/x" becomes
            // "models/openai/x", whose parent equals the group "models/openai", so "x" is added.
            const fs::path relative = folder.lexically_relative(root);
            if (!relative.empty() && relative.parent_path() == fs::path(group.folder))
                result.push_back(relative.filename().string());
        }
    return result;
}

// Lists what may go from one group: visible names that begin with neither a fixed name nor a
// catalogue name. A model added to the catalogue is therefore kept without editing the table.
std::vector<fs::path> leftoverEntries(const fs::path& models, const ModelGroup& group) {
    const fs::path folder = models / group.folder;
    std::vector<std::string> kept = group.stay;
    for (auto& name : catalogueNames(group)) kept.push_back(std::move(name));
    // A name that begins with a kept one (a model's own side folder) stays as well.
    const auto isKept = [&kept](const std::string& name) {
        // With "whisper-large-v3" kept, "whisper-large-v3-extra" stays too, while
        // "whisper-large-v2" is listed as left over.
        return std::any_of(kept.begin(), kept.end(), [&name](const std::string& stay) { return name.starts_with(stay); });
    };
    std::vector<fs::path> entries;
    for (const auto& name : names(folder))
        if (!name.starts_with(".") && !isKept(name)) entries.push_back(folder / name);
    return entries;
}

} // namespace

StorageLocations StorageLocations::current() {
    StorageLocations locations;
    locations.temp = platform::StandardFolders::temporary();
    const fs::path caches = platform::StandardFolders::caches();
    // The bundle's own cache folder is added only when its identifier has the expected beginning,
    // so running inside some other bundle does not expose that bundle's caches to clean-up.
    if (const auto identifier = platform::Bundle::main().bundleIdentifier();
        identifier && identifier->starts_with("llc.kestravine.vellacord"))
        locations.cacheFolders.push_back(caches / *identifier);
    locations.cacheFolders.push_back(caches / "vellacord");
    locations.models = ModelStore::downloadRoot();
    return locations;
}

bool Housekeeping::isTemporaryCandidate(const std::string& name) {
    if (name.starts_with(dictationRecordingPrefix) && name.ends_with(".wav")) return true;
    if (name.starts_with("halvenmoor-streaming-") && name.ends_with(".raw")) return true;
    constexpr std::string_view partial = ".partial";
    if (name.ends_with(partial)) {
        const std::string stem = name.substr(0, name.size() - partial.size());
        // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens. Both length and
        // parsing must agree, so "notes.partial" with its stem of 5 is left alone.
        return stem.size() == 36 && platform::UUID::fromString(stem).has_value();
    }
    return false;
}

// stat() follows links to tell folders from the rest. A link to a file is then measured as the
// link itself, and a link whose target is gone counts as 0.
std::int64_t Housekeeping::itemBytes(const fs::path& item) {
    struct stat info {};
    if (::stat(item.c_str(), &info) != 0) return 0;
    if (!S_ISDIR(info.st_mode)) {
        struct stat own {};
        // st_blocks counts units of 512 bytes on Linux whatever the file system's block size, so 8
        // blocks are 4096 bytes. A sparse file can thus measure less than its length.
        return ::lstat(item.c_str(), &own) == 0 ? static_cast<std::int64_t>(own.st_blocks) * 512 : 0;
    }
    return platform::allocatedBytes(item);
}

CleanupReport Housekeeping::sweepTemp(const fs::path& temp, platform::Date now, double maxAge) {
    CleanupReport report;
    for (const auto& name : names(temp)) {
        if (!isTemporaryCandidate(name)) continue;
        const fs::path item = temp / name;
        struct stat info {};
        // Someone else's file, or a link, is never ours to remove, whatever its name.
        if (::lstat(item.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // With a maxAge of 86400, a file exactly 86400 seconds old stays and one of 86401 goes. A
        // modification time in the future gives a negative age and also stays.
        if (now.unixSeconds() - seconds(info.st_mtim) > maxAge) removeCounted(item, report);
    }
    return report;
}

// No age is checked, so a recording still being written would go as well; callers must choose a
// moment when none is needed. Unlike sweepTemp(), it also passes over folders that carry a
// matching name.
CleanupReport Housekeeping::sweepDictationRecordings(const fs::path& temp) {
    CleanupReport report;
    for (const auto& name : names(temp)) {
        if (!name.starts_with(dictationRecordingPrefix) || fs::path(name).extension() != ".wav") continue;
        const fs::path item = temp / name;
        struct stat info {};
        if (::lstat(item.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        removeCounted(item, report);
    }
    return report;
}

CleanupReport Housekeeping::pruneCompiledCaches(const std::vector<fs::path>& cacheFolders, platform::Date now,
                                                double maxAge) {
    CleanupReport report;
    for (const auto& entry : compiledCacheEntries(cacheFolders)) {
        // The entry's own times are the starting point, since using a file deep inside a folder
        // need not change the times of the folder. For an entry that is a plain file the walk
        // below fails to open, and these times alone decide.
        std::optional<double> newest = lastUsed(entry);
        std::error_code error;
        fs::recursive_directory_iterator items(entry, fs::directory_options::skip_permission_denied, error);
        int looked = 0;
        // Looks at no more than 300 items per entry, which bounds the work for a large cache. An
        // error while walking ends the search with the newest time found so far.
        if (!error)
            for (auto it = items; it != fs::recursive_directory_iterator() && looked < 300; it.increment(error), ++looked) {
                if (error) break;
                if (const auto used = lastUsed(it->path()); used && (!newest || *used > *newest)) newest = used;
            }
        // When no time could be read at all, the age is unknown and the entry stays.
        if (newest && now.unixSeconds() - *newest > maxAge) removeCounted(entry, report);
    }
    return report;
}

CleanupReport Housekeeping::clearCompiledCaches(const std::vector<fs::path>& cacheFolders) {
    CleanupReport report;
    for (const auto& entry : compiledCacheEntries(cacheFolders)) removeCounted(entry, report);
    return report;
}

// Sums the same entries that clearCompiledCaches() removes, hidden names left out in both.
std::int64_t Housekeeping::compiledCacheBytes(const std::vector<fs::path>& cacheFolders) {
    std::int64_t total = 0;
    for (const auto& entry : compiledCacheEntries(cacheFolders)) total += itemBytes(entry);
    return total;
}

std::vector<fs::path> Housekeeping::unusedModelFolders(const fs::path& models) {
    std::vector<fs::path> result;
    for (const auto& group : modelGroups())
        for (auto& entry : leftoverEntries(models, group)) result.push_back(std::move(entry));
    return result;
}

std::int64_t Housekeeping::unusedModelBytes(const fs::path& models) {
    std::int64_t total = 0;
    for (const auto& entry : unusedModelFolders(models)) total += itemBytes(entry);
    return total;
}

CleanupReport Housekeeping::removeUnusedModelFolders(const fs::path& models) {
    CleanupReport report;
    const std::string root = librarytext::resolvedPath(models.string());
    std::size_t pieces = 0;
    for (const auto& piece : fs::path(root))
        if (piece != "/" && !piece.empty()) ++pieces;
    // A root with fewer than two components is refused, because removal beneath it could reach far
    // beyond the models. "/" counts 0 and "/home" counts 1, so both stop here; "/home/user" counts
    // 2 and goes on.
    if (pieces < 2) return report;
    for (const auto& entry : unusedModelFolders(models)) {
        const std::string resolved = librarytext::resolvedPath(entry.string());
        // Each entry is resolved again, so one that is a link leading out of the models root, or
        // back to the root itself, is not removed.
        if (resolved != root && librarytext::isWithin(resolved, root)) removeCounted(entry, report);
    }
    return report;
}

// Models are not touched here; unused ones stay until removeUnusedModelFolders() is called.
CleanupReport Housekeeping::runAtLaunch(const StorageLocations& locations, platform::Date now) {
    return sweepTemp(locations.temp, now, tempMaxAge) + pruneCompiledCaches(locations.cacheFolders, now, cacheMaxAge);
}

} // namespace vellacord

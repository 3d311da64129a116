/*
 * Decides whether a model folder on disk can be used as it is, and clears it when it cannot.
 * prepareCacheDirectory writes a revision marker before a download and revisionMatches compares it
 * later, with a missing marker standing for "main". needsDownload judges single files, sending
 * compiled bundles through validateCompiledModel and the rest through a plain existence test.
 * Removing one repository's folder first has to pass liesInside. State shared between calls is the
 * offline switch, the logger and the proxy settings.
 */
#include "Halvenmoor/ModelHub/ModelHub.hpp"

#include <atomic>
#include <cstring>
#include <string>
#include <system_error>

#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::ModelHub {
namespace {

// Atomic, so any thread may read or flip it without a lock.
std::atomic<bool> offlineSwitch{false};

const AppLogger& logger() {
    static const AppLogger value("DownloadUtils");
    return value;
}

// Walks the text one encoded character at a time: the lead byte gives the length and the first
// bits, and each following byte adds six more. The bytes C3 A9 give 3, then 3 * 64 + 41 = 233,
// which is accepted.
bool isValidUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // Tested before the following bytes are read, since a sequence cut off at the end would
        // lead past the text.
        if (index + length > text.size()) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // A character must use its shortest form: C0 80 decodes to 0, below 0x80, and is refused.
        // Surrogates and values above 0x10FFFF are refused too.
        const bool overlong =
            (length == 2 && value < 0x80) || (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        index += length;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/// True when `path` lies strictly inside `root`, after symbolic links of both are resolved
/// (the last component of `path` itself is left as it is).
bool liesInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const auto base = fs::weakly_canonical(root, error);
    if (error) return false;
    const auto parent = fs::weakly_canonical(path.parent_path(), error);
    if (error) return false;
    const auto resolved = (parent / path.filename()).lexically_normal();
    const auto relative = resolved.lexically_relative(base);
    // With root /m, the path /m/a/b gives "a/b" and passes; /m/../x gives "../x" and /m itself
    // gives ".", and both are refused.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

} // namespace

bool offlineMode() { return offlineSwitch.load(); }

void setOfflineMode(bool offline) { offlineSwitch.store(offline); }

const SessionConfiguration& sessionConfiguration() {
    static const SessionConfiguration value{ModelRegistry::proxyConfiguration()};
    return value;
}

bool revisionMatches(const fs::path& folder, std::string_view revision) {
    std::string contents;
    try {
        contents = platform::readFileContents(folder / revisionMarkerFileName);
    } catch (const std::exception&) {
        // Any read failure ends here, so a folder that does not exist yet also matches "main".
        return revision == "main";
    }
    // A readable marker that is not UTF-8 matches no revision, not even "main".
    if (!isValidUtf8(contents)) return false;
    return trimmed(contents) == revision;
}

bool needsDownload(std::string_view name, const fs::path& folder) {
    const auto target = folder / name;
    if (!endsWith(name, ".mlmodelc")) return fileIsMissing(name, folder);
    try {
        validateCompiledModel(target, name);
    } catch (const std::exception&) {
        return true;
    }
    // The structure check accepts a bundle as soon as one model file is there, so an interrupted
    // transfer may show only by its leftovers, which are searched for at every depth.
    std::error_code error;
    fs::recursive_directory_iterator items(target, error);
    if (error) return false;
    for (const fs::recursive_directory_iterator end; items != end; items.increment(error)) {
        if (error) return false;
        if (items->path().extension() == ".partial") return true;
    }
    return false;
}

bool fileIsMissing(std::string_view name, const fs::path& folder) {
    std::error_code error;
    return !fs::exists(folder / name, error);
}

void validateCompiledModel(const fs::path& bundle, std::string_view name) {
    const std::string label(name);
    std::error_code error;
    const auto status = fs::status(bundle, error);
    if (!fs::exists(status))
        throw DomainError(std::string(ErrorDomain::cocoa), CocoaErrorCode::fileNoSuchFile,
                          "Model file not found: " + label, bundle.string());
    if (!fs::is_directory(status))
        throw DomainError(std::string(ErrorDomain::cocoa), CocoaErrorCode::fileReadCorruptFile,
                          "Model path is not a directory: " + label, bundle.string());
    // A compiled bundle is complete when it holds its ONNX model: "model.onnx", or one file per
    // function of a multifunction model.
    for (fs::directory_iterator items(bundle, error), end; !error && items != end; items.increment(error)) {
        // Only direct children count, so a model file in a sub-folder does not complete the
        // bundle.
        if (items->path().extension() == ".onnx" && items->is_regular_file(error)) return;
    }
    logger().error("Missing model.onnx in " + label);
    throw DomainError(std::string(ErrorDomain::cocoa), CocoaErrorCode::fileReadCorruptFile,
                      "Missing model.onnx in model: " + label, (bundle / "model.onnx").string());
}

// The wipe keeps files of two revisions from mixing. Going from a pinned folder to "main" removes
// the old marker with the rest, and its absence then means "main".
void prepareCacheDirectory(const fs::path& folder, std::string_view revision) {
    if (revisionMatches(folder, revision)) {
        fs::create_directories(folder);
        return;
    }
    // symlink_status sees the link itself, so a link whose target is gone is also removed and
    // cannot block the new folder.
    if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
    fs::create_directories(folder);
    if (revision != "main")
        platform::writeFileAtomically(folder / revisionMarkerFileName, std::string(revision) + "\n");
}

// Walks down from the root of the absolute path. For /a/b/c with a file at /a/b, /a passes, /a/b
// is replaced by a folder, and at the missing /a/b/c the rest is created in one call.
void ensureDirectory(const fs::path& directory) {
    if (fs::is_directory(directory)) return;
    const auto absolute = fs::absolute(directory);
    fs::path prefix = absolute.root_path();
    for (const auto& component : absolute.relative_path()) {
        if (component.empty()) continue;
        prefix /= component;
        const auto status = fs::symlink_status(prefix);
        if (!fs::exists(status)) {
            fs::create_directories(absolute);
            return;
        }
        if (fs::is_directory(fs::status(prefix))) continue;
        logger().warning("Removing file blocking directory creation: " + prefix.string());
        fs::remove(prefix);
        fs::create_directory(prefix);
    }
}

void deleteCorruptedCache(const fs::path& folder) {
    std::error_code error;
    const auto removed = fs::remove_all(folder, error);
    if (!error) {
        if (removed > 0) logger().info("Successfully deleted corrupted cache at " + folder.string());
        return;
    }
    if (error == std::errc::no_such_file_or_directory) return;
    logger().warning("Failed to delete cache: " + error.message());
    logger().info("Will attempt to overwrite during re-download");
}

void clearCache(Repo repo, const fs::path& directory) {
    try {
        removeRepositoryFolder(repo, directory);
    } catch (const std::exception&) {
    }
}

void removeRepositoryFolder(Repo repo, const fs::path& directory) {
    // An empty root would make the folder path relative to the working directory.
    if (directory.empty()) return;
    const auto folder = directory / folderName(repo);
    if (!liesInside(folder, directory)) return;
    // Symbolic links are removed, never followed.
    fs::remove_all(folder);
}

void clearAllCaches() {
    std::error_code error;
    fs::remove_all(MLModelConfigurationUtils::defaultModelsDirectory(), error);
    fs::remove_all(MLModelConfigurationUtils::synthesisCacheRoot(), error);
    logger().info("All model caches cleared");
}

} // namespace halvenmoor::ModelHub

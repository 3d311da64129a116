/*
 * Finds the folder with the identifier model's files by trying places in a fixed order. Bases
 * derived from the running executable's location are searched first, then the package bundle, and
 * a missing-resource error is thrown when both give nothing. The file checks take an error code,
 * so an unreadable place counts as absent and the search goes on.
 */
#include "PIICore/resource_bundle_accessor/BundledModel.hpp"

#include <system_error>

#include "PIICore/NerError.hpp"

#ifndef PII_PACKAGE_BUNDLE_FALLBACK
#define PII_PACKAGE_BUNDLE_FALLBACK ""
#endif

namespace pii {

namespace {

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::filesystem::path executableFolder() {
    // The link names the running executable whatever the working directory is. An empty path tells
    // the callers that it could not be read.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace

std::vector<std::filesystem::path> BundledModel::candidateBases() {
    std::vector<std::filesystem::path> bases;
    const auto folder = executableFolder();
    if (folder.empty()) return bases;
    // For an executable in /opt/app/bin this looks under /opt/app/share. It goes in ahead of the
    // executable's own folder because the search takes the first match.
    const auto resources = folder.parent_path() / "share" / "vellacord";
    if (isDirectory(resources)) bases.push_back(resources);
    bases.push_back(folder);
    return bases;
}

std::optional<std::filesystem::path> BundledModel::packageResourceBundle() {
    // Opened once; the answer holds for the life of the process.
    static const std::optional<std::filesystem::path> bundle = []() -> std::optional<std::filesystem::path> {
        // A result of none is kept too, so a bundle put in place later is not noticed until the
        // process restarts.
        const auto folder = executableFolder();
        if (!folder.empty() && isDirectory(folder / bundleName)) return folder / bundleName;
        const std::filesystem::path fallback = PII_PACKAGE_BUNDLE_FALLBACK;
        if (!fallback.empty() && isDirectory(fallback)) return fallback;
        return std::nullopt;
    }();
    return bundle;
}

std::optional<std::filesystem::path> BundledModel::searchBundledModel(const std::vector<std::filesystem::path>& bases) {
    for (const auto& base : bases) {
        for (const auto& folder : {base / bundleName / "model", base / bundleName / "Contents" / "Resources" / "model"})
            if (isFile(folder / "vocab.txt")) return folder;
    }
    return std::nullopt;
}

std::filesystem::path BundledModel::directory(const std::vector<std::filesystem::path>& bases,
                                              const std::optional<std::filesystem::path>& packageBundle) {
    if (auto found = searchBundledModel(bases)) return *found;
    if (packageBundle) {
        const auto model = *packageBundle / "model";
        std::error_code error;
        // Existence is enough here, whereas the base search asks for "vocab.txt".
        if (std::filesystem::exists(model, error)) return model;
    }
    throw NerError::missingResource("model/");
}

std::filesystem::path BundledModel::directory() { return directory(candidateBases(), packageResourceBundle()); }

} // namespace pii

#pragma once
// Where the identifier model's files are installed: the model folder of the package bundle
// "KestravinePII_PIICore.bundle", looked for beside the application.

#include <filesystem>
#include <optional>
#include <vector>

namespace pii {

struct BundledModel {
    static constexpr const char* bundleName = "KestravinePII_PIICore.bundle";

    /// The installed model folder. Throws NerError::missingResource("model/") when there is none.
    static std::filesystem::path directory();

    /// The same search over given places: for each base in order, base/bundle/"model" and then
    /// base/bundle/"Contents/Resources/model", the first holding "vocab.txt"; else the "model"
    /// folder of `packageBundle` when it has one.
    static std::filesystem::path directory(const std::vector<std::filesystem::path>& bases,
                                           const std::optional<std::filesystem::path>& packageBundle);

    /// The first folder of the base search above that holds "vocab.txt".
    static std::optional<std::filesystem::path> searchBundledModel(const std::vector<std::filesystem::path>& bases);

    /// The application's resource folder (when it has one) and the folder of its executable.
    static std::vector<std::filesystem::path> candidateBases();
    /// The package's own bundle: beside the executable, else where the build placed it; none when
    /// neither exists.
    static std::optional<std::filesystem::path> packageResourceBundle();
};

} // namespace pii

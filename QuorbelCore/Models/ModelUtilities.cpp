/*
 * Locates model files in a folder and reads tensor shapes from a model's description. The lookups
 * by name answer with a path that may not exist, whereas the lookup by folder alone answers
 * nothing when no model entry is found. The shape and dimension queries report a null model, an
 * unknown name, a feature that is no array and a position out of range alike, as an empty result.
 */
#include "QuorbelCore/Models/ModelUtilities.hpp"

#include <algorithm>
#include <system_error>

#include "Platform/ML/MLModel.hpp"

namespace quorbel {

namespace fs = std::filesystem;

namespace {

bool itemExistsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::optional<std::vector<std::int64_t>> featureShape(const std::vector<platform::MLFeatureDescription>& features,
                                                      const std::string& name) {
    for (const auto& feature : features) {
        if (feature.name != name) continue;
        // The first feature with the name decides; one without an array shape ends the search with
        // no answer.
        if (feature.type != platform::MLFeatureType::multiArray || !feature.multiArrayConstraint) return std::nullopt;
        return feature.multiArrayConstraint->shape;
    }
    return std::nullopt;
}

std::optional<std::int64_t> shapeDimension(const std::optional<std::vector<std::int64_t>>& shape, std::int64_t position) {
    // For shape 1, 80, 3000 position 1 gives 80, while -1 and 3 give nothing. The range is checked
    // before the cast to an unsigned index.
    if (!shape || position < 0 || position >= static_cast<std::int64_t>(shape->size())) return std::nullopt;
    const std::int64_t dimension = (*shape)[static_cast<std::size_t>(position)];
    if (dimension < 0) return std::nullopt;
    return dimension;
}

} // namespace

fs::path ModelUtilities::detectModelURL(const fs::path& folder, const std::string& name) {
    const fs::path compiled = folder / (name + compiledSuffix);
    const fs::path package = folder / (name + packageModelSuffix);
    // The package is chosen only when it stands alone; if both or neither exist the compiled path
    // is returned, so callers must test for existence themselves.
    if (itemExistsAt(package) && !itemExistsAt(compiled)) return package;
    return compiled;
}

fs::path ModelUtilities::detectModelURL(const fs::path& folder, const std::string& name, bool recursive) {
    if (!recursive) return detectModelURL(folder, name);
    const fs::path compiled = folder / (name + compiledSuffix);
    // The direct child is tried first, so a copy deeper down cannot win over it. The walk that
    // follows looks for the compiled form only.
    if (itemExistsAt(compiled)) return compiled;
    const std::string wanted = name + compiledSuffix;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    // On failure increment with an error code ends the walk where ++ would throw, and the fallback
    // path below is then returned.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        if (walk->path().filename() == wanted) return walk->path();
    }
    return compiled;
}

std::optional<fs::path> ModelUtilities::detectModelURL(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::nullopt;
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; !error && listing != end; listing.increment(error)) entries.push_back(listing->path());
    // Sorted, so the first one met is the same on every file system.
    std::sort(entries.begin(), entries.end());
    // Two passes over the sorted list let a compiled entry win even when a package sorts before
    // it.
    for (const auto& entry : entries)
        if (entry.extension() == std::string(".") + compiledExtension) return entry;
    // For a package the path inside it is returned, without a test that it exists.
    for (const auto& entry : entries)
        if (entry.extension() == std::string(".") + packageExtension) return entry / packageModelPath;
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> ModelUtilities::getModelInputShape(const platform::MLModel* model,
                                                                            const std::string& name) {
    if (model == nullptr) return std::nullopt;
    return featureShape(model->modelDescription().inputs, name);
}

std::optional<std::vector<std::int64_t>> ModelUtilities::getModelOutputShape(const platform::MLModel* model,
                                                                             const std::string& name) {
    if (model == nullptr) return std::nullopt;
    return featureShape(model->modelDescription().outputs, name);
}

std::optional<std::int64_t> ModelUtilities::getModelInputDimension(const platform::MLModel* model, const std::string& name,
                                                                   std::int64_t position) {
    return shapeDimension(getModelInputShape(model, name), position);
}

std::optional<std::int64_t> ModelUtilities::getModelOutputDimension(const platform::MLModel* model, const std::string& name,
                                                                    std::int64_t position) {
    return shapeDimension(getModelOutputShape(model, name), position);
}

} // namespace quorbel

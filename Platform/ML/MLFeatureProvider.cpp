/*
 * Keeps feature values in a map sorted by name and answers lookups from it, reporting a missing
 * name as none or null instead of throwing.
 */
#include "Platform/ML/MLFeatureProvider.hpp"

namespace platform {

MLDictionaryFeatureProvider::MLDictionaryFeatureProvider(std::map<std::string, MLFeatureValue> dictionary)
    : dictionary_(std::move(dictionary)) {}

std::set<std::string> MLDictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : dictionary_) {
        names.insert(name);
    }
    return names;
}

std::optional<MLFeatureValue> MLDictionaryFeatureProvider::featureValue(const std::string& name) const {
    const auto found = dictionary_.find(name);
    if (found == dictionary_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::shared_ptr<MLMultiArray> MLDictionaryFeatureProvider::multiArray(const std::string& name) const {
    const auto found = dictionary_.find(name);
    return found == dictionary_.end() ? nullptr : found->second.multiArrayValue();
}

void MLDictionaryFeatureProvider::set(const std::string& name, MLFeatureValue value) {
    // A name already present has its value replaced; a new name gets an entry first.
    dictionary_[name] = std::move(value);
}

} // namespace platform

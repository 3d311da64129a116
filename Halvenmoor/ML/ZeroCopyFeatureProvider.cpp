/*
 * Serves named feature values to a model from a map set at construction. Both classes use the same
 * two helpers to list names and find a value, so they answer alike. The chain functions ask a
 * source provider for one output and wrap it under the name the next model expects; the batch
 * function pairs waveforms with masks by position.
 */
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"

#include <algorithm>

namespace halvenmoor {

using platform::MLFeatureValue;

namespace {

std::set<std::string> keysOf(const std::map<std::string, MLFeatureValue>& features) {
    std::set<std::string> names;
    for (const auto& entry : features) {
        names.insert(entry.first);
    }
    return names;
}

// An unknown name gives nullopt rather than an error.
std::optional<MLFeatureValue> lookUp(const std::map<std::string, MLFeatureValue>& features, const std::string& name) {
    if (const auto found = features.find(name); found != features.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace

// Takes the map by value and moves it in, so a caller that passes a temporary pays for no copy of
// the map.
ZeroCopyDiarizerFeatureProvider::ZeroCopyDiarizerFeatureProvider(std::map<std::string, MLFeatureValue> features)
    : features_(std::move(features)) {}

std::set<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const { return keysOf(features_); }

std::optional<MLFeatureValue> ZeroCopyDiarizerFeatureProvider::featureValue(const std::string& name) const {
    return lookUp(features_, name);
}

std::shared_ptr<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const platform::MLFeatureProvider& source, const std::string& outputName, const std::string& inputName,
    std::map<std::string, MLFeatureValue> additionalFeatures) {
    auto value = source.featureValue(outputName);
    if (!value) {
        return nullptr;
    }
    // Assigning through operator[] lets the source's value win over an additional feature already
    // stored under inputName.
    additionalFeatures[inputName] = std::move(*value);
    return std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(additionalFeatures));
}

std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> ZeroCopyDiarizerFeatureProvider::batchProvider(
    const std::vector<std::shared_ptr<platform::MLMultiArray>>& waveforms,
    const std::vector<std::shared_ptr<platform::MLMultiArray>>& masks) {
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> providers;
    // Three waveforms and two masks give two providers; the third waveform is left out without an
    // error.
    const std::size_t pairs = std::min(waveforms.size(), masks.size());
    providers.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::map<std::string, MLFeatureValue>{
            {"waveform", MLFeatureValue(waveforms[i])}, {"mask", MLFeatureValue(masks[i])}}));
    }
    return providers;
}

ZeroCopyFeatureProvider::ZeroCopyFeatureProvider(std::map<std::string, MLFeatureValue> features)
    : features_(std::move(features)) {}

std::set<std::string> ZeroCopyFeatureProvider::featureNames() const { return keysOf(features_); }

std::optional<MLFeatureValue> ZeroCopyFeatureProvider::featureValue(const std::string& name) const {
    return lookUp(features_, name);
}

std::shared_ptr<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(const platform::MLFeatureProvider& source,
                                                                        const std::string& outputName,
                                                                        const std::string& inputName) {
    auto value = source.featureValue(outputName);
    if (!value) {
        return nullptr;
    }
    // Unlike the diarizer version, this one takes no additional features, so it suits a next model
    // whose only required input is inputName.
    return std::make_shared<ZeroCopyFeatureProvider>(std::map<std::string, MLFeatureValue>{{inputName, std::move(*value)}});
}

} // namespace halvenmoor

#pragma once
// Named feature values going into and coming out of a model. Any class may provide features
// (for example one that hands the same two arrays to every prediction); the dictionary
// provider holds a plain map.

#include "Platform/ML/MLFeatureValue.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace platform {

class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    /// The value under `name`, or none.
    virtual std::optional<MLFeatureValue> featureValue(const std::string& name) const = 0;
};

class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(std::map<std::string, MLFeatureValue> dictionary);

    std::set<std::string> featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override;

    const std::map<std::string, MLFeatureValue>& dictionary() const { return dictionary_; }
    /// The multi-array under `name`, or null when absent or not a multi-array.
    std::shared_ptr<MLMultiArray> multiArray(const std::string& name) const;
    void set(const std::string& name, MLFeatureValue value);

private:
    std::map<std::string, MLFeatureValue> dictionary_;
};

} // namespace platform

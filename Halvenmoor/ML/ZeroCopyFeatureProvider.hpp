#pragma once
// Feature providers over a fixed map of named values: models read the arrays without any copy,
// and one model's output can be handed on as the next model's input.

#include "Platform/ML/MLFeatureProvider.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace halvenmoor {

class ZeroCopyDiarizerFeatureProvider : public platform::MLFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(std::map<std::string, platform::MLFeatureValue> features);

    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;
    const std::map<std::string, platform::MLFeatureValue>& features() const { return features_; }

    /// `additionalFeatures` plus the source's value `outputName` stored as `inputName`; null when
    /// the source has no such value.
    static std::shared_ptr<ZeroCopyDiarizerFeatureProvider> chain(
        const platform::MLFeatureProvider& source, const std::string& outputName, const std::string& inputName,
        std::map<std::string, platform::MLFeatureValue> additionalFeatures = {});
    /// One provider per (waveform, mask) pair, up to the shorter list, with the features
    /// "waveform" and "mask".
    static std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> batchProvider(
        const std::vector<std::shared_ptr<platform::MLMultiArray>>& waveforms,
        const std::vector<std::shared_ptr<platform::MLMultiArray>>& masks);

private:
    std::map<std::string, platform::MLFeatureValue> features_;
};

class ZeroCopyFeatureProvider : public platform::MLFeatureProvider {
public:
    explicit ZeroCopyFeatureProvider(std::map<std::string, platform::MLFeatureValue> features);

    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;
    const std::map<std::string, platform::MLFeatureValue>& features() const { return features_; }

    /// A provider holding only the source's value `outputName`, stored as `inputName`; null when
    /// the source has no such value.
    static std::shared_ptr<ZeroCopyFeatureProvider> chain(const platform::MLFeatureProvider& source,
                                                          const std::string& outputName, const std::string& inputName);

private:
    std::map<std::string, platform::MLFeatureValue> features_;
};

} // namespace halvenmoor

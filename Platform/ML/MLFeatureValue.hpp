#pragma once
// A value handed to or returned by a model: a multi-array, or a plain 64-bit integer or double
// (given to a model as a single-element tensor of the input's type).

#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <variant>

namespace platform {

enum class MLFeatureType { invalid, int64, double_, multiArray };

class MLFeatureValue {
public:
    MLFeatureValue() = default;
    explicit MLFeatureValue(std::shared_ptr<MLMultiArray> array);
    static MLFeatureValue featureValueWithMultiArray(std::shared_ptr<MLMultiArray> array);
    static MLFeatureValue featureValueWithInt64(std::int64_t value);
    static MLFeatureValue featureValueWithDouble(double value);

    MLFeatureType type() const;
    /// The array (null unless the type is multiArray).
    const std::shared_ptr<MLMultiArray>& multiArrayValue() const;
    /// The number (0 for other types; a multi-array gives nothing here).
    std::int64_t int64Value() const;
    double doubleValue() const;

    /// Same type and value; multi-arrays compare by identity, as the platform's objects do.
    bool operator==(const MLFeatureValue& other) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::shared_ptr<MLMultiArray>> value_;
};

} // namespace platform

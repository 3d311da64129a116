/*
 * Holds an integer, a double or a multi-array in one variant whose active alternative decides the
 * type, so reading it as another kind gives a null array, a converted number or 0.
 */
#include "Platform/ML/MLFeatureValue.hpp"

namespace platform {

MLFeatureValue::MLFeatureValue(std::shared_ptr<MLMultiArray> array) {
    // A null array leaves the variant empty, so the value reports invalid, not multiArray.
    if (array) {
        value_ = std::move(array);
    }
}

MLFeatureValue MLFeatureValue::featureValueWithMultiArray(std::shared_ptr<MLMultiArray> array) {
    return MLFeatureValue(std::move(array));
}

MLFeatureValue MLFeatureValue::featureValueWithInt64(std::int64_t value) {
    MLFeatureValue feature;
    feature.value_ = value;
    return feature;
}

MLFeatureValue MLFeatureValue::featureValueWithDouble(double value) {
    MLFeatureValue feature;
    feature.value_ = value;
    return feature;
}

MLFeatureType MLFeatureValue::type() const {
    // The cases follow the order of the alternatives in value_ and must change with it.
    switch (value_.index()) {
    case 1: return MLFeatureType::int64;
    case 2: return MLFeatureType::double_;
    case 3: return MLFeatureType::multiArray;
    default: return MLFeatureType::invalid;
    }
}

const std::shared_ptr<MLMultiArray>& MLFeatureValue::multiArrayValue() const {
    // The method returns a reference, so the null result needs an object that outlives the call.
    static const std::shared_ptr<MLMultiArray> none;
    const auto* array = std::get_if<std::shared_ptr<MLMultiArray>>(&value_);
    return array != nullptr ? *array : none;
}

std::int64_t MLFeatureValue::int64Value() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) {
        return *integer;
    }
    if (const auto* number = std::get_if<double>(&value_)) {
        // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*number);
    }
    return 0;
}

double MLFeatureValue::doubleValue() const {
    if (const auto* number = std::get_if<double>(&value_)) {
        return *number;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) {
        return static_cast<double>(*integer);
    }
    return 0;
}

} // namespace platform

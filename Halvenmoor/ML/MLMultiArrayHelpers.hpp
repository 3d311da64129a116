#pragma once
// Helpers on model arrays used throughout the library: filling with one number, copying another
// array's values, a touch of both ends of an array, and the prediction call of the recognizers.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <memory>
#include <string>
#include <vector>

namespace halvenmoor {

/// Sets every element to `value`: one clear or a typed store loop over dense storage,
/// element by element otherwise.
void fill(platform::MLMultiArray& array, double value);

/// Overwrites every element of `destination` with the element of the same linear index of
/// `source`: one block move when type, shape and strides agree over dense storage, otherwise
/// element by element with conversion. A source with fewer elements fills only that many.
void copyValues(platform::MLMultiArray& destination, const platform::MLMultiArray& source);

/// The array's values in row-major order over its shape, as 32-bit floats. Dense float32 and
/// float16 storage is copied (converted) in blocks; when every dimension before the last two is
/// 1, the last two are copied row by row so padded rows are skipped; any other layout or type is
/// read element by element.
std::vector<float> denseFloatValues(const platform::MLMultiArray& array);

/// Reads the first and the last element (nothing for an empty array).
void prefetchToNeuralEngine(const platform::MLMultiArray& array);

/// The multi-array under `name`, or null when the provider has none there or another kind of value.
std::shared_ptr<platform::MLMultiArray> multiArrayFeature(const platform::MLFeatureProvider& provider,
                                                          const std::string& name);

/// The model's prediction on `input` with `options`; its error passes through.
platform::MLDictionaryFeatureProvider compatPrediction(const platform::MLModel& model,
                                                       const platform::MLFeatureProvider& input,
                                                       const platform::MLPredictionOptions& options = {});

} // namespace halvenmoor

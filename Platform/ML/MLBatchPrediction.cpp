// Batches of predictions: one run over the stacked inputs when the model's first dimensions are
// free, one run per item otherwise.

#include "Platform/ML/MLModel.hpp"

#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace platform {

namespace {

/// A view of `rows` leading rows of a dense array, starting at row `firstRow`, that keeps the
/// array alive.
std::shared_ptr<MLMultiArray> rowsOf(const std::shared_ptr<MLMultiArray>& array, std::int64_t firstRow,
                                     std::int64_t rows) {
    std::vector<std::int64_t> shape = array->shape();
    // Elements in one row; the test for zero rows avoids a division by zero.
    const std::size_t rowElements = shape.empty() || shape[0] == 0 ? 0 : array->count() / static_cast<std::size_t>(shape[0]);
    // Needs a rank of at least 1, which both callers have made sure of.
    shape[0] = rows;
    // The offset is in bytes and assumes rows lie back to back: in a {4, 3} array of 4-byte
    // elements, row 2 starts at 2 * 3 * 4 = 24.
    auto* start = static_cast<char*>(array->dataPointer()) +
                  static_cast<std::size_t>(firstRow) * rowElements * elementSize(array->dataType());
    auto strides = MLMultiArray::contiguousStrides(shape);
    // The deleter frees nothing itself; its captured pointer holds the source array for as long as
    // the view needs its memory.
    return std::make_shared<MLMultiArray>(start, std::move(shape), array->dataType(), std::move(strides),
                                          [keep = array](void*) {});
}

/// The items' arrays of one input stacked along the first dimension, or none when they cannot
/// be (a missing or non-array value, a rank of 0, differing trailing dimensions).
std::shared_ptr<MLMultiArray> stacked(const MLArrayBatchProvider& batch, const MLFeatureDescription& input,
                                      std::vector<std::int64_t>& leadingSizes) {
    std::vector<std::shared_ptr<MLMultiArray>> arrays;
    for (std::size_t item = 0; item < batch.count(); ++item) {
        const auto value = batch.features(item).featureValue(input.name);
        if (!value || value->type() != MLFeatureType::multiArray || !value->multiArrayValue() ||
            value->multiArrayValue()->shape().empty()) {
            return nullptr;
        }
        arrays.push_back(value->multiArrayValue());
    }
    // The first item sets the trailing dimensions the others must match. There is a first item
    // because predictions returns early for an empty batch.
    std::vector<std::int64_t> shape = arrays.front()->shape();
    std::vector<std::int64_t> sizes;
    for (const auto& array : arrays) {
        if (!std::equal(array->shape().begin() + 1, array->shape().end(), shape.begin() + 1, shape.end())) {
            return nullptr;
        }
        sizes.push_back(array->shape()[0]);
    }
    // Empty for the first input, which sets the sizes. Later inputs must agree item by item: {1,
    // 2} and {2, 1} both add up to 3 rows but would pair rows of different items.
    if (!leadingSizes.empty() && leadingSizes != sizes) {
        return nullptr; // every input must split the same way
    }
    leadingSizes = sizes;
    // Items of shapes {2, 4} and {3, 4} stack to {5, 4}.
    shape[0] = std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0});
    // The element type comes from the model's input description, not from the items. The
    // constraint is present because predictions checks it before stacking.
    auto result = std::make_shared<MLMultiArray>(shape, input.multiArrayConstraint->dataType);
    std::int64_t row = 0;
    for (const auto& array : arrays) {
        // Copies through a view of the item's rows, so the values land directly in the stacked
        // array.
        rowsOf(result, row, array->shape()[0])->copyValues(*array);
        row += array->shape()[0];
    }
    return result;
}

/// The stacked run's results split per item, or none when an output does not have one row per
/// stacked input row.
std::optional<std::vector<MLDictionaryFeatureProvider>> split(const MLDictionaryFeatureProvider& output,
                                                              const std::vector<std::int64_t>& leadingSizes) {
    const std::int64_t total = std::accumulate(leadingSizes.begin(), leadingSizes.end(), std::int64_t{0});
    std::vector<MLDictionaryFeatureProvider> results(leadingSizes.size());
    for (const auto& [name, value] : output.dictionary()) {
        const auto& array = value.multiArrayValue();
        // One unsuitable output gives up the whole split, so a caller does not get items with some
        // outputs lacking.
        if (!array || array->shape().empty() || array->shape()[0] != total) {
            return std::nullopt;
        }
        std::shared_ptr<MLMultiArray> dense = array;
        // rowsOf computes its offsets for back-to-back rows, so an array with other strides is
        // first copied into a dense one.
        if (!dense->isContiguous()) {
            dense = std::make_shared<MLMultiArray>(array->shape(), array->dataType());
            dense->copyValues(*array);
        }
        std::int64_t row = 0;
        for (std::size_t item = 0; item < leadingSizes.size(); ++item) {
            // The items get views, not copies: results of one run share its output memory, and
            // holding one item's result keeps the whole array alive. With sizes {2, 3} the views
            // start at rows 0 and 2.
            results[item].set(name, MLFeatureValue(rowsOf(dense, row, leadingSizes[item])));
            row += leadingSizes[item];
        }
    }
    return results;
}

} // namespace

// Tries one stacked run first and falls back to one run per item, with results in batch order
// either way. Only inputs that cannot be stacked or outputs that cannot be split lead to the
// fallback; an exception from a prediction goes straight to the caller.
std::vector<MLDictionaryFeatureProvider> MLModel::predictions(const MLArrayBatchProvider& batch,
                                                              const MLPredictionOptions& options) const {
    if (!options.outputBackings.empty()) {
        throw MLModelError::invalidArgument("Output arrays cannot be given to a batch of predictions of the model at " +
                                            modelFile_.string() + ".");
    }
    if (batch.count() == 0) {
        return {};
    }
    // A single item gains nothing from stacking, and without inputs there is nothing to stack.
    bool stackable = batch.count() > 1 && !description_.inputs.empty();
    for (const auto& input : description_.inputs) {
        // Every input must be an array whose first dimension is free, marked by a negative size;
        // one fixed input rules stacking out.
        stackable = stackable && input.multiArrayConstraint && !input.multiArrayConstraint->shape.empty() &&
                    input.multiArrayConstraint->shape.front() < 0;
    }
    if (stackable) {
        MLDictionaryFeatureProvider stackedInput;
        // Filled by the first input, checked against by the rest, then used to cut the outputs at
        // the same rows.
        std::vector<std::int64_t> leadingSizes;
        for (const auto& input : description_.inputs) {
            auto array = stacked(batch, input, leadingSizes);
            if (!array) {
                stackable = false;
                break;
            }
            stackedInput.set(input.name, MLFeatureValue(std::move(array)));
        }
        if (stackable) {
            // When the outputs cannot be split, this run's results are dropped and the items are
            // predicted again below, so a batch of 4 can cost 5 runs.
            if (auto results = split(prediction(stackedInput, options), leadingSizes)) {
                return std::move(*results);
            }
        }
    }
    std::vector<MLDictionaryFeatureProvider> results;
    results.reserve(batch.count());
    for (std::size_t item = 0; item < batch.count(); ++item) {
        results.push_back(prediction(batch.features(item), options));
    }
    return results;
}

} // namespace platform

// Batches of predictions: stacked into one run when the model's first dimensions are free, one
// run per item otherwise.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using platform::MLArrayBatchProvider;
using platform::MLDictionaryFeatureProvider;
using platform::MLModel;
using testsupport::OnnxDimension;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

namespace {

using mltest::floats;
using mltest::valuesOf;

/// y = x + (column sums of the whole run's x): a stacked run shows in every row, a run per item
/// gives 2x. With `withTotal`, a second output holds the sum of all of x, one value per run.
std::shared_ptr<MLModel> columnSumModel(const testsupport::TemporaryDirectory& folder, OnnxDimension rows,
                                        OnnxDimension columns, bool withTotal, const std::string& name) {
    // For rows {1, 2} and {3, 4} in one run the column sums are {4, 6}, and Add broadcasts them
    // over both rows to give {5, 8} and {7, 10}. Run separately, each row is its own sum, giving
    // {2, 4} and {6, 8}.
    OnnxModelBuilder builder;
    builder.addInput("x", OnnxElementType::float32, {rows, columns})
        .addInitializer("axis", OnnxElementType::int64, {1}, {0})
        .addNode("ReduceSum", {"x", "axis"}, {"sums"}, {{"keepdims", std::int64_t{1}}})
        .addNode("Add", {"x", "sums"}, {"y"})
        .addOutput("y", OnnxElementType::float32, {rows, columns});
    // Without an axis input ReduceSum reduces every dimension, and keepdims 0 leaves a single
    // value without dimensions. There is no row in it to hand to each item, which rules out
    // stacking.
    if (withTotal) {
        builder.addNode("ReduceSum", {"x"}, {"total"}, {{"keepdims", std::int64_t{0}}})
            .addOutput("total", OnnxElementType::float32, {});
    }
    // The name becomes the file name, so models sharing a folder need different names.
    return MLModel::load(builder.writeFile(folder.path() / (name + ".onnx")));
}

// Each pair of shape and values becomes one provider with the single feature x, in the order
// given, which lets results be compared by index.
MLArrayBatchProvider batchOf(const std::vector<std::pair<std::vector<std::int64_t>, std::vector<double>>>& items) {
    MLArrayBatchProvider batch;
    for (const auto& [shape, values] : items) {
        batch.providers.push_back(
            std::make_shared<MLDictionaryFeatureProvider>(mltest::features({{"x", floats(shape, values)}})));
    }
    return batch;
}

// The values alone reveal how the batch was run, because the model's output depends on which rows
// shared a run.
TEST(MLBatchPrediction, StacksOnlyWhereTheFirstDimensionIsFreeAndEveryOutputSplits) {
    testsupport::TemporaryDirectory folder;
    using Items = std::vector<std::pair<std::vector<std::int64_t>, std::vector<double>>>;
    // expected holds one flattened list of y values per item, in item order.
    struct Case {
        std::string name;
        OnnxDimension rows;
        OnnxDimension columns;
        bool withTotal;
        Items items;
        std::vector<std::vector<double>> expected;
    };
    const Items twoRows{{{1, 2}, {1, 2}}, {{1, 2}, {3, 4}}};
    // In the second case the three stacked rows have column sums 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
    // The first item gets its two rows back as {10, 14, 12, 16} and the second its one row as {14,
    // 18}.
    const std::vector<Case> cases{
        {"free first dimension: one run", "batch", 2, false, twoRows, {{5, 8}, {7, 10}}},
        {"items of two rows and one split by rows", "batch", 2, false,
         {{{2, 2}, {1, 2, 3, 4}}, {{1, 2}, {5, 6}}},
         {{10, 14, 12, 16}, {14, 18}}},
        {"fixed first dimension: one run per item", 1, 2, false, twoRows, {{2, 4}, {6, 8}}},
        {"differing trailing dimensions: one run per item", "batch", "n", false,
         {{{1, 2}, {1, 2}}, {{1, 3}, {3, 4, 5}}},
         {{2, 4}, {6, 8, 10}}},
        {"an output without a row per input: one run per item", "batch", 2, true, twoRows, {{2, 4}, {6, 8}}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        const auto model = columnSumModel(folder, c.rows, c.columns, c.withTotal, "case" + std::to_string(index));
        const auto results = model->predictions(batchOf(c.items));
        // Stops the test on a wrong count, since the loop below indexes expected and items by
        // result.
        ASSERT_EQ(results.size(), c.expected.size()) << c.name;
        for (std::size_t item = 0; item < results.size(); ++item) {
            const auto y = results[item].multiArray("y");
            ASSERT_NE(y, nullptr) << c.name;
            // y has the same shape as x, so each item must get back its own number of rows, not
            // that of the whole stack.
            EXPECT_EQ(y->shape(), c.items[item].first) << c.name;
            EXPECT_EQ(valuesOf(*y), c.expected[item]) << c.name << ", item " << item;
        }
    }
}

TEST(MLBatchPrediction, AnEmptyBatchRunsNothingAndBackingsAreRefused) {
    testsupport::TemporaryDirectory folder;
    const auto model = columnSumModel(folder, "batch", 2, false, "model");
    EXPECT_TRUE(model->predictions({}).empty());
    platform::MLPredictionOptions options;
    // The backing has the shape y would have for this one-item batch, so a size mismatch cannot be
    // what causes the refusal.
    options.outputBackings["y"] = floats({1, 2}, {0, 0});
    const auto error = mltest::errorOf([&] { model->predictions(batchOf({{{1, 2}, {1, 2}}}), options); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), platform::MLModelError::Kind::invalidArgument);
    // A failing item fails the batch with the model's own error.
    const auto failure = mltest::errorOf([&] { model->predictions(batchOf({{{1, 2}, {1, 2}}, {{1, 3}, {1, 2, 3}}})); });
    // The second item has three columns where the model fixes two. Only the presence of an error
    // is checked, not its kind.
    ASSERT_TRUE(failure);
}

} // namespace

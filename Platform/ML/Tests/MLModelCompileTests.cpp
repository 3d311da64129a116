/*
 * Compiles small ONNX models with MLModel::compileModel and checks the resulting bundle's name,
 * place, permissions and contents, then loads one and runs it. The failure cases tell a missing
 * source from one that holds no model. The tests remove the compiled folders themselves.
 */
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Computes y = x + x for exactly two values. The builder is returned unwritten, so each test picks
// the package name and place.
testsupport::OnnxModelBuilder doublingModel() {
    testsupport::OnnxModelBuilder builder;
    builder.addInput("x", testsupport::OnnxElementType::float32, {2})
        .addNode("Add", {"x", "x"}, {"y"})
        .addOutput("y", testsupport::OnnxElementType::float32, {2});
    return builder;
}

mode_t permissionsOf(const fs::path& path) {
    // Zeroed first, so a failed stat yields 0 and cannot pass for the expected 0700.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(MLModelCompile, PackageBecomesABundleInAFreshOwnerOnlyFolder) {
    testsupport::TemporaryDirectory folder;
    const auto package = doublingModel().writeBundle(folder.path() / "Doubler.mlpackage");
    // The temporary stream closes at the end of this statement, so the note is on disk before the
    // package is compiled.
    std::ofstream(package / "notes.txt") << "kept beside the model";

    const auto compiled = platform::MLModel::compileModel(package);
    EXPECT_EQ(compiled.filename(), "Doubler.mlmodelc");
    EXPECT_EQ(permissionsOf(compiled.parent_path()), 0700u);
    EXPECT_TRUE(fs::exists(compiled / "notes.txt"));
    // Compiling the same package again must give another parent folder, so removing one result
    // leaves the other intact.
    const auto again = platform::MLModel::compileModel(package);
    EXPECT_NE(again.parent_path(), compiled.parent_path());

    const auto model = platform::MLModel::load(compiled);
    const auto output = model->prediction(mltest::features({{"x", mltest::floats({2}, {1.5, -2})}}));
    // These inputs and their doubles are exact in float32, so plain equality is enough.
    EXPECT_EQ(mltest::valuesOf(*output.multiArray("y")), (std::vector<double>{3, -4}));

    // The source package may go away: the bundle keeps its own files.
    fs::remove_all(package);
    EXPECT_NO_THROW(platform::MLModel::load(compiled));
    fs::remove_all(compiled.parent_path());
    fs::remove_all(again.parent_path());
}

TEST(MLModelCompile, PlainOnnxFileAndFailures) {
    testsupport::TemporaryDirectory folder;
    const auto bundle = doublingModel().writeBundle(folder.path() / "Source.mlpackage");
    const auto compiled = platform::MLModel::compileModel(bundle / "model.onnx");
    // The bundle is named after the file's stem, not the package around it: model.onnx becomes
    // model.mlmodelc.
    EXPECT_EQ(compiled.filename(), "model.mlmodelc");
    EXPECT_TRUE(fs::is_regular_file(compiled / "model.onnx"));
    fs::remove_all(compiled.parent_path());

    const auto missing = mltest::errorOf([&] { platform::MLModel::compileModel(folder.path() / "Absent.mlpackage"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), platform::MLModelError::Kind::modelNotFound);

    // The folder exists but holds no model, so the expected kind is invalidModel rather than
    // modelNotFound.
    fs::create_directories(folder.path() / "Empty.mlpackage");
    const auto empty = mltest::errorOf([&] { platform::MLModel::compileModel(folder.path() / "Empty.mlpackage"); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), platform::MLModelError::Kind::invalidModel);
}

} // namespace

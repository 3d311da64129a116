// Damaged and hostile documents through the whole road to searchable PDFs, on the real decoders
// and the real engine: each fails with the plain "cannot read" error and leaves nothing behind.
// The readers themselves meet the same cases in the PDF layer's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "TestSupport/HostileDocuments.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRBatch.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

TEST(OCRHostileFileTest, DamagedDocumentsFailPlainlyAndWriteNothing) {
    testsupport::TemporaryDirectory root;
    const auto cases = testsupport::hostileDocuments();
    std::vector<std::string> inputs;
    for (const auto& c : cases) inputs.push_back(root.write("in/" + c.name, c.bytes).string());

    OCRWorkflow workflow("hostile", inputs);
    workflow.formats = {OCRFormat::pdf};
    const fs::path output = root / "out";
    const auto results = OCRBatch(workflow).run(output, 3);
    ASSERT_EQ(results.size(), cases.size());
    for (const auto& result : results) {
        const std::string name = result.url.filename().string();
        EXPECT_EQ(result.error, "Cannot read an image or PDF from " + result.url.string() + ".") << name;
        EXPECT_TRUE(result.pages.empty()) << name;
    }
    std::vector<std::string> left;
    if (fs::exists(output))
        for (const auto& entry : fs::directory_iterator(output)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "no PDF, whole or partial";
}

// Page boxes of no size or of absurd size are mended as viewers mend them (Poppler gives an
// empty box the default page size): a blank page, rendered within the bound like any other.
TEST(OCRHostileFileTest, PageBoxesOfNoOrAbsurdSizeRenderWithinTheBound) {
    testsupport::TemporaryDirectory root;
    std::vector<std::string> inputs{root.write("in/a-box-of-nothing.pdf", testsupport::makeTextPdf({{0, 0, {}}})).string(),
                                    root.write("in/b-huge-box.pdf", testsupport::makeTextPdf({{1e9, 1e9, {}}})).string()};
    OCRWorkflow workflow("odd boxes", inputs);
    workflow.formats = {OCRFormat::pdf};
    const auto results = OCRBatch(workflow).run(root / "out", 3);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        const std::string name = result.url.filename().string();
        ASSERT_FALSE(result.error) << name << ": " << *result.error;
        ASSERT_EQ(result.pages.size(), 1u) << name;
        const OCRPage& page = result.pages[0];
        EXPECT_TRUE(page.lines.empty()) << name;
        EXPECT_GE(page.pixelWidth, 1) << name;
        EXPECT_GE(page.pixelHeight, 1) << name;
        EXPECT_LE(std::max(page.pixelWidth, page.pixelHeight), workflow.options.maxPixels) << name;
        EXPECT_TRUE(fs::exists(root / "out" / (result.url.stem().string() + ".searchable.pdf"))) << name;
    }
}

} // namespace
} // namespace vellacord

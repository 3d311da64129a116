// PDF documents written by the test itself, opened and rendered by Poppler; damaged files and
// oversized renders give nothing.

#include <gtest/gtest.h>

#include "Platform/PDF/PdfDocument.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"

namespace {

using platform::PdfBox;
using platform::PdfDocument;

std::size_t darkPixels(const platform::Image& image, int left, int top, int right, int bottom) {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) count += image.pixel(x, y)[0] < 100 ? 1 : 0;
    }
    return count;
}

TEST(PdfDocumentTest, RendersEachPageAtTheAskedSize) {
    testsupport::TemporaryDirectory folder;
    const auto path = folder.write("two.pdf", testsupport::makeTextPdf({
                                                  {612, 792, {{"HEADLINE", 72, 700, 48}}},
                                                  {300, 200, {{"Second", 20, 20, 20}}},
                                              }));
    const auto document = PdfDocument::open(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->mediaBox(0), (PdfBox{0, 0, 612, 792}));
    EXPECT_EQ(document->mediaBox(1), (PdfBox{0, 0, 300, 200}));
    EXPECT_FALSE(document->mediaBox(2));

    const auto first = document->render(0, 1275, 1650);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 1275);
    EXPECT_EQ(first->height(), 1650);
    // The headline's baseline is 92 points from the top: ink above it, none in the lower half.
    EXPECT_GT(darkPixels(*first, 150, 100, 900, 192), 1000u);
    EXPECT_EQ(darkPixels(*first, 0, 825, 1275, 1650), 0u);
    // Unpainted paper is white and opaque.
    EXPECT_EQ(first->pixel(1200, 1600)[0], 255);
    EXPECT_EQ(first->pixel(1200, 1600)[3], 255);

    const auto second = document->render(1, 150, 100);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width(), 150);
    EXPECT_GT(darkPixels(*second, 0, 50, 150, 100), 20u);
}

TEST(PdfDocumentTest, RefusesWhatItCannotOpenOrRenderSafely) {
    testsupport::TemporaryDirectory folder;
    const std::string pdf = testsupport::makeTextPdf({{612, 792, {{"Text", 72, 700, 24}}}});
    EXPECT_FALSE(PdfDocument::open(folder / "missing.pdf"));
    EXPECT_FALSE(PdfDocument::open(folder.write("empty.pdf", "")));
    EXPECT_FALSE(PdfDocument::open(folder.write("text.pdf", "This is not a PDF.\n")));
    if (const auto cut = PdfDocument::open(folder.write("cut.pdf", pdf.substr(0, pdf.size() / 3)))) {
        // Poppler may rebuild a truncated file; whatever it finds must not crash a render.
        for (int page = 0; page < cut->pageCount(); ++page) (void)cut->render(page, 100, 100);
    }
    const auto document = PdfDocument::open(folder.write("good.pdf", pdf));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->render(-1, 100, 100));
    EXPECT_FALSE(document->render(1, 100, 100));
    EXPECT_FALSE(document->render(0, 0, 100));
    EXPECT_FALSE(document->render(0, 20000, 20000)); // past the pixel cap: nothing is allocated
}

} // namespace

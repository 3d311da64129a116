// Damaged and hostile documents straight into the readers (Poppler for PDFs, Qt's image readers
// and libheif for pictures), which the sanitizer build watches: each opens as nothing, or as
// pages that render as nothing or at no more than the size asked for.

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Image/ImageSource.hpp"
#include "Platform/PDF/PdfDocument.hpp"
#include "TestSupport/HostileDocuments.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"

namespace {

TEST(HostileDocumentTest, ReadersRefuseOrStayWithinTheAskedSize) {
    testsupport::TemporaryDirectory folder;
    for (const auto& document : testsupport::hostileDocuments()) {
        const auto path = folder.write(document.name, document.bytes);
        int rendered = 0;
        if (path.extension() == ".pdf") {
            const auto pdf = platform::PdfDocument::open(path);
            for (int page = 0; pdf && page < std::min(pdf->pageCount(), 3); ++page) {
                if (const auto image = pdf->render(page, 120, 80)) {
                    ++rendered;
                    EXPECT_EQ(image->width(), 120) << document.name;
                    EXPECT_EQ(image->height(), 80) << document.name;
                }
            }
            // No page of an empty or cut document is worth a render.
            if (document.name != "thinnest-page.pdf") {
                EXPECT_EQ(rendered, 0) << document.name;
            }
        } else {
            const auto source = platform::ImageSource::open(path);
            for (int index = 0; source && index < std::min(source->imageCount(), 3); ++index) {
                if (const auto image = source->thumbnail(index, 256)) {
                    ++rendered;
                    EXPECT_LE(std::max(image->width(), image->height()), 256) << document.name;
                }
            }
            EXPECT_EQ(rendered, 0) << document.name;
        }
    }
    // Page boxes of no size (Poppler gives them the default page size) or of absurd size draw a
    // blank page of just the size asked for.
    for (const double side : {0.0, 1e9}) {
        const auto pdf = platform::PdfDocument::open(folder.write("box.pdf", testsupport::makeTextPdf({{side, side, {}}})));
        ASSERT_TRUE(pdf) << side;
        const auto image = pdf->render(0, 120, 80);
        ASSERT_TRUE(image) << side;
        EXPECT_EQ(image->width(), 120);
        EXPECT_EQ(image->pixel(60, 40)[0], 255) << "white paper";
    }
}

} // namespace

// Page sources and the page-image cache on real files: images drawn by ImageMagick, PDFs written
// by the test. Opens are counted through the processor's page-source opener.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "Platform/PDF/PdfDocument.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"

namespace {

using vellacord::OCRError;
using vellacord::OCRImageCache;
using vellacord::OCROptions;
using vellacord::OCRPageSource;
using vellacord::OCRProcessor;

// Binary mode keeps the bytes exactly as stored, which matters when a JPEG is copied under another
// name.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Passes only if the work throws an OCRError whose whole message names this path. Returning
// normally is recorded as a failure, and an exception of another type is not caught here.
void expectUnreadable(const std::function<void()>& work, const std::filesystem::path& path) {
    try {
        work();
        ADD_FAILURE() << "no error for " << path;
    } catch (const OCRError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read an image or PDF from " + path.string() + ".");
    }
}

/// A processor whose page sources are counted as they are opened.
OCRProcessor countingProcessor(std::shared_ptr<std::atomic<int>> opens, OCROptions options = {}) {
    OCRProcessor processor(std::move(options));
    // The lambda holds its own share of the counter, so the count outlives the function that made
    // the processor. It goes up before the source is built, so an open that fails is counted too.
    processor.pageSourceOpener = [opens](const std::filesystem::path& url, const OCROptions& sourceOptions) {
        ++*opens;
        return std::make_shared<OCRPageSource>(url, sourceOptions);
    };
    return processor;
}

// Rows are packed at four bytes a pixel, so the buffer size is width × height × 4. A 10 × 2 image
// takes 80 bytes, the figure the cache tests reckon with.
platform::Image solidImage(int width, int height) {
    return platform::Image(width, height, static_cast<std::size_t>(width) * 4, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255));
}

TEST(OCRSourceTest, OpensFilesByKindAndRejectsMisnamedOnes) {
    testsupport::TemporaryDirectory folder;
    const auto png = folder / "page.png";
    testsupport::drawTextImage(png, 400, 300, {{"Page", 20, 20}});
    const std::string pdf = testsupport::makeTextPdf({{612, 792, {{"One", 72, 700}}}, {612, 792, {{"Two", 72, 700}}}});
    const auto jpeg = folder / "photo.jpg";
    testsupport::runConvert({png.string(), jpeg.string()});
    std::vector<std::string> pages;
    for (const std::string name : {"a.png", "b.png", "c.png"}) {
        pages.push_back((folder / name).string());
        testsupport::runConvert({"-size", "80x60", "xc:white", pages.back()});
    }
    // The last argument is the output, so the three PNGs before it become the three pages of one
    // TIFF.
    pages.push_back((folder / "three.tiff").string());
    testsupport::runConvert(pages);

    const OCRProcessor processor;
    // The endings in capitals and mixed case show that the case of a PDF's suffix does not matter.
    const std::vector<std::pair<std::filesystem::path, std::int64_t>> readable{
        {png, 1}, {folder / "three.tiff", 3}, {folder.write("UPPER.PDF", pdf), 2}, {folder.write("Mixed.Pdf", pdf), 2}, {jpeg, 1}};
    for (const auto& [path, pageCount] : readable) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(processor.pageSource(path)->pageCount(), pageCount);
        EXPECT_EQ(static_cast<std::int64_t>(processor.loadImages(path).size()), pageCount);
    }
    // Name and content disagree in both directions here, and a missing and an empty file join
    // them. Opening a source and loading its images must fail with the same message.
    for (const auto& path : {folder.write("photo.pdf", fileBytes(jpeg)), folder.write("document.png", pdf), folder / "missing.png",
                             folder.write("empty.pdf", "")}) {
        expectUnreadable([&] { processor.pageSource(path); }, path);
        expectUnreadable([&] { processor.loadImages(path); }, path);
    }
    // Page indexes start at zero, so for a one-page file both -1 and 1 are out of range.
    expectUnreadable([&] { processor.renderPage(png, -1); }, png);
    expectUnreadable([&] { processor.renderPage(png, 1); }, png);
}

TEST(OCRSourceTest, PdfPagesRenderAtTheResolutionWithinTheBound) {
    struct Case {
        double width, height, dpi;
        std::int64_t bound;
        double expectedWidth, expectedHeight;
    };
    // A point is 1/72 inch, so 612 × 792 at 300 dpi gives 2550 × 3300. When the longer side would
    // pass the bound, both sides shrink together: with 1600 the width becomes 1600 × 612 / 792,
    // about 1236.36. The half-point page would be about 2.08 pixels at 300 dpi, over its bound of
    // 2, and comes out as 1. Sizes are not rounded at this stage, as the final 0.5 shows.
    const std::vector<Case> cases{
        {612, 792, 300, 5000, 2550, 3300},        {612, 792, 300, 1600, 1600.0 * 612 / 792, 1600},
        {2000, 3000, 300, 5000, 5000.0 * 2000 / 3000, 5000}, {612, 792, 72, 5000, 612, 792},
        {0.5, 0.5, 300, 2, 1, 1},                 {0.5, 0.5, 72, 5000, 0.5, 0.5},
    };
    for (const Case& test : cases) {
        const auto [width, height] = OCRPageSource::pdfRenderSize(test.width, test.height, test.dpi, test.bound);
        EXPECT_NEAR(width, test.expectedWidth, 1e-9) << test.width << "x" << test.height << " at " << test.dpi;
        EXPECT_NEAR(height, test.expectedHeight, 1e-9) << test.width << "x" << test.height << " at " << test.dpi;
    }

    testsupport::TemporaryDirectory folder;
    const auto pdf = folder.write("letter.pdf", testsupport::makeTextPdf({{612, 792, {{"Letter", 72, 700}}}}));
    const OCRPageSource source(pdf, OCROptions());
    // The bound passed here limits the longer side, and the fractional width of 1236.36 becomes
    // 1236 whole pixels.
    const auto bounded = source.render(0, 1600);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->width(), 1236);
    EXPECT_EQ(bounded->height(), 1600);
    OCROptions screen;
    // At 72 dpi one point is one pixel, so the image has the page's own measurements.
    screen.pdfDPI = 72;
    const auto natural = OCRPageSource(pdf, screen).render(0);
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->width(), 612);
    EXPECT_EQ(natural->height(), 792);
}

/// Whether two images show the same pixels, whatever lies in their buffers past the last row.
bool samePixels(const platform::Image& left, const platform::Image& right) {
    if (left.width() != right.width() || left.height() != right.height()) return false;
    // Only the visible bytes of a row are compared, and each image supplies the start of its own
    // row.
    const std::size_t rowBytes = static_cast<std::size_t>(left.width()) * platform::Image::bytesPerPixel;
    for (int y = 0; y < left.height(); ++y) {
        if (!std::equal(left.pixel(0, y), left.pixel(0, y) + rowBytes, right.pixel(0, y))) return false;
    }
    return true;
}

TEST(OCRSourceTest, PagesDrawnIntoReusedBuffersMatchFreshRendersAndKeptPagesStay) {
    // Pages of several sizes, so a page lands in a buffer that is smaller than it needs, somewhat
    // larger, or far larger.
    testsupport::TemporaryDirectory folder;
    // At 150 dpi the pages need roughly 1275 × 1650, 1275 × 1458, 625 × 250 and 1650 × 1275
    // pixels, so neighbouring pages differ a little or a lot.
    const auto pdf = folder.write("mixed.pdf", testsupport::makeTextPdf({{612, 792, {{"First page of the minutes", 72, 700, 30}}},
                                                                          {612, 700, {{"A shorter page", 72, 600, 30}}},
                                                                          {300, 120, {{"A small slip", 20, 50, 28}}},
                                                                          {792, 612, {{"Last page, turned", 72, 500, 30}}}}));
    OCROptions options;
    options.pdfDPI = 150;
    const OCRPageSource source(pdf, options);
    const auto document = platform::PdfDocument::open(pdf);
    ASSERT_TRUE(document);
    // The reference page is drawn straight from the document, bypassing the page source. It takes
    // its size from the image under test, so the comparison is about pixels alone.
    const auto fresh = [&](std::int64_t page, const platform::Image& like) { return document->render(static_cast<int>(page), like.width(), like.height()); };

    // Pages dropped as soon as they are looked at: their buffers serve the next pages.
    for (int round = 0; round < 2; ++round) {
        // The image goes out of scope at the end of each pass, before the next page is drawn. The
        // second round starts after all sizes have been drawn once.
        for (std::int64_t page = 0; page < source.pageCount(); ++page) {
            const auto image = source.render(page);
            ASSERT_TRUE(image);
            const auto expected = fresh(page, *image);
            ASSERT_TRUE(expected);
            EXPECT_TRUE(samePixels(*image, *expected)) << "page " << page << " round " << round;
        }
    }
    // Pages kept (as the cache keeps them) are never drawn over by later pages.
    std::vector<platform::Image> kept;
    // Holding all the images at once is the point: if a buffer in use were taken again, an early
    // entry would show a later page.
    for (int round = 0; round < 2; ++round) {
        for (std::int64_t page = 0; page < source.pageCount(); ++page) kept.push_back(*source.render(page));
    }
    for (std::size_t index = 0; index < kept.size(); ++index) {
        // The remainder recovers the page from the position: with four pages, index 5 is page 1 of
        // the second round.
        const auto page = static_cast<std::int64_t>(index) % source.pageCount();
        EXPECT_TRUE(samePixels(kept[index], *fresh(page, kept[index]))) << "kept page " << page;
    }
    // These follow from points × 150 / 72: 700 gives 1458.33, 300 gives 625 and 792 gives 1650.
    EXPECT_EQ(kept[1].height(), 1458);
    EXPECT_EQ(kept[2].width(), 625);
    EXPECT_EQ(kept[3].width(), 1650);
}

TEST(OCRSourceTest, CachedRendersSkipTheFileUntilItChanges) {
    testsupport::TemporaryDirectory folder;
    const auto png = folder / "scan.png";
    testsupport::drawTextImage(png, 800, 600, {{"Cached", 20, 20}});
    auto opens = std::make_shared<std::atomic<int>>(0);
    const OCRProcessor processor = countingProcessor(opens);
    OCRImageCache cache(OCRImageCache::sharedCostLimit);

    const platform::Image first = processor.renderPage(png, 0, 1600, &cache);
    // The second request is answered from the cache, so the counter stays at one.
    EXPECT_EQ(processor.renderPage(png, 0, 1600, &cache).pixels(), first.pixels());
    EXPECT_EQ(opens->load(), 1);
    EXPECT_EQ(cache.totalCost(), first.byteCount());

    processor.renderPage(png, 0, 400, &cache); // another bound, another key
    EXPECT_EQ(opens->load(), 2);
    // Path, page and bound are the same as in the first render. Only the file's version in the key
    // differs, and that alone must cause a miss.
    testsupport::drawTextImage(png, 800, 600, {{"Rewritten with more text", 20, 20}});
    processor.renderPage(png, 0, 1600, &cache);
    EXPECT_EQ(opens->load(), 3);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    processor.renderPage(png, 0, 1600, &cache);
    EXPECT_EQ(opens->load(), 4);
    // Without a cache the page is rendered afresh, even though the same page is stored in the
    // cache at this moment.
    processor.renderPage(png, 0, 1600, nullptr);
    EXPECT_EQ(opens->load(), 5);

    // A failed render stores nothing.
    expectUnreadable([&] { processor.renderPage(png, 3, 1600, &cache); }, png);
    // The one entry is the render made after the cache was emptied. Neither the uncached render
    // nor the failed one added to it.
    EXPECT_EQ(cache.count(), 1u);
}

TEST(OCRSourceTest, KeysNameTheFileItsVersionAndTheRenderSettings) {
    testsupport::TemporaryDirectory folder;
    // The path is normalised first, so different spellings of one file share an entry. A missing
    // file gets zeros for its version instead of an error.
    EXPECT_EQ(OCRImageCache::key("/tmp/./scans/../missing.png", 2, 1600, 300), "/tmp/missing.png|0.0|0|2|1600|300.0");
    const auto file = folder.write("a.png", "12345");
    const auto key = OCRImageCache::key(file, 0, 5000, 72.5);
    EXPECT_EQ(key.substr(0, file.string().size() + 1), file.string() + "|");
    // The 5 is the file's length in bytes, followed by the page, the bound and the resolution.
    EXPECT_NE(key.find("|5|0|5000|72.5"), std::string::npos) << key;
    // Numbers must be written out in full, since an exponent form with fewer digits could give two
    // versions of a file the same key.
    EXPECT_EQ(key.find("e+"), std::string::npos) << key;
}

TEST(OCRSourceTest, CacheEvictsLeastRecentlyUsedAndShedsUnderPressure) {
    OCRImageCache cache(250); // room for two 10 × 2 images of 80 bytes… and a bit
    const auto image = solidImage(10, 2);
    cache.store(image, "a");
    cache.store(image, "b");
    cache.store(image, "c");
    // Three images of 80 bytes make 240, which still fits in 250.
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.totalCost(), 240u);
    // A lookup counts as a use, so b is now the entry unused for longest.
    EXPECT_TRUE(cache.image("a")); // now the most recent
    // A fourth image would bring the total to 320, so b has to go and 240 bytes remain.
    cache.store(image, "d");
    EXPECT_FALSE(cache.image("b"));
    EXPECT_TRUE(cache.image("a") && cache.image("c") && cache.image("d"));
    // This image needs 400 bytes, more than the whole limit. It is not kept, and the entries
    // already there are not pushed out for it.
    cache.store(solidImage(10, 10), "too big");
    EXPECT_FALSE(cache.image("too big"));
    // The old 80 bytes are taken off and 40 added: 240 - 80 + 40 = 200.
    cache.store(solidImage(10, 1), "a"); // replaces: the cost follows
    EXPECT_EQ(cache.totalCost(), 200u);

    cache.handleMemoryPressure(platform::MemoryPressureLevel::warning);
    // A warning brings the cache down to half its limit or less, and a critical level empties it.
    EXPECT_LE(cache.totalCost(), 125u);
    cache.handleMemoryPressure(platform::MemoryPressureLevel::critical);
    EXPECT_EQ(cache.count(), 0u);
    // The shared cache holds 256 MiB, that is 256 × 1024 × 1024 bytes.
    EXPECT_EQ(OCRImageCache::shared().costLimit(), 268435456u);
}

TEST(OCRSourceTest, CacheStaysWithinItsLimitUnderConcurrentUse) {
    OCRImageCache cache(1000);
    const auto image = solidImage(5, 5); // 100 bytes
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([&cache, &image, worker] {
            for (int round = 0; round < 2000; ++round) {
                // The workers share 25 keys, and 25 images of 100 bytes are more than the limit of
                // 1000. Stores therefore collide on keys and force evictions.
                const std::string key = std::to_string((round * 7 + worker) % 25);
                if (round % 3 == 0) {
                    (void)cache.image(key);
                } else {
                    cache.store(image, key);
                }
                // Each worker empties the cache four times, at rounds 499, 999, 1499 and 1999,
                // while others may be storing or reading.
                if (round % 500 == 499) cache.removeAll();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.totalCost(), 1000u);
    // All images cost the same, so the running total must equal the entry count times 100. An
    // update lost between threads would break this.
    EXPECT_EQ(cache.totalCost(), cache.count() * 100u);
}

} // namespace

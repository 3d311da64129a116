// PDF files written page by page and checked with the tools a user's reader stands for: qpdf for
// the file's structure, pdftoppm for what the page shows and pdftotext for the hidden text.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/PDF/PdfDocument.hpp"
#include "Platform/PDF/PdfWriter.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::Image;
using platform::PdfBox;
using platform::PdfTextLine;
using platform::PdfWriter;

// Builds opaque RGBA test pictures. A 400 × 200 picture gets its bar at x 51 to 349 and y 51 to
// 99, where shade is 20; elsewhere shade falls from 255 at x = 0 to 136 at x = 399, since 399 *
// 120 / 400 is 119. With `colour` off the three channels are equal, which makes the picture truly
// grey.
Image makeImage(int width, int height, bool colour) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            // Broad shapes a reader must show: a dark bar, a gradient and white paper.
            const bool bar = y > height / 4 && y < height / 2 && x > width / 8 && x < width * 7 / 8;
            const auto shade = static_cast<std::uint8_t>(bar ? 20 : 255 - (x * 120) / width);
            pixel[0] = shade;
            pixel[1] = colour ? static_cast<std::uint8_t>(255 - shade / 2) : shade;
            pixel[2] = colour ? static_cast<std::uint8_t>((y * 255) / height) : shade;
            pixel[3] = 255;
        }
    }
    return Image(width, height, static_cast<std::size_t>(width) * 4, std::move(pixels));
}

Image makeBilevelImage(int width, int height) {
    // Every byte starts at 255, so the loop only has to blacken the colour bytes of the dark
    // squares, and alpha stays opaque throughout.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division numbers the 10-pixel squares, and an even sum is black: (0, 0)
            // gives 0 and is black, (10, 0) gives 1 and stays white, (10, 10) gives 2 and is black
            // again.
            if ((x / 10 + y / 10) % 2 == 0) {
                std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
                pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
    }
    return Image(width, height, static_cast<std::size_t>(width) * 4, std::move(pixels));
}

/// Renders page 1 with pdftoppm at `dpi` and reads the PPM it writes (RGB rows).
std::vector<std::uint8_t> renderWithPdftoppm(const std::filesystem::path& pdf, int dpi, int& width, int& height) {
    // With no output name given, pdftoppm writes the picture to standard output, so no temporary
    // file is needed.
    const auto result = testsupport::runCommand({"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", pdf.string()});
    EXPECT_TRUE(result.succeeded()) << result.summary();
    std::istringstream stream(result.standardOutput);
    std::string magic;
    int maximum = 0;
    // Extraction that fails at the start leaves `width` and `height` as the caller set them.
    // Callers therefore start them at 0, which gives an empty buffer here when the tool printed
    // nothing.
    stream >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates the header from the samples. Skipping more could
    // swallow samples that happen to look like whitespace, and skipping none would shift every
    // sample by one.
    stream.get();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    stream.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    EXPECT_EQ(magic, "P6");
    return rgb;
}

// Averages the absolute difference over the red, green and blue samples, leaving alpha out because
// the PPM has none. `rgb` is indexed with the image's own width, so it must hold a picture of the
// same size; the caller asserts that first. A 400 × 200 picture has 240000 samples, so a limit of
// 3.0 allows a total difference below 720000.
double meanDifference(const Image& image, const std::vector<std::uint8_t>& rgb) {
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            for (int c = 0; c < 3; ++c)
                total += std::abs(image.pixel(x, y)[c] - rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)]);
        }
    }
    return total / (static_cast<double>(image.width()) * image.height() * 3);
}

std::string pdftotext(const std::filesystem::path& pdf) {
    // The final "-" sends the text to standard output, and UTF-8 output lets callers search it for
    // their own UTF-8 literals.
    const auto result = testsupport::runCommand({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    EXPECT_TRUE(result.succeeded()) << result.summary();
    return result.standardOutput;
}

void expectQpdfCheckPasses(const std::filesystem::path& pdf) {
    const auto result = testsupport::runCommand({"qpdf", "--check", pdf.string()});
    EXPECT_TRUE(result.succeeded()) << result.summary() << result.standardOutput;
    // The exit status alone is not relied on: the report must also contain the sentence qpdf
    // prints when it found nothing wrong. Both checks are EXPECTs, so the calling test carries on
    // after a failure.
    EXPECT_NE(result.standardOutput.find("No syntax or stream encoding errors"), std::string::npos) << result.standardOutput;
}

TEST(PdfWriterTest, PagesShowTheirPictureWithTheTextInvisible) {
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "pages.pdf";
    const Image colour = makeImage(400, 200, true);
    const Image grey = makeImage(300, 300, false);
    const Image bilevel = makeBilevelImage(200, 100);
    {
        PdfWriter writer(path);
        EXPECT_TRUE(writer.isOpen());
        // Pages of 0.36 points a pixel: 200 pixels an inch, so pdftoppm at 200 dpi gives the
        // pictures back pixel for pixel.
        writer.addPage(144, 72, colour, PdfBox{0, 0, 144, 72}, {{"Hidden words", 10, 1.1, 10, 40}});
        // The grey picture follows the same scale: 300 pixels * 0.36 is 108 points.
        writer.addPage(108, 108, grey, PdfBox{0, 0, 108, 108}, {{"Grey page", 10, 1, 5, 5}});
        writer.addPage(72, 36, bilevel, PdfBox{0, 0, 72, 36}, {});
        // Finishing explicitly lets a FileError reach the test; the destructor would ignore it.
        writer.finish();
        EXPECT_FALSE(writer.isOpen());
    }
    expectQpdfCheckPasses(path);
    const auto document = platform::PdfDocument::open(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 3);
    EXPECT_EQ(document->mediaBox(0), (PdfBox{0, 0, 144, 72}));
    EXPECT_EQ(document->mediaBox(2), (PdfBox{0, 0, 72, 36}));

    int width = 0, height = 0;
    const auto shown = renderWithPdftoppm(path, 200, width, height);
    // The size has to match before the comparison, because `meanDifference` would otherwise read
    // the wrong samples or run past the buffer.
    ASSERT_EQ(width, 400);
    ASSERT_EQ(height, 200);
    // Within JPEG's error, and no glyph drawn over the picture.
    EXPECT_LT(meanDifference(colour, shown), 3.0);

    // The black-and-white page is stored losslessly: away from the edges of its 10-pixel squares
    // (which the renderer smooths and may shift by a pixel) every pixel is exact.
    const auto rendered = document->render(2, 200, 100);
    ASSERT_TRUE(rendered);
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            // Dropping the first and last pixel of each square in both directions leaves 8 × 8 of
            // its 100 pixels, so 160 × 80 = 12800 pixels are still compared.
            if (x % 10 == 0 || x % 10 == 9 || y % 10 == 0 || y % 10 == 9) continue;
            // One channel is enough, because the checkerboard has equal red, green and blue
            // everywhere.
            wrong += rendered->pixel(x, y)[0] != bilevel.pixel(x, y)[0] ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);

    const std::string text = pdftotext(path);
    EXPECT_NE(text.find("Hidden words"), std::string::npos) << text;
    EXPECT_NE(text.find("Grey page"), std::string::npos) << text;
}

TEST(PdfWriterTest, TextInAndBeyondWinAnsiStaysSearchable) {
    struct Case {
        std::string text;
    };
    // Each text strains a different part of the encoding: parentheses and backslashes are special
    // inside PDF strings; the second line is non-ASCII but within Windows-1252; Chinese and Greek
    // lie outside it; the emoji lies above U+FFFF and takes two UTF-16 units in a ToUnicode map.
    const std::vector<Case> cases = {
        {"Plain ASCII (with parentheses) and a back\\slash"},
        {"Zürich café – “quoted” €5"},
        {"中文文本测试"},
        {"Mixed Ελληνικά and Latin"},
        {"Emoji 😀 beyond the first plane"},
    };
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "text.pdf";
    {
        PdfWriter writer(path);
        std::vector<PdfTextLine> lines;
        double y = 700;
        for (const Case& c : cases) {
            lines.push_back({c.text, 12, 1, 40, y});
            // PDF coordinates grow upwards, so the lines run down the page at 700, 660, 620, 580
            // and 540 points, far enough apart for pdftotext to keep them as separate lines.
            y -= 40;
        }
        writer.addPage(612, 792, makeImage(50, 50, false), PdfBox{0, 0, 612, 792}, lines);
        // A second page reuses the characters the first one introduced.
        writer.addPage(612, 792, makeImage(50, 50, false), PdfBox{0, 0, 612, 792}, {{"中文 again", 12, 1, 40, 700}});
        writer.finish();
    }
    expectQpdfCheckPasses(path);
    const std::string text = pdftotext(path);
    // The whole text must come back unbroken, including its spaces and the change of script inside
    // the mixed line.
    for (const Case& c : cases) EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n---\n" << text;
    EXPECT_NE(text.find("中文 again"), std::string::npos) << text;
}

TEST(PdfWriterTest, HelveticaWidthsAreTheStandardMetrics) {
    // In thousandths of an em the widths are H 722, e 556, l 222 twice and o 556. They add up to
    // 2278, which at 10 points makes 22.78.
    EXPECT_DOUBLE_EQ(PdfWriter::helveticaWidth("Hello", 10), 22.78);
    EXPECT_DOUBLE_EQ(PdfWriter::helveticaWidth("", 10), 0);
    EXPECT_DOUBLE_EQ(PdfWriter::helveticaWidth("€", 1000), 556);
    // Two wide characters of 1000/1000 em each make 2 em, or 20 points.
    EXPECT_DOUBLE_EQ(PdfWriter::helveticaWidth("中文", 10), 20);
}

TEST(PdfWriterTest, FinishingAbortingAndDroppingTheWriter) {
    testsupport::TemporaryDirectory folder;
    const Image image = makeImage(40, 20, true);

    const auto twice = folder / "twice.pdf";
    PdfWriter finished(twice);
    finished.addPage(14.4, 7.2, image, PdfBox{0, 0, 14.4, 7.2}, {{"one", 4, 1, 0, 1}});
    finished.finish();
    // The bytes are kept so that the second `finish` can be shown to leave the file exactly as it
    // was, with no second trailer appended.
    const std::string once = platform::readFileContents(twice);
    finished.finish();
    EXPECT_EQ(platform::readFileContents(twice), once);
    expectQpdfCheckPasses(twice);
    // The writer is already closed here, yet `abort` must still remove the completed file.
    finished.abort();
    EXPECT_FALSE(std::filesystem::exists(twice));

    const auto aborted = folder / "aborted.pdf";
    {
        PdfWriter writer(aborted);
        writer.addPage(14.4, 7.2, image, PdfBox{0, 0, 14.4, 7.2}, {});
        writer.abort();
        EXPECT_FALSE(writer.isOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(aborted));

    // The writer in the next block is a temporary, destroyed at the end of its statement. Its
    // destructor is what completes the document, so the file is whole before qpdf reads it.
    const auto dropped = folder / "dropped.pdf";
    { PdfWriter(dropped).addPage(14.4, 7.2, image, PdfBox{0, 0, 14.4, 7.2}, {}); }
    expectQpdfCheckPasses(dropped);

    const auto empty = folder / "empty.pdf";
    // A document without pages is still valid: it must open, with a page count of 0, and not be
    // refused.
    PdfWriter(empty).finish();
    expectQpdfCheckPasses(empty);
    const auto document = platform::PdfDocument::open(empty);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 0);
}

TEST(PdfWriterTest, AFileThatCannotBeCreatedNamesItselfAndTheReason) {
    testsupport::TemporaryDirectory folder;
    // The folder "missing" is never created, so creating a file inside it fails with ENOENT.
    const auto path = folder / "missing" / "out.pdf";
    try {
        PdfWriter writer(path);
        // Reached only when the constructor did not throw; without it the test would pass silently
        // in that case.
        FAIL() << "a writer opened on a missing folder";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.action(), "create");
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
}

} // namespace

// Damaged and hostile documents through the whole road to searchable PDFs, on the real decoders
// and the real engine: each fails with the plain "cannot read" error and leaves nothing behind.
// The sanitizer build runs the same cases.

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRBatch.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::uint32_t hostileCrc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& body) {
    return bigEndian32(static_cast<std::uint32_t>(body.size())) + type + body + bigEndian32(hostileCrc32(type + body));
}

/// A PNG whose header, with correct checksums, claims `width` × `height` pixels of 8-bit grey;
/// its one data chunk holds a few bytes of a zlib stream.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    const std::string header = bigEndian32(width) + bigEndian32(height) + std::string{8, 0, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", "");
}

/// A 24-bit BMP whose header claims `width` × `height` pixels over 16 bytes of pixels.
std::string bmpClaiming(std::uint32_t width, std::uint32_t height) {
    const std::string pixels(16, '\x7f');
    const std::string info = littleEndian(40, 4) + littleEndian(width, 4) + littleEndian(height, 4) + littleEndian(1, 2) +
                             littleEndian(24, 2) + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(2835, 4) +
                             littleEndian(2835, 4) + littleEndian(0, 4) + littleEndian(0, 4);
    return "BM" + littleEndian(static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4) + littleEndian(0, 4) +
           littleEndian(static_cast<std::uint32_t>(14 + info.size()), 4) + info + pixels;
}

TEST(OCRHostileFileTest, DamagedDocumentsFailPlainlyAndWriteNothing) {
    testsupport::TemporaryDirectory root;
    const std::string pdf = testsupport::makeTextPdf({{612, 792, {{"Quarterly figures", 72, 700}}}});
    const std::string png = pngClaiming(64, 64);
    const fs::path drawn = root / "drawn.png";
    testsupport::drawTextImage(drawn, 600, 200, {{"Quarterly figures", 20, 60}});
    const std::string whole = platform::readFileContents(drawn);
    const std::string halfPicture = whole.substr(0, whole.size() / 2);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.pdf", ""},
        {"empty.png", ""},
        {"truncated.pdf", pdf.substr(0, pdf.size() / 3)},
        {"header-only.pdf", "%PDF-1.7\n"},
        {"no-pages.pdf", testsupport::makeTextPdf({})},
        // Within the bound its height would round to no pixel at all.
        {"thinnest-page.pdf", testsupport::makeTextPdf({{1e9, 1, {}}})},
        {"picture-named.pdf", png},
        {"document-named.png", pdf},
        {"truncated.png", png.substr(0, 20)},
        {"huge.png", pngClaiming(100000, 100000)},
        {"widest.png", pngClaiming(0x7fffffff, 1)},
        {"huge.bmp", bmpClaiming(60000, 60000)},
        {"garbage.tiff", std::string("II*\0", 4) + std::string(60, '\xff')},
        {"cut-in-half.png", halfPicture},
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases) inputs.push_back(root.write("in/" + std::string(c.name), c.bytes).string());

    OCRWorkflow workflow("hostile", inputs);
    workflow.formats = {OCRFormat::pdf};
    const fs::path output = root / "out";
    const auto results = OCRBatch(workflow).run(output, 3);
    ASSERT_EQ(results.size(), std::size(cases));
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

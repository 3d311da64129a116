// Real files of every kind the readers accept, drawn at test time by ImageMagick (and heif-enc),
// decoded to a bound; damaged and oversized files give no image.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Image/ImageSource.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"

namespace {

using platform::Image;
using platform::ImageSource;

// The three colour bytes face the same threshold, so their order in the pixel does not matter.
// Using 80 rather than 0 leaves room for lossy formats such as JPEG, which do not give pure black
// back exactly.
bool isDark(const Image& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return p[0] < 80 && p[1] < 80 && p[2] < 80;
}

/// A 600 × 150 white picture with a black block in its top-left corner.
void drawMarkedPicture(const std::filesystem::path& path, const std::vector<std::string>& extra = {}) {
    // Both corners of the rectangle are included, so the block covers 100 × 50 pixels. With a
    // single dark corner, a turned or mirrored picture can be told from an upright one.
    std::vector<std::string> arguments{"-size", "600x150", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 99,49"};
    // ImageMagick applies its operators in order: the extra ones follow the drawing and so act on
    // the finished picture, block included.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(path.string());
    testsupport::runConvert(arguments);
}

TEST(ImageSourceTest, DecodesEveryFormatToTheBoundKeepingItsShape) {
    testsupport::TemporaryDirectory folder;
    const auto png = folder / "marked.png";
    drawMarkedPicture(png);
    // heif-enc reads true-colour PNG only.
    const auto colour = folder / "colour.png";
    drawMarkedPicture("PNG24:" + colour.string());
    const auto heifEncoded = testsupport::runCommand({"heif-enc", "-q", "95", colour.string(), "-o", (folder / "marked.heic").string()});
    ASSERT_TRUE(heifEncoded.succeeded()) << heifEncoded.summary();
    for (const std::string name : {"marked.png", "marked.jpg", "marked.gif", "marked.webp", "marked.bmp", "marked.tif", "marked.heic"}) {
        SCOPED_TRACE(name);
        if (name != "marked.png" && name != "marked.heic") drawMarkedPicture(folder / name);
        const auto source = ImageSource::open(folder / name);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->imageCount(), 1);
        const auto full = source->thumbnail(0, 5000);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->width(), 600);
        EXPECT_EQ(full->height(), 150);
        EXPECT_TRUE(isDark(*full, 20, 20));
        EXPECT_FALSE(isDark(*full, 300, 100));
        // 600 × 150 bounded to 300 is halved to 300 × 75, which shrinks the block to 50 × 25, so
        // (10, 10) still lies well inside it.
        const auto small = source->thumbnail(0, 300);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->width(), 300);
        EXPECT_EQ(small->height(), 75);
        EXPECT_TRUE(isDark(*small, 10, 10));
        EXPECT_FALSE(source->thumbnail(1, 5000));
        EXPECT_FALSE(source->thumbnail(0, 0));
    }
}

TEST(ImageSourceTest, AppliesTheCameraOrientation) {
    testsupport::TemporaryDirectory folder;
    // Stored turned a quarter to the left, with the tag that turns it back.
    const auto stored = folder / "stored.jpg";
    // The stored file is 150 × 600 with the block at the bottom left. Orientation 6 asks for a
    // quarter turn clockwise, which gives 600 × 150 again, and the bound of 400 makes that 400 ×
    // 100 with the block over about 66 × 33. Ignoring the tag would give 100 × 400.
    drawMarkedPicture(stored, {"-rotate", "-90"});
    std::ifstream in(stored, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto photo = folder.write("sideways.jpg", testsupport::withExifOrientation(bytes, 6));
    const auto source = ImageSource::open(photo);
    ASSERT_TRUE(source);
    const auto image = source->thumbnail(0, 400);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 400);
    EXPECT_EQ(image->height(), 100);
    EXPECT_TRUE(isDark(*image, 10, 10));
    EXPECT_FALSE(isDark(*image, 390, 10));
    EXPECT_FALSE(isDark(*image, 10, 90));
}

TEST(ImageSourceTest, CountsThePagesOfATiffAndTheFramesOfAGif) {
    testsupport::TemporaryDirectory folder;
    std::vector<std::string> pages;
    // The order matters: white first and black last let the checks below tell that the index picks
    // the picture.
    for (const std::string colour : {"white", "gray", "black"}) {
        pages.push_back((folder / (colour + ".png")).string());
        testsupport::runConvert({"-size", "64x32", "xc:" + colour, pages.back()});
    }
    for (const std::string name : {"three.tif", "three.gif"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = pages;
        arguments.push_back((folder / name).string());
        testsupport::runConvert(arguments);
        const auto source = ImageSource::open(folder / name);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->imageCount(), 3);
        const auto first = source->thumbnail(0, 5000);
        const auto last = source->thumbnail(2, 5000);
        ASSERT_TRUE(first && last);
        EXPECT_EQ(first->width(), 64);
        EXPECT_FALSE(isDark(*first, 5, 5));
        EXPECT_TRUE(isDark(*last, 5, 5));
    }
}

TEST(ImageSourceTest, DamagedOrOversizedFilesGiveNoImage) {
    testsupport::TemporaryDirectory folder;
    const auto png = folder / "whole.png";
    drawMarkedPicture(png);
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // A bitmap header that declares 100000 × 100000 pixels and holds none.
    std::string huge(54, '\0');
    // Writes little-endian, as BMP headers are: 100000 is 0x000186A0 and becomes the bytes A0 86
    // 01 00.
    const auto put32 = [&huge](std::size_t at, std::uint32_t value) {
        for (int byte = 0; byte < 4; ++byte) huge[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xff);
    };
    huge[0] = 'B';
    huge[1] = 'M';
    // A file header of 14 bytes and an info header of 40 make 54, so the pixel data would begin
    // exactly where the file ends. The declared 10,000,000,000 pixels are far above the cap of
    // 134,217,728.
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    huge[26] = 1;
    huge[28] = 24;

    EXPECT_FALSE(ImageSource::open(folder / "missing.png"));
    EXPECT_FALSE(ImageSource::open(folder.path()));
    EXPECT_FALSE(ImageSource::open(folder.write("empty.png", "")));
    EXPECT_FALSE(ImageSource::open(folder.write("notes.png", "not a picture at all\n")));
    for (const auto& [name, contents] : std::vector<std::pair<std::string, std::string>>{
             {"truncated.png", bytes.substr(0, bytes.size() / 2)}, {"huge.bmp", huge}, {"header-only.png", bytes.substr(0, 40)}}) {
        SCOPED_TRACE(name);
        // Either outcome passes: the file may be refused at once, or be opened and fail only when
        // the picture is asked for. The 40-byte PNG, for one, holds the whole size header (33
        // bytes with the signature) but no pixel data.
        const auto source = ImageSource::open(folder.write(name, contents));
        if (source) {
            EXPECT_FALSE(source->thumbnail(0, 5000));
        }
    }
}

} // namespace

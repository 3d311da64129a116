#include "TestSupport/HostileDocuments.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"

namespace testsupport {

namespace {

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::uint32_t pngCrc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& body) {
    return bigEndian32(static_cast<std::uint32_t>(body.size())) + type + body + bigEndian32(pngCrc32(type + body));
}

} // namespace

std::string pngClaiming(unsigned width, unsigned height) {
    const std::string header = bigEndian32(width) + bigEndian32(height) + std::string{8, 0, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", "");
}

std::string bmpClaiming(unsigned width, unsigned height) {
    const std::string pixels(16, '\x7f');
    const std::string info = littleEndian(40, 4) + littleEndian(width, 4) + littleEndian(height, 4) + littleEndian(1, 2) +
                             littleEndian(24, 2) + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(2835, 4) +
                             littleEndian(2835, 4) + littleEndian(0, 4) + littleEndian(0, 4);
    return "BM" + littleEndian(static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4) + littleEndian(0, 4) +
           littleEndian(static_cast<std::uint32_t>(14 + info.size()), 4) + info + pixels;
}

std::vector<HostileDocument> hostileDocuments() {
    const std::string pdf = makeTextPdf({{612, 792, {{"Quarterly figures", 72, 700}}}});
    const std::string png = pngClaiming(64, 64);
    TemporaryDirectory scratch;
    const auto drawn = scratch / "drawn.png";
    drawTextImage(drawn, 600, 200, {{"Quarterly figures", 20, 60}});
    std::ifstream in(drawn, std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {
        {"empty.pdf", ""},
        {"empty.png", ""},
        {"truncated.pdf", pdf.substr(0, pdf.size() / 3)},
        {"header-only.pdf", "%PDF-1.7\n"},
        {"no-pages.pdf", makeTextPdf({})},
        // Within any bound its height rounds to no pixel at all.
        {"thinnest-page.pdf", makeTextPdf({{1e9, 1, {}}})},
        {"picture-named.pdf", png},
        {"document-named.png", pdf},
        {"truncated.png", png.substr(0, 20)},
        {"cut-in-half.png", picture.substr(0, picture.size() / 2)},
        {"huge.png", pngClaiming(100000, 100000)},
        {"widest.png", pngClaiming(0x7fffffff, 1)},
        {"huge.bmp", bmpClaiming(60000, 60000)},
        {"garbage.tiff", std::string("II*\0", 4) + std::string(60, '\xff')},
    };
}

} // namespace testsupport

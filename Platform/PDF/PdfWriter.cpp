#include "Platform/PDF/PdfWriter.hpp"

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

#include <jpeglib.h>
#include <zlib.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace platform {

namespace {

// Helvetica's advance widths (1/1000 em) of the WinAnsi codes 32 to 255; 0 where the encoding
// has no character. These are the standard metrics, which Nimbus Sans shares.
constexpr std::uint16_t helveticaWinAnsiWidths[224] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 0,
    556, 0, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
    0, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 0, 500, 667,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};

// The characters of the WinAnsi codes 128 to 159 (0: none).
constexpr char32_t winAnsiHighCharacters[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

/// The WinAnsi code of a character; control characters are set as spaces.
std::optional<std::uint8_t> winAnsiCode(char32_t scalar) {
    if (scalar < 0x20) return std::uint8_t{0x20};
    if (scalar < 0x7F || (scalar >= 0xA0 && scalar <= 0xFF)) return static_cast<std::uint8_t>(scalar);
    for (std::size_t index = 0; index < 32; ++index) {
        if (winAnsiHighCharacters[index] == scalar) return static_cast<std::uint8_t>(0x80 + index);
    }
    return std::nullopt;
}

bool isWideEastAsian(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int pdfGlyphWidth(char32_t scalar) {
    if (const auto code = winAnsiCode(scalar)) return helveticaWinAnsiWidths[*code - 32];
    return isWideEastAsian(scalar) ? 1000 : 556;
}

/// A number as PDF writes it: at most four decimals, no exponent, no trailing zeros; the same in
/// every locale.
std::string pdfNumber(double value) {
    if (!(value == value) || value > 1e9 || value < -1e9) value = 0;
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (error != std::errc()) return "0";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

void appendHexByte(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[(value >> 4) & 0xF]);
    out.push_back(digits[value & 0xF]);
}

/// Deflates bytes fed in pieces into memory.
class PdfDeflater {
public:
    PdfDeflater() {
        if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    }
    ~PdfDeflater() { deflateEnd(&stream_); }
    PdfDeflater(const PdfDeflater&) = delete;
    PdfDeflater& operator=(const PdfDeflater&) = delete;

    void feed(const std::uint8_t* bytes, std::size_t count, bool last) {
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(count);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            std::uint8_t chunk[65536];
            stream_.next_out = chunk;
            stream_.avail_out = sizeof chunk;
            const int status = deflate(&stream_, flush);
            out_.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream_.avail_out);
            if (status == Z_STREAM_END) return;
            if (status != Z_OK && status != Z_BUF_ERROR) throw std::bad_alloc();
            if (!last && stream_.avail_in == 0 && stream_.avail_out != 0) return;
        }
    }
    std::string take() { return std::move(out_); }

private:
    z_stream stream_{};
    std::string out_;
};

std::string pdfDeflate(std::string_view bytes) {
    PdfDeflater deflater;
    deflater.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), true);
    return deflater.take();
}

enum class PictureKind { colour, grey, bilevel };

/// A pixel's colour over white paper.
inline std::uint8_t onWhite(std::uint8_t channel, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

PictureKind pictureKind(const Image& image) {
    bool grey = true;
    bool bilevel = true;
    for (int y = 0; y < image.height() && grey; ++y) {
        const std::uint8_t* row = image.pixel(0, y);
        for (int x = 0; x < image.width(); ++x, row += 4) {
            const std::uint8_t r = onWhite(row[0], row[3]), g = onWhite(row[1], row[3]), b = onWhite(row[2], row[3]);
            if (r != g || g != b) {
                grey = false;
                break;
            }
            if (r != 0 && r != 255) bilevel = false;
        }
    }
    if (!grey) return PictureKind::colour;
    return bilevel ? PictureKind::bilevel : PictureKind::grey;
}

struct PdfJpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void pdfJpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<PdfJpegFailure*>(info->err)->jump, 1); }

/// The picture as a baseline JPEG, grey or RGB, over white paper. Empty when libjpeg fails.
std::string encodeJpeg(const Image& image, bool grey) {
    const int components = grey ? 1 : 3;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(components));
    jpeg_compress_struct info{};
    PdfJpegFailure failure{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = pdfJpegExit;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = components;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, PdfWriter::jpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* pixel = image.pixel(0, static_cast<int>(info.next_scanline));
        JSAMPLE* out = row.data();
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            if (grey) {
                *out++ = onWhite(pixel[0], pixel[3]);
            } else {
                *out++ = onWhite(pixel[0], pixel[3]);
                *out++ = onWhite(pixel[1], pixel[3]);
                *out++ = onWhite(pixel[2], pixel[3]);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string encoded(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return encoded;
}

/// A black-and-white picture as 1-bit rows (1 = white), deflated.
std::string encodeBilevel(const Image& image) {
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width()) + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes);
    PdfDeflater deflater;
    for (int y = 0; y < image.height(); ++y) {
        std::fill(row.begin(), row.end(), 0);
        const std::uint8_t* pixel = image.pixel(0, y);
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            if (onWhite(pixel[0], pixel[3]) != 0) row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        deflater.feed(row.data(), row.size(), y + 1 == image.height());
    }
    return deflater.take();
}

} // namespace

struct PdfWriter::State {
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;
    /// Byte offset of each object (number − 1); 0 until written.
    std::vector<std::uint64_t> objects;
    std::vector<int> pages;
    int errorNumber = 0;
    // The composite font for text outside WinAnsi: its objects (0 until first needed) and the
    // character of each CID (CID − 1).
    int compositeFont = 0;
    std::map<char32_t, std::uint16_t> cids;
    std::vector<char32_t> cidCharacters;

    static constexpr int catalogObject = 1;
    static constexpr int pagesObject = 2;
    static constexpr int helveticaObject = 3;

    int reserve() {
        objects.push_back(0);
        return static_cast<int>(objects.size());
    }

    void write(std::string_view bytes) {
        if (errorNumber != 0 || bytes.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            errorNumber = errno != 0 ? errno : EIO;
            return;
        }
        offset += bytes.size();
    }

    void object(int number, std::string_view body) {
        objects[static_cast<std::size_t>(number - 1)] = offset;
        write(std::to_string(number) + " 0 obj\n");
        write(body);
        write("\nendobj\n");
    }

    void streamObject(int number, std::string_view dictionary, std::string_view data) {
        objects[static_cast<std::size_t>(number - 1)] = offset;
        write(std::to_string(number) + " 0 obj\n<< " + std::string(dictionary) + " /Length " + std::to_string(data.size()) +
              " >>\nstream\n");
        write(data);
        write("\nendstream\nendobj\n");
    }

    std::uint16_t cid(char32_t scalar) {
        if (scalar < 0x20) scalar = 0x20;
        if (auto found = cids.find(scalar); found != cids.end()) return found->second;
        if (cidCharacters.size() >= 0xFFFE) return 0;
        cidCharacters.push_back(scalar);
        const auto number = static_cast<std::uint16_t>(cidCharacters.size());
        cids.emplace(scalar, number);
        return number;
    }

    void writeCompositeFont() {
        const int descendant = reserve(), descriptor = reserve(), toUnicode = reserve();
        object(compositeFont, "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [" +
                                  std::to_string(descendant) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
        std::string widths = "[1 [";
        for (char32_t scalar : cidCharacters) widths += std::to_string(pdfGlyphWidth(scalar)) + " ";
        widths += "]]";
        object(descendant, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
                           "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                               std::to_string(descriptor) + " 0 R /DW 1000 /W " + widths + " /CIDToGIDMap /Identity >>");
        object(descriptor, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 "
                           "/Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>");
        std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        for (std::size_t start = 0; start < cidCharacters.size(); start += 100) {
            const std::size_t end = std::min(cidCharacters.size(), start + 100);
            cmap += std::to_string(end - start) + " beginbfchar\n";
            for (std::size_t index = start; index < end; ++index) {
                cmap += '<';
                appendHexByte(cmap, static_cast<unsigned>((index + 1) >> 8));
                appendHexByte(cmap, static_cast<unsigned>((index + 1) & 0xFF));
                cmap += "> <";
                const char32_t scalar = cidCharacters[index];
                auto unit = [&](unsigned value) {
                    appendHexByte(cmap, value >> 8);
                    appendHexByte(cmap, value & 0xFF);
                };
                if (scalar < 0x10000) {
                    unit(static_cast<unsigned>(scalar));
                } else {
                    unit(0xD800 + ((static_cast<unsigned>(scalar) - 0x10000) >> 10));
                    unit(0xDC00 + ((static_cast<unsigned>(scalar) - 0x10000) & 0x3FF));
                }
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        streamObject(toUnicode, "", cmap);
    }

    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

PdfWriter::PdfWriter(std::filesystem::path path) : path_(std::move(path)), state_(std::make_unique<State>()) {
    const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) throw FileError(path_, errno, "create");
    state_->file = ::fdopen(descriptor, "wb");
    if (!state_->file) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(path_.c_str());
        throw FileError(path_, error, "create");
    }
    state_->reserve(); // catalog
    state_->reserve(); // page tree
    state_->reserve(); // Helvetica
    state_->write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    state_->object(State::helveticaObject, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
}

PdfWriter::~PdfWriter() {
    try {
        finish();
    } catch (...) {
        // A writer dropped while open keeps what it could write.
    }
}

bool PdfWriter::isOpen() const { return state_->file != nullptr; }

double PdfWriter::helveticaWidth(std::string_view text, double fontSize) {
    long units = 0;
    for (char32_t scalar : platform::scalars(text)) units += pdfGlyphWidth(scalar);
    return static_cast<double>(units) * fontSize / 1000.0;
}

void PdfWriter::addPage(double width, double height, const Image& image, const PdfBox& imageRect, const std::vector<PdfTextLine>& lines) {
    State& state = *state_;
    if (!state.file) return;
    const int imageObject = image.isNull() ? 0 : state.reserve();
    const int contentObject = state.reserve();
    const int pageObject = state.reserve();

    std::string content;
    if (imageObject != 0) {
        content += "q " + pdfNumber(imageRect.width) + " 0 0 " + pdfNumber(imageRect.height) + " " + pdfNumber(imageRect.x) + " " +
                   pdfNumber(imageRect.y) + " cm /Im0 Do Q\n";
    }
    bool usesComposite = false;
    bool anyText = false;
    for (const PdfTextLine& line : lines) {
        if (line.text.empty()) continue;
        if (!anyText) content += "q BT 3 Tr\n";
        anyText = true;
        const std::vector<char32_t> scalars = platform::scalars(line.text);
        bool winAnsi = true;
        for (char32_t scalar : scalars) winAnsi = winAnsi && winAnsiCode(scalar).has_value();
        std::string shown = "<";
        if (winAnsi) {
            for (char32_t scalar : scalars) appendHexByte(shown, *winAnsiCode(scalar));
        } else {
            usesComposite = true;
            for (char32_t scalar : scalars) {
                const std::uint16_t cid = state.cid(scalar);
                appendHexByte(shown, cid >> 8);
                appendHexByte(shown, cid & 0xFF);
            }
        }
        shown += ">";
        content += (winAnsi ? "/F1 " : "/F2 ") + pdfNumber(line.fontSize) + " Tf " + pdfNumber(line.horizontalScale) + " 0 0 1 " +
                   pdfNumber(line.x) + " " + pdfNumber(line.y) + " Tm " + shown + " Tj\n";
    }
    if (anyText) content += "ET Q\n";
    if (usesComposite && state.compositeFont == 0) state.compositeFont = state.reserve();

    if (imageObject != 0) {
        const PictureKind kind = pictureKind(image);
        std::string encoded;
        std::string dictionary = "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width()) + " /Height " +
                                 std::to_string(image.height());
        if (kind != PictureKind::bilevel) encoded = encodeJpeg(image, kind == PictureKind::grey);
        if (!encoded.empty()) {
            dictionary += kind == PictureKind::grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
            dictionary += " /BitsPerComponent 8 /Filter /DCTDecode";
        } else {
            encoded = encodeBilevel(image);
            dictionary += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode";
            if (kind != PictureKind::bilevel) {
                // libjpeg failed: keep the picture losslessly instead.
                PdfDeflater deflater;
                std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width()) * 3);
                for (int y = 0; y < image.height(); ++y) {
                    const std::uint8_t* pixel = image.pixel(0, y);
                    for (int x = 0; x < image.width(); ++x, pixel += 4) {
                        for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] = onWhite(pixel[c], pixel[3]);
                    }
                    deflater.feed(row.data(), row.size(), y + 1 == image.height());
                }
                encoded = deflater.take();
                dictionary = "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width()) + " /Height " +
                             std::to_string(image.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
            }
        }
        state.streamObject(imageObject, dictionary, encoded);
    }
    state.streamObject(contentObject, "/Filter /FlateDecode", pdfDeflate(content));
    std::string resources = "<< /Font << /F1 " + std::to_string(State::helveticaObject) + " 0 R";
    if (state.compositeFont != 0) resources += " /F2 " + std::to_string(state.compositeFont) + " 0 R";
    resources += " >>";
    if (imageObject != 0) resources += " /XObject << /Im0 " + std::to_string(imageObject) + " 0 R >>";
    resources += " >>";
    state.object(pageObject, "<< /Type /Page /Parent " + std::to_string(State::pagesObject) + " 0 R /MediaBox [0 0 " + pdfNumber(width) +
                                 " " + pdfNumber(height) + "] /Resources " + resources + " /Contents " +
                                 std::to_string(contentObject) + " 0 R >>");
    state.pages.push_back(pageObject);
    if (state.errorNumber != 0) throw FileError(path_, state.errorNumber, "write");
}

void PdfWriter::finish() {
    State& state = *state_;
    if (!state.file) return;
    if (state.compositeFont != 0) state.writeCompositeFont();
    std::string kids;
    for (int page : state.pages) kids += std::to_string(page) + " 0 R ";
    state.object(State::pagesObject, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(state.pages.size()) + " >>");
    state.object(State::catalogObject, "<< /Type /Catalog /Pages " + std::to_string(State::pagesObject) + " 0 R >>");
    const std::uint64_t xref = state.offset;
    std::string table = "xref\n0 " + std::to_string(state.objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::uint64_t offset : state.objects) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        table += entry;
    }
    table += "trailer\n<< /Size " + std::to_string(state.objects.size() + 1) + " /Root " + std::to_string(State::catalogObject) +
             " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    state.write(table);
    if (state.errorNumber == 0 && std::fflush(state.file) != 0) state.errorNumber = errno != 0 ? errno : EIO;
    if (state.errorNumber == 0 && ::fsync(::fileno(state.file)) != 0 && errno != EINVAL) state.errorNumber = errno;
    const bool closed = std::fclose(state.file) == 0;
    state.file = nullptr;
    if (state.errorNumber == 0 && !closed) state.errorNumber = errno != 0 ? errno : EIO;
    if (state.errorNumber != 0) {
        ::unlink(path_.c_str());
        throw FileError(path_, state.errorNumber, "write");
    }
}

void PdfWriter::abort() {
    state_->close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

} // namespace platform

/*
 * Makes test pages with known text and scores how well a recognizer read them back. Pictures come
 * from an external convert process whose argument list is assembled here, while PDF bytes are
 * built in memory. The EXIF step works on JPEG bytes the caller already holds, so it comes after
 * drawing. Scoring reduces both texts to plain words and compares the two sequences by edit
 * distance.
 */
#include "TestSupport/TextPages.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "TestSupport/RunCommand.hpp"

namespace testsupport {

void runConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"convert"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const CommandResult result = runCommand(command);
    if (!result.succeeded()) throw std::runtime_error("convert failed: " + result.summary());
}

void drawTextImage(const std::filesystem::path& output, int width, int height, const std::vector<DrawnText>& texts,
                   const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments{"-size", std::to_string(width) + "x" + std::to_string(height), "xc:white",
                                       "-font", "DejaVu-Sans", "-fill", "black", "-gravity", "NorthWest"};
    // Settings apply to the operators after them, so each text sets its point size before its own
    // -annotate. With NorthWest gravity the offset counts from the top-left corner: x 10, y 20
    // becomes "+10+20".
    for (const DrawnText& text : texts) {
        arguments.insert(arguments.end(), {"-pointsize", std::to_string(text.pointSize), "-annotate",
                                           "+" + std::to_string(text.x) + "+" + std::to_string(text.y), text.text});
    }
    // Placed after the annotations so that an operator such as -rotate turns the picture together
    // with its text.
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    arguments.push_back(output.string());
    runConvert(arguments);
}

std::string withExifOrientation(const std::string& jpeg, int orientation) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xff || static_cast<unsigned char>(jpeg[1]) != 0xd8) {
        throw std::runtime_error("Not a JPEG file.");
    }
    // A big-endian TIFF block with one entry: Orientation (0x0112), SHORT, count 1.
    const std::string tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<char>(orientation), 0, 0, 0, 0, 0, 0};
    // The explicit length 6 keeps the two zero bytes, where a plain C string would end.
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The length field counts itself but not the marker before it: 6 + 26 + 2 = 34, stored high
    // byte first as 00 22.
    const std::size_t length = payload.size() + 2;
    const std::string segment = std::string{static_cast<char>(0xff), static_cast<char>(0xe1), static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} + payload;
    // After the JFIF header when there is one, else straight after the start marker.
    std::size_t at = 2;
    // The header's length field sits at offset 4 and counts itself, so 4 + length is the first
    // byte behind the header; a length of 16 gives 20.
    if (static_cast<unsigned char>(jpeg[3]) == 0xe0) at = 4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

namespace {

// Fixed notation, because PDF numbers may not have an exponent; 72 becomes "72.00".
std::string pdfNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Parentheses delimit a PDF string and the backslash escapes, so a(b is written as (a\(b). Other
// bytes pass unchanged and are read in the font's WinAnsiEncoding, one character per byte.
std::string pdfLiteral(const std::string& text) {
    std::string escaped = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped + ")";
}

} // namespace

std::string makeTextPdf(const std::vector<PdfTestPage>& pages) {
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream for each page.
    std::vector<std::string> objects;
    std::string kids;
    // Must match the order of the push_back calls below: page `index` is object 4 + 2 * index and
    // its content 5 + 2 * index, so two pages give "4 0 R 6 0 R ".
    for (std::size_t index = 0; index < pages.size(); ++index) kids += std::to_string(4 + 2 * index) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PdfTestPage& page = pages[index];
        std::string content;
        for (const PdfText& text : page.texts) {
            content += "BT /F1 " + pdfNumber(text.size) + " Tf " + pdfNumber(text.x) + " " + pdfNumber(text.y) + " Td " +
                       pdfLiteral(text.text) + " Tj ET\n";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pdfNumber(page.width) + " " + pdfNumber(page.height) +
                          "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * index) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // Taken before the object is appended, since the cross-reference table wants the byte
        // where it starts; the first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, is included.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // Readers find entries by position, so each must be exactly 20 bytes, including the space
        // before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::vector<std::string> comparableWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char c : text + " ") {
        // Punctuation neither joins a word nor ends it: "Don't" becomes "dont" and "well-known"
        // becomes "wellknown".
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (std::isspace(static_cast<unsigned char>(c)) && !word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

double wordAccuracy(const std::string& expected, const std::string& recognized) {
    const std::vector<std::string> reference = comparableWords(expected);
    const std::vector<std::string> hypothesis = comparableWords(recognized);
    // Avoids dividing by zero below; with nothing expected, any recognized word counts as a
    // complete miss.
    if (reference.empty()) return hypothesis.empty() ? 1.0 : 0.0;
    // Word-level edit distance, one row at a time.
    std::vector<std::size_t> previous(hypothesis.size() + 1);
    std::vector<std::size_t> current(hypothesis.size() + 1);
    for (std::size_t column = 0; column <= hypothesis.size(); ++column) previous[column] = column;
    for (std::size_t row = 1; row <= reference.size(); ++row) {
        current[0] = row;
        for (std::size_t column = 1; column <= hypothesis.size(); ++column) {
            const std::size_t substitution = previous[column - 1] + (reference[row - 1] == hypothesis[column - 1] ? 0 : 1);
            current[column] = std::min({substitution, previous[column] + 1, current[column - 1] + 1});
        }
        // The finished row becomes `previous`, so after the loop the result is there and not in
        // `current`.
        std::swap(previous, current);
    }
    // Expected "a b c" against "a x c d" needs one substitution and one insertion: 1 - 2/3, about
    // 0.33.
    return 1.0 - static_cast<double>(previous[hypothesis.size()]) / static_cast<double>(reference.size());
}

} // namespace testsupport

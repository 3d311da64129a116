#pragma once
// Pages whose text is known, made at test time: pictures drawn by ImageMagick with the DejaVu
// fonts, and small PDF documents written here with Helvetica text. OCR tests read them back and
// compare with the words they drew.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// Text drawn onto a picture: its box's top-left corner at (`x`, `y`) pixels from the picture's
/// top-left corner.
struct DrawnText {
    std::string text;
    int x = 0;
    int y = 0;
    int pointSize = 36;
};

/// Draws black text on a white `width` × `height` picture with ImageMagick's convert and writes
/// it to `output` (the format follows its extension). `extraArguments` come before the output
/// name (for example {"-rotate", "-90"}). Throws std::runtime_error when convert fails.
void drawTextImage(const std::filesystem::path& output, int width, int height, const std::vector<DrawnText>& texts,
                   const std::vector<std::string>& extraArguments = {});

/// Runs ImageMagick's convert with these arguments; throws std::runtime_error when it fails.
void runConvert(const std::vector<std::string>& arguments);

/// The JPEG file's bytes with an EXIF block recording `orientation` (1 to 8, as cameras write it:
/// 6 means the picture must be turned a quarter clockwise to stand upright).
std::string withExifOrientation(const std::string& jpeg, int orientation);

/// Text on a PDF page: its baseline starts at (`x`, `y`) points from the page's lower-left corner.
struct PdfText {
    std::string text;
    double x = 72;
    double y = 720;
    double size = 24;
};

struct PdfTestPage {
    double width = 612;
    double height = 792;
    std::vector<PdfText> texts;
};

/// The bytes of a PDF document with these pages, in Helvetica.
std::string makeTextPdf(const std::vector<PdfTestPage>& pages);

/// The words of a text, lower-cased, letters and digits only.
std::vector<std::string> comparableWords(const std::string& text);
/// 1 − the word error rate of `recognized` against `expected` (can fall below 0 when much is
/// inserted).
double wordAccuracy(const std::string& expected, const std::string& recognized);

} // namespace testsupport

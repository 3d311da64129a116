#pragma once
// PDF documents written page by page: each page has its own media box, shows one picture and
// carries lines of invisible text (drawn in text rendering mode 3) so that the page can be
// searched and its text selected where the picture shows it. Pictures are stored as JPEG (colour
// and grey) or as 1-bit Flate (black and white), and are encoded as their page is added; the
// writer keeps no page image. Text in Windows-1252 ("WinAnsi") uses the standard Helvetica font;
// other text goes through a composite font whose ToUnicode map keeps it searchable.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Image/Image.hpp"
#include "Platform/PDF/PdfDocument.hpp"

namespace platform {

/// One line of invisible text: UTF-8 text whose baseline starts at (`x`, `y`) points, in
/// Helvetica at `fontSize`, its glyphs widened by `horizontalScale`.
struct PdfTextLine {
    std::string text;
    double fontSize = 12;
    double horizontalScale = 1;
    double x = 0;
    double y = 0;
};

class PdfWriter {
public:
    /// JPEG quality of the stored pictures.
    static constexpr int jpegQuality = 90;

    /// Creates the file (replacing one of that name). Throws FileError (action "create") naming
    /// the file and the system's reason when it cannot be created.
    explicit PdfWriter(std::filesystem::path path);
    /// A writer still open finishes its document (errors are ignored; the file stays).
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool isOpen() const;

    /// The typographic width in points of the text set in Helvetica at `fontSize`: the standard
    /// Helvetica widths, 1000/1000 em for wide East Asian characters and 556/1000 em for other
    /// characters the font does not cover.
    static double helveticaWidth(std::string_view text, double fontSize);

    /// Adds a page of `width` × `height` points showing `image` scaled into `imageRect`, with the
    /// lines as invisible text. Throws FileError when the file cannot be written (the writer then
    /// stays open until finish or abort, and finish fails). Valid only while open.
    void addPage(double width, double height, const Image& image, const PdfBox& imageRect, const std::vector<PdfTextLine>& lines);

    /// Completes and closes the document; later calls do nothing. When the file cannot be
    /// completed it is removed and FileError thrown.
    void finish();
    /// Closes the document when open and removes the file (also after finish); a failure to
    /// remove it is ignored.
    void abort();

    struct State;

private:
    std::filesystem::path path_;
    std::unique_ptr<State> state_;
};

} // namespace platform

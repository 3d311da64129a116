#pragma once
// Searchable PDFs: one page per scanned page, showing the page image with the recognised lines
// laid invisibly over the words they came from, so the text can be searched, selected and copied.
// A writer takes pages one at a time and keeps none of them.

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Image/Image.hpp"
#include "Platform/PDF/PdfWriter.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"

namespace vellacord {

struct SearchablePDF {
    SearchablePDF() = delete;

    /// Points per pixel: page images are taken at 200 pixels per inch.
    static constexpr double pointsPerPixel = 0.36;

    class Writer {
    public:
        /// Creates the file. Throws platform::FileError ("Could not create …: <reason>.") when it
        /// cannot.
        explicit Writer(const std::filesystem::path& url);
        /// A writer dropped while open completes its document; the file stays.
        ~Writer() = default;
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        /// A page of 0.36 points per pixel showing the image, each non-empty line drawn
        /// invisibly in its box. Throws platform::FileError when the file cannot be written.
        void append(const platform::Image& image, const OCRPage& page);
        /// Completes the document; later calls do nothing. Throws platform::FileError (the file is
        /// then removed).
        void finish();
        /// Closes the document if open and removes the file.
        void abort();

        const std::filesystem::path& url() const { return pdf_.path(); }

    private:
        platform::PdfWriter pdf_;
    };

    /// Every (image, page) pair in order, in one call.
    static void write(const std::vector<std::pair<platform::Image, OCRPage>>& pages, const std::filesystem::path& url);

    /// The invisible text of one line on a page `pageWidth` × `pageHeight` points: Helvetica at
    /// 0.8 × the box height (at least 2 points), widened or narrowed (0.1 to 10 times) to fill the
    /// box, its baseline one fifth of the box height above the box's bottom.
    static platform::PdfTextLine textLine(const OCRLine& line, double pageWidth, double pageHeight);
};

} // namespace vellacord

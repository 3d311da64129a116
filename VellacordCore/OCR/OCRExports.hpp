#pragma once
// The export formats of batch OCR and the pure functions that make them from recognised pages:
// plain text, Markdown, a Word document, JSON and the page index "index.csv". Nothing here
// touches files.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"
#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

/// Stored by raw value in workflows: "txt", "md", "json", "csv", "docx", "pdf".
enum class OCRFormat { txt, md, json, csv, docx, pdf };

std::string_view rawValue(OCRFormat format);
std::optional<OCRFormat> caseForRawValue(std::type_identity<OCRFormat>, std::string_view raw);

struct OCRFormats {
    /// In declaration order.
    static constexpr std::array<OCRFormat, 6> allCases = {OCRFormat::txt, OCRFormat::md,   OCRFormat::json,
                                                          OCRFormat::csv, OCRFormat::docx, OCRFormat::pdf};
};

/// The double that a float's shortest decimal form reads as (0.3f gives 0.3, not
/// 0.30000001192092896): how single-precision values are written to JSON. Read back as a float it
/// gives the same float.
double ocrJsonFloat(float value);

struct OCRExports {
    OCRExports() = delete;

    /// Per page "[source, page n]" and its lines; pages one empty line apart; a final line feed.
    static std::string text(const std::vector<OCRPage>& pages);
    /// "# title", a "## " heading per source, "### Page n" for pages of multi-page sources, a note
    /// on pages below `lowConfidence`, lines as hard line breaks.
    static std::string markdown(const std::vector<OCRPage>& pages, const std::string& title, float lowConfidence);
    /// A Word document: the title, then per page a heading "source, page n" and a paragraph per line.
    static Bytes docx(const std::vector<OCRPage>& pages, const std::string& title);
    /// The pages as a pretty-printed JSON array with sorted keys. Throws platform::JsonError.
    static std::string json(const std::vector<OCRPage>& pages);
    /// "index.csv": one row per page with its counts, mean confidence, whether it needs checking
    /// and the start of its first line.
    static std::string csvIndex(const std::vector<OCRPage>& pages, float lowConfidence);

    /// True when a page needs checking: its mean confidence is below `lowConfidence` or it has no
    /// lines.
    static bool needsCheck(const OCRPage& page, float lowConfidence);
    /// A text field of a CSV row: quoted when it holds a comma, a double quote, a line feed or a
    /// carriage return (quotes doubled), and with an apostrophe put before a leading "=", "+",
    /// "-", "@", tab or carriage return so that a spreadsheet never runs it as a formula.
    static std::string csvField(std::string_view value);
};

} // namespace vellacord

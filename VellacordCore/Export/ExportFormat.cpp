/*
 * Keeps the facts about each export format in one table and answers lookups from it in both
 * directions: from a format to its texts, and from a stored name or log id back to the format.
 * Import help and appendix support are decided by switches instead, where an unlisted format gets
 * no help and no appendix.
 */
#include "VellacordCore/Export/ExportFormat.hpp"

#include "VellacordCore/Review/ConsentRecord.hpp"

namespace vellacord {

namespace {

struct ExportFormatRow {
    std::string_view raw;
    std::string_view title;
    std::string_view extension;
    std::string_view logID;
};

// Rows are found by the enum's numeric value, so they must stand in the order of its declaration;
// a new format needs a row at the same position and a place in the list of all formats. Extensions
// repeat (plain text and NVivo both use txt), so only the raw name or the log id identifies a
// format.
constexpr std::array<ExportFormatRow, 9> exportFormatRows = {{
    {"Web page (HTML)", "Web page (HTML)", "html", "html"},
    {"Word document", "Word document", "docx", "docx"},
    {"Markdown", "Markdown", "md", "md"},
    {"Plain text", "Plain text", "txt", "txt"},
    {"Subtitles (VTT)", "Subtitles (VTT)", "vtt", "vtt"},
    {"Subtitles (SRT)", "Subtitles (SRT)", "srt", "srt"},
    {"NVivo", "NVivo (tab-separated text)", "txt", "nvivo"},
    {"ATLAS.ti", "ATLAS.ti (WebVTT with speakers)", "vtt", "atlasti"},
    {"Dedoose", "Dedoose (Word document)", "docx", "dedoose"},
}};

// The index is not checked, so the value must be a declared format.
const ExportFormatRow& exportFormatRow(ExportFormat format) {
    return exportFormatRows[static_cast<std::size_t>(format)];
}

} // namespace

std::string_view rawValue(ExportFormat format) { return exportFormatRow(format).raw; }

// The first parameter carries no data; its type selects the overload for this enum. The match is
// exact, and an unknown name gives no value.
std::optional<ExportFormat> caseForRawValue(std::type_identity<ExportFormat>, std::string_view raw) {
    for (ExportFormat format : allExportFormats)
        if (exportFormatRow(format).raw == raw) return format;
    return std::nullopt;
}

std::string_view exportFormatTitle(ExportFormat format) { return exportFormatRow(format).title; }
std::string_view exportFormatExtension(ExportFormat format) { return exportFormatRow(format).extension; }
std::string_view exportFormatLogID(ExportFormat format) { return exportFormatRow(format).logID; }

std::optional<std::string_view> importInstructions(ExportFormat format) {
    switch (format) {
    case ExportFormat::nvivo:
        return "In NVivo for Windows, open the media file, choose Import Rows, then Tab Delimited Line. Clear "
               "\"File includes header row\" and map the three fields to Timespan, Speaker and Content.";
    case ExportFormat::atlasti:
        return "In ATLAS.ti, open the audio or video document, choose Import Transcript and check the speaker box, so "
               "each turn is coded with its speaker.";
    case ExportFormat::dedoose:
        return "Dedoose does not read times or speakers from a document. Import it as the media file's transcript, "
               "then link excerpts to the media in Dedoose.";
    default:
        return std::nullopt;
    }
}

bool takesAppendix(ExportFormat format) {
    switch (format) {
    case ExportFormat::html:
    case ExportFormat::docx:
    case ExportFormat::md:
    case ExportFormat::txt:
    case ExportFormat::dedoose:
        return true;
    default:
        return false;
    }
}

std::optional<ExportFormat> exportFormatForLogID(std::string_view id) {
    for (ExportFormat format : allExportFormats)
        if (exportFormatRow(format).logID == id) return format;
    return std::nullopt;
}

// The redacted copy is tested before the table. For instance, "nvivo" shows as "NVivo
// (tab-separated text)", while an id that no row has is shown unchanged, so such log entries
// remain readable.
std::string exportLogLabel(std::string_view id) {
    if (id == ExportFormatID::redactedCopy) return "Redacted copy (JSON)";
    if (auto format = exportFormatForLogID(id)) return std::string(exportFormatTitle(*format));
    return std::string(id);
}

} // namespace vellacord

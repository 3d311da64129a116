#pragma once
// The export sheet's formats: one table of their stored names, titles, file extensions and the
// ids the processing log keeps, so the export sheet and the consent section's log agree.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

/// In the order of the export sheet's format picker.
enum class ExportFormat { html, docx, md, txt, vtt, srt, nvivo, atlasti, dedoose };

inline constexpr std::array<ExportFormat, 9> allExportFormats = {
    ExportFormat::html, ExportFormat::docx, ExportFormat::md,    ExportFormat::txt,     ExportFormat::vtt,
    ExportFormat::srt,  ExportFormat::nvivo, ExportFormat::atlasti, ExportFormat::dedoose};

/// The English short name ("Word document", "NVivo").
std::string_view rawValue(ExportFormat format);
std::optional<ExportFormat> caseForRawValue(std::type_identity<ExportFormat>, std::string_view raw);
/// The title the picker shows ("NVivo (tab-separated text)").
std::string_view exportFormatTitle(ExportFormat format);
/// The extension the save panel proposes, without the dot.
std::string_view exportFormatExtension(ExportFormat format);
/// The id written into the document's processing log ("docx", "nvivo").
std::string_view exportFormatLogID(ExportFormat format);
/// How to import the file into the analysis program it is made for (NVivo, ATLAS.ti, Dedoose);
/// none for the other formats.
std::optional<std::string_view> importInstructions(ExportFormat format);
/// The format can carry the consent and processing appendix (web page, Word, Markdown, plain
/// text, Dedoose).
bool takesAppendix(ExportFormat format);
/// The format whose log id is `id`, exactly.
std::optional<ExportFormat> exportFormatForLogID(std::string_view id);
/// What the processing log shows for a logged format id: "Redacted copy (JSON)" for the redacted
/// copy, the format's title for an export format, else the id itself.
std::string exportLogLabel(std::string_view id);

} // namespace vellacord

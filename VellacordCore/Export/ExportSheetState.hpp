#pragma once
// What the export sheet holds while it is shown (the format, the look, the options and the error
// line), which of its rows each format enables, the notes it shows under the form, and how its
// choices become one export: the proposed file name, the transcript and options each writer gets,
// the draft summary a Markdown file may carry, and the bytes of the file.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Export/CaptionLayout.hpp"
#include "VellacordCore/Export/ExportFormat.hpp"
#include "VellacordCore/Export/ExportOptions.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

/// The sheet's choices; every showing of the sheet starts from these values.
struct ExportSheetState {
    ExportFormat format = ExportFormat::html;
    /// "paper", "dark" or "compact".
    std::string themeName = "paper";
    bool timestamps = true;
    bool notice = true;
    bool maxqda = false;
    bool removeIdentifiers = true;
    bool includeSummary = true;
    bool includeConsent = false;
    CaptionStyle captionStyle = CaptionStyle::standard;
    /// Empty leaves the title to the writer.
    std::string title;
    /// The failure of the last export; kept until a later failure replaces it.
    std::optional<std::string> error;

    bool operator==(const ExportSheetState&) const = default;
};

/// The rows of the sheet's form, top to bottom.
enum class ExportSheetRow { format, look, title, timestamps, notice, maxqda, subtitleLines, removeIdentifiers, includeConsent };

/// How the draft summary shows under the form.
enum class ExportSummaryRow {
    /// Not Markdown, or no summary.
    hidden,
    /// The "Include the draft summary" toggle.
    toggle,
    /// The note that the summary is left out.
    leftOutNote,
};

/// The export sheet's rules, free of any toolkit.
struct ExportSheetRules {
    ExportSheetRules() = delete;

    /// The picker's looks: the theme name and its title, in order.
    static constexpr std::pair<std::string_view, std::string_view> looks[] = {
        {"paper", "Paper (light, serif)"}, {"dark", "Dark"}, {"compact", "Compact (monospaced)"}};

    static constexpr std::string_view summaryLeftOutNote =
        "The draft summary is left out: it was made from the original text, and this export replaces identifiers. "
        "Make it again from the replaced text to include it.";
    static constexpr std::string_view failurePrefix =
        "Could not export. Check that the folder is writable and the disk has free space, then try again. Detail: ";

    /// A disabled row keeps its value; only the format decides.
    static bool rowEnabled(ExportSheetRow row, ExportFormat format);
    /// "Redacted transcript" while identifiers are replaced, else the open transcript's source
    /// (empty without a document).
    static std::string titlePlaceholder(const ExportSheetState& state, const ReviewDocument* document);
    /// "Two lines, up to 42 characters", "One line, up to 32 characters", "One cue per segment";
    /// the numbers follow the open transcript's script.
    static std::string captionStyleTitle(CaptionStyle style, const ReviewDocument* document);
    /// The note under the form while the appendix is asked for; none otherwise.
    static std::optional<std::string> appendixNote(const ExportSheetState& state);
    static ExportSummaryRow summaryRow(const ExportSheetState& state, const ReviewDocument* document);
    /// The counts of replaced, kept and undecided identifiers while identifiers are replaced.
    static std::optional<std::string> identifierNote(const ExportSheetState& state,
                                                     const ReviewDocument::ReviewSummary& summary);
    /// "Mark the 2 remaining as replace" while identifiers are replaced and some are undecided.
    static std::optional<std::string> markRemainingTitle(const ExportSheetState& state,
                                                         const ReviewDocument::ReviewSummary& summary);

    /// The name the save dialog proposes: "Redacted transcript" or the source without its last
    /// extension, then the format's extension.
    static std::string proposedName(const ExportSheetState& state, const ReviewDocument& document);
    /// The draft summary a Markdown export carries: the document's, when it has one, the sheet
    /// asks for it, and identifiers are kept or the summary was made from the replaced text.
    static std::optional<DraftSummary> includedSummary(const ExportSheetState& state, const ReviewDocument& document);
};

/// Everything one export writes.
struct PreparedExport {
    Transcript transcript;
    ExportOptions options;
    /// The codes handed out; empty when identifiers are kept.
    RedactionKey key;
    /// Markdown only.
    std::optional<DraftSummary> summary;

    /// The file's bytes from the writer of `format`.
    std::string contents(ExportFormat format) const;
};

/// How one press of "Export…" ended.
enum class ExportOutcome {
    /// No document was open: nothing was shown or written.
    nothingOpen,
    /// The save dialog was cancelled: nothing was written.
    cancelled,
    /// The sheet's error line says why; no log entry was made.
    failed,
    /// Written and logged: the sheet closes.
    exported,
};

/// The transcript and options of an export of `document` made with the sheet's choices at `now`.
PreparedExport prepareExport(const ExportSheetState& state, const ReviewDocument& document, platform::Date now);

} // namespace vellacord

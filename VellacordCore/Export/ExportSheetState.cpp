/*
 * Turns the sheet's choices into form rows, notes, a proposed file name and, at the end, the
 * content of one export. The rule functions change nothing: they read the state, and where needed
 * the document, and return a value. prepareExport then works on its own copy of the transcript and
 * speaker names, swaps in the redacted ones when asked, and packs them with the options, key and
 * summary. PreparedExport::contents hands that package to one writer. Its format argument has to
 * match the format the export was prepared for, because the appendix and summary were already
 * decided from the state's format.
 */
#include "VellacordCore/Export/ExportSheetState.hpp"

#include <filesystem>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/HTMLExport.hpp"
#include "VellacordCore/Export/QDAExports.hpp"
#include "VellacordCore/Export/TextExports.hpp"

namespace vellacord {

// A disabled row's value stays set, so code that acts on a value has to test the format again, as
// appendixNote, includedSummary and prepareExport do.
bool ExportSheetRules::rowEnabled(ExportSheetRow row, ExportFormat format) {
    // The writers for these two formats read no title, timestamp switch or draft notice, so those
    // three rows are off for both.
    const bool qdaText = format == ExportFormat::nvivo || format == ExportFormat::atlasti;
    switch (row) {
    case ExportSheetRow::format:
    case ExportSheetRow::removeIdentifiers:
        return true;
    case ExportSheetRow::look:
        // Dedoose belongs here because its file is a Word package built with the theme.
        return format == ExportFormat::html || format == ExportFormat::docx || format == ExportFormat::md ||
               format == ExportFormat::dedoose;
    case ExportSheetRow::title:
    case ExportSheetRow::timestamps:
    case ExportSheetRow::notice:
        return !qdaText;
    case ExportSheetRow::maxqda:
        return format == ExportFormat::docx || format == ExportFormat::txt;
    case ExportSheetRow::subtitleLines:
        return format == ExportFormat::vtt || format == ExportFormat::srt;
    case ExportSheetRow::includeConsent:
        return takesAppendix(format);
    }
    // Reached only by a value outside the enumeration, since every row returns above.
    return false;
}

std::string ExportSheetRules::titlePlaceholder(const ExportSheetState& state, const ReviewDocument* document) {
    // Tested before the document, so the fixed name shows even with none open, and a source name
    // that might itself identify someone stays out of the field.
    if (state.removeIdentifiers) return std::string(Transcript::redactedName);
    return document ? document->transcript.source : std::string();
}

std::string ExportSheetRules::captionStyleTitle(CaptionStyle style, const ReviewDocument* document) {
    // Without a document the layouts are asked with a null transcript, so the titles can still be
    // built before anything is open.
    const Transcript* transcript = document ? &document->transcript : nullptr;
    switch (style) {
    case CaptionStyle::standard:
        return "Two lines, up to " + std::to_string(CaptionLayout::standard.charsPerLine(transcript)) + " characters";
    case CaptionStyle::oneLine:
        return "One line, up to " + std::to_string(CaptionLayout::oneLine.charsPerLine(transcript)) + " characters";
    case CaptionStyle::segments:
        return "One cue per segment";
    }
    return {};
}

// The order of the tests decides which note wins. With the appendix ticked and the format then
// changed to vtt, the format note appears whatever the redaction switch says, because no appendix
// will be written.
std::optional<std::string> ExportSheetRules::appendixNote(const ExportSheetState& state) {
    if (!state.includeConsent) return std::nullopt;
    if (!takesAppendix(state.format)) return "Subtitles, NVivo and ATLAS.ti files take no appendix.";
    if (state.removeIdentifiers)
        return "The appendix lists whether consent was recorded, the method, the date, the model and the redaction. It "
               "leaves out who recorded the consent and the study or protocol reference.";
    return "The appendix lists the consent record, the model and the processing history, including who recorded the "
           "consent and the study or protocol reference.";
}

// Chooses between toggle and note without reading includeSummary, so the toggle stays visible
// after it is switched off. Markdown with a summary gives the toggle when identifiers are kept;
// when they are replaced, only a summary marked as made from redacted text does.
ExportSummaryRow ExportSheetRules::summaryRow(const ExportSheetState& state, const ReviewDocument* document) {
    if (state.format != ExportFormat::md || !document || !document->draftSummary) return ExportSummaryRow::hidden;
    if (!state.removeIdentifiers || document->draftSummary->usedRedactedText == true) return ExportSummaryRow::toggle;
    return ExportSummaryRow::leftOutNote;
}

std::optional<std::string> ExportSheetRules::identifierNote(const ExportSheetState& state,
                                                            const ReviewDocument::ReviewSummary& summary) {
    if (!state.removeIdentifiers) return std::nullopt;
    // Undecided items are counted apart although they will be replaced too: 5 to replace, 1 to
    // keep and 2 pending read "5 replaced, 1 left in, 2 not yet reviewed".
    return std::to_string(summary.redact) + " replaced, " + std::to_string(summary.keep) + " left in, " +
           std::to_string(summary.pending) +
           " not yet reviewed (these will be replaced). The key that undoes the replacement is saved next to the "
           "export. Keep the two files apart.";
}

std::optional<std::string> ExportSheetRules::markRemainingTitle(const ExportSheetState& state,
                                                                const ReviewDocument::ReviewSummary& summary) {
    if (!state.removeIdentifiers || summary.pending < 1) return std::nullopt;
    return "Mark the " + std::to_string(summary.pending) + " remaining as replace";
}

std::string ExportSheetRules::proposedName(const ExportSheetState& state, const ReviewDocument& document) {
    // Only the last extension goes: "interview.part1.m4a" exported as docx becomes
    // "interview.part1.docx". The title typed in the sheet plays no part in the name.
    std::string base = state.removeIdentifiers ? std::string(Transcript::redactedName)
                                               : std::filesystem::path(document.transcript.source).stem().string();
    return base + "." + std::string(exportFormatExtension(state.format));
}

// Must agree with summaryRow: where that shows the toggle, this follows includeSummary, and where
// it shows the note, this returns nothing.
std::optional<DraftSummary> ExportSheetRules::includedSummary(const ExportSheetState& state,
                                                              const ReviewDocument& document) {
    if (state.format != ExportFormat::md || !document.draftSummary || !state.includeSummary) return std::nullopt;
    // includeSummary can still be true while the toggle is hidden behind the note, so this test,
    // not the switch, keeps a summary of the original text out of a redacted export.
    if (state.removeIdentifiers && document.draftSummary->usedRedactedText != true) return std::nullopt;
    return document.draftSummary;
}

namespace {

TranscriptTheme exportSheetTheme(const ExportSheetState& state) {
    // An unknown theme name falls back to paper. The sheet's two switches then override whatever
    // the theme sets for timestamps and notice.
    TranscriptTheme theme = TranscriptTheme::named(state.themeName).value_or(TranscriptTheme::paper);
    theme.showTimestamps = state.timestamps;
    theme.showDraftNotice = state.notice;
    return theme;
}

// The string serves as a byte container here. Building it from the iterator range keeps zero
// bytes, which a Word package can contain and a C string would stop at.
std::string bytesAsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

PreparedExport prepareExport(const ExportSheetState& state, const ReviewDocument& document, platform::Date now) {
    RedactionKey key;
    // Copies, because the document is const and has to stay as it is whatever the export replaces.
    Transcript transcript = document.transcript;
    TextMap<std::string> names = document.speakerNames;
    if (state.removeIdentifiers) {
        // Transcript and speaker names are replaced together: taking either one from the document
        // would bring identifiers back into the file. The same call receives the key that is
        // returned with the export.
        auto redacted = document.redactedForExport(key);
        transcript = std::move(redacted.transcript);
        names = std::move(redacted.speakerNames);
    }
    std::optional<ConsentAppendix> appendix;
    // includeConsent may still be set from an earlier format, so the format is tested again. The
    // redaction switch goes along because it changes which lines the appendix has.
    if (state.includeConsent && takesAppendix(state.format))
        appendix = document.consentAppendix(state.removeIdentifiers, now);
    std::optional<std::string> title;
    // An empty field leaves the option unset, which is different from an empty title: the writer
    // then picks its own.
    if (!state.title.empty()) title = state.title;
    ExportOptions options(std::move(names), exportSheetTheme(state), state.maxqda, std::move(title), std::move(appendix),
                          CaptionStyles::layout(state.captionStyle));
    // The summary comes from the original document rather than the redacted copy, so
    // includedSummary has to do the filtering.
    return PreparedExport{std::move(transcript), std::move(options), std::move(key),
                          ExportSheetRules::includedSummary(state, document)};
}

std::string PreparedExport::contents(ExportFormat format) const {
    switch (format) {
    case ExportFormat::html:
        return HTMLExport::page(transcript, options);
    case ExportFormat::docx:
        return bytesAsText(DOCXExport::data(transcript, options));
    case ExportFormat::md:
        // The only writer given the summary; for other formats prepareExport has already left it
        // unset.
        return TextExports::markdown(transcript, options, summary);
    case ExportFormat::txt:
        return TextExports::plain(transcript, options);
    case ExportFormat::vtt:
        return TextExports::vtt(transcript, options);
    case ExportFormat::srt:
        return TextExports::srt(transcript, options);
    case ExportFormat::nvivo:
        return bytesAsText(QDAPresets::data(QDAPreset::nvivo, transcript, options));
    case ExportFormat::atlasti:
        return bytesAsText(QDAPresets::data(QDAPreset::atlasti, transcript, options));
    case ExportFormat::dedoose:
        return bytesAsText(QDAPresets::data(QDAPreset::dedoose, transcript, options));
    }
    return {};
}

} // namespace vellacord

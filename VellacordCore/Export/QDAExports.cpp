/*
 * Writes a transcript in three forms for qualitative-analysis tools, all fed by turns, which
 * flattens the speaker paragraphs and drops empty ones. QDAPresets::data picks the writer and
 * returns bytes in each case. The two text writers use only times, names and text, while the Word
 * writer also takes title, theme, notice and appendix from the options.
 */
#include "VellacordCore/Export/QDAExports.hpp"

#include "VellacordCore/Export/Escaping.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// White space of any kind collapsed to single spaces, none at the ends.
std::string flattened(std::string_view text) {
    // A space goes in front of each piece but the first, so " a \n b " becomes "a b". The text
    // formats depend on this: a tab or line break inside a text would start a new column or row
    // for NVivo, and a blank line would end a WebVTT cue.
    std::string result;
    for (const auto& piece : splitAtWhitespace(text)) {
        if (!result.empty()) result += ' ';
        result += piece;
    }
    return result;
}

// A paragraph as the presets write it; skipped when its text flattens to nothing.
struct Turn {
    double start, end;
    std::string text;
    /// Absent when the paragraph has no speaker or the name flattens to nothing.
    std::optional<std::string> name;
};

std::vector<Turn> turns(const Transcript& transcript, const ExportOptions& options) {
    std::vector<Turn> result;
    for (const auto& paragraph : speakerParagraphs(options, transcript)) {
        std::string text = flattened(paragraph.text);
        // Dropped before any writer numbers its cues, so the numbers have no gaps.
        if (text.empty()) continue;
        std::optional<std::string> name;
        if (const auto shown = exportDisplayName(paragraph.speaker, options))
            if (auto flat = flattened(*shown); !flat.empty()) name = std::move(flat);
        result.push_back({paragraph.start, paragraph.end, std::move(text), std::move(name)});
    }
    return result;
}

Bytes utf8Bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

std::string_view rawValue(QDAPreset preset) {
    switch (preset) {
    case QDAPreset::nvivo: return "nvivo";
    case QDAPreset::atlasti: return "atlasti";
    case QDAPreset::dedoose: return "dedoose";
    }
    // A value outside the enumeration is treated as NVivo, here and in fileExtension.
    return "nvivo";
}

std::optional<QDAPreset> caseForRawValue(std::type_identity<QDAPreset>, std::string_view raw) {
    // Searches allCases, so a new preset has to be added there as well as to rawValue before its
    // name can be found.
    for (const auto preset : QDAPresets::allCases)
        if (rawValue(preset) == raw) return preset;
    return std::nullopt;
}

std::string_view QDAPresets::fileExtension(QDAPreset preset) {
    switch (preset) {
    case QDAPreset::nvivo: return "txt";
    case QDAPreset::atlasti: return "vtt";
    case QDAPreset::dedoose: return "docx";
    }
    return "txt";
}

Bytes QDAPresets::data(QDAPreset preset, const Transcript& transcript, const ExportOptions& options) {
    switch (preset) {
    case QDAPreset::nvivo: return utf8Bytes(QDAExports::nvivo(transcript, options));
    case QDAPreset::atlasti: return utf8Bytes(QDAExports::atlasti(transcript, options));
    case QDAPreset::dedoose: return QDAExports::dedoose(transcript, options);
    }
    return {};
}

std::string QDAExports::nvivo(const Transcript& transcript, const ExportOptions& options) {
    std::string text;
    // The end is never written before the start: 12 to 11 becomes 12 to 12. A missing name leaves
    // its column empty but keeps both tabs, so each row has three columns.
    for (const auto& turn : turns(transcript, options))
        text += TimeFormat::nvivo(turn.start) + "-" + TimeFormat::nvivo(std::max(turn.start, turn.end)) + "\t" +
                turn.name.value_or(std::string()) + "\t" + turn.text + "\n";
    return text;
}

std::string QDAExports::atlasti(const Transcript& transcript, const ExportOptions& options) {
    std::string text = "WEBVTT\n\n";
    std::size_t number = 0;
    for (const auto& turn : turns(transcript, options)) {
        // A WebVTT cue has to end after it starts, and its times have three decimals, so the end
        // is at least one millisecond later: 5.000 to 5.000 becomes 5.000 to 5.001.
        const double end = turn.end > turn.start + 0.001 ? turn.end : turn.start + 0.001;
        text += std::to_string(++number) + "\n" + TimeFormat::vtt(turn.start) + " --> " + TimeFormat::vtt(end) + "\n";
        const std::string cueText = escapeEntities(turn.text, "&<>");
        // Inside the voice tag a ">" would close the tag early, and "&" would start an entity.
        if (turn.name)
            text += "<v " + escapeEntities(*turn.name, "&>") + ">" + cueText + "</v>";
        else
            text += cueText;
        // The blank line ends the cue.
        text += "\n\n";
    }
    return text;
}

Bytes QDAExports::dedoose(const Transcript& transcript, const ExportOptions& options) {
    std::string body = docxTitleParagraph(exportTitle(transcript, options));
    if (options.theme.showDraftNotice) body += "<w:p>" + docxRun(draftNotice, false) + "</w:p>";
    for (const auto& turn : turns(transcript, options)) {
        std::string prefix;
        if (options.theme.showTimestamps) prefix += "[" + TimeFormat::hms(turn.start) + "] ";
        if (turn.name) prefix += *turn.name + ": ";
        body += "<w:p>";
        // Time and name form a run of their own before the text; with neither, no empty run is
        // written.
        if (!prefix.empty()) body += docxRun(prefix, false);
        body += docxRun(turn.text, false) + "</w:p>";
    }
    body += docxAppendix(options.consentAppendix);
    return docxPackage(body, options.theme);
}

} // namespace vellacord

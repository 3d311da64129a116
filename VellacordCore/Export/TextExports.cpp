/*
 * Turns a transcript and its export options into the complete text of a file, building one string
 * from top to bottom. The plain and Markdown forms share a shape: title, draft notice, speaker
 * paragraphs, consent appendix, then finished() to settle the ending. The Markdown form with a
 * summary builds the ordinary Markdown first and inserts a section into it. The subtitle forms
 * write one cue per segment or, with a caption layout, the cues that Captions::cues makes. Nothing
 * is kept between calls.
 */
#include "VellacordCore/Export/TextExports.hpp"

#include "VellacordCore/Export/Captions.hpp"
#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/Escaping.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"

namespace vellacord {
namespace {

// The callers end their blocks with a blank line; trimming and adding one line feed leaves a
// single line end after the last. Text of nothing but whitespace becomes "\n".
std::string finished(const std::string& text) { return trimmingWhitespaceAndNewlines(text) + "\n"; }

// In WebVTT cue text "<" opens a tag, "&" starts an entity and "-->" is not allowed, so these
// three characters are replaced.
std::string vttEscaped(std::string_view text) { return escapeEntities(text, "&<>"); }

// Line breaks removed from both ends; spaces and tabs stay.
std::string_view trimmedOfLineBreaks(std::string_view text) {
    // Gives a byte count because a break can take several bytes in UTF-8: U+0085 takes two, U+2028
    // three. Removing one byte would leave a broken character. A "\r\n" pair goes in two rounds of
    // the loops below.
    const auto isBreak = [](std::string_view t, bool atEnd) -> std::size_t {
        // The length of the line-break scalar at the start (or end) of t, or 0.
        static constexpr std::string_view breaks[] = {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};
        for (const auto b : breaks)
            if (atEnd ? t.ends_with(b) : t.starts_with(b)) return b.size();
        return 0;
    };
    while (const auto n = isBreak(text, false)) text.remove_prefix(n);
    while (const auto n = isBreak(text, true)) text.remove_suffix(n);
    return text;
}

} // namespace

std::string TextExports::plain(const Transcript& transcript, const ExportOptions& options) {
    std::string text;
    if (options.title) text += *options.title + "\n\n";
    if (options.theme.showDraftNotice) text += std::string(draftNotice) + "\n\n";
    for (const auto& paragraph : speakerParagraphs(options, transcript)) {
        // The MAXQDA marker wins over the theme's switch and appears even when that is off. A
        // paragraph at 65.25 s starts with "#00:01:05-3# " here, or with "[1:05] " in the other
        // branch.
        if (options.maxqdaTimestamps)
            text += TimeFormat::maxqda(paragraph.start) + " ";
        else if (options.theme.showTimestamps)
            text += "[" + TimeFormat::clock(paragraph.start) + "] ";
        if (const auto name = exportDisplayName(paragraph.speaker, options)) text += *name + ": ";
        text += paragraph.text + "\n\n";
    }
    if (options.consentAppendix) {
        text += std::string(ConsentAppendix::title) + "\n\n";
        const auto lines = consentAppendixLineTexts(*options.consentAppendix);
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
        text += "\n";
    }
    return finished(text);
}

std::string TextExports::markdown(const Transcript& transcript, const ExportOptions& options) {
    // Names and titles are user text: escaped so they cannot change the Markdown around them.
    std::string text = "# " + escapeMarkdown(exportTitle(transcript, options)) + "\n\n";
    if (options.theme.showDraftNotice) text += "> " + std::string(draftNotice) + "\n\n";
    for (const auto& paragraph : speakerParagraphs(options, transcript)) {
        std::string head;
        if (const auto name = exportDisplayName(paragraph.speaker, options)) head = "**" + escapeMarkdown(*name) + "**";
        if (options.theme.showTimestamps) {
            if (!head.empty()) head += ' ';
            head += "`" + TimeFormat::clock(paragraph.start) + "`";
        }
        // Two spaces before the line feed are Markdown's hard line break: the text starts on its
        // own line but stays in the head's paragraph. With neither name nor time stamp there is no
        // head line.
        if (!head.empty()) text += head + "  \n";
        text += paragraph.text + "\n\n";
    }
    if (options.consentAppendix) {
        text += "## " + std::string(ConsentAppendix::title) + "\n\n";
        const auto& lines = options.consentAppendix->lines;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i > 0 ? "\n" : "") + ("- **" + lines[i].label + ":** " + escapeMarkdown(lines[i].value));
        text += "\n";
    }
    return finished(text);
}

std::string TextExports::markdown(const Transcript& transcript, const ExportOptions& options,
                                  const std::optional<DraftSummary>& draftSummary) {
    std::string text = markdown(transcript, options);
    if (!draftSummary) return text;
    std::vector<std::string> blocks;
    // Splits at blank lines. Joining with the same separator below restores the text exactly, so
    // the inserted section is the only change.
    for (std::size_t start = 0;;) {
        const auto separator = text.find("\n\n", start);
        if (separator == std::string::npos) {
            blocks.push_back(text.substr(start));
            break;
        }
        blocks.push_back(text.substr(start, separator - start));
        start = separator + 2;
    }
    // blocks[0] is the heading. A second block that begins with ">" is taken for the draft notice
    // and the section goes after it, at index 2; otherwise it goes to index 1.
    const std::size_t position = blocks.size() >= 2 && blocks[1].starts_with(">") ? 2 : 1;
    // Line breaks left at the section's ends would add to the "\n\n" put around it and widen the
    // gap.
    std::string section(trimmedOfLineBreaks(draftSummary->markdownSection()));
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(std::min(position, blocks.size())), std::move(section));
    std::string result;
    for (std::size_t i = 0; i < blocks.size(); ++i) result += (i > 0 ? "\n\n" : "") + blocks[i];
    return result;
}

std::string TextExports::vtt(const Transcript& transcript, const ExportOptions& options) {
    std::string text = "WEBVTT\n\n";
    std::size_t number = 0;
    // This lambda and voice append to text directly, so each cue must call them in file order:
    // head, voice, then the cue's text. Numbers start at 1.
    const auto cueHead = [&](double start, double end) {
        text += std::to_string(++number) + "\n" + TimeFormat::vtt(start) + " --> " + TimeFormat::vtt(end) + "\n";
    };
    const auto voice = [&](const std::optional<std::string>& speaker) {
        if (const auto name = exportDisplayName(speaker, options)) text += "<v " + vttEscaped(*name) + ">";
    };
    if (!options.captionLayout) {
        for (const auto& segment : transcript.segments) {
            cueHead(segment.start, segment.end);
            voice(segment.speaker);
            text += vttEscaped(Captions::tidy(segment.text)) + "\n\n";
        }
        return text;
    }
    // The layout gets an empty label because the name goes into the voice tag, outside the cue's
    // lines.
    const auto noLabel = [](const std::optional<std::string>&) { return std::optional<std::string>(std::string()); };
    for (const auto& cue : Captions::cues(transcript, *options.captionLayout, noLabel)) {
        cueHead(cue.start, cue.end);
        voice(cue.speaker);
        // Escaping follows the layout, so lines are laid out from the characters a viewer sees,
        // not from entities.
        for (std::size_t i = 0; i < cue.lines.size(); ++i) text += (i > 0 ? "\n" : "") + vttEscaped(cue.lines[i]);
        text += "\n\n";
    }
    return text;
}

std::string TextExports::srt(const Transcript& transcript, const ExportOptions& options) {
    if (!options.captionLayout) {
        // The transcript's own writer supplies the format, so the names, tidied text and times are
        // changed in a copy and the caller's transcript stays as it was.
        Transcript named = transcript;
        for (auto& segment : named.segments) {
            segment.text = Captions::tidy(segment.text);
            segment.speaker = exportDisplayName(segment.speaker, options);
            // The transcript's writer prints a negative time as a negative millisecond count,
            // which no player reads; a time before the recording starts at zero.
            if (!(segment.start > 0)) segment.start = 0;
            // The negated comparison is also true for NaN, which "end <= 0" would let through.
            if (!(segment.end > 0)) segment.end = 0;
        }
        return named.srt();
    }
    const auto label = [&](const std::optional<std::string>& speaker) -> std::optional<std::string> {
        const auto name = exportDisplayName(speaker, options);
        if (!name) return std::nullopt;
        return *name + ": ";
    };
    std::string text;
    std::size_t number = 0;
    for (const auto& cue : Captions::cues(transcript, *options.captionLayout, label)) {
        // The blank line goes before each cue but the first, so the file ends in one line feed;
        // without cues the result is empty.
        if (number > 0) text += "\n";
        text += std::to_string(++number) + "\n" + TimeFormat::srt(cue.start) + " --> " + TimeFormat::srt(cue.end) + "\n";
        for (std::size_t i = 0; i < cue.lines.size(); ++i) text += (i > 0 ? "\n" : "") + cue.lines[i];
        text += "\n";
    }
    return text;
}

} // namespace vellacord

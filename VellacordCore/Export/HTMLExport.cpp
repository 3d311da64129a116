/*
 * Builds a complete HTML page in one string: head, embedded style sheet, heading, one section per
 * speaker paragraph and, if present, the consent appendix. page first walks the segments to fix
 * the order of speakers, because the colours depend on it, and then appends the parts from top to
 * bottom. Titles, names, spoken text and appendix lines pass through escaped, while theme values
 * go into the CSS as they stand and so have to be valid there already. Decimal numbers are
 * formatted without the application's locale, since a decimal comma would break the CSS.
 */
#include "VellacordCore/Export/HTMLExport.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "VellacordCore/Export/Escaping.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// The double quote is in the set because a result also lands inside a double-quoted attribute,
// lang. The single quote is not, so the result does not fit a single-quoted attribute.
std::string escaped(std::string_view text) { return escapeEntities(text, "&<>\""); }

// The shortest form that reads back as the same number, always with a decimal point.
std::string decimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    // A whole number such as 11 comes out as "11" and gains ".0", while "1.5" is left alone. The
    // letters catch exponents, "inf" and "nan", which a trailing ".0" would garble.
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

// "%.2f" as the C locale writes it, whatever locale the application has set.
std::string twoDecimals(double value) {
    // Handled apart because to_chars may put a sign in front of a NaN.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Large enough for any double in fixed form: a sign, up to 309 digits, the point and two
    // decimals.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(buffer, end) : std::string("0.00");
}

// The first two characters of the locale ("en" of "en-US"); a shorter locale whole.
std::string languageCode(std::string_view locale) {
    // In ASCII one byte is one character, so cutting bytes is correct. Other text goes through
    // characters, because a cut after two bytes could split a character and leave invalid UTF-8.
    if (isAscii(locale)) return std::string(locale.substr(0, 2));
    const auto chars = characters(locale);
    std::string code;
    for (std::size_t i = 0; i < chars.size() && i < 2; ++i) code += chars[i];
    return code;
}

std::string_view speakerNameRule(TranscriptTheme::SpeakerStyle style) {
    switch (style) {
    case TranscriptTheme::SpeakerStyle::bold: return ".turn .who b{font-weight:700;color:var(--text)}";
    // Sets no colour, because page writes each speaker's colour inline on the element.
    case TranscriptTheme::SpeakerStyle::colored: return ".turn .who b{font-weight:600}";
    case TranscriptTheme::SpeakerStyle::caps:
        return ".turn .who b{font-weight:700;text-transform:uppercase;letter-spacing:.06em}";
    }
    // A value outside the enumeration gets the bold rule.
    return ".turn .who b{font-weight:700;color:var(--text)}";
}

void appendStyleSheet(std::string& page, const TranscriptTheme& theme) {
    // The theme holds its colours without the leading "#", which is added here. Later rules refer
    // to these variables, so a colour changes in one place.
    page += ":root{--text:#" + theme.textColor + ";--bg:#" + theme.background + ";--accent:#" + theme.accent +
            ";--muted:#" + theme.mutedColor + "}\n";
    page += "*{box-sizing:border-box}\n";
    page += "body{margin:0;background:var(--bg);color:var(--text);font-family:" + theme.fontFamily +
            ";font-size:" + decimal(theme.fontSizePt) + "pt;line-height:" + decimal(theme.lineHeight) + "}\n";
    page += "main{max-width:" + std::to_string(theme.maxWidthCh) + "ch;margin:0 auto;padding:48px 24px 96px}\n";
    // These rules are the same for every theme. The two media rules have to stay last in this
    // block: they have the same specificity as the rules they override, so the later one wins.
    // Moved up, narrow screens would keep the padding of .who and print would keep the page
    // margins.
    page += "h1{font-size:1.5em;line-height:1.25;margin:0 0 .25em;letter-spacing:-.01em}\n"
            ".meta{color:var(--muted);font-size:.85em;margin:0 0 1.5em}\n"
            ".notice{border-left:3px solid var(--accent);padding:.5em 1em;margin:0 0 2em;color:var(--muted);font-size:.9em}\n"
            ".turn{display:grid;grid-template-columns:5.5em 1fr;column-gap:1.25em;margin:0 0 1.1em}\n"
            ".turn .who{font-size:.8em;letter-spacing:.02em;padding-top:.3em}\n"
            ".turn time{display:block;color:var(--muted);font-variant-numeric:tabular-nums;font-size:.85em;margin-top:.15em}\n"
            ".turn p{margin:0}\n"
            ".appendix{margin-top:3em;padding-top:1em;border-top:1px solid var(--muted);font-size:.9em}\n"
            ".appendix h2{font-size:1.1em;margin:0 0 .75em}\n"
            ".appendix dl{display:grid;grid-template-columns:auto 1fr;column-gap:1.25em;row-gap:.3em;margin:0}\n"
            ".appendix dt{color:var(--muted)}\n"
            ".appendix dd{margin:0}\n"
            "@media (max-width:520px){.turn{grid-template-columns:1fr}.turn .who{padding:0}}\n"
            "@media print{body{background:#fff;color:#000}main{padding:0;max-width:none}.turn{break-inside:avoid}}\n";
    // Can follow the media rules because neither of them styles the b element.
    page += speakerNameRule(theme.speakerStyle);
    page += "\n";
}

} // namespace

std::string htmlSpeakerColor(const std::string& label, const std::vector<std::string>& order,
                             const TranscriptTheme& theme) {
    const auto found = std::find(order.begin(), order.end(), label);
    // The test for an empty colour list also protects the remainder below from a division by zero.
    if (found == order.end() || theme.speakerColors.empty()) return theme.accent;
    const auto position = static_cast<std::size_t>(found - order.begin());
    // Colours repeat once they run out: with 3 colours the fifth speaker has position 4, and 4 % 3
    // gives the second colour.
    return theme.speakerColors[position % theme.speakerColors.size()];
}

std::string HTMLExport::page(const Transcript& transcript, const ExportOptions& options) {
    const TranscriptTheme& theme = options.theme;
    std::vector<std::string> order;
    std::set<std::string> seen;
    // The set tells whether a label was seen, the vector keeps first appearance. Raw labels are
    // collected, not display names, so renaming a speaker does not move the colours, and two
    // labels shown under one name keep their own places.
    for (const auto& segment : transcript.segments)
        if (segment.speaker && seen.insert(*segment.speaker).second) order.push_back(*segment.speaker);

    // Escaped once here, then used in both the title element and the heading; escaping again below
    // would show the entities as text.
    const std::string title = escaped(exportTitle(transcript, options));
    const auto paragraphs = speakerParagraphs(options, transcript);
    std::string page;
    std::size_t textSize = 0;
    for (const auto& paragraph : paragraphs) textSize += paragraph.text.size();
    // An estimate that only saves reallocations: a fixed part for head and styles and 160 bytes of
    // markup per section. Ten paragraphs of 500 bytes reserve 4096 + 5000 + 1600 = 10696. A wrong
    // guess costs time, not correctness.
    page.reserve(4096 + textSize + paragraphs.size() * 160);

    page += "<!doctype html>\n<html lang=\"" + escaped(languageCode(transcript.locale)) + "\">\n<head>\n";
    page += "<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + title + "</title>\n<style>\n";
    appendStyleSheet(page, theme);
    page += "</style>\n</head>\n<body>\n<main>\n";
    page += "<h1>" + title + "</h1>\n";
    page += "<p class=\"meta\">" + escaped(transcript.engine) + " &middot; " + escaped(transcript.locale) + "</p>\n";
    if (theme.showDraftNotice) page += "<p class=\"notice\">" + escaped(draftNotice) + "</p>\n";

    std::size_t number = 0;
    for (const auto& paragraph : paragraphs) {
        // Ids run from t1 in page order. The data attributes carry the times as plain numbers,
        // 12.5 as "12.50", with a point in every locale.
        page += "<section class=\"turn\" id=\"t" + std::to_string(++number) + "\" data-start=\"" +
                twoDecimals(paragraph.start) + "\" data-end=\"" + twoDecimals(paragraph.end) + "\">\n";
        // Written even when it holds neither name nor time, because the section is a two-column
        // grid and the text would otherwise slide into the narrow first column.
        page += "<div class=\"who\">";
        if (const auto name = exportDisplayName(paragraph.speaker, options)) {
            // The colour is looked up by the raw label, as order holds labels, while the visible
            // text is the display name. Reading *paragraph.speaker relies on exportDisplayName
            // returning a name only when the paragraph has a speaker.
            if (theme.speakerStyle == TranscriptTheme::SpeakerStyle::colored)
                page += "<b style=\"color:#" + htmlSpeakerColor(*paragraph.speaker, order, theme) + "\">";
            else
                page += "<b>";
            page += escaped(*name) + "</b>";
        }
        if (theme.showTimestamps) page += "<time>" + TimeFormat::clock(paragraph.start) + "</time>";
        page += "</div>\n<p>" + escaped(paragraph.text) + "</p>\n</section>\n";
    }

    if (options.consentAppendix) {
        page += "<section class=\"appendix\">\n<h2>" + escaped(ConsentAppendix::title) + "</h2>\n<dl>\n";
        // The lines are written as they come; what a redacted export leaves out was decided when
        // the appendix was made.
        for (const auto& line : options.consentAppendix->lines)
            page += "<dt>" + escaped(line.label) + "</dt><dd>" + escaped(line.value) + "</dd>\n";
        page += "</dl>\n</section>\n";
    }
    page += "</main>\n</body>\n</html>\n";
    return page;
}

} // namespace vellacord

/*
 * Turns recognised pages into text, Markdown, Word, JSON and CSV, and maps each format to the
 * short name stored in workflows. The builders walk the page list in the order given and return a
 * new value; they keep no state, so they can be called in any order. The Markdown note and the CSV
 * index both compare a page's mean confidence with a threshold that the caller supplies.
 */
#include "VellacordCore/OCR/OCRExports.hpp"

#include <cmath>
#include <charconv>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Export/TranscriptTheme.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

// Both conversions below search this table, so a new format needs a row here: without one it would
// be stored as "txt" and its own name would not be recognised.
constexpr std::array<std::pair<OCRFormat, std::string_view>, 6> ocrFormatNames = {{
    {OCRFormat::txt, "txt"},
    {OCRFormat::md, "md"},
    {OCRFormat::json, "json"},
    {OCRFormat::csv, "csv"},
    {OCRFormat::docx, "docx"},
    {OCRFormat::pdf, "pdf"},
}};

std::string replacingLineFeeds(const std::string& text, std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            result += replacement;
        } else {
            result += c;
        }
    }
    return result;
}

/// The first `count` user-perceived characters.
std::string leadingCharacters(std::string_view text, std::size_t count) {
    // Splits before cutting, so a character made of several bytes is kept or dropped whole; a text
    // shorter than the count comes back in full.
    const auto pieces = characters(text);
    std::string result;
    for (std::size_t index = 0; index < pieces.size() && index < count; ++index) result += pieces[index];
    return result;
}

} // namespace

std::string_view rawValue(OCRFormat format) {
    for (const auto& [value, name] : ocrFormatNames) {
        if (value == format) return name;
    }
    return "txt";
}

// The match is exact and case-sensitive: "pdf" gives a format, "PDF" gives nothing.
std::optional<OCRFormat> caseForRawValue(std::type_identity<OCRFormat>, std::string_view raw) {
    for (const auto& [value, name] : ocrFormatNames) {
        if (name == raw) return value;
    }
    return std::nullopt;
}

double ocrJsonFloat(float value) {
    char text[64];
    // The float overload must do the writing: converted to double first, 0.3f would come out with
    // all its extra digits and the round trip would change nothing.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

std::string OCRExports::text(const std::vector<OCRPage>& pages) {
    std::string result;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index > 0) result += "\n\n";
        const OCRPage& page = pages[index];
        result += "[" + page.source + ", page " + std::to_string(page.pageNumber) + "]\n" + page.text();
    }
    return result + "\n";
}

std::string OCRExports::markdown(const std::vector<OCRPage>& pages, const std::string& title, float lowConfidence) {
    // A first pass finds the sources with a page above 1, because page 1 must already know whether
    // it needs a "### Page 1" heading when it is written.
    std::set<std::string> multiPage;
    for (const OCRPage& page : pages) {
        if (page.pageNumber > 1) multiPage.insert(page.source);
    }
    std::string result = "# " + title + "\n\n";
    // Only the source just before is remembered, so a source's pages must lie together; otherwise
    // its heading appears again.
    std::string previous;
    for (const OCRPage& page : pages) {
        if (page.source != previous) {
            result += "## " + page.source + "\n\n";
            previous = page.source;
        }
        if (multiPage.contains(page.source)) result += "### Page " + std::to_string(page.pageNumber) + "\n\n";
        const float mean = page.meanConfidence();
        if (mean < lowConfidence) {
            // Cut off rather than rounded: with a limit of 0.6, a mean of 0.599 shows as 59%,
            // where rounding would show 60% and seem to meet the limit.
            const auto percent = static_cast<long long>(std::trunc(mean * 100.0f));
            result += "> Low confidence (" + std::to_string(percent) + "%). Check this page against the image.\n\n";
        }
        result += replacingLineFeeds(page.text(), "  \n") + "\n\n";
    }
    return trimmingWhitespaceAndNewlines(result) + "\n";
}

Bytes OCRExports::docx(const std::vector<OCRPage>& pages, const std::string& title) {
    std::vector<DOCXExport::Block> blocks;
    blocks.reserve(pages.size());
    for (const OCRPage& page : pages) blocks.push_back({page.source + ", page " + std::to_string(page.pageNumber), page.text()});
    return DOCXExport::data(title, blocks, TranscriptTheme::paper);
}

std::string OCRExports::json(const std::vector<OCRPage>& pages) {
    nlohmann::json array = nlohmann::json::array();
    for (const OCRPage& page : pages) array.push_back(page.toJson());
    return platform::encodeJsonPretty(array);
}

bool OCRExports::needsCheck(const OCRPage& page, float lowConfidence) {
    // The comparison is strict, so a mean equal to the limit passes.
    return page.lines.empty() || page.meanConfidence() < lowConfidence;
}

std::string OCRExports::csvField(std::string_view value) {
    std::string field(value);
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =A1,B1
    // becomes '=A1,B1 and then "'=A1,B1".
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' || field[0] == '\t' || field[0] == '\r'))
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string OCRExports::csvIndex(const std::vector<OCRPage>& pages, float lowConfidence) {
    std::string result = "file,page,words,characters,mean_confidence,needs_check,first_line\n";
    for (const OCRPage& page : pages) {
        // Two decimals with a point whatever the locale.
        char mean[32];
        const auto written = std::to_chars(mean, mean + sizeof mean, static_cast<double>(page.meanConfidence()), std::chars_format::fixed, 2);
        const std::string confidence(mean, written.ptr);
        const std::string firstLine = page.lines.empty() ? std::string() : leadingCharacters(page.lines.front().text, 80);
        result += csvField(page.source) + "," + std::to_string(page.pageNumber) + "," + std::to_string(page.wordCount()) + "," +
                  std::to_string(characterCount(page.text())) + "," + confidence + "," + (needsCheck(page, lowConfidence) ? "yes" : "no") +
                  "," + csvField(firstLine) + "\n";
    }
    return result;
}

} // namespace vellacord

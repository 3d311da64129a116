/*
 * Compares, measures and converts to and from JSON the values that OCR passes around. Decoding
 * goes through ObjectReader, so a missing key or wrong type is reported with its path; pages
 * decode their lines with the same function that OCRLine::fromJson uses. The key names in each
 * toJson and its reader must stay in step, or saved values no longer load.
 */
#include "VellacordCore/OCR/OCRTypes.hpp"

#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

std::int64_t requiredInteger(const ObjectReader& reader, std::string_view key) {
    return jsonfields::integerValue(reader.require(key), reader.pathOf(key));
}

OCRLine lineFromReader(const ObjectReader& reader) {
    OCRLine line;
    line.text = reader.string("text");
    // The float was widened to a double on encoding, so narrowing it here gives back the same
    // value.
    line.confidence = static_cast<float>(reader.number("confidence"));
    line.x = reader.number("x");
    line.y = reader.number("y");
    line.width = reader.number("width");
    line.height = reader.number("height");
    return line;
}

OCRPage pageFromReader(const ObjectReader& reader) {
    OCRPage page;
    page.source = reader.string("source");
    page.pageNumber = requiredInteger(reader, "pageNumber");
    page.pixelWidth = requiredInteger(reader, "pixelWidth");
    page.pixelHeight = requiredInteger(reader, "pixelHeight");
    // Passes the element's path on, so an error inside a line tells which line it was.
    page.lines = reader.array("lines", [](const Json& value, const std::string& path) { return lineFromReader(ObjectReader(value, path)); });
    return page;
}

} // namespace

bool OCRLine::operator==(const OCRLine& other) const {
    // OCRPage's defaulted comparison uses this for its lines, so pages whose line texts differ
    // only in composed or decomposed accents are equal.
    return confidence == other.confidence && x == other.x && y == other.y && width == other.width && height == other.height &&
           canonicallyEqual(text, other.text);
}

Json OCRLine::toJson() const {
    return Json{{"text", text}, {"confidence", confidence}, {"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

OCRLine OCRLine::fromJson(const Json& value) { return lineFromReader(ObjectReader(value, "")); }

std::string OCRPage::text() const {
    std::string joined;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The separator depends on the index, not on the text, so an empty line still shows: "a",
        // "" and "b" give "a", a blank line and "b".
        if (index > 0) joined += '\n';
        joined += lines[index].text;
    }
    return joined;
}

std::int64_t OCRPage::wordCount() const {
    std::int64_t count = 0;
    for (const OCRLine& line : lines) {
        // Starts afresh for each line, so a word ending one line and a word starting the next
        // count as two. Testing bytes is enough, because in UTF-8 the space byte never occurs
        // inside a longer character.
        bool inWord = false;
        for (char c : line.text) {
            if (c == ' ') {
                inWord = false;
            } else if (!inWord) {
                inWord = true;
                ++count;
            }
        }
    }
    return count;
}

float OCRPage::meanConfidence() const {
    std::int64_t total = 0;
    std::vector<std::int64_t> lengths;
    lengths.reserve(lines.size());
    for (const OCRLine& line : lines) {
        lengths.push_back(static_cast<std::int64_t>(characterCount(line.text)));
        total += lengths.back();
    }
    // Without characters there is no weight to divide by.
    if (total < 1) return 0;
    float sum = 0;
    // Long lines count for more: 10 characters at 0.9 and 30 at 0.5 give (9 + 15) / 40 = 0.6, not
    // the plain mean of 0.7.
    for (std::size_t index = 0; index < lines.size(); ++index) sum += lines[index].confidence * static_cast<float>(lengths[index]);
    return sum / static_cast<float>(total);
}

Json OCRPage::toJson() const {
    // Starts as an array so that a page without lines is written as [] and not as null.
    Json encodedLines = Json::array();
    for (const OCRLine& line : lines) encodedLines.push_back(line.toJson());
    return Json{{"source", source}, {"pageNumber", pageNumber}, {"pixelWidth", pixelWidth}, {"pixelHeight", pixelHeight}, {"lines", std::move(encodedLines)}};
}

OCRPage OCRPage::fromJson(const Json& value) { return pageFromReader(ObjectReader(value, "")); }

Json OCROptions::toJson() const {
    return Json{{"languages", languages}, {"accurate", accurate}, {"languageCorrection", languageCorrection}, {"pdfDPI", pdfDPI}, {"maxPixels", maxPixels}};
}

OCROptions OCROptions::fromJson(const Json& value) {
    const ObjectReader reader(value, "");
    OCROptions options;
    options.languages = reader.array("languages", [](const Json& element, const std::string& path) { return jsonfields::stringValue(element, path); });
    options.accurate = reader.boolean("accurate");
    options.languageCorrection = reader.boolean("languageCorrection");
    options.pdfDPI = reader.number("pdfDPI");
    options.maxPixels = requiredInteger(reader, "maxPixels");
    return options;
}

OCRError::OCRError(Kind kind, std::string path, const std::string& message) : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}

// The constructor is private, so errors are made here, with the path both in the message and on
// its own for callers.
OCRError OCRError::unreadable(const std::string& path) {
    return OCRError(Kind::unreadable, path, "Cannot read an image or PDF from " + path + ".");
}

} // namespace vellacord

/*
 * Builds a Word document in memory and returns it as bytes. Each public entry point first
 * assembles a string of paragraph markup, then hands it to the packaging step, which adds styles
 * derived from the theme and puts five XML parts into a zip archive without compression. Document
 * text is escaped in one place, where a run is built; the functions that take runs or paragraphs
 * insert them unchanged, so text must pass through a run first. The archive grows in two buffers,
 * entries and directory, which are joined at the end.
 */
#include "VellacordCore/Export/DOCXExport.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "VellacordCore/Export/Escaping.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord {
namespace {

constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view wordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Computed on first use and shared afterwards. Each entry is its index shifted right eight times,
// with the reflected polynomial XORed in whenever a 1 bit drops out, so the checksum needs one
// lookup per byte instead of eight steps.
const std::array<std::uint32_t, 256>& crc32Table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            made[i] = value;
        }
        return made;
    }();
    return table;
}

// Appends the low 16 bits, low byte first as zip requires, whatever the machine's byte order;
// higher bits are dropped.
void put16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Low half first keeps the whole value little-endian: 0x04034B50 is written as 50 4B 03 04.
void put32(Bytes& bytes, std::uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

void putBytes(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// The span borrows the text without copying it. A temporary string passed through here lives until
// the end of the full expression, which is enough for a call that copies the bytes but not for a
// span kept in a variable.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The integer part of a theme measure; 0 when it is not finite or does not fit.
std::int64_t integerPart(double value) {
    // Casting NaN, an infinity or a value outside the 64-bit range is undefined behaviour, so they
    // are caught first. The bound lies a little below 2^63, about 9.22e18.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return static_cast<std::int64_t>(value);
}

std::string paragraph(std::string_view runs) { return "<w:p>" + std::string(runs) + "</w:p>"; }

// The first family of a CSS font list without quotes and spaces around it; "Georgia" when the
// list names none.
std::string fontName(std::string_view family) {
    std::size_t start = 0;
    while (start <= family.size()) {
        const auto comma = family.find(',', start);
        const auto piece = family.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // An empty piece is passed over, so a list that starts with a comma yields the family
        // after it.
        if (!piece.empty()) {
            const auto first = piece.find_first_not_of(" '\"");
            if (first == std::string_view::npos) return {};
            const auto last = piece.find_last_not_of(" '\"");
            return std::string(piece.substr(first, last - first + 1));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return "Georgia";
}

std::string stylesPart(const TranscriptTheme& theme) {
    const std::string font = escapeXml(fontName(theme.fontFamily), true);
    // Word counts font sizes in half-points: 11.5 pt gives 23, and 10.25 pt gives 20 because the
    // fraction is cut off.
    const std::int64_t bodySize = integerPart(theme.fontSizePt * 2);
    // Under the "auto" line rule 240 means single spacing, so a line height of 1.5 gives 360.
    const std::int64_t line = integerPart(theme.lineHeight * 240);
    std::string xml(xmlDeclaration);
    xml += "<w:styles xmlns:w=\"" + std::string(wordNamespace) + "\">";
    xml += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" +
           font + "\"/><w:sz w:val=\"" + std::to_string(bodySize) + "\"/></w:rPr></w:rPrDefault>";
    xml += "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"" + std::to_string(line) +
           "\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    xml += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>";
    // The title paragraph refers to this style by its id. Its size is 12 half-points above the
    // body's: a 12 pt body (24) has an 18 pt title (36).
    xml += "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
           "<w:pPr><w:spacing w:after=\"240\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" +
           std::to_string(bodySize + 12) + "\"/></w:rPr></w:style>";
    xml += "</w:styles>";
    return xml;
}

std::string documentPart(std::string_view body) {
    std::string xml(xmlDeclaration);
    xml.reserve(body.size() + 512);
    xml += "<w:document xmlns:w=\"" + std::string(wordNamespace) + "\"><w:body>";
    // Inserted as it stands, so the body must be complete paragraph markup with its text already
    // escaped.
    xml += body;
    // The section properties have to be the last child of the body. Measures are twentieths of a
    // point: the page is 8.5 by 11 inches with one-inch margins.
    xml += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
    xml += "</w:body></w:document>";
    return xml;
}

// The overrides name parts by their path in the archive with a leading slash, so they must change
// together with the entry names used in packaging.
constexpr std::string_view contentTypesPart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view packageRelationshipsPart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// The target is resolved against the folder of the document part, so it means word/styles.xml.
constexpr std::string_view documentRelationshipsPart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

} // namespace

std::uint32_t crc32OfData(std::span<const std::uint8_t> data) {
    const auto& table = crc32Table();
    // Starting from all ones makes leading zero bytes count; with the final inversion, empty data
    // gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void docxZipAddEntry(std::string_view name, std::span<const std::uint8_t> data, DocxZip& zip) {
    const std::uint32_t crc = crc32OfData(data);
    // Taken before anything is appended: it is where this entry's local header will start, and the
    // directory record stores it.
    const auto offset = static_cast<std::uint32_t>(zip.entries.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto nameLength = static_cast<std::uint32_t>(name.size());
    // Flag bit 11 marks the name as UTF-8. The fixed date 0x0021 is 1 January 1980 (year 0, month
    // 1, day 1), so the time of export does not change the bytes.
    constexpr std::uint32_t version = 20, utf8Names = 0x0800, stored = 0, dosTime = 0, dosDate = 0x0021;

    Bytes& local = zip.entries;
    // 30 bytes is the fixed part of a local header, before the name.
    local.reserve(local.size() + 30 + name.size() + data.size());
    put32(local, 0x04034B50);
    put16(local, version);
    put16(local, utf8Names);
    put16(local, stored);
    put16(local, dosTime);
    put16(local, dosDate);
    put32(local, crc);
    // Compressed and uncompressed size, equal because the data is stored as it is.
    put32(local, size);
    put32(local, size);
    put16(local, nameLength);
    put16(local, 0);
    putBytes(local, name);
    local.insert(local.end(), data.begin(), data.end());

    // Readers locate entries through the directory, so its checksum, sizes, flags and name must
    // agree with the local header above.
    Bytes& central = zip.directory;
    put32(central, 0x02014B50);
    put16(central, version);
    put16(central, version);
    put16(central, utf8Names);
    put16(central, stored);
    put16(central, dosTime);
    put16(central, dosDate);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, nameLength);
    put16(central, 0); // extra field
    put16(central, 0); // comment
    put16(central, 0); // disk number
    put16(central, 0); // internal attributes
    put32(central, 0); // external attributes
    put32(central, offset);
    putBytes(central, name);
    ++zip.count;
}

Bytes docxZipFinish(const DocxZip& zip) {
    Bytes archive;
    archive.reserve(zip.entries.size() + zip.directory.size() + 22);
    // Entries go first because the recorded offsets count from the start of that buffer; anything
    // put before them would shift every offset.
    archive.insert(archive.end(), zip.entries.begin(), zip.entries.end());
    archive.insert(archive.end(), zip.directory.begin(), zip.directory.end());
    // The closing record takes 22 bytes, as reserved above. The zeros are the two disk numbers and
    // the comment length.
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk and in total, the same for a single-file archive.
    put16(archive, zip.count);
    put16(archive, zip.count);
    put32(archive, static_cast<std::uint32_t>(zip.directory.size()));
    // The length of the entries is also the offset at which the directory begins.
    put32(archive, static_cast<std::uint32_t>(zip.entries.size()));
    put16(archive, 0);
    return archive;
}

std::string docxRun(std::string_view text, bool bold, std::optional<std::string_view> color,
                    std::optional<std::int64_t> size) {
    std::string run = "<w:r>";
    if (bold || color || size) {
        // The schema fixes the order of these properties: bold, then colour, then size.
        run += "<w:rPr>";
        if (bold) run += "<w:b/>";
        if (color) run += "<w:color w:val=\"" + escapeXml(*color, true) + "\"/>";
        if (size) run += "<w:sz w:val=\"" + std::to_string(*size) + "\"/>";
        run += "</w:rPr>";
    }
    // Without the preserve attribute Word may drop spaces at the ends of a run, such as the one
    // after a time or a speaker's colon.
    run += "<w:t xml:space=\"preserve\">" + escapeXml(text) + "</w:t></w:r>";
    return run;
}

std::string docxTitleParagraph(std::string_view title) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>" + docxRun(title, false) + "</w:p>";
}

std::string docxAppendix(const std::optional<ConsentAppendix>& appendix) {
    if (!appendix) return {};
    std::string xml = paragraph(docxRun(ConsentAppendix::title, true));
    for (const auto& line : consentAppendixLineTexts(*appendix)) xml += paragraph(docxRun(line, false));
    return xml;
}

// The relationships lead a reader from the package to the document and from there to its styles,
// so entry names and relationship targets must match. Each part is copied into the archive before
// its temporary string is destroyed.
Bytes docxPackage(std::string_view bodyParagraphs, const TranscriptTheme& theme) {
    DocxZip zip;
    docxZipAddEntry("[Content_Types].xml", bytesOf(contentTypesPart), zip);
    docxZipAddEntry("_rels/.rels", bytesOf(packageRelationshipsPart), zip);
    docxZipAddEntry("word/_rels/document.xml.rels", bytesOf(documentRelationshipsPart), zip);
    docxZipAddEntry("word/styles.xml", bytesOf(stylesPart(theme)), zip);
    docxZipAddEntry("word/document.xml", bytesOf(documentPart(bodyParagraphs)), zip);
    return docxZipFinish(zip);
}

Bytes DOCXExport::data(const Transcript& transcript, const ExportOptions& options) {
    const TranscriptTheme& theme = options.theme;
    std::string body = docxTitleParagraph(exportTitle(transcript, options));
    if (theme.showDraftNotice) body += paragraph(docxRun(draftNotice, false, theme.mutedColor, 20));
    for (const auto& each : speakerParagraphs(options, transcript)) {
        std::string runs;
        // MAXQDA markers win over the clock form and appear even when the theme hides timestamps.
        if (options.maxqdaTimestamps)
            runs += docxRun(TimeFormat::maxqda(each.start) + " ", false, theme.mutedColor);
        else if (theme.showTimestamps)
            runs += docxRun("[" + TimeFormat::clock(each.start) + "] ", false, theme.mutedColor, 20);
        // A paragraph without a speaker label gets no name and no colon.
        if (const auto name = exportDisplayName(each.speaker, options)) runs += docxRun(*name + ": ", true);
        runs += docxRun(each.text, false);
        body += paragraph(runs);
    }
    body += docxAppendix(options.consentAppendix);
    return docxPackage(body, theme);
}

Bytes DOCXExport::data(const std::string& title, const std::vector<Block>& blocks, const TranscriptTheme& theme) {
    std::string body = docxTitleParagraph(title);
    // Two points above the body size: 12 pt text gives 24 + 4 = 28 half-points, a 14 pt heading.
    const std::int64_t headingSize = integerPart(theme.fontSizePt * 2) + 4;
    for (const auto& block : blocks) {
        if (block.heading) body += paragraph(docxRun(*block.heading, true, theme.accent, headingSize));
        std::size_t start = 0;
        for (;;) {
            const auto lineFeed = block.text.find('\n', start);
            // On the last line the search gives npos, and npos minus start is still at least the
            // remaining length, so substr takes the rest. Text "a\n" makes two paragraphs, the
            // second empty, and empty text makes one.
            body += paragraph(docxRun(std::string_view(block.text).substr(start, lineFeed - start), false));
            if (lineFeed == std::string::npos) break;
            start = lineFeed + 1;
        }
    }
    return docxPackage(body, theme);
}

} // namespace vellacord

/*
 * Checks the exports that produce whole documents (Word files, web pages and the three QDA
 * presets) by reading their output back. Word bytes go through readZip to single entries or plain
 * paragraphs, and expectUnzipAccepts hands the same bytes to the external unzip tool. Web pages go
 * through parseHtml into a libxml2 tree, whose elements and attributes are compared with values
 * taken from the transcript. Parse errors land in one shared list behind parseErrors(), which
 * parseHtml clears on entry, so a test has to look at it before it parses again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/HTMLExport.hpp"
#include "VellacordCore/Export/QDAExports.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"
#include "VellacordCore/Tests/WordTestSupport.hpp"

namespace vellacord {
namespace {

using testing::entryData;
using testing::interview;
using testing::interviewOptions;
using testing::readZip;
using testing::word;

using testing::attribute;
using testing::collectError;
using testing::ParseError;
using testing::elements;
using testing::forEachElement;
using testing::isElement;
using testing::nodeText;
using testing::parseErrors;
using testing::parseXml;
using testing::wordParagraphs;
using testing::XmlDocument;

// GTEST_SKIP returns from this helper only. The calling test goes on, its later failures still
// count, and if there are none it is reported as skipped. The macro expands to a return without a
// value, so the helper has to stay void.
void expectUnzipAccepts(const Bytes& docx) {
    if (!testsupport::findExecutable("unzip")) GTEST_SKIP() << "unzip is not installed (scripts/deps/exports.txt)";
    testsupport::TemporaryDirectory folder("vellacord-docx");
    const auto path = folder.write("transcript.docx", std::string(docx.begin(), docx.end()));
    // With -t, unzip reads every entry and compares its checksum without writing files, which
    // gives a second opinion on the archive that does not depend on readZip.
    const auto result = testsupport::runCommand({"unzip", "-t", path.string()});
    EXPECT_TRUE(result.succeeded()) << result.summary();
    EXPECT_NE(result.standardOutput.find("No errors detected"), std::string::npos) << result.standardOutput;
}

TEST(ExportWord, ArchiveIsValidAndHoldsTheTranscript) {
    for (const bool redacted : {false, true}) {
        SCOPED_TRACE(redacted ? "redacted" : "as spoken");
        const Transcript transcript = interview(redacted);
        const auto options = interviewOptions();
        const Bytes docx = DOCXExport::data(transcript, options);
        const auto entries = readZip(docx);
        std::vector<std::string> names;
        for (const auto& entry : entries) {
            names.push_back(entry.name);
            // Method 0 is stored without compression, and flag 0x0800 marks the entry name as
            // UTF-8. The date packs years since 1980, month and day: 0 for the year, 1 << 5 = 32
            // for January, plus 1 for the day, gives 33 = 0x21. Were the clock used instead, the
            // byte comparison below could fail between two calls.
            EXPECT_EQ(entry.method, 0);
            EXPECT_EQ(entry.flags, 0x0800);
            EXPECT_EQ(entry.date, 0x0021); // 1980-01-01
            EXPECT_EQ(entry.time, 0);
        }
        // Comparing whole vectors fixes the order of the parts as well as their names, so adding
        // or moving a part means changing this list.
        EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                   "word/styles.xml", "word/document.xml"}));
        EXPECT_EQ(DOCXExport::data(transcript, options), docx) << "the same input gives the same bytes";
        expectUnzipAccepts(docx);

        // The expected list is rebuilt with speakerParagraphs and exportDisplayName, so this test
        // covers the order and layout of paragraphs, not how segments are grouped. A turn without
        // a speaker has neither name nor colon, only the bracketed time and the text.
        std::vector<std::string> expected = {transcript.defaultTitle(), std::string(draftNotice)};
        for (const auto& paragraph : speakerParagraphs(options, transcript)) {
            const auto name = exportDisplayName(paragraph.speaker, options);
            expected.push_back("[" + TimeFormat::clock(paragraph.start) + "] " + (name ? *name + ": " : "") + paragraph.text);
        }
        expected.push_back("Consent and processing");
        // The appendix is dereferenced without a check, so interviewOptions() has to keep
        // supplying one.
        for (const auto& line : consentAppendixLineTexts(*options.consentAppendix)) expected.push_back(line);
        EXPECT_EQ(wordParagraphs(docx), expected);
    }
}

TEST(ExportWord, StylesFollowTheTheme) {
    // An empty transcript is enough here, because the theme is the only input that varies between
    // calls.
    const auto styles = [](const TranscriptTheme& theme) {
        return entryData(readZip(DOCXExport::data(Transcript{}, ExportOptions({}, theme, false))), "word/styles.xml");
    };
    const std::string paper = styles(TranscriptTheme::paper);
    // Word counts font sizes in half-points, so 24 stands for 12 pt and the 36 further down for 18
    // pt.
    EXPECT_NE(paper.find("<w:rFonts w:ascii=\"Charter\" w:hAnsi=\"Charter\" w:cs=\"Charter\"/><w:sz w:val=\"24\"/>"),
              std::string::npos);
    // Line spacing is in 240ths of a line: 384 / 240 = 1.6 for paper, and 324 / 240 = 1.35 for
    // compact, the same 1.35 the web page test expects as line-height.
    EXPECT_NE(paper.find("w:line=\"384\""), std::string::npos);
    EXPECT_NE(paper.find("<w:b/><w:sz w:val=\"36\"/>"), std::string::npos);
    EXPECT_NE(styles(TranscriptTheme::compact).find("w:ascii=\"SF Mono\""), std::string::npos);
    EXPECT_NE(styles(TranscriptTheme::compact).find("w:line=\"324\""), std::string::npos);

    // The results fit one rule: take the first non-empty piece between commas, then strip blanks
    // and quotes from it. ",Menlo" skips the empty piece and gives Menlo, while " ,Menlo" stops at
    // the blank piece and gives an empty name. The empty list falls back to Georgia. The last row
    // shows that quotes and markup are escaped for use inside an attribute.
    const struct {
        const char* family;
        const char* font;
    } fonts[] = {{"", "Georgia"}, {",, ,", ""}, {"'' , Menlo", ""}, {" ,Menlo", ""}, {",Menlo", "Menlo"},
                 {"Bad\"Font<&>, serif", "Bad&quot;Font&lt;&amp;&gt;"}};
    for (const auto& f : fonts) {
        auto theme = TranscriptTheme::paper;
        theme.fontFamily = f.family;
        const auto xml = styles(theme);
        EXPECT_NE(xml.find(std::string("w:ascii=\"") + f.font + "\""), std::string::npos) << f.family;
        // A font name that broke out of its attribute would leave styles.xml malformed, which the
        // text search above could miss.
        EXPECT_TRUE(parseXml(xml)) << f.family;
    }
}

TEST(ExportWord, ParagraphRunsTitlesAndAppendix) {
    // The third constructor argument of ExportOptions turns on MAXQDA markers, which replace the
    // bracketed clock time. 65.25 s is rounded to tenths, 65.3, and written as #00:01:05-3#.
    Transcript transcript;
    transcript.source = "talk.m4a";
    transcript.engine = "Whisper; identifiers removed";
    transcript.segments = {word(65.25, 70, "A \"quote\" & 'it' <x>", "A"), word(71, 72, "")};
    auto theme = TranscriptTheme::paper;
    const std::string document =
        entryData(readZip(DOCXExport::data(transcript, ExportOptions({}, theme, true))), "word/document.xml");
    // A turn is three runs: coloured marker, bold name, plain text. The separating spaces sit at
    // the ends of the runs, so xml:space="preserve" is needed to keep them. In element text only
    // &, < and > are escaped; quotes stay as they are.
    EXPECT_NE(document.find("<w:r><w:rPr><w:color w:val=\"6b6b73\"/></w:rPr><w:t xml:space=\"preserve\">#00:01:05-3# </w:t></w:r>"
                            "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Speaker A: </w:t></w:r>"
                            "<w:r><w:t xml:space=\"preserve\">A \"quote\" &amp; 'it' &lt;x&gt;</w:t></w:r>"),
              std::string::npos);
    // No title is passed, and the engine text makes the transcript count as redacted, so the
    // heading is the neutral one and not talk.m4a. The second segment has neither text nor speaker
    // and still gets a paragraph holding its marker and a space.
    EXPECT_EQ(wordParagraphs(DOCXExport::data(transcript, ExportOptions({}, theme, true))),
              (std::vector<std::string>{"Redacted transcript", std::string(draftNotice),
                                        "#00:01:05-3# Speaker A: A \"quote\" & 'it' <x>", "#00:01:11-0# "}));

    theme.showDraftNotice = false;
    theme.showTimestamps = false;
    // With the notice switched off, an empty transcript and an empty title still leave one
    // paragraph, because the title paragraph is written even when blank. Likewise an appendix
    // without lines keeps its heading in the next check.
    EXPECT_EQ(wordParagraphs(DOCXExport::data(Transcript{}, ExportOptions({}, theme, false, ""))),
              std::vector<std::string>{""});
    EXPECT_EQ(wordParagraphs(DOCXExport::data(Transcript{}, ExportOptions({}, theme, false, "T", ConsentAppendix{}))),
              (std::vector<std::string>{"T", "Consent and processing"}));

    // Characters XML cannot hold never make the document unreadable.
    transcript.segments = {word(0, 1, std::string("bell\x07 and form feed\x0C", 20), "A")};
    // Control characters are dropped, not replaced, in the title as well as in the text. The theme
    // still has times and notice switched off, and the explicit title wins over the redacted
    // default, so just two paragraphs remain.
    EXPECT_EQ(wordParagraphs(DOCXExport::data(transcript, ExportOptions({}, theme, false, "T\x01"))),
              (std::vector<std::string>{"T", "Speaker A: bell and form feed"}));
}

TEST(ExportWord, TitledBlocks) {
    // Block text is split at each newline and empty pieces are kept: "first line\n\nthird line"
    // gives three paragraphs, and the trailing newline of "no heading\n" gives an extra empty one.
    // A block without a title adds no heading paragraph.
    const std::vector<DOCXExport::Block> blocks = {
        {"Page 1", "first line\n\nthird line"}, {std::nullopt, "no heading\n"}};
    const Bytes docx = DOCXExport::data("Scans", blocks, TranscriptTheme::paper);
    EXPECT_EQ(wordParagraphs(docx),
              (std::vector<std::string>{"Scans", "Page 1", "first line", "", "third line", "no heading", ""}));
    EXPECT_NE(entryData(readZip(docx), "word/document.xml")
                  .find("<w:rPr><w:b/><w:color w:val=\"5b3e8f\"/><w:sz w:val=\"28\"/></w:rPr><w:t xml:space=\"preserve\">Page 1"),
              std::string::npos);
    expectUnzipAccepts(docx);
}

TEST(ExportWord, ZipChecksum) {
    const std::string check = "123456789";
    // 0xCBF43926 is the published check value of the ZIP CRC-32 for the digits 1 to 9, so a wrong
    // polynomial, start value or final inversion shows here.
    EXPECT_EQ(crc32OfData({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(crc32OfData({}), 0u);
    DocxZip zip;
    const Bytes empty = docxZipFinish(zip);
    // An archive without entries is just the 22-byte end record: its four-byte signature followed
    // by zero counts, sizes and offsets.
    EXPECT_EQ(empty, (Bytes{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The same zip object is used again after being finished, and the second result must hold
    // exactly the one new entry. The non-ASCII name checks that it survives as UTF-8.
    docxZipAddEntry("ü.txt", {}, zip);
    const auto entries = readZip(docxZipFinish(zip));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "ü.txt");
}

TEST(ExportQDA, PresetsFlattenAndSkipEmptyTurns) {
    Transcript transcript;
    // The segments cover the awkward cases: a tab and a newline inside the text, a turn of
    // whitespace only, an end before its start without a speaker, and a name holding markup and a
    // tab.
    transcript.source = "s.m4a";
    transcript.segments = {word(1, 2.5, "first\tline\n  second", "A"), word(3, 4, " \n\t ", "B"),
                           word(5, 4, "back in time", std::nullopt), word(6, 7, "named", "T")};
    TextMap<std::string> names;
    names["T"] = "R&D <x>\tteam";
    auto theme = TranscriptTheme::paper;
    ExportOptions options(names, theme, false);

    // Tabs separate the columns and newlines the rows, so whitespace inside a name or text has to
    // shrink to single spaces or the row would split. The end at 4 s is raised to the start at 5
    // s, and the missing speaker leaves its column empty.
    EXPECT_EQ(QDAExports::nvivo(transcript, options),
              "00:00:01.0-00:00:02.5\tSpeaker A\tfirst line second\n"
              "00:00:05.0-00:00:05.0\t\tback in time\n"
              "00:00:06.0-00:00:07.0\tR&D <x> team\tnamed\n");
    // Cues are numbered after the blank turn is dropped, so the numbers run 1, 2, 3 without a gap.
    // The backward turn ends 1 ms after its start to keep the cue from having no length. Inside
    // the voice tag & and > are escaped while < stays.
    EXPECT_EQ(QDAExports::atlasti(transcript, options),
              "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\n<v Speaker A>first line second</v>\n\n"
              "2\n00:00:05.000 --> 00:00:05.001\nback in time\n\n"
              "3\n00:00:06.000 --> 00:00:07.000\n<v R&amp;D <x&gt; team>named</v>\n\n");
    // Times here are always hours, minutes and seconds, unlike the shorter clock form in the plain
    // Word export.
    EXPECT_EQ(wordParagraphs(QDAExports::dedoose(transcript, options)),
              (std::vector<std::string>{"s.m4a", std::string(draftNotice), "[00:00:01] Speaker A: first line second",
                                        "[00:00:05] back in time", "[00:00:06] R&D <x> team: named"}));

    // MAXQDA markers change nothing; the theme's switches change only Dedoose.
    theme.showTimestamps = false;
    theme.showDraftNotice = false;
    const ExportOptions quiet(names, theme, true);
    EXPECT_EQ(QDAExports::nvivo(transcript, quiet), QDAExports::nvivo(transcript, options));
    EXPECT_EQ(QDAExports::atlasti(transcript, quiet), QDAExports::atlasti(transcript, options));
    EXPECT_EQ(wordParagraphs(QDAExports::dedoose(transcript, quiet)),
              (std::vector<std::string>{"s.m4a", "Speaker A: first line second", "back in time", "R&D <x> team: named"}));

    // The appendix reaches only the Dedoose document. The other two formats carry turns alone, so
    // without turns they shrink to nothing and to the bare WEBVTT header.
    const ExportOptions empty({}, TranscriptTheme::paper, false, std::nullopt, ConsentAppendix{{{"a", "b"}}});
    EXPECT_EQ(QDAExports::nvivo(Transcript{}, empty), "");
    EXPECT_EQ(QDAExports::atlasti(Transcript{}, empty), "WEBVTT\n\n");
    EXPECT_EQ(wordParagraphs(QDAExports::dedoose(Transcript{}, empty)),
              (std::vector<std::string>{"", std::string(draftNotice), "Consent and processing", "a: b"}));
}

TEST(ExportQDA, PresetNamesAndBytes) {
    // Raw names match exactly, case included; an unknown name gives nullopt and no fallback
    // preset.
    EXPECT_EQ(fromRawValue<QDAPreset>("nvivo"), QDAPreset::nvivo);
    EXPECT_EQ(fromRawValue<QDAPreset>("NVivo"), std::nullopt);
    const Transcript transcript = interview();
    const auto options = interviewOptions();
    for (const auto preset : QDAPresets::allCases) {
        EXPECT_EQ(fromRawValue<QDAPreset>(rawValue(preset)), preset);
        const Bytes bytes = QDAPresets::data(preset, transcript, options);
        if (preset == QDAPreset::dedoose) {
            EXPECT_EQ(QDAPresets::fileExtension(preset), "docx");
            EXPECT_EQ(bytes, QDAExports::dedoose(transcript, options));
            expectUnzipAccepts(bytes);
        } else {
            // Whatever is neither Dedoose nor NVivo is taken for ATLAS.ti here, so a preset added
            // to allCases needs its own branch.
            const std::string text = preset == QDAPreset::nvivo ? QDAExports::nvivo(transcript, options)
                                                                : QDAExports::atlasti(transcript, options);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
            EXPECT_EQ(QDAPresets::fileExtension(preset), preset == QDAPreset::nvivo ? "txt" : "vtt");
        }
    }
}

using HtmlDocument = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The error handler is installed just around the read and removed afterwards, so later libxml2
// calls do not write into the shared list. HTML_PARSE_NONET keeps the parser off the network. The
// returned pointer owns the tree: node pointers taken from it are valid only while it lives. It is
// null if parsing fails, so callers check it first.
HtmlDocument parseHtml(const std::string& page) {
    parseErrors().clear();
    xmlSetStructuredErrorFunc(nullptr, collectError);
    HtmlDocument document(htmlReadMemory(page.data(), static_cast<int>(page.size()), "page.html", "UTF-8", HTML_PARSE_NONET),
                          xmlFreeDoc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // libxml2's HTML 4 parser does not know the HTML5 elements; anything else it reports is a fault.
    std::erase_if(parseErrors(), [](const ParseError& error) { return error.code == XML_HTML_UNKNOWN_TAG; });
    return document;
}

TEST(ExportWebPage, ParsesWithNamesTimesAndEscapedText) {
    // Title, speaker name and spoken text each carry markup. If one were written unescaped, the
    // page would gain real elements, and the search for script elements or the text comparisons
    // below would fail.
    Transcript transcript = interview();
    transcript.segments.push_back(word(4000, 4001, "</p><script>alert('x')</script>", "X"));
    TextMap<std::string> names = testing::interviewNames();
    names["X"] = "</b><script>alert(1)</script>";
    const std::string title = "<title>Ana & \"Bo\"</title>";
    const ExportOptions options(names, TranscriptTheme::dark, false, title, testing::interviewAppendix());
    const std::string page = HTMLExport::page(transcript, options);

    const auto document = parseHtml(page);
    ASSERT_TRUE(document);
    for (const auto& error : parseErrors()) ADD_FAILURE() << "HTML parser: " << error.message;
    EXPECT_TRUE(elements(document.get(), "script").empty());
    EXPECT_EQ(attribute(xmlDocGetRootElement(document.get()), "lang"), "en");
    EXPECT_EQ(nodeText(elements(document.get(), "title").at(0)), title);
    EXPECT_EQ(nodeText(elements(document.get(), "h1").at(0)), title);

    // The paragraphs come from the same options and transcript as the page, so turn i on the page
    // has to match paragraph i.
    const auto paragraphs = speakerParagraphs(options, transcript);
    std::vector<xmlNode*> turns;
    for (xmlNode* section : elements(document.get(), "section"))
        if (attribute(section, "class") == "turn") turns.push_back(section);
    ASSERT_EQ(turns.size(), paragraphs.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i);
        // This names hides the map of the same name outside the loop. Each search starts at the
        // children of one turn, so names, times and texts of other turns cannot slip in.
        std::vector<xmlNode*> names, times, texts;
        forEachElement(turns[i]->children, "b", [&](xmlNode* n) { names.push_back(n); });
        forEachElement(turns[i]->children, "time", [&](xmlNode* n) { times.push_back(n); });
        forEachElement(turns[i]->children, "p", [&](xmlNode* n) { texts.push_back(n); });
        const auto name = exportDisplayName(paragraphs[i].speaker, options);
        ASSERT_EQ(names.size(), name ? 1u : 0u);
        if (name) {
            EXPECT_EQ(nodeText(names[0]), *name);
            // A speaker's colour depends on the position in this list, which follows first
            // appearance. X was appended last and therefore comes fourth.
            EXPECT_EQ(attribute(names[0], "style"), "color:#" + htmlSpeakerColor(*paragraphs[i].speaker, {"S1", "S2", "S3", "X"},
                                                                                  TranscriptTheme::dark));
        }
        ASSERT_EQ(times.size(), 1u);
        EXPECT_EQ(nodeText(times[0]), TimeFormat::clock(paragraphs[i].start));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(nodeText(texts[0]), paragraphs[i].text);
        EXPECT_EQ(attribute(turns[i], "id"), "t" + std::to_string(i + 1));
    }
    const auto definitions = elements(document.get(), "dd");
    ASSERT_EQ(definitions.size(), 2u);
    // The underscore and the bar would be escaped in Markdown but have to reach the web page
    // unchanged.
    EXPECT_EQ(nodeText(definitions[1]), "Delete after 2027_06 | review");
}

TEST(ExportWebPage, ThemesColoursAndEdges) {
    Transcript transcript;
    transcript.locale = "z";
    transcript.engine = "E";
    // Four speakers share three colours, so the fourth starts again at the first: position 3
    // modulo 3 is 0. The end time 3.256 is rounded to 3.26 in the data attribute, which stays even
    // though visible times are switched off. The last segment has no speaker and gets an empty
    // name box.
    transcript.segments = {word(0, 3.256, "one", "A"), word(4, 5, "two", "B"), word(5, 6, "three", "C"),
                           word(6, 7, "four", "D"), word(7, 8, "none")};
    auto theme = TranscriptTheme::dark;
    theme.speakerColors = {"111111", "222222", "333333"};
    theme.showTimestamps = false;
    const std::string page = HTMLExport::page(transcript, ExportOptions({}, theme, false));
    EXPECT_NE(page.find("<html lang=\"z\">"), std::string::npos);
    EXPECT_NE(page.find("<section class=\"turn\" id=\"t1\" data-start=\"0.00\" data-end=\"3.26\">"), std::string::npos);
    EXPECT_NE(page.find("<b style=\"color:#111111\">Speaker D</b>"), std::string::npos) << "colours repeat in turn";
    EXPECT_NE(page.find("<div class=\"who\"></div>\n<p>none</p>"), std::string::npos);

    // With no speaker colours to choose from, dark still colours the name with a fallback. Paper
    // and compact write the name without a style attribute.
    theme.speakerColors.clear();
    EXPECT_NE(HTMLExport::page(transcript, ExportOptions({}, theme, false)).find("<b style=\"color:#c8a8ff\">Speaker A</b>"),
              std::string::npos);
    for (const auto* other : {&TranscriptTheme::paper, &TranscriptTheme::compact}) {
        const auto plain = HTMLExport::page(transcript, ExportOptions({}, *other, false));
        EXPECT_EQ(plain.find("<b style"), std::string::npos);
        EXPECT_NE(plain.find("<b>Speaker A</b>"), std::string::npos);
    }
    // A label that is not in the list still gets a colour; the second label in the list gets the
    // second one.
    EXPECT_EQ(htmlSpeakerColor("Q", {"A"}, TranscriptTheme::paper), "5b3e8f");
    EXPECT_EQ(htmlSpeakerColor("B", {"A", "B"}, TranscriptTheme::paper), "1f6f5c");

    // Compact shows no draft notice, so the heading is followed directly by the details line,
    // whose separator remains even with nothing on either side.
    const std::string empty = HTMLExport::page(Transcript{}, ExportOptions({}, TranscriptTheme::compact, true, ""));
    EXPECT_NE(empty.find("<title></title>"), std::string::npos);
    EXPECT_NE(empty.find("<h1></h1>\n<p class=\"meta\"> &middot; </p>\n</main>"), std::string::npos);
    EXPECT_NE(empty.find("font-size:10.0pt;line-height:1.35}"), std::string::npos);
    EXPECT_NE(empty.find("main{max-width:96ch;"), std::string::npos);
}

} // namespace
} // namespace vellacord

// Every format written from one interview (three speakers, one of them with markup characters in
// the name, Japanese text, an unlabelled turn, a turn past the hour) and its redacted copy,
// compared with reviewed golden files.

#include <gtest/gtest.h>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/HTMLExport.hpp"
#include "VellacordCore/Export/QDAExports.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord {
namespace {

using testing::expectGolden;
using testing::interview;
using testing::interviewOptions;

// Takes out the body part alone, so the golden files stay readable XML. The styles and the archive
// layout are not compared through it.
std::string documentXml(const Bytes& docx) {
    return testing::entryData(testing::readZip(docx), "word/document.xml");
}

TEST(ExportGolden, Interview) {
    const Transcript transcript = interview();
    const auto options = interviewOptions();
    // Passed only to the Markdown export below. The quotation holds quotes and an ampersand, so
    // the golden file also records how the summary's own text is written out.
    const DraftSummary summary("Ana talks about growing up by the river.", {{"Childhood", 4.5, "Lisbon and Porto."}},
                               {{"My mother still says \"home\" & means Lisbon.", 10.0, std::string("Ana")}}, false);
    // Each format has its own golden file, so a change in shared code such as grouping or escaping
    // can show up in several at once. Every difference should be read before a golden file is
    // renewed.
    expectGolden("interview.txt", TextExports::plain(transcript, options));
    expectGolden("interview.md", TextExports::markdown(transcript, options, summary));
    expectGolden("interview.vtt", TextExports::vtt(transcript, options));
    expectGolden("interview.srt", TextExports::srt(transcript, options));
    // Caption layouts are given only to the subtitle formats: standard is recorded as SRT and
    // oneLine as VTT, not every combination.
    expectGolden("interview.captions.srt", TextExports::srt(transcript, interviewOptions(TranscriptTheme::paper, CaptionLayout::standard)));
    expectGolden("interview.captions.vtt", TextExports::vtt(transcript, interviewOptions(TranscriptTheme::paper, CaptionLayout::oneLine)));
    expectGolden("interview.paper.html", HTMLExport::page(transcript, options));
    expectGolden("interview.dark.html", HTMLExport::page(transcript, interviewOptions(TranscriptTheme::dark)));
    expectGolden("interview.document.xml", documentXml(DOCXExport::data(transcript, options)));
    expectGolden("interview.nvivo.txt", QDAExports::nvivo(transcript, options));
    expectGolden("interview.atlasti.vtt", QDAExports::atlasti(transcript, options));
    expectGolden("interview.dedoose.xml", documentXml(QDAExports::dedoose(transcript, options)));
}

// Runs the redacted copy under the compact theme, so together with the test above the web page is
// recorded in all three themes. The Markdown file is written without a summary here.
TEST(ExportGolden, RedactedInterview) {
    const Transcript transcript = interview(true);
    const auto options = interviewOptions(TranscriptTheme::compact);
    expectGolden("redacted.md", TextExports::markdown(transcript, options));
    expectGolden("redacted.captions.srt", TextExports::srt(transcript, interviewOptions(TranscriptTheme::compact, CaptionLayout::standard)));
    expectGolden("redacted.compact.html", HTMLExport::page(transcript, options));
    expectGolden("redacted.document.xml", documentXml(DOCXExport::data(transcript, options)));
}

} // namespace
} // namespace vellacord

namespace vellacord {
namespace {

// A reviewed document exported as the redaction step hands it over: no identifier of the text or
// of the speakers' names reaches any format.
TEST(ExportRedactedDocument, NoFormatCarriesAnIdentifier) {
    ReviewDocument document(interview());
    // The identifier sits in a speaker's display name as well as in the spoken text. Lisbon and
    // Lisboa differ in their last letter, so neither mark covers the other and both are needed.
    document.speakerNames["S2"] = "Ana Lisboa";
    document.markForRemoval("Lisbon", IdentifierKind::place);
    document.markForRemoval("Porto", IdentifierKind::place);
    document.markForRemoval("Lisboa", IdentifierKind::person);
    RedactionKey key;
    // Everything has to be marked before this call. The exports below must use the transcript and
    // the speaker names from its result; document.speakerNames still holds the name as it was set.
    const auto redacted = document.redactedForExport(key);
    // Asserted first, because the searches below say little about a transcript that was not
    // redacted.
    ASSERT_TRUE(redacted.transcript.isRedacted());

    // The second pass turns on caption layout, where text is cut into shorter pieces. The codes
    // searched for below must still come out whole.
    for (const auto& layout : {std::optional<CaptionLayout>(), std::optional(CaptionLayout::standard)}) {
        const ExportOptions options(redacted.speakerNames, TranscriptTheme::paper, false, std::nullopt,
                                    testing::interviewAppendix(), layout);
        // Searching the raw bytes covers every part of the archive, not just the body. It works
        // because the entries are stored uncompressed; with compression the codes expected below
        // would not be found either.
        const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
        const std::pair<const char*, std::string> outputs[] = {
            {"plain", TextExports::plain(redacted.transcript, options)},
            {"markdown", TextExports::markdown(redacted.transcript, options)},
            {"vtt", TextExports::vtt(redacted.transcript, options)},
            {"srt", TextExports::srt(redacted.transcript, options)},
            {"html", HTMLExport::page(redacted.transcript, options)},
            {"word", documentXml(DOCXExport::data(redacted.transcript, options))},
            {"nvivo", QDAExports::nvivo(redacted.transcript, options)},
            {"atlasti", QDAExports::atlasti(redacted.transcript, options)},
            {"dedoose", documentXml(QDAExports::dedoose(redacted.transcript, options))},
            {"dedoose bytes", text(QDAExports::dedoose(redacted.transcript, options))},
        };
        for (const auto& [format, output] : outputs) {
            SCOPED_TRACE(std::string(format) + (layout ? " with captions" : ""));
            // Absence alone would also hold for an empty output, so the checks after this loop
            // require the replacement codes to be present.
            for (const char* identifier : {"Lisbon", "Porto", "Lisboa"})
                EXPECT_EQ(output.find(identifier), std::string::npos) << identifier;
            // Two different places get two numbers, so a reader can still tell them apart after
            // redaction.
            EXPECT_NE(output.find("[PLACE 1]"), std::string::npos);
            EXPECT_NE(output.find("[PLACE 2]"), std::string::npos);
            // The number is left out of the search, so the test does not depend on how persons are
            // counted.
            EXPECT_NE(output.find("[PERSON"), std::string::npos) << "the coded name";
        }
    }
}

} // namespace
} // namespace vellacord

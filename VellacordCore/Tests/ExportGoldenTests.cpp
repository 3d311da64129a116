// Every format written from one interview (three speakers, one of them with markup characters in
// the name, Japanese text, an unlabelled turn, a turn past the hour) and its redacted copy,
// compared with reviewed golden files.

#include <gtest/gtest.h>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/HTMLExport.hpp"
#include "VellacordCore/Export/QDAExports.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord {
namespace {

using testing::expectGolden;
using testing::interview;
using testing::interviewOptions;

std::string documentXml(const Bytes& docx) {
    return testing::entryData(testing::readZip(docx), "word/document.xml");
}

TEST(ExportGolden, Interview) {
    const Transcript transcript = interview();
    const auto options = interviewOptions();
    const DraftSummary summary("Ana talks about growing up by the river.", {{"Childhood", 4.5, "Lisbon and Porto."}},
                               {{"My mother still says \"home\" & means Lisbon.", 10.0, std::string("Ana")}}, false);
    expectGolden("interview.txt", TextExports::plain(transcript, options));
    expectGolden("interview.md", TextExports::markdown(transcript, options, summary));
    expectGolden("interview.vtt", TextExports::vtt(transcript, options));
    expectGolden("interview.srt", TextExports::srt(transcript, options));
    expectGolden("interview.captions.srt", TextExports::srt(transcript, interviewOptions(TranscriptTheme::paper, CaptionLayout::standard)));
    expectGolden("interview.captions.vtt", TextExports::vtt(transcript, interviewOptions(TranscriptTheme::paper, CaptionLayout::oneLine)));
    expectGolden("interview.paper.html", HTMLExport::page(transcript, options));
    expectGolden("interview.dark.html", HTMLExport::page(transcript, interviewOptions(TranscriptTheme::dark)));
    expectGolden("interview.document.xml", documentXml(DOCXExport::data(transcript, options)));
    expectGolden("interview.nvivo.txt", QDAExports::nvivo(transcript, options));
    expectGolden("interview.atlasti.vtt", QDAExports::atlasti(transcript, options));
    expectGolden("interview.dedoose.xml", documentXml(QDAExports::dedoose(transcript, options)));
}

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

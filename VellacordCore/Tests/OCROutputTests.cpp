// The outputs of a finished batch written into a folder: which files, in which order, what the
// index, the identifier key and the provenance record hold, and what a failure leaves.

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/System/HostInfo.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/OCR/OCROutput.hpp"
#include "VellacordCore/Tests/WordTestSupport.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

// Builds a readable input: one page for each inner list, numbered from 1, one line for each
// string. The lines share a single box, which is enough here because the outputs keep the order of
// the lines given. Seconds, hash and byte count are fixed values that the provenance test compares
// literally.
OCRFileResult succeeded(const fs::path& url, std::vector<std::vector<std::string>> pages, float confidence = 0.9f) {
    OCRFileResult result;
    result.url = url;
    std::int64_t number = 0;
    for (const auto& lines : pages) {
        OCRPage page{url.filename().string(), ++number, 100, 100, {}};
        for (const std::string& text : lines) page.lines.push_back(OCRLine{text, confidence, 0.1, 0.5, 0.8, 0.1});
        result.pages.push_back(std::move(page));
    }
    result.seconds = 1.5;
    result.sha256 = std::string(64, 'a');
    result.bytes = 1234;
    return result;
}

// Pages, hash and byte count stay at their defaults, and the provenance record shows them as 0, an
// empty string and 0. The presence of an error is what marks the file as failed.
OCRFileResult failedResult(const fs::path& url, const std::string& error) {
    OCRFileResult result;
    result.url = url;
    result.error = error;
    result.seconds = 0.25;
    return result;
}

// The workflow's name holds a colon and a slash on purpose: it names the combined outputs, where
// both characters must be replaced, giving "Letters- 2024-05".
OCRWorkflow workflowWith(std::set<OCRFormat> formats, bool combine = false, bool replace = false) {
    OCRWorkflow workflow("Letters: 2024/05", {"/in"});
    workflow.formats = std::move(formats);
    workflow.combine = combine;
    workflow.replaceIdentifiers = replace;
    return workflow;
}

std::string readOutput(const fs::path& folder, const std::string& name) { return platform::readFileContents(folder / name); }

// Each case compares the summary, the index and the folder itself. The written list is ordered:
// outputs input by input in the order of the formats, then the index, then the provenance record.
TEST(OCROutputTest, WhatIsWrittenForEachCase) {
    const std::vector<std::string> everyFormat = {"txt", "md", "docx", "json"};
    struct Case {
        const char* name;
        std::vector<OCRFileResult> results;
        OCRWorkflow workflow;
        std::vector<std::string> written;
        std::int64_t pages;
        std::vector<std::string> failed;
        std::int64_t needCheck;
        std::string index;
    };
    // The index always starts with this row, even when there are no pages to list.
    const std::string header = "file,page,words,characters,mean_confidence,needs_check,first_line\n";
    // Combining nothing still produces one document for each text format. Failed files get no text
    // output and no index row; they appear in the summary as "name: error". The second input
    // called scan becomes scan-2 so it cannot overwrite the first, while the index keeps the
    // source names. Asking for pdf adds no file at this stage. A page is marked for checking when
    // its confidence is below 0.5: the blank page at 0 is, the page at exactly 0.5 is not.
    const std::vector<Case> cases = {
        {"no results, combined",
         {},
         workflowWith({OCRFormat::txt, OCRFormat::md, OCRFormat::docx, OCRFormat::json, OCRFormat::pdf}, true),
         {"Letters- 2024-05.txt", "Letters- 2024-05.md", "Letters- 2024-05.docx", "Letters- 2024-05.json", "index.csv", "provenance.json"},
         0,
         {},
         0,
         header},
        {"every file failed",
         {failedResult("/a/one.png", "Cannot read an image or PDF from /a/one.png."), failedResult("/a/two.pdf", "Broken.")},
         workflowWith({OCRFormat::txt}),
         {"index.csv", "provenance.json"},
         0,
         {"one.png: Cannot read an image or PDF from /a/one.png.", "two.pdf: Broken."},
         0,
         header},
        {"inputs of one name from two folders",
         {succeeded("/a/scan.pdf", {{"first"}, {"second"}}), succeeded("/b/scan.png", {{"third"}})},
         workflowWith({OCRFormat::txt, OCRFormat::json}),
         {"scan.txt", "scan.json", "scan-2.txt", "scan-2.json", "index.csv", "provenance.json"},
         3,
         {},
         0,
         header + "scan.pdf,1,1,5,0.90,no,first\nscan.pdf,2,1,6,0.90,no,second\nscan.png,1,1,5,0.90,no,third\n"},
        {"a page without lines and one at the threshold",
         {succeeded("/a/blank.png", {{}}), succeeded("/a/even.png", {{"exactly"}}, 0.5f)},
         workflowWith({OCRFormat::pdf}),
         {"index.csv", "provenance.json"},
         2,
         {},
         1,
         header + "blank.png,1,0,0,0.00,yes,\neven.png,1,1,7,0.50,no,exactly\n"},
    };
    for (const Case& c : cases) {
        testsupport::TemporaryDirectory root;
        // Neither folder exists yet, so the write has to create the parent as well.
        const fs::path folder = root / "made" / "here";
        const auto summary = OCROutput::write(c.results, c.workflow, folder, "1.2");
        EXPECT_EQ(summary.written, c.written) << c.name;
        EXPECT_EQ(summary.files, static_cast<std::int64_t>(c.results.size())) << c.name;
        EXPECT_EQ(summary.pages, c.pages) << c.name;
        EXPECT_EQ(summary.failed, c.failed) << c.name;
        EXPECT_EQ(summary.needCheck, c.needCheck) << c.name;
        EXPECT_FALSE(summary.identifierNotice) << c.name;
        EXPECT_EQ(readOutput(folder, "index.csv"), c.index) << c.name;
        // Reading the folder back catches what the summary would not admit to, such as a leftover
        // temporary file. Sets are enough here because the order was already compared above.
        std::set<std::string> onDisk;
        for (const auto& entry : fs::directory_iterator(folder)) onDisk.insert(entry.path().filename().string());
        EXPECT_EQ(onDisk, std::set<std::string>(c.written.begin(), c.written.end())) << c.name;
        const auto provenance = nlohmann::json::parse(readOutput(folder, "provenance.json"));
        // Failed files are recorded too, so the count matches the inputs and not the successes.
        EXPECT_EQ(provenance["files"].size(), c.results.size()) << c.name;
    }
}

TEST(OCROutputTest, ProvenanceSaysWhatMadeTheOutputs) {
    testsupport::TemporaryDirectory root;
    OCRFileResult two = succeeded("/a/two.pdf", {{"hello"}, {"world"}});
    // Both pages hold five characters, so the file's mean is (5 × 0.9 + 5 × 0.5) / 10 = 0.7.
    two.pages[1].lines[0].confidence = 0.5f;
    const std::vector<OCRFileResult> results = {two, failedResult("/a/bad.png", "Broken.")};
    const OCRWorkflow workflow = workflowWith({OCRFormat::txt});
    OCROutput::write(results, workflow, root.path(), "1.2");
    const auto record = nlohmann::json::parse(readOutput(root.path(), "provenance.json"));

    EXPECT_EQ(record["tool"], "Vellacord 1.2");
    // The date is UTC to the second, without fractions or an offset, whatever the time zone of the
    // machine.
    EXPECT_TRUE(std::regex_match(record["date"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << record["date"];
    EXPECT_NE(record["macOS"].get<std::string>().find(platform::HostInfo::current().kernelRelease), std::string::npos) << record["macOS"];
    EXPECT_TRUE(record["engine"].get<std::string>().starts_with("Tesseract 5")) << record["engine"];
    EXPECT_EQ(record["processing"], "on this computer; no network was used for recognition");
    // The recorded workflow must read back as an equal value, so a batch's settings can be
    // recovered from its record.
    EXPECT_EQ(OCRWorkflow::fromJson(record["workflow"]), workflow);
    EXPECT_EQ(record["identifiersReplaced"], false);
    EXPECT_EQ(record["searchablePDFSkippedBecauseIdentifiersWereReplaced"], false);
    // The key is left out altogether when no replacement was asked for; an empty list would
    // suggest that detection ran.
    EXPECT_FALSE(record.contains("identifierDetectors"));
    // Whole objects are compared, so an additional key, such as an error on a successful file,
    // fails as well. The mean has to be stored as the double 0.7: the confidences are floats, and
    // a float's 0.7 widened to double is a different number.
    EXPECT_EQ(record["files"][0], (nlohmann::json{{"file", "two.pdf"},
                                                  {"bytes", 1234},
                                                  {"sha256", std::string(64, 'a')},
                                                  {"pages", 2},
                                                  {"meanConfidence", 0.7},
                                                  {"seconds", 1.5}}));
    EXPECT_EQ(record["files"][1], (nlohmann::json{{"file", "bad.png"},
                                                  {"bytes", 0},
                                                  {"sha256", ""},
                                                  {"pages", 0},
                                                  {"meanConfidence", 0},
                                                  {"seconds", 0.25},
                                                  {"error", "Broken."}}));
}

// One key serves the whole batch: the same person in two files must get the same code, or the
// outputs could no longer be read together. The first file's double space and trailing space also
// show that spacing is tidied in the text output.
TEST(OCROutputTest, ReplacedIdentifiersShareOneKeyAndSayWhichDetectorsRan) {
    testsupport::TemporaryDirectory root;
    const std::vector<OCRFileResult> results = {succeeded("/a/first.png", {{"Call  John Smith, today "}}),
                                                succeeded("/a/second.png", {{"John Smith replied."}})};
    // Although pdf is among the formats, none is written: a searchable PDF shows the original page
    // image, which replacing text does not change. The provenance record says that it was skipped.
    const auto summary = OCROutput::write(results, workflowWith({OCRFormat::txt, OCRFormat::docx, OCRFormat::pdf}, false, true), root.path(), "dev");
    EXPECT_EQ(summary.written, (std::vector<std::string>{"first.txt", "first.docx", "second.txt", "second.docx", "index.csv",
                                                         "identifier-key.json", "provenance.json"}));
    // The comma after the name survives, so exactly the name is replaced and not the characters
    // around it.
    EXPECT_EQ(readOutput(root.path(), "first.txt"), "[first.png, page 1]\nCall [PERSON 1], today\n");
    EXPECT_EQ(readOutput(root.path(), "second.txt"), "[second.png, page 1]\n[PERSON 1] replied.\n");
    const std::string docx = readOutput(root.path(), "second.docx");
    // The Word output goes through the same replacement; its title and page heading still carry
    // the source file's name.
    EXPECT_EQ(testing::wordParagraphs(Bytes(docx.begin(), docx.end())),
              (std::vector<std::string>{"second.png", "second.png, page 1", "[PERSON 1] replied."}));

    const auto key = nlohmann::json::parse(readOutput(root.path(), "identifier-key.json"));
    // The key is stored under the kind and the lower-cased name, so it maps the codes back to the
    // people.
    EXPECT_EQ(key, (nlohmann::json{{"codes", {{"person:john smith", "[PERSON 1]"}}}}));
    // Since this file undoes the replacement, it may be read and written by its owner and by no
    // one else.
    EXPECT_EQ(testsupport::permissionBits(root / "identifier-key.json"), 0600u);

    const auto record = nlohmann::json::parse(readOutput(root.path(), "provenance.json"));
    EXPECT_EQ(record["identifiersReplaced"], true);
    EXPECT_EQ(record["searchablePDFSkippedBecauseIdentifiersWereReplaced"], true);
    const auto& detectors = record["identifierDetectors"];
    // Looks for a detector by name in one of the two lists, "ran" or "unavailable".
    const auto listed = [&](const char* list, const char* detector) {
        const auto& names = detectors[list];
        return std::find(names.begin(), names.end(), detector) != names.end();
    };
    EXPECT_TRUE(listed("ran", "nameTagger")) << detectors;
    EXPECT_TRUE(listed("ran", "rules")) << detectors;
    // Whatever could not run is said, and never claimed to have run.
    for (const auto& missing : detectors["unavailable"]) EXPECT_FALSE(listed("ran", missing.get<std::string>().c_str())) << detectors;
    // The summary returned to the caller has to agree in number with what the record on disk says.
    EXPECT_EQ(summary.detectorsRun.size(), detectors["ran"].size());
    EXPECT_EQ(summary.detectorsUnavailable.size(), detectors["unavailable"].size());
    // Which detectors are available may differ between machines, so the expectation follows the
    // record. The notice must be there when something could not run and absent when nothing was
    // missing.
    if (detectors["unavailable"].empty()) {
        EXPECT_FALSE(summary.identifierNotice);
    } else {
        ASSERT_TRUE(summary.identifierNotice);
        EXPECT_NE(summary.identifierNotice->find("may remain in the OCR outputs"), std::string::npos) << *summary.identifierNotice;
    }
}

// Numbered names separate inputs within one batch; a second write into the same folder uses the
// same names again and replaces the old contents, without making a doc-2.
TEST(OCROutputTest, WritingAgainReplacesAndFailuresStopTheWrite) {
    testsupport::TemporaryDirectory root;
    const auto workflow = workflowWith({OCRFormat::txt, OCRFormat::md});
    OCROutput::write({succeeded("/a/doc.png", {{"old text"}})}, workflow, root.path(), "1");
    OCROutput::write({succeeded("/a/doc.png", {{"new text"}})}, workflow, root.path(), "1");
    EXPECT_EQ(readOutput(root.path(), "doc.txt"), "[doc.png, page 1]\nnew text\n");
    // In Markdown the document's title comes first and the page's heading one level below it, even
    // for a single image.
    EXPECT_EQ(readOutput(root.path(), "doc.md"), "# doc.png\n\n## doc.png\n\nnew text\n");

    // The folder cannot be made: nothing is written.
    const auto blocked = root.write("blocked", "a file");
    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whatever the user's permissions.
    EXPECT_THROW(OCROutput::write({}, workflow, blocked / "out", "1"), platform::FileError);

    // A format output that cannot be written stops the rest: no index, no provenance.
    const auto folder = root / "partial";
    // A folder named doc.md blocks the Markdown output. Text is written before Markdown, so
    // doc.txt is already there when the error comes and stays in place: a failed write is not
    // rolled back. The index and the provenance record come after the outputs and are never
    // reached.
    fs::create_directories(folder / "doc.md");
    EXPECT_THROW(OCROutput::write({succeeded("/a/doc.png", {{"x"}})}, workflow, folder, "1"), platform::FileError);
    EXPECT_TRUE(fs::exists(folder / "doc.txt"));
    EXPECT_FALSE(fs::exists(folder / "index.csv"));
    EXPECT_FALSE(fs::exists(folder / "provenance.json"));
}

} // namespace
} // namespace vellacord

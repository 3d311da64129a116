// The batch OCR window's model on a hand-pumped main queue, with files read through a scripted
// recogniser over temporary folders: runs and stops with their messages, the power note, the
// preview and its cancellation, line corrections, the workflow named by the environment, exports
// with the searchable-PDF step, and saved workflows. One run goes through the real recogniser and
// a real PDF that is read back.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "AppModelTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRImageCache.hpp"
#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/OCR/OCROutput.hpp"

namespace vellacord {
namespace ocrwindowtests {

namespace fs = std::filesystem;
using testing::ScriptedPanels;

// This is a ceiling and not a delay: a wait ends as soon as its condition holds, and a hang
// becomes a failed assertion.
constexpr auto hangGuard = std::chrono::seconds(120);

/// A door that background work waits at until the test opens it.
class Gate {
public:
    // The door never closes again, so work that arrives later passes straight through.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    /// Notes the arrival and waits for the door.
    void pass() {
        std::unique_lock lock(mutex_);
        // The count is never lowered, so someoneWaits stays true after the door has opened. It
        // means that someone has arrived, not that someone is still there.
        ++waiting_;
        changed_.notify_all();
        // Waiting releases the mutex, which lets open and someoneWaits take it meanwhile. The
        // condition also covers a door opened before the arrival, and wake-ups without cause.
        changed_.wait(lock, [&] { return open_; });
    }
    bool someoneWaits() {
        const std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

/// Two pages per file; the file's text (a number) is the width of its page images, so a preview
/// tells which file it shows.
class ScriptedScan : public OCRPageSource {
public:
    // The page count of 2 is handed to the base class, since the file holds a number and no image
    // to count pages in.
    ScriptedScan(fs::path url, int width, std::function<void(std::int64_t)> rendering)
        : OCRPageSource(std::move(url), 2, OCROptions()), width_(width), rendering_(std::move(rendering)) {}
    std::optional<platform::Image> render(std::int64_t page, std::optional<std::int64_t>) const override {
        // The hook runs before the image exists, so a Gate inside it holds the render at this
        // point. The requested size bound is ignored.
        if (rendering_) rendering_(page);
        // Twenty rows of width × 4 bytes make width × 80 bytes, 8000 for the default width of 100.
        return platform::Image(width_, 20, static_cast<std::size_t>(width_) * 4, std::vector<std::uint8_t>(width_ * 80, 255));
    }

private:
    int width_;
    std::function<void(std::int64_t)> rendering_;
};

// The seams and the change observer keep a pointer to this rig, so it has to stay in place and
// outlive the work its models start.
struct OCRRig {
    // Work sent to the main queue runs only when a test pumps it, so a test can inspect the state
    // between two steps.
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    testsupport::TemporaryDirectory folder;
    std::vector<fs::path> revealed;
    std::atomic<bool> lowPower = false;
    /// Called for every recognised page (source name, page number), off the main queue.
    std::function<void(const std::string&, std::int64_t)> recognizing;
    /// Called for every rendered page (file name, page index), off the main queue.
    std::function<void(const std::string&, std::int64_t)> rendering;
    std::shared_ptr<OCRModel> model;
    std::vector<OCRModel::Field> changes;

    explicit OCRRig(bool scripted = true) { model = make(scripted); }

    // Can be called again for a further model, which then shares this rig's queue, panels and list
    // of changes with the first.
    std::shared_ptr<OCRModel> make(bool scripted = true) {
        OCRModelSeams seams;
        seams.panels = panels;
        // Reveals are only recorded, so a test can count them and see which folder was meant.
        seams.reveal = [this](const fs::path& where) { revealed.push_back(where); };
        seams.appVersion = "9.9";
        // One file at a time (little free memory), on a cool machine unless Low Power is on.
        seams.policy = [this] { return PowerPolicy{lowPower.load(), platform::ThermalState::nominal, 1'000'000'000ull}; };
        if (scripted) {
            seams.pageSourceOpener = [this](const fs::path& url, const OCROptions&) -> std::shared_ptr<OCRPageSource> {
                // The file's text decides what happens: text beginning with "bad" fails as an
                // unreadable file would, and anything else must be a number, because it is parsed
                // as the image width.
                const std::string text = platform::readFileContents(url);
                if (text.starts_with("bad")) throw OCRError::unreadable(url.string());
                const std::string name = url.filename().string();
                return std::make_shared<ScriptedScan>(url, std::stoi(text), [this, name](std::int64_t page) {
                    if (rendering) rendering(name, page);
                });
            };
            // Pages count from 1 here, while the rendering hook gets an index from 0. A test that
            // holds a file's first page must use the number that fits its hook.
            seams.recognizer = [this](const platform::Image& image, const std::string& source, std::int64_t page) {
                if (recognizing) recognizing(source, page);
                // Files named "low…" read poorly; a file named "empty…" has no text on its second page.
                const float confidence = source.starts_with("low") ? 0.3f : 0.9f;
                OCRPage result{source, page, image.width(), image.height(), {}};
                // The empty page is still returned as a page, just without lines, so it differs
                // from a file that failed.
                if (!(source.starts_with("empty") && page == 2))
                    result.lines = {OCRLine{source + " line one", confidence, 0.1, 0.6, 0.8, 0.1},
                                    OCRLine{source + " line two", confidence, 0.1, 0.3, 0.8, 0.1}};
                return result;
            };
        }
        auto made = OCRModel::make(std::move(seams), main);
        // The observer is added after the model is made, so changes during its making are not in
        // the list.
        made->addChangeObserver([this](OCRModel::Field field) { changes.push_back(field); });
        return made;
    }

    // The width is the file's whole content. Everything lands under "in", so a test can add that
    // one folder as its input, and a name may contain a subfolder.
    fs::path scan(const std::string& name, int width = 100) { return folder.write("in/" + name, std::to_string(width)); }
    bool pumpUntil(const std::function<bool()>& done) { return main->runUntil(done, hangGuard); }
    /// Runs the workflow's batch to its end.
    void runToEnd() {
        model->run();
        // A failed assertion here leaves only this helper, and the calling test carries on after
        // it.
        ASSERT_TRUE(pumpUntil([&] { return !model->running(); }));
    }
    // Returns at once if any preview is already showing. Where an older image may still be up, a
    // test has to wait for the expected width instead.
    void settlePreview() {
        ASSERT_TRUE(pumpUntil([&] { return model->preview().has_value(); }));
    }
};

std::vector<std::string> fileNames(const std::vector<OCRFileResult>& results) {
    std::vector<std::string> names;
    for (const auto& result : results) names.push_back(result.url.filename().string());
    return names;
}

// Directory entries come in no fixed order, so a set makes the comparison independent of it.
// Comparing whole sets also catches leftover files.
std::set<std::string> folderContents(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string pdfText(const fs::path& pdf) {
    // The dash makes pdftotext write to standard output. It reads the text layer, not words that
    // are visible only in the page image.
    const auto text = testsupport::runCommand({"pdftotext", pdf.string(), "-"});
    EXPECT_TRUE(text.succeeded()) << text.summary();
    return text.standardOutput;
}

// ----- Running -----

TEST(OCRWindowModelTest, StartsWithTheDefaultWorkflowAndRunsToItsResults) {
    OCRRig rig;
    OCRModel& model = *rig.model;
    EXPECT_EQ(model.workflow(), OCRWorkflow("OCR batch", {}));
    EXPECT_FALSE(model.running() || model.cancelling() || model.progress() || model.message() || model.preview());

    // No inputs: the batch runs and finds nothing.
    rig.runToEnd();
    EXPECT_EQ(model.message(), "No readable images or PDFs were found in those locations.");
    EXPECT_TRUE(model.results().empty());
    EXPECT_FALSE(model.selectedFile());

    // The files are created out of order to show that results are sorted by name. Their widths
    // later tell whose page the preview shows.
    rig.scan("b.png", 120);
    rig.scan("a.png", 110);
    rig.scan("c.png");
    model.addInputs({rig.folder / "in"});
    ASSERT_TRUE(rig.pumpUntil([&] { return model.inputFileCount() == 3; }));
    std::vector<OCRProgress> reports;
    model.addChangeObserver([&](OCRModel::Field field) {
        // The field also changes when progress is cleared, so only reports with a value are
        // collected.
        if (field == OCRModel::Field::progress && model.progress()) reports.push_back(*model.progress());
    });
    model.run();
    // Nothing has been pumped yet: the call to run itself sets the running state and clears the
    // message left by the empty batch.
    EXPECT_TRUE(model.running());
    EXPECT_FALSE(model.message());
    model.run(); // refused while it runs
    ASSERT_TRUE(rig.pumpUntil([&] { return !model.running(); }));
    EXPECT_EQ(fileNames(model.results()), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    // With one file at a time the reports have a fixed order. Each gives the files finished so
    // far, the total and the name of the file just done.
    EXPECT_EQ(reports, (std::vector<OCRProgress>{{1, 3, "a.png"}, {2, 3, "b.png"}, {3, 3, "c.png"}}));
    EXPECT_FALSE(model.progress());
    EXPECT_FALSE(model.message());
    EXPECT_EQ(model.selectedFile(), 0);
    EXPECT_EQ(model.selectedPage(), 0);
    EXPECT_FALSE(model.selectedLine());
    rig.settlePreview();
    EXPECT_EQ(model.preview()->width(), 110) << "the first file's first page";
    EXPECT_EQ(model.preview()->height(), 20);

    // Stopping when idle does nothing.
    model.stop();
    EXPECT_FALSE(model.cancelling());
    EXPECT_FALSE(model.message());
}

TEST(OCRWindowModelTest, StopKeepsWhatFinished) {
    struct Case {
        const char* name;
        int files;
        /// The file whose first page waits until the batch is stopped.
        std::string heldAt;
        std::string message;
        std::size_t results;
    };
    // In the first case f01 to f03 finish while f04 waits at its first page. In the second the
    // first file is held, so no report has arrived and even the total is still 0.
    const std::vector<Case> cases = {
        {"after 3 of 10", 10, "f04.png", "Stopped. 3 of 10 files were finished; they are shown here and can still be exported.", 3},
        {"before any report", 4, "f01.png", "Stopped. 0 of 0 files were finished; they are shown here and can still be exported.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OCRRig rig;
        OCRModel& model = *rig.model;
        // The zero padding makes name order match number order, so f04 is the fourth file read and
        // f10 the last.
        for (int index = 1; index <= c.files; ++index) rig.scan((index < 10 ? "f0" : "f") + std::to_string(index) + ".png");
        model.addInputs({rig.folder / "in"});
        Gate gate;
        rig.recognizing = [&](const std::string& source, std::int64_t page) {
            if (source == c.heldAt && page == 1) gate.pass();
        };
        model.run();
        // Stopping only once the page is held fixes the number of finished files; otherwise it
        // would depend on timing.
        ASSERT_TRUE(rig.pumpUntil([&] { return gate.someoneWaits(); }));
        model.stop();
        EXPECT_TRUE(model.cancelling());
        EXPECT_EQ(model.message(), "Stopping\u2026");
        // With the list emptied, any effect of the second stop would show as a new entry.
        rig.changes.clear();
        model.stop(); // acts once
        EXPECT_TRUE(rig.changes.empty());
        // The held page comes back to a batch that has already been stopped, so its file does not
        // join the results.
        gate.open();
        ASSERT_TRUE(rig.pumpUntil([&] { return !model.running(); }));
        EXPECT_FALSE(model.cancelling());
        EXPECT_EQ(model.message(), c.message);
        EXPECT_EQ(model.results().size(), c.results);
        // The first finished file is selected as usual, and with no results there is nothing to
        // select.
        EXPECT_EQ(model.selectedFile().has_value(), c.results > 0);
    }
}

TEST(OCRWindowModelTest, LowPowerNoteStaysFromStartToEnd) {
    OCRRig rig;
    rig.lowPower = true;
    rig.scan("a.png");
    rig.model->addInputs({rig.folder / "in" / "a.png"});
    const std::string note = "Low Power Mode is on, so Vellacord works on one file at a time.";
    rig.model->run();
    // The note is set by run itself, before the queue is pumped.
    EXPECT_EQ(rig.model->message(), note);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.model->running(); }));
    // An ordinary run with results ends without a message, so the note must survive the step that
    // finishes the batch.
    EXPECT_EQ(rig.model->message(), note);
    EXPECT_EQ(rig.model->results().size(), 1u);
}

TEST(OCRWindowModelTest, InputsJoinOnceAndLeaveWithTheirBookmarks) {
    OCRRig rig;
    OCRModel& model = *rig.model;
    const auto file = rig.scan("a.png");
    const auto folder = rig.folder / "in";
    // Only an identical path counts as a duplicate. The file stays in the list although the folder
    // already contains it.
    model.addInputs({folder, file, folder});
    EXPECT_EQ(model.workflow().inputs, (std::vector<std::string>{folder.string(), file.string()}));
    ASSERT_TRUE(model.workflow().inputBookmarks);
    EXPECT_EQ(model.workflow().inputBookmarks->size(), 1u) << "only folders have bookmarks here";
    // A copy of the real bookmark, used below to show that the planted bytes differ from it.
    const auto bookmark = model.workflow().inputBookmarks->at(folder.string());

    // Added again: nothing changes, the old bookmark stays.
    model.editWorkflow([&](OCRWorkflow& workflow) { (*workflow.inputBookmarks)[folder.string()] = {1, 2, 3}; });
    model.addInputs({folder});
    EXPECT_EQ(model.workflow().inputs.size(), 2u);
    EXPECT_EQ(model.workflow().inputBookmarks->at(folder.string()), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(bookmark, (std::vector<std::uint8_t>{1, 2, 3}));

    // A path standing twice leaves with its bookmark.
    model.editWorkflow([&](OCRWorkflow& workflow) { workflow.inputs.push_back(folder.string()); });
    model.removeInput(folder.string());
    EXPECT_EQ(model.workflow().inputs, std::vector<std::string>{file.string()});
    EXPECT_TRUE(model.workflow().inputBookmarks->empty());

    // The count follows the inputs and the recursion switch, counted off the main queue.
    rig.scan("deeper/b.png");
    model.addInputs({folder});
    // The file a.png is reachable by its own path and through the folder but counts once. With
    // deeper/b.png that makes 2, and without recursion 1.
    ASSERT_TRUE(rig.pumpUntil([&] { return model.inputFileCount() == 2; }));
    model.editWorkflow([](OCRWorkflow& workflow) { workflow.recursive = false; });
    ASSERT_TRUE(rig.pumpUntil([&] { return model.inputFileCount() == 1; }));
    // The count stays at 1 when the missing path is added, so waiting for the value would succeed
    // too early. The test waits for a new change notice instead.
    rig.changes.clear();
    model.addInputs({rig.folder / "missing"});
    EXPECT_EQ(model.workflow().inputs.size(), 3u);
    ASSERT_TRUE(rig.pumpUntil([&] { return std::ranges::count(rig.changes, OCRModel::Field::inputFileCount) > 0; }));
    EXPECT_EQ(model.inputFileCount(), 1) << "a missing path counts nothing";
}

TEST(OCRWindowModelTest, CorrectionsCountsAndFailures) {
    OCRRig rig;
    OCRModel& model = *rig.model;
    rig.folder.write("in/bad.png", "bad");
    rig.scan("empty.png");
    rig.scan("low.png");
    rig.scan("ok.png");
    model.addInputs({rig.folder / "in"});
    rig.runToEnd();
    // A file that cannot be read still gets a result in its place, so indexes match the sorted
    // file names.
    ASSERT_EQ(fileNames(model.results()), (std::vector<std::string>{"bad.png", "empty.png", "low.png", "ok.png"}));
    // Pages without lines and pages below the threshold need checking: empty's second page and
    // both pages of low.
    EXPECT_EQ(model.needCheckCount(), 3);
    // This is exactly the confidence given to the files named low, so only the page without lines
    // remains.
    model.editWorkflow([](OCRWorkflow& workflow) { workflow.lowConfidence = 0.3f; });
    EXPECT_EQ(model.needCheckCount(), 1) << "equal to the threshold is not below it";
    ASSERT_EQ(model.failedResults().size(), 1u);
    EXPECT_EQ(model.failedResults()[0].url.filename(), "bad.png");

    const auto before = model.results();
    // The indexes are file, page and line, each from zero: the second line on the second page of
    // low.png.
    model.setLineText("Corrected", 2, 1, 1);
    EXPECT_EQ(model.results()[2].pages[1].lines[1].text, "Corrected");
    // A correction by hand replaces the text and leaves the recogniser's confidence as it was.
    EXPECT_EQ(model.results()[2].pages[1].lines[1].confidence, before[2].pages[1].lines[1].confidence);
    // Most entries are -1 or one past the end at one level. The other two are {0, 0, 0}, where the
    // failed file has no pages, and {1, 1, 0}, where the page has no lines.
    const std::vector<std::array<int, 3>> outside = {{-1, 0, 0}, {4, 0, 0}, {0, 0, 0}, {2, 2, 0}, {2, -1, 0}, {2, 0, 2}, {2, 0, -1}, {1, 1, 0}};
    const auto corrected = model.results();
    for (const auto& [file, page, line] : outside) {
        model.setLineText("never", file, page, line);
        EXPECT_EQ(model.results(), corrected) << file << "/" << page << "/" << line;
    }
}

TEST(OCRWindowModelTest, ANewSelectionCancelsThePreviewUnderWay) {
    OCRRig rig;
    OCRModel& model = *rig.model;
    rig.scan("a.png", 110);
    rig.scan("b.png", 120);
    rig.scan("c.png", 130);
    rig.folder.write("in/d.png", "bad");
    model.addInputs({rig.folder / "in"});
    rig.runToEnd();
    rig.settlePreview();
    // Previews come from the file, not from the batch's images.
    OCRImageCache::shared().removeAll();

    Gate gate;
    // Only b is held, so c can render freely once it is selected.
    rig.rendering = [&](const std::string& name, std::int64_t) {
        if (name == "b.png") gate.pass();
    };
    // A line is selected first so that its clearing by the new page can be seen.
    model.setSelectedLine(1);
    model.select(1, 1);
    EXPECT_FALSE(model.selectedLine()) << "a new page clears the line";
    // The render of b must be under way before c is selected, or there would be nothing to cancel.
    ASSERT_TRUE(rig.pumpUntil([&] { return gate.someoneWaits(); }));
    EXPECT_EQ(model.preview()->width(), 110) << "the previous image stays until the new one arrives";
    // The gate opens only after c is selected, so b's render finishes when it is no longer wanted.
    model.select(2, 0);
    gate.open();
    // A preview is present the whole time, so the wait goes by the width of c's image.
    ASSERT_TRUE(rig.pumpUntil([&] { return model.preview()->width() == 130; }));
    // Nothing of b arrives late.
    rig.main->runPending();
    EXPECT_EQ(model.preview()->width(), 130);

    // A failed file, or one past the end, has no preview.
    model.select(3, 0);
    // The preview is gone without pumping, so select clears it at once for a file that has no
    // pages.
    EXPECT_FALSE(model.preview());
    // Showing c again first means the next selection has a preview to clear.
    model.select(2, 0);
    rig.settlePreview();
    model.select(9, 0);
    EXPECT_FALSE(model.preview());
}

TEST(OCRWindowModelTest, TheWorkflowNamedByTheEnvironmentRunsAtOnce) {
    OCRRig rig;
    rig.scan("a.png");
    OCRWorkflow workflow("From the environment", {(rig.folder / "in").string()});
    workflow.formats = {OCRFormat::md};
    workflow.save(rig.folder / "w.json");
    // This is valid JSON, but the name is a number where text is expected.
    const auto garbage = rig.folder.write("garbage.json", "{\"name\": 1}");
    {
        testsupport::ScopedEnvironment environment;
        environment.set("VELLACORD_OCR_WORKFLOW", (rig.folder / "w.json").string());
        // The rig's own model was made before the variable was set. This second one finds the
        // workflow while it is being made.
        const auto model = rig.make();
        EXPECT_EQ(model->workflow(), workflow);
        // The run waits on the main queue, so it cannot begin before the test pumps.
        EXPECT_FALSE(model->running()) << "the run starts once making has finished";
        ASSERT_TRUE(rig.pumpUntil([&] { return model->running(); }));
        ASSERT_TRUE(rig.pumpUntil([&] { return !model->running(); }));
        EXPECT_EQ(fileNames(model->results()), std::vector<std::string>{"a.png"});
    }
    for (const fs::path& unreadable : {garbage, rig.folder / "missing.json"}) {
        testsupport::ScopedEnvironment environment;
        environment.set("VELLACORD_OCR_WORKFLOW", unreadable.string());
        const auto model = rig.make();
        // A run that had been queued by mistake would start here, before the checks that nothing
        // happened.
        rig.main->runPending();
        EXPECT_EQ(model->workflow(), OCRWorkflow("OCR batch", {})) << unreadable;
        EXPECT_FALSE(model->running());
        EXPECT_FALSE(model->message());
    }
}

// ----- Export -----

/// A rig whose batch has read a.png, b.png and the unreadable c.png, exporting into "out".
struct ExportRig : OCRRig {
    fs::path chosen;
    // The batch is run in the constructor, so each test begins with finished results. The hooks
    // are still empty then, and those a test sets later see only the export.
    explicit ExportRig(std::set<OCRFormat> formats, std::string name = "Scans") {
        rig().scan("a.png");
        rig().scan("b.png");
        folder.write("in/c.png", "bad");
        model->editWorkflow([&](OCRWorkflow& workflow) {
            workflow.name = name;
            workflow.formats = formats;
        });
        model->addInputs({folder / "in"});
        // gtest's ASSERT macros cannot stand in a constructor, but the void helper called here may
        // contain them.
        runToEnd();
        chosen = folder / "out";
        fs::create_directories(chosen);
    }
    OCRRig& rig() { return *this; }
    void exportNow() {
        // The answer has to be queued before the export asks for it. A panel without one counts as
        // cancelled.
        panels->openAnswers.push_back({chosen});
        model->exportResults();
    }
};

TEST(OCRWindowModelExportTest, TextOutputsFirstThenTheSearchablePDFs) {
    ExportRig rig({OCRFormat::txt, OCRFormat::pdf});
    OCRModel& model = *rig.model;
    // This is the first line on the second page of a.png, and it must reach both the text file and
    // the PDF.
    model.setLineText("Corrected by hand", 0, 1, 0);
    rig.exportNow();
    ASSERT_EQ(rig.panels->openRequests.size(), 1u);
    const OpenPanelRequest& request = rig.panels->openRequests[0];
    EXPECT_TRUE(request.canChooseDirectories && request.canCreateDirectories);
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_EQ(request.prompt, "Save here");
    EXPECT_EQ(request.message, "Choose a folder for the finished files");

    // The text outputs are there before the PDF step ends; while it runs, nothing else starts.
    const fs::path out = rig.chosen / "Scans";
    // Nothing has been pumped since the export began, so the text files below were written within
    // the call itself. Only the PDF step is left to the background.
    EXPECT_TRUE(model.running());
    EXPECT_FALSE(model.progress());
    EXPECT_EQ(model.message(), "Writing searchable PDFs…");
    EXPECT_TRUE(fs::exists(out / "a.txt"));
    EXPECT_NE(platform::readFileContents(out / "a.txt").find("Corrected by hand"), std::string::npos);
    // Both calls must be refused while the PDFs are being written. The panel count below shows
    // that no folder was asked for again.
    model.run();
    model.exportResults();
    EXPECT_EQ(rig.panels->openRequests.size(), 1u) << "no second export while one runs";
    ASSERT_TRUE(rig.pumpUntil([&] { return !model.running(); }));

    // The unreadable c.png leaves no text file and no PDF.
    EXPECT_EQ(folderContents(out), (std::set<std::string>{"a.txt", "b.txt", "index.csv", "provenance.json", "a.searchable.pdf",
                                                          "b.searchable.pdf"}));
    // The four are a.txt, b.txt, index.csv and provenance.json.
    EXPECT_EQ(model.message(), "Wrote 4 files to Scans.") << "searchable PDFs are not counted";
    EXPECT_EQ(model.lastOutput(), out);
    EXPECT_EQ(rig.revealed, std::vector<fs::path>{out});
    EXPECT_NE(pdfText(out / "a.searchable.pdf").find("Corrected by hand"), std::string::npos);
    EXPECT_NE(platform::readFileContents(out / "provenance.json").find("\"Vellacord 9.9\""), std::string::npos);
    EXPECT_EQ(OCRImageCache::shared().count(), 0u) << "the page images are let go after an export";
    model.revealLastOutput();
    EXPECT_EQ(rig.revealed.size(), 2u);
}

TEST(OCRWindowModelExportTest, StoppingThePDFStepKeepsFinishedFilesAndDeletesThePartialOne) {
    ExportRig rig({OCRFormat::txt, OCRFormat::pdf});
    OCRModel& model = *rig.model;
    // The batch has just read these pages. Emptying the cache makes the PDF step render them
    // again, which is what reaches the hook.
    OCRImageCache::shared().removeAll();
    Gate gate;
    // Index 0 is the first page of b.png, so a's PDF is complete by the time the gate holds the
    // work.
    rig.rendering = [&](const std::string& name, std::int64_t page) {
        if (name == "b.png" && page == 0) gate.pass();
    };
    rig.exportNow();
    ASSERT_TRUE(rig.pumpUntil([&] { return gate.someoneWaits(); }));
    model.stop();
    EXPECT_EQ(model.message(), "Stopping…");
    gate.open();
    ASSERT_TRUE(rig.pumpUntil([&] { return !model.running(); }));
    EXPECT_EQ(model.message(), "Stopped. The text files were written; the searchable PDFs were not.");
    const fs::path out = rig.chosen / "Scans";
    // The comparison covers the whole folder, so a partial PDF of b under another name would show
    // up too.
    EXPECT_EQ(folderContents(out), (std::set<std::string>{"a.txt", "b.txt", "index.csv", "provenance.json", "a.searchable.pdf"}));
    // A stopped export is not recorded as the last output and is not revealed, although its text
    // files remain.
    EXPECT_FALSE(model.lastOutput());
    EXPECT_TRUE(rig.revealed.empty());
}

TEST(OCRWindowModelExportTest, IdentifierReplacementWritesNoPDFAndNamesTheKey) {
    ExportRig rig({OCRFormat::txt, OCRFormat::pdf});
    rig.model->editWorkflow([](OCRWorkflow& workflow) { workflow.replaceIdentifiers = true; });
    // Entries from the batch are dropped, so a change of the running state could only come from
    // the export.
    rig.changes.clear();
    rig.exportNow();
    EXPECT_EQ(std::ranges::count(rig.changes, OCRModel::Field::running), 0) << "no PDF step";
    const fs::path out = rig.chosen / "Scans";
    EXPECT_TRUE(fs::exists(out / "identifier-key.json"));
    EXPECT_FALSE(fs::exists(out / "a.searchable.pdf"));
    // The message also says when a detector could not run (as the output writer reports it).
    const auto summary = OCROutput::write(rig.model->results(), rig.model->workflow(), rig.folder / "again", "9.9");
    const std::string notice = summary.identifierNotice ? " " + *summary.identifierNotice : "";
    // The key file is the fifth, beside the two text files, index.csv and provenance.json.
    EXPECT_EQ(rig.model->message(), "Wrote 5 files to Scans. The key that reverses the codes is in identifier-key.json; keep it "
                                    "apart from the text." + notice);
    EXPECT_EQ(rig.revealed, std::vector<fs::path>{out});
}

TEST(OCRWindowModelExportTest, TheExportFolderIsOneNameInsideTheChosenFolder) {
    // Surrounding white space is trimmed, and slashes and colons become hyphens. A name that is
    // blank, "." or ".." gives the default. "../x" thus turns into "..-x", one folder name without
    // a path in it.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Scans", "Scans"}, {" Scans 2024 ", "Scans 2024"}, {"", "OCR batch"}, {" \t", "OCR batch"}, {".", "OCR batch"},
        {"..", "OCR batch"}, {"../x", "..-x"}, {"a/b:c", "a-b-c"}, {"/", "-"}};
    for (const auto& [name, folder] : names) EXPECT_EQ(OCRModel::exportFolderName(name), folder) << name;

    ExportRig rig({OCRFormat::txt}, "../x");
    rig.exportNow();
    EXPECT_TRUE(fs::exists(rig.chosen / "..-x" / "a.txt"));
    // Taken as a path, the name would have led out of the chosen folder to this place beside it.
    EXPECT_FALSE(fs::exists(rig.folder / "x"));
    EXPECT_EQ(rig.model->message(), "Wrote 4 files to ..-x.");
}

TEST(OCRWindowModelExportTest, NothingToExportOrNowhereToWrite) {
    OCRRig idle;
    idle.model->exportResults();
    EXPECT_TRUE(idle.panels->openRequests.empty()) << "no results: no panel";

    ExportRig rig({OCRFormat::txt});
    // No answer has been queued for this panel, and backing out leaves no message.
    rig.model->exportResults(); // cancelled panel
    EXPECT_FALSE(rig.model->message());
    // The chosen "folder" is a file: the output writer fails and nothing is announced.
    rig.chosen = rig.folder.write("a file", "x");
    rig.exportNow();
    ASSERT_TRUE(rig.model->message());
    EXPECT_TRUE(rig.model->message()->starts_with("Could not export: ")) << *rig.model->message();
    EXPECT_FALSE(rig.model->lastOutput());
    EXPECT_TRUE(rig.revealed.empty());
}

TEST(OCRWindowModelExportTest, ARealScanReadCorrectedAndExportedAsASearchablePDF) {
    // Without the scripted seams, the model opens and recognises pages with its own parts.
    OCRRig rig(false);
    OCRModel& model = *rig.model;
    const auto page = rig.folder / "in" / "memo.png";
    fs::create_directories(page.parent_path());
    testsupport::drawTextImage(page, 1000, 300, {{"Harvest figures arrived", 50, 50, 40}, {"on Tuesday morning", 50, 170, 40}});
    model.editWorkflow([&](OCRWorkflow& workflow) {
        workflow.name = "Memo";
        workflow.formats = {OCRFormat::txt, OCRFormat::pdf};
    });
    model.addInputs({page});
    rig.runToEnd();
    ASSERT_EQ(model.results().size(), 1u);
    ASSERT_FALSE(model.results()[0].error) << *model.results()[0].error;
    ASSERT_EQ(model.results()[0].pages.size(), 1u);
    // This refers into the model's own results, so the lines are read before the correction below
    // changes them.
    const auto& lines = model.results()[0].pages[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    std::string read;
    for (const auto& line : lines) read += line.text + " ";
    // Recognition may be slightly off. Of the six words one may be misread, since 5 / 6 is about
    // 0.83, but not two.
    EXPECT_GE(testsupport::wordAccuracy("Harvest figures arrived on Tuesday morning", read), 0.8) << read;
    rig.settlePreview();
    EXPECT_EQ(model.preview()->width(), 1000) << "within 1600 pixels, the page as it is";

    // The second line is replaced whole, so neither of its old words may remain in the exported
    // text.
    model.setLineText("on Wednesday evening", 0, 0, 1);
    rig.panels->openAnswers.push_back({rig.folder.path()});
    model.exportResults();
    ASSERT_TRUE(rig.pumpUntil([&] { return !model.running(); }));
    // The three are memo.txt, index.csv and provenance.json.
    EXPECT_EQ(model.message(), "Wrote 3 files to Memo.");
    const auto pdf = rig.folder / "Memo" / "memo.searchable.pdf";
    // qpdf checks the structure of the PDF, which extracting its text would not prove.
    const auto check = testsupport::runCommand({"qpdf", "--check", pdf.string()});
    EXPECT_TRUE(check.succeeded()) << check.summary();
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Wednesday evening"), std::string::npos) << text;
    // The page image still shows the old word. The check concerns the text layer, which is all
    // that pdftotext returns.
    EXPECT_EQ(text.find("Tuesday"), std::string::npos) << "the correction replaced the line";
    EXPECT_NE(platform::readFileContents(rig.folder / "Memo" / "memo.txt").find("on Wednesday evening"), std::string::npos);
}

// ----- Saved workflows -----

TEST(OCRWindowModelSavedTest, SavedWorkflowsAreNamedListedReopenedAndDeleted) {
    OCRRig rig;
    // The home folder is moved into the temporary one, so saving and listing do not touch the
    // user's own workflows.
    testsupport::ScopedHome home((rig.folder / "home").string());
    OCRModel& model = *rig.model;
    model.reloadSaved();
    EXPECT_TRUE(model.saved().empty()) << "no folder yet";

    // A name of white space alone counts as none. The save is refused before even the workflows
    // folder is created.
    model.editWorkflow([](OCRWorkflow& workflow) { workflow.name = " \t "; });
    model.saveWorkflow();
    EXPECT_EQ(model.message(), "Give the workflow a name first.");
    EXPECT_FALSE(fs::exists(OCRWorkflow::folder()));

    model.addInputs({rig.folder / "in"});
    model.editWorkflow([](OCRWorkflow& workflow) {
        workflow.name = " Scans: 2024/06 ";
        workflow.formats = {OCRFormat::md, OCRFormat::pdf};
        workflow.options.languages = {"fr-FR"};
        workflow.lowConfidence = 0.75f;
    });
    // This copy is taken before later edits change the name, and the reopened workflow is compared
    // with it.
    const OCRWorkflow scans = model.workflow();
    model.saveWorkflow();
    EXPECT_EQ(model.message(), "Saved the workflow \u201cScans: 2024/06\u201d.");
    // The file name is trimmed, and the colon and the slash become hyphens. The message shows the
    // trimmed name with its own characters, and the stored name keeps the outer spaces as well.
    const fs::path file = OCRWorkflow::folder() / "Scans- 2024-06.json";
    ASSERT_TRUE(fs::exists(file));
    // The mask leaves only the ordinary permission bits: the owner may do everything, group and
    // others nothing.
    EXPECT_EQ(fs::status(OCRWorkflow::folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(OCRWorkflow::load(file).name, " Scans: 2024/06 ") << "stored as typed";

    // Plain text order would put "Scan 10" before "Scan 9", so this pair shows that numbers are
    // compared by value.
    for (const std::string name : {"Scan 10", "Scan 9"}) {
        model.editWorkflow([&](OCRWorkflow& workflow) { workflow.name = name; });
        model.saveWorkflow();
    }
    // An ending in capitals is not listed, unlike for the PDF inputs, and neither is the text
    // file.
    rig.folder.write("home/.local/share/Vellacord/Workflows/Upper.JSON", "{}");
    rig.folder.write("home/.local/share/Vellacord/Workflows/notes.txt", "x");
    // The file is valid JSON with too little in it. It is still listed, so a broken workflow comes
    // to light only on opening.
    const fs::path damaged = rig.folder.write("home/.local/share/Vellacord/Workflows/damaged.json", "{\"name\": \"x\"}");
    model.reloadSaved();
    std::vector<std::string> listed;
    for (const auto& saved : model.saved()) listed.push_back(saved.filename().string());
    // Capitals do not affect the order, or "damaged" would come after the names that begin with S.
    EXPECT_EQ(listed, (std::vector<std::string>{"damaged.json", "Scan 9.json", "Scan 10.json", "Scans- 2024-06.json"}));

    // A damaged file keeps the current workflow; a saved one reopens exactly.
    const OCRWorkflow current = model.workflow();
    model.openWorkflow(damaged);
    ASSERT_TRUE(model.message());
    EXPECT_TRUE(model.message()->starts_with("Could not open that workflow: ")) << *model.message();
    EXPECT_EQ(model.workflow(), current);
    model.openWorkflow(file);
    EXPECT_EQ(model.workflow(), scans);
    // A successful open also clears the message left by the failed one.
    EXPECT_FALSE(model.message());

    model.deleteWorkflow(damaged);
    // Deleting a file that is not there does no harm, and the list is up to date without a reload.
    model.deleteWorkflow(rig.folder / "not there.json");
    EXPECT_EQ(model.saved().size(), 3u);
    EXPECT_FALSE(fs::exists(damaged));
}

} // namespace ocrwindowtests
} // namespace vellacord

// The batch runner on temporary folder trees: which files it gathers and in what order, base
// names, how many files it reads at once under a given policy, cancellation, failures, the image
// cache and searchable PDFs, and one run through the real engine.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Security/SHA256.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRBatch.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

// Runs OCRBatch on temporary files whose opener, recognizer and power policy the tests mostly
// replace, so that order, concurrency, cancellation and output can be checked without decoding an
// image; the last test leaves the real ones in place. A scripted batch opens each file as
// BlankPagesSource and passes every page to the test's callback before it returns one line of
// text. Tests steer a run from inside that callback, by holding files in Overlap or by cancelling.
// The image cache is shared by the whole process, so the test that reads it first puts it into a
// known state.
std::vector<std::string> relativeNames(const std::vector<fs::path>& files, const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::path& file : files) names.push_back(file.lexically_relative(root).string());
    return names;
}

/// A document of `pages` blank pages, opened without decoding anything.
class BlankPagesSource : public OCRPageSource {
public:
    // The file at the URL is not read here, so the tests can write a single byte such as "x" and
    // call it a PNG or PDF.
    BlankPagesSource(fs::path url, std::int64_t pages) : OCRPageSource(std::move(url), pages, OCROptions()) {}
    std::optional<platform::Image> render(std::int64_t, std::optional<std::int64_t>) const override {
        // Both arguments are ignored, so each page is the same white image. The sizes must agree:
        // 50 pixels of 4 bytes make a row of 200 bytes, and 20 rows make 4000.
        return platform::Image(50, 20, 200, std::vector<std::uint8_t>(4000, 255));
    }
};

/// A batch whose files open as two blank pages (files named "bad…" do not open) and whose pages
/// are read by `recognize`; plenty of memory and a nominal machine unless the policy is changed.
OCRBatch scriptedBatch(OCRWorkflow workflow, std::function<void(const std::string& source, std::int64_t page)> recognize = {}) {
    // The callback runs on whichever thread reads the page, and a run with a limit above 1 reads
    // several files at once, so a callback that touches shared state needs its own lock or an
    // atomic.
    OCRBatch batch(std::move(workflow));
    batch.pageSourceOpener = [](const fs::path& url, const OCROptions&) -> std::shared_ptr<OCRPageSource> {
        // Throwing from the opener is how a file fails before it has any pages. The run carries
        // on, and the message ends up in that file's result.
        if (url.filename().string().starts_with("bad")) throw OCRError::unreadable(url.string());
        return std::make_shared<BlankPagesSource>(url, 2);
    };
    // The callback is captured by value because the batch is returned and outlives this function's
    // parameter.
    batch.recognizer = [recognize](const platform::Image& image, const std::string& source, std::int64_t page) {
        if (recognize) recognize(source, page);
        // The text names the file and the page, for example "scan.png page 2", so a test can tell
        // from a finished PDF which file and page it came from.
        return OCRPage{source, page, image.width(), image.height(), {OCRLine{source + " page " + std::to_string(page), 0.9f, 0.1, 0.4, 0.8, 0.2}}};
    };
    batch.policy = [] { return PowerPolicy{false, platform::ThermalState::nominal, 64'000'000'000ull}; };
    return batch;
}

// Sets access and modification time alike, in whole seconds. A failed ASSERT leaves only this
// helper; the calling test is marked as failed but goes on.
void setModificationTime(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each expected list fixes both the set of files and their order, as paths relative to the
// temporary root.
TEST(OCRBatchTest, GathersSupportedFilesOnceInNameOrder) {
    testsupport::TemporaryDirectory root;
    for (const char* name : {"in/Scan 10.png", "in/Scan 9.PNG", "in/scan 9b.jpg", "in/.hidden.png", "in/notes.txt", "in/sub/deep.tif",
                             "in/.secret/inside.png", "in/out/old.png", "other/single.pdf", "other/.dot.pdf", "other/readme.md"})
        root.write(name, "x");
    // This is a directory, not a file, yet the lists for "in" expect it: its .pdf ending is enough
    // for it to be gathered.
    fs::create_directories(root / "in/folder.pdf");
    // The link points back to its own parent, so a walk that followed it would find the same files
    // again under in/loop, in/loop/loop and so on.
    fs::create_directory_symlink(root / "in", root / "in/loop");
    const std::string in = (root / "in").string();

    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        bool recursive;
        std::optional<fs::path> excluding;
        std::vector<std::string> expected;
    };
    // Names compare without regard to case and digits by value, giving "Scan 9.PNG", "scan
    // 9b.jpg", "Scan 10.png". A plain byte comparison would put 10 before 9 and all capital names
    // before "folder.pdf". The duplicate case spells one file with "other/..", so paths must be
    // normalized before they are compared. Naming a hidden file directly does not get it in, and a
    // missing path is passed over without an error.
    const std::vector<Case> cases = {
        {"recursive, hidden names skipped, linked folder not entered, numbers by value",
         {in},
         true,
         std::nullopt,
         {"in/folder.pdf", "in/out/old.png", "in/Scan 9.PNG", "in/scan 9b.jpg", "in/Scan 10.png", "in/sub/deep.tif"}},
        {"not recursive", {in}, false, std::nullopt, {"in/folder.pdf", "in/Scan 9.PNG", "in/scan 9b.jpg", "in/Scan 10.png"}},
        {"an output folder inside the input is not read back",
         {in},
         true,
         root / "in/out",
         {"in/folder.pdf", "in/Scan 9.PNG", "in/scan 9b.jpg", "in/Scan 10.png", "in/sub/deep.tif"}},
        {"a file given twice and through its folder, a hidden file and a missing path",
         {(root / "other/single.pdf").string(), (root / "other/../other/single.pdf").string(), (root / "other").string(),
          (root / "other/.dot.pdf").string(), (root / "missing").string(), (root / "other/readme.md").string()},
         true,
         std::nullopt,
         {"other/single.pdf"}},
        {"nothing exists", {(root / "nowhere").string()}, true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        OCRWorkflow workflow("t", c.inputs);
        workflow.recursive = c.recursive;
        EXPECT_EQ(relativeNames(OCRBatch(workflow).files(c.excluding), root.path()), c.expected) << c.name;
    }

    // "~" is the home folder, expanded only when files are gathered.
    testsupport::ScopedHome home(root.path().string());
    EXPECT_EQ(relativeNames(OCRBatch(OCRWorkflow("t", {"~/other"})).files(), root.path()), (std::vector<std::string>{"other/single.pdf"}));
}

TEST(OCRBatchTest, DateOrderIsOldestFirstAndKeepsTiesInGatheredOrder) {
    testsupport::TemporaryDirectory root;
    // The names run against the dates: a.png is the newest, so a result still in name order would
    // fail.
    const auto newest = root.write("a.png", "x"), oldest = root.write("b.png", "x"), tieFirst = root.write("c.png", "x"),
               tieSecond = root.write("d.png", "x");
    setModificationTime(newest, 1'700'000'300);
    setModificationTime(oldest, 1'700'000'000);
    setModificationTime(tieFirst, 1'700'000'100);
    setModificationTime(tieSecond, 1'700'000'100);
    OCRWorkflow workflow("t", {tieFirst.string(), tieSecond.string(), newest.string(), oldest.string()});
    workflow.order = OCRWorkflow::Order::dateModified;
    EXPECT_EQ(relativeNames(OCRBatch(workflow).files(), root.path()), (std::vector<std::string>{"b.png", "c.png", "d.png", "a.png"}));
    // Only the two files of equal date change places, and the expected list follows them: d.png
    // now precedes c.png. That needs a stable sort by date with no second comparison by name.
    std::swap(workflow.inputs[0], workflow.inputs[1]);
    EXPECT_EQ(relativeNames(OCRBatch(workflow).files(), root.path()), (std::vector<std::string>{"b.png", "d.png", "c.png", "a.png"}));
}

TEST(OCRBatchTest, BaseNamesNeverCollide) {
    struct Case {
        std::vector<fs::path> urls;
        std::vector<std::string> expected;
    };
    // A repeated stem takes the first free number from 2 up. In the second case "scan-2" is
    // already given to the second file, so the file really called scan-2 becomes "scan-2-2". In
    // the third it is taken from the start, so the second "scan" moves on to "scan-3". Stems that
    // differ only in case count as different, and only the last extension is dropped.
    const std::vector<Case> cases = {
        {{"/a/scan.pdf", "/b/scan.pdf", "/c/scan.png"}, {"scan", "scan-2", "scan-3"}},
        {{"/a/scan.png", "/b/scan.png", "/c/scan-2.png"}, {"scan", "scan-2", "scan-2-2"}},
        {{"/a/scan-2.png", "/b/scan.png", "/c/scan.png"}, {"scan-2", "scan", "scan-3"}},
        {{"/a/Scan.png", "/a/scan.png", "/a/archive.tar.gz"}, {"Scan", "scan", "archive.tar"}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(OCRBatch::outputNames(c.urls), c.expected);
}

/// Counts the files being read at once. On its first page each file waits until `allowed` files
/// are in flight (a run must reach what the policy allows), then a moment longer for one more (a
/// run that starts too many shows it).
struct Overlap {
    explicit Overlap(int files) : files(files) {}

    std::mutex mutex;
    std::condition_variable changed;
    const int files;
    // The three counters are guarded by the mutex. This one never goes down, unlike inFlight,
    // while most keeps the highest value inFlight has reached.
    int started = 0;
    int inFlight = 0;
    int most = 0;

    // Holds a file until as many are read at once as allowed, or until every file has started: on
    // a loaded machine the last files can start after the others finished, and none would join them.
    void enter(int allowed) {
        std::unique_lock lock(mutex);
        ++started;
        ++inFlight;
        most = std::max(most, inFlight);
        changed.notify_all();
        // Waiting releases the mutex, which lets other files enter. If too few arrive, the wait
        // returns false after 60 seconds and the test fails instead of hanging.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return inFlight >= allowed || started == files; }));
        // The result is not checked, since running into the timeout is the expected outcome. A
        // file too many has already raised most before it wakes this wait.
        changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return inFlight > allowed; });
    }
    // Must be called once for each enter, or inFlight stays too high and later files appear to
    // overlap.
    void leave() {
        const std::lock_guard lock(mutex);
        --inFlight;
        changed.notify_all();
    }
};

TEST(OCRBatchTest, ReadsAsManyFilesAtOnceAsThePolicyAllows) {
    testsupport::TemporaryDirectory root;
    std::vector<std::string> inputs;
    // Six files are more than the highest expected overlap of 3, so it is the policy and not a
    // shortage of files that sets the limit.
    for (int index = 0; index < 6; ++index) inputs.push_back(root.write("f" + std::to_string(index) + ".png", "data").string());

    struct Case {
        const char* name;
        int requested;
        PowerPolicy policy;
        int expected;
    };
    // The request is an upper bound that the machine's state can lower: 3 GB free brings 8 down to
    // 2, and a fair thermal state on top of that to 1. Requests of 0 and -4 are raised to 1, so a
    // run still makes progress.
    const std::vector<Case> cases = {
        {"8 requested, 3 GB free", 8, {false, platform::ThermalState::nominal, 3'000'000'000ull}, 2},
        {"8 requested, 3 GB free, fair", 8, {false, platform::ThermalState::fair, 3'000'000'000ull}, 1},
        {"3 requested, plenty free", 3, {false, platform::ThermalState::nominal, 64'000'000'000ull}, 3},
        {"0 requested", 0, {false, platform::ThermalState::nominal, 64'000'000'000ull}, 1},
        {"-4 requested", -4, {false, platform::ThermalState::nominal, 64'000'000'000ull}, 1},
        {"Low Power Mode", 8, {true, platform::ThermalState::nominal, 64'000'000'000ull}, 1},
    };
    for (const Case& c : cases) {
        Overlap overlap(static_cast<int>(inputs.size()));
        // Blank files have two pages, so page 1 enters and page 2 leaves. This works only because
        // the pages of one file are read in order. The overlap is declared before the batch and so
        // outlives the callback that refers to it.
        OCRBatch batch = scriptedBatch(OCRWorkflow("t", inputs), [&](const std::string&, std::int64_t page) {
            if (page == 1) {
                overlap.enter(c.expected);
            } else {
                overlap.leave();
            }
        });
        // Atomic because the policy may be asked from the threads that read files.
        std::atomic<int> asked = 0;
        batch.policy = [&asked, policy = c.policy] {
            ++asked;
            return policy;
        };
        std::vector<OCRProgress> reports;
        // The vector of reports has no lock, so the test relies on progress calls not overlapping,
        // even when three files are read at once.
        const auto results = batch.run(std::nullopt, c.requested, [&](const OCRProgress& report) { reports.push_back(report); });
        EXPECT_EQ(results.size(), 6u) << c.name;
        EXPECT_EQ(overlap.most, c.expected) << c.name;
        ASSERT_EQ(reports.size(), 6u) << c.name;
        EXPECT_EQ(reports.back().done, 6) << c.name;
        EXPECT_EQ(reports.back().total, 6) << c.name;
        // Six files, each with one snapshot before its start and one for its priority, give 12.
        // More are allowed, so this is a lower bound.
        EXPECT_GE(asked.load(), 12) << c.name << ": a fresh snapshot before every start and for every priority";
        // Files may finish in any order, but results must line up with the inputs.
        for (std::size_t index = 0; index < results.size(); ++index)
            EXPECT_EQ(results[index].url.filename(), fs::path(inputs[index]).filename()) << "gathered order";
    }
}

TEST(OCRBatchTest, ResultsCarryHashesErrorsAndTheirOwnSearchablePDF) {
    testsupport::TemporaryDirectory root;
    const auto good = root.write("in/scan.png", "good image bytes");
    const auto sameStem = root.write("in/scan.pdf", "another document");
    const auto bad = root.write("in/bad.png", "unreadable");
    OCRWorkflow workflow("t", {(root / "in").string()});
    workflow.formats = {OCRFormat::pdf};
    const auto output = root / "in" / "out";
    std::vector<OCRProgress> reports;
    // The output folder lies inside the input folder.
    const auto results = scriptedBatch(workflow).run(output, 2, [&](const OCRProgress& report) { reports.push_back(report); });

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].url, bad);
    EXPECT_EQ(results[0].error, "Cannot read an image or PDF from " + bad.string() + ".");
    EXPECT_TRUE(results[0].pages.empty());
    // The size and hash are filled in even for a file that could not be opened; "unreadable" is 10
    // bytes long.
    EXPECT_EQ(results[0].bytes, 10);
    EXPECT_EQ(results[0].sha256, platform::SHA256::hexString(platform::SHA256::hash("unreadable")));
    EXPECT_EQ(results[1].url, sameStem);
    EXPECT_EQ(results[2].url, good);
    EXPECT_FALSE(results[2].error);
    EXPECT_EQ(results[2].pages.size(), 2u);
    EXPECT_EQ(results[2].bytes, 16);
    EXPECT_GE(results[2].seconds, 0);
    // The failed file is reported as well, so progress still reaches the total.
    EXPECT_EQ(reports.size(), 3u);

    // scan.pdf comes first in name order and keeps the bare stem; the failed file left nothing.
    std::set<std::string> written;
    // A set, because directory iteration has no defined order.
    for (const auto& entry : fs::directory_iterator(output)) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"scan.searchable.pdf", "scan-2.searchable.pdf"}));
    const auto text = testsupport::runCommand({"pdftotext", (output / "scan-2.searchable.pdf").string(), "-"});
    // This text in scan-2 shows that the PDF belongs to scan.png and not to scan.pdf, and that its
    // second page was written.
    EXPECT_NE(text.standardOutput.find("scan.png page 2"), std::string::npos) << text.standardOutput;

    // A PDF that cannot be created fails its file, naming the PDF and the reason.
    const auto blocked = root.write("blocked", "a file where the output folder should be");
    // The list is not in name order, yet scan.png is expected at index 2 with the base name
    // scan-2, so files listed singly are sorted by name too.
    workflow.inputs = {good.string(), sameStem.string(), bad.string()};
    const auto failed = scriptedBatch(workflow).run(blocked, 1);
    ASSERT_EQ(failed.size(), 3u);
    // Without an error the empty string makes both searches below fail cleanly. The reference
    // keeps the temporary alive until the test ends.
    const std::string& error = failed[2].error.value_or("");
    EXPECT_NE(error.find((blocked / "scan-2.searchable.pdf").string()), std::string::npos) << error;
    // The system's wording when a parent in the path is a regular file.
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

TEST(OCRBatchTest, CancellingStopsNewFilesAndLeavesNoPartialPDF) {
    testsupport::TemporaryDirectory root;
    std::vector<std::string> inputs;
    for (int index = 1; index <= 4; ++index) inputs.push_back(root.write("in/f" + std::to_string(index) + ".png", "x").string());
    OCRWorkflow workflow("t", inputs);
    workflow.formats = {OCRFormat::pdf, OCRFormat::txt};
    platform::CancellationSource cancel;
    std::atomic<int> started = 0;
    OCRBatch batch = scriptedBatch(workflow, [&](const std::string& source, std::int64_t page) {
        if (page == 1) ++started;
        // The second file is cancelled while its first page is read.
        if (source == "f2.png" && page == 1) cancel.cancel();
    });
    std::vector<OCRProgress> reports;
    const auto output = root / "out";
    // With a limit of 1, f1.png is finished before f2.png starts, which makes the outcome
    // predictable.
    const auto results = batch.run(output, 1, [&](const OCRProgress& report) { reports.push_back(report); }, cancel.token());
    // The cancelled file is left out of the results altogether instead of being listed with an
    // error, and it sends no progress report.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].url.filename(), "f1.png");
    EXPECT_EQ(reports, (std::vector<OCRProgress>{{1, 4, "f1.png"}}));
    // Only f1.png and f2.png reached their first page.
    EXPECT_EQ(started.load(), 2);
    EXPECT_TRUE(fs::exists(output / "f1.searchable.pdf"));
    EXPECT_FALSE(fs::exists(output / "f2.searchable.pdf"));
    EXPECT_FALSE(fs::exists(output / "f3.searchable.pdf"));
}

TEST(OCRBatchTest, PageImagesAndPDFsFollowTheFormatsAndIdentifierReplacement) {
    testsupport::TemporaryDirectory root;
    const auto file = root.write("page.png", "x");
    OCRWorkflow workflow("t", {file.string()});
    workflow.formats = {OCRFormat::pdf};
    auto& cache = OCRImageCache::shared();
    // Cache keys count pages from 0 while the recognizer counts from 1. They also contain the
    // pixel limit and the PDF resolution, so they must be built from the same options as the run.
    const std::string firstPage = OCRImageCache::key(file, 0, workflow.options.maxPixels, workflow.options.pdfDPI);
    const std::string secondPage = OCRImageCache::key(file, 1, workflow.options.maxPixels, workflow.options.pdfDPI);

    // No output folder: images are kept for the export, after the cache was emptied.
    cache.store(platform::Image(2, 2, 8, std::vector<std::uint8_t>(16, 0)), "left from before");
    ASSERT_EQ(scriptedBatch(workflow).run(std::nullopt, 1).size(), 1u);
    EXPECT_FALSE(cache.image("left from before"));
    EXPECT_TRUE(cache.image(firstPage));
    EXPECT_TRUE(cache.image(secondPage));

    // Constrained: nothing kept.
    cache.removeAll();
    OCRBatch constrained = scriptedBatch(workflow);
    constrained.policy = [] { return PowerPolicy{true, platform::ThermalState::nominal, 64'000'000'000ull}; };
    constrained.run(std::nullopt, 1);
    EXPECT_EQ(cache.count(), 0u);

    // Identifiers replaced: no PDF, no folder, no kept image.
    workflow.replaceIdentifiers = true;
    // Replacement wins over the formats, which still ask for a PDF.
    EXPECT_FALSE(OCRBatch(workflow).wantsSearchablePDF());
    ASSERT_EQ(scriptedBatch(workflow).run(root / "out", 1).size(), 1u);
    EXPECT_FALSE(fs::exists(root / "out"));
    // The run above had an output folder; this one has none, the case in which images were kept
    // earlier.
    scriptedBatch(workflow).run(std::nullopt, 1);
    EXPECT_EQ(cache.count(), 0u);
}

TEST(OCRBatchTest, ARealPageBecomesASearchablePDFWhereItsWordsAre) {
    testsupport::TemporaryDirectory root;
    const auto page = root / "in" / "letter.png";
    fs::create_directories(page.parent_path());
    testsupport::drawTextImage(page, 1200, 400, {{"Quarterly harvest figures", 60, 60, 40}, {"arrived on Tuesday", 60, 200, 40}});
    OCRWorkflow workflow("t", {(root / "in").string()});
    workflow.formats = {OCRFormat::pdf};
    // No hook is replaced, so this run uses the real opener, recognizer and policy.
    OCRBatch batch(workflow);
    const auto results = batch.run(root / "in" / "pdf", 3);
    ASSERT_EQ(results.size(), 1u);
    // The error is dereferenced only when the assertion fails, which is when it holds a value.
    ASSERT_FALSE(results[0].error) << *results[0].error;
    EXPECT_EQ(results[0].sha256, platform::SHA256::hexString(platform::sha256OfFile(page)));
    EXPECT_EQ(results[0].bytes, static_cast<std::int64_t>(fs::file_size(page)));
    const auto pdf = root / "in" / "pdf" / "letter.searchable.pdf";
    const auto text = testsupport::runCommand({"pdftotext", pdf.string(), "-"});
    ASSERT_TRUE(text.succeeded()) << text.summary();
    // A share of the words instead of an exact match leaves room for small reading errors.
    EXPECT_GE(testsupport::wordAccuracy("Quarterly harvest figures arrived on Tuesday", text.standardOutput), 0.8) << text.standardOutput;
    // Run again: the PDF folder inside the input folder is not read back.
    EXPECT_EQ(batch.run(root / "in" / "pdf", 3).size(), 1u);
}

} // namespace
} // namespace vellacord

/*
 * Holds the state behind batch OCR: the workflow being edited, the results of the last run, the
 * selection with its preview, and the export. Changes go through methods that update a field and
 * then tell the observers which field changed. Long work runs on one job thread, previews and file
 * counts on two serial queues; each works on copies and posts its outcome to the main queue,
 * holding the model only weakly. A batch and the searchable-PDF step share the running flag and
 * the job slot, so neither starts while the other runs.
 */
#include "VellacordCore/OCR/OCRModel.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/ThreadPriority.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/ErrorText.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "VellacordCore/AppModel/AppModelSeams.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"
#include "VellacordCore/OCR/OCRImageCache.hpp"
#include "VellacordCore/OCR/OCROutput.hpp"
#include "VellacordCore/OCR/SearchablePDF.hpp"

namespace vellacord {

namespace {

namespace fs = std::filesystem;

// Guards the two variables below. Reading the seams and marking them as used happen under one
// lock, so a configuration either arrives in time or is refused.
std::mutex ocrSharedModelMutex;
OCRModelSeams ocrSharedModelSeams;
bool ocrSharedModelMade = false;

std::string errorTextOf(const std::exception_ptr& error) { return platform::errorText(error, "An unknown error occurred."); }

} // namespace

// The wording for people, as opposed to the stored short name. The return after the switch is
// reached only by a value outside the enumeration.
std::string_view label(OCRFormat format) {
    switch (format) {
    case OCRFormat::txt: return "Plain text";
    case OCRFormat::md: return "Markdown, with low-confidence pages flagged";
    case OCRFormat::json: return "JSON, with the position of every line";
    case OCRFormat::csv: return "CSV";
    case OCRFormat::docx: return "Word document";
    case OCRFormat::pdf: return "Searchable PDF (original image, text underneath)";
    }
    return "";
}

/// The model's one running piece of long work: a batch, or the searchable-PDF step of an export.
struct OCRModel::Job {
    platform::CancellationSource source;
    std::thread thread;
    // Cancels before joining, so the wait lasts only until the work next looks at its token. The
    // join is required: destroying a std::thread that is still joinable ends the process. It
    // follows that clearing or replacing the job blocks the caller, and must not be done from the
    // job's own thread.
    ~Job() {
        source.cancel();
        if (thread.joinable()) thread.join();
    }
};

// ----- Making -----

std::shared_ptr<OCRModel> OCRModel::make(OCRModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    auto model = std::make_shared<OCRModel>(Private{}, std::move(seams), std::move(mainQueue));
    // Kept apart from the constructor because weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object, and the work begun here posts back through such a pointer.
    model->start();
    return model;
}

OCRModel& OCRModel::shared() {
    static std::once_flag once;
    // Kept for the life of the process: never destroyed, so a batch running at exit is not waited for.
    static std::shared_ptr<OCRModel>* instance = nullptr;
    std::call_once(once, [] {
        OCRModelSeams seams;
        {
            std::lock_guard lock(ocrSharedModelMutex);
            // Copied, not moved, so the configured seams are still there if making the model
            // throws and a later call tries again.
            seams = ocrSharedModelSeams;
            ocrSharedModelMade = true;
        }
        instance = new std::shared_ptr<OCRModel>(make(std::move(seams)));
    });
    return **instance;
}

// Must come before the first use of the shared model; afterwards it throws, since the model
// already holds its own copy of the seams.
void OCRModel::configureShared(OCRModelSeams seams) {
    std::lock_guard lock(ocrSharedModelMutex);
    if (ocrSharedModelMade) throw std::logic_error("The shared batch OCR model is already in use.");
    ocrSharedModelSeams = std::move(seams);
}

OCRModel::OCRModel(Private, OCRModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)), main_(std::move(mainQueue)), workflow_(defaultName, {}),
      previewQueue_(std::make_unique<platform::SerialQueue>("llc.kestravine.vellacord.ocr.preview")),
      countQueue_(std::make_unique<platform::SerialQueue>("llc.kestravine.vellacord.ocr.count")) {}

OCRModel::~OCRModel() {
    if (previewTask_) previewTask_->cancel();
    // Stops and joins the job while the other members still exist. The preview above is only
    // cancelled, not waited for here.
    task_.reset();
}

void OCRModel::start() {
    reloadSaved();
    refreshInputFileCount();
    // When this variable holds the path of a workflow file, that workflow is opened and run
    // without further input.
    const char* variable = std::getenv("VELLACORD_OCR_WORKFLOW");
    if (!variable) return;
    OCRWorkflow opened;
    try {
        opened = OCRWorkflow::load(variable);
    } catch (const std::exception&) {
        return; // not a workflow: the default one stays, and nothing is said
    }
    // The workflow has to be in place first, because opening the input access reads its paths and
    // bookmarks.
    setWorkflow(std::move(opened));
    openInputAccess();
    // The batch starts once making the model has finished.
    main_->post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->run();
    });
}

// ----- Observation -----

std::size_t OCRModel::addChangeObserver(ChangeObserver observer) {
    observers_.emplace(nextObserver_, std::move(observer));
    // Tokens only count upwards, so the token of a removed observer is not handed out again and a
    // late removal cannot hit a newer observer.
    return nextObserver_++;
}

void OCRModel::removeChangeObserver(std::size_t token) { observers_.erase(token); }

void OCRModel::notify(Field field) {
    // An observer may remove itself (or another) while it is told.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        // The loop runs over the copy but asks the live collection: an observer removed during the
        // round is skipped, and one added during it hears only of later changes.
        if (observers_.count(token)) observer(field);
    }
}

// ----- Fields -----

void OCRModel::setWorkflow(OCRWorkflow workflow) {
    // Compared before the new workflow overwrites the old one. Counting walks the input folders,
    // so it is repeated only when the inputs or the recursive setting differ, not for every edited
    // name or option.
    const bool recount = workflow.inputs != workflow_.inputs || workflow.recursive != workflow_.recursive;
    workflow_ = std::move(workflow);
    notify(Field::workflow);
    if (recount) refreshInputFileCount();
}

void OCRModel::editWorkflow(const std::function<void(OCRWorkflow&)>& change) {
    // The change is made on a copy so that setWorkflow can still compare old with new; edited in
    // place, a changed input list would look the same and the file count would go stale.
    OCRWorkflow edited = workflow_;
    change(edited);
    setWorkflow(std::move(edited));
}

void OCRModel::setSelectedLine(std::optional<int> line) {
    selectedLine_ = line;
    notify(Field::selectedLine);
}

void OCRModel::setMessage(std::optional<std::string> value) {
    message_ = std::move(value);
    notify(Field::message);
}

void OCRModel::setRunning(bool value) {
    running_ = value;
    notify(Field::running);
}

void OCRModel::setCancelling(bool value) {
    cancelling_ = value;
    notify(Field::cancelling);
}

void OCRModel::setProgress(std::optional<OCRProgress> value) {
    progress_ = std::move(value);
    notify(Field::progress);
}

PowerPolicy OCRModel::currentPolicy() const { return seams_.policy ? seams_.policy() : PowerPolicy::current(); }

// ----- Inputs -----

void OCRModel::chooseInputs() {
    if (!seams_.panels) return;
    OpenPanelRequest request;
    request.allowsMultipleSelection = true;
    request.canChooseDirectories = true;
    request.canChooseFiles = true;
    request.message = "Choose photos, scans, PDFs or folders to read";
    const auto urls = seams_.panels->runOpenPanel(request);
    if (!urls.empty()) addInputs(urls);
}

// Collects all additions in one copy and sets it once, so observers hear of a single workflow
// change however many paths are added.
void OCRModel::addInputs(const std::vector<fs::path>& urls) {
    OCRWorkflow edited = workflow_;
    for (const fs::path& url : urls) {
        const std::string path = url.string();
        // Compares the path's text with the list as it grows, so a path given twice in one call is
        // also added once.
        if (std::find(edited.inputs.begin(), edited.inputs.end(), path) != edited.inputs.end()) continue;
        edited.inputs.push_back(path);
        // A path for which no bookmark can be made still stays in the inputs.
        if (auto bookmark = FolderBookmarks::make(url)) {
            auto bookmarks = edited.inputBookmarks.value_or(std::map<std::string, std::vector<std::uint8_t>>{});
            bookmarks[path] = std::move(*bookmark);
            edited.inputBookmarks = std::move(bookmarks);
        }
    }
    setWorkflow(std::move(edited));
}

// The path and its bookmark leave together, so no bookmark is left for an input that is gone.
void OCRModel::removeInput(const std::string& path) {
    editWorkflow([&](OCRWorkflow& workflow) {
        std::erase(workflow.inputs, path);
        if (workflow.inputBookmarks) workflow.inputBookmarks->erase(path);
    });
}

void OCRModel::openInputAccess() {
    // Releases the old access before the new one is taken; assignment alone would build the new
    // object first and hold both for a moment.
    inputAccess_.reset();
    inputAccess_ = std::make_unique<ScopedFolders>(workflow_.inputs, workflow_.inputBookmarks.value_or(FolderBookmarks::Map{}));
}

void OCRModel::refreshInputFileCount() {
    // Numbers each request so that only the newest may report. If two quick edits make requests 5
    // and 6, the answer to 5 finds the counter at 6 and is dropped, even though it arrives first.
    const std::uint64_t generation = ++countGeneration_;
    countQueue_->async([weak = weak_from_this(), main = main_, workflow = workflow_, generation] {
        const auto count = static_cast<std::int64_t>(OCRBatch(workflow).files().size());
        main->post([weak, generation, count] {
            const auto self = weak.lock();
            if (!self || self->countGeneration_ != generation) return;
            self->inputFileCount_ = count;
            self->notify(Field::inputFileCount);
        });
    });
}

// ----- Running -----

void OCRModel::startTask(TaskPriority priority, std::function<void(const platform::CancellationToken&)> body) {
    auto job = std::make_unique<Job>();
    job->thread = std::thread([body = std::move(body), token = job->source.token(), priority] {
        // Done inside the new thread because the call acts on the thread that makes it.
        if (priority == TaskPriority::utility) platform::lowerCurrentThreadToUtility();
        // The body must catch its own exceptions: one that left the thread function would end the
        // process.
        body(token);
    });
    // Replacing the slot destroys any job still in it, which cancels and joins that one.
    task_ = std::move(job);
}

void OCRModel::run() {
    // Also refuses to start during the searchable-PDF step, which sets the same flag.
    if (running_) return;
    setRunning(true);
    setCancelling(false);
    setMessage(std::nullopt);
    results_.clear();
    notify(Field::results);
    selectedFile_.reset();
    notify(Field::selectedFile);
    preview_.reset();
    notify(Field::preview);
    setProgress(std::nullopt);
    if (previewTask_) previewTask_->cancel();

    // The batch takes its own copy of the workflow, so edits made while it runs do not reach it.
    OCRBatch batch(workflow_);
    batch.recognizer = seams_.recognizer;
    batch.pageSourceOpener = seams_.pageSourceOpener;
    // Replaced only when a policy was supplied; otherwise the batch keeps its default, which asks
    // for the current one.
    if (seams_.policy) batch.policy = seams_.policy;
    const PowerPolicy policy = currentPolicy();
    const std::optional<std::string> note = policy.note();
    if (note) setMessage(*note);
    // A constrained policy puts the job on the lower utility priority. This is decided once for
    // the job thread, at the start.
    const TaskPriority priority = policy.constrained() ? TaskPriority::utility : TaskPriority::userInitiated;

    startTask(priority, [batch = std::move(batch), weak = weak_from_this(), main = main_, note](const platform::CancellationToken& token) {
        std::vector<OCRFileResult> results;
        try {
            results = withJobActivity("Reading files with OCR", [&] {
                // No output folder is passed, so the run only reads; files are written later, when
                // the user exports.
                return batch.run(
                    std::nullopt, maxConcurrentFiles,
                    [weak, main](const OCRProgress& report) {
                        // The report comes on the job thread and is handed to the main queue. A
                        // report that arrives after the run has ended is ignored, so it cannot
                        // bring the progress display back.
                        main->post([weak, report] {
                            const auto self = weak.lock();
                            if (self && self->running_) self->setProgress(report);
                        });
                    },
                    token);
            });
        } catch (const std::exception&) {
            // The batch reports each file's failure in its result; nothing else is expected.
        }
        main->post([weak, results = std::move(results), cancelled = token.isCancelled(), note]() mutable {
            if (const auto self = weak.lock()) self->finishBatch(std::move(results), cancelled, note);
        });
    });
}

void OCRModel::finishBatch(std::vector<OCRFileResult> results, bool cancelled, std::optional<std::string> powerNote) {
    // Read before the progress is cleared below. If 10 files were found and the run stopped after
    // 3, the message says "3 of 10"; with no progress reported, the number of results stands in
    // for the total.
    const auto total = progress_ ? progress_->total : static_cast<std::int64_t>(results.size());
    const auto finished = static_cast<std::int64_t>(results.size());
    results_ = std::move(results);
    notify(Field::results);
    setRunning(false);
    setCancelling(false);
    setProgress(std::nullopt);
    // Asked first, so that a run stopped before its first file finished says it was stopped, not
    // that nothing readable was found.
    if (cancelled) {
        setMessage("Stopped. " + std::to_string(finished) + " of " + std::to_string(total) +
                   " files were finished; they are shown here and can still be exported.");
    } else if (!results_.empty()) {
        // Shows the power note again if the run had one, and otherwise clears the message.
        setMessage(powerNote);
    } else {
        setMessage("No readable images or PDFs were found in those locations.");
    }
    if (!results_.empty()) {
        selectedFile_ = 0;
        notify(Field::selectedFile);
        selectedPage_ = 0;
        notify(Field::selectedPage);
        setSelectedLine(std::nullopt);
        loadPreview();
    }
    // Last, because it joins the job thread. Posting this call was the final step of that thread's
    // body, so the wait is short.
    task_.reset();
}

// Only asks for the stop. The running flag stays set until the job has really ended and its
// finishing method clears both flags, so nothing new can start in between. Works for a batch and
// for the PDF step; a second press does nothing.
void OCRModel::stop() {
    if (!running_ || cancelling_) return;
    setCancelling(true);
    if (task_) task_->source.cancel();
    setMessage("Stopping\u2026");
}

// ----- Results -----

void OCRModel::select(int file, int page) {
    selectedFile_ = file;
    notify(Field::selectedFile);
    selectedPage_ = page;
    notify(Field::selectedPage);
    // A line index belongs to the page it was chosen on, so it is dropped with every new
    // selection.
    setSelectedLine(std::nullopt);
    loadPreview();
}

// Renders the selected page in the background. Any earlier request is cancelled first; with no
// file selected, an index out of range or a file that failed, the preview is cleared and nothing
// is queued.
void OCRModel::loadPreview() {
    if (previewTask_) previewTask_->cancel();
    previewTask_.reset();
    const bool readable = selectedFile_ && *selectedFile_ >= 0 && static_cast<std::size_t>(*selectedFile_) < results_.size() &&
                          !results_[static_cast<std::size_t>(*selectedFile_)].error;
    if (!readable) {
        preview_.reset();
        notify(Field::preview);
        return;
    }
    auto task = std::make_shared<platform::CancellationSource>();
    previewTask_ = task;
    OCRProcessor processor(workflow_.options);
    processor.recognizer = seams_.recognizer;
    processor.pageSourceOpener = seams_.pageSourceOpener;
    const fs::path url = results_[static_cast<std::size_t>(*selectedFile_)].url;
    const int page = selectedPage_;
    previewQueue_->async([weak = weak_from_this(), main = main_, processor, url, page, token = task->token()] {
        // The queue is serial, so fast browsing leaves old requests waiting; cancelled ones end
        // here without rendering.
        if (token.isCancelled()) return;
        std::optional<platform::Image> image;
        try {
            image = processor.renderPage(url, page, previewMaxPixels, &OCRImageCache::shared());
        } catch (const std::exception&) {
            // No image: the pane keeps showing that the page is being prepared.
        }
        main->post([weak, token, image = std::move(image)]() mutable {
            const auto self = weak.lock();
            // Checked again on the main queue, since another page may have been selected while
            // this one was rendering; its image must not replace the newer one.
            if (!self || token.isCancelled()) return;
            self->preview_ = std::move(image);
            self->notify(Field::preview);
        });
    });
}

// Takes zero-based positions and ignores any that is out of range. The results are changed in
// place, so a later export carries the corrected text.
void OCRModel::setLineText(const std::string& text, int file, int page, int line) {
    if (file < 0 || static_cast<std::size_t>(file) >= results_.size()) return;
    auto& pages = results_[static_cast<std::size_t>(file)].pages;
    if (page < 0 || static_cast<std::size_t>(page) >= pages.size()) return;
    auto& lines = pages[static_cast<std::size_t>(page)].lines;
    if (line < 0 || static_cast<std::size_t>(line) >= lines.size()) return;
    lines[static_cast<std::size_t>(line)].text = text;
    notify(Field::results);
}

// Counted afresh with the workflow's present limit, so the number follows a changed limit without
// a new run.
std::int64_t OCRModel::needCheckCount() const {
    std::int64_t count = 0;
    for (const OCRFileResult& result : results_) {
        for (const OCRPage& page : result.pages) {
            if (OCRExports::needsCheck(page, workflow_.lowConfidence)) ++count;
        }
    }
    return count;
}

std::vector<OCRFileResult> OCRModel::failedResults() const {
    std::vector<OCRFileResult> failed;
    for (const OCRFileResult& result : results_) {
        if (result.error) failed.push_back(result);
    }
    return failed;
}

// ----- Export -----

std::string OCRModel::exportFolderName(std::string_view workflowName) {
    std::string name = ocrSafeFileName(OCRWorkflow::trimmedName(workflowName));
    // This name is joined to the folder the user chose: "." would mean that folder itself and ".."
    // its parent, so both, like an empty name, give way to the default.
    if (name.empty() || name == "." || name == "..") return defaultName;
    return name;
}

std::string OCRModel::appVersion() const {
    if (seams_.appVersion) return *seams_.appVersion;
    return platform::Bundle::main().shortVersionString().value_or("dev");
}

void OCRModel::exportResults() {
    if (results_.empty() || running_ || !seams_.panels) return;
    OpenPanelRequest request;
    request.canChooseDirectories = true;
    request.canChooseFiles = false;
    request.canCreateDirectories = true;
    request.prompt = "Save here";
    request.message = "Choose a folder for the finished files";
    const auto chosen = seams_.panels->runOpenPanel(request);
    if (chosen.empty()) return;
    const fs::path folder = chosen.front() / exportFolderName(workflow_.name);

    OCROutput::Summary summary;
    try {
        // Written at once on the calling thread, before any searchable PDF is begun; if this
        // fails, the PDF step is not started.
        summary = OCROutput::write(results_, workflow_, folder, appVersion());
    } catch (...) {
        setMessage("Could not export: " + errorTextOf(std::current_exception()));
        return;
    }
    if (!OCRBatch(workflow_).wantsSearchablePDF()) {
        finishExport(folder, summary.written, summary.identifierNotice);
        return;
    }

    std::vector<fs::path> urls;
    std::vector<const OCRFileResult*> readable;
    for (const OCRFileResult& result : results_) {
        // Failed files are left out before names are given, so they use up no name and both lists
        // keep the same order. For scan.pdf and scan.png the names are "scan" and "scan-2".
        if (result.error) continue;
        urls.push_back(result.url);
        readable.push_back(&result);
    }
    const std::vector<std::string> names = OCRBatch::outputNames(urls);
    // Each job holds its own copy of the pages, so the job thread never reads the results, which
    // the main thread may edit. The pointers gathered above are not used after this call.
    std::vector<PDFJob> jobs;
    for (std::size_t index = 0; index < std::min(readable.size(), names.size()); ++index)
        jobs.push_back(PDFJob{readable[index]->url, readable[index]->pages, names[index]});

    setRunning(true);
    setCancelling(false);
    setMessage("Writing searchable PDFs\u2026");
    OCRProcessor processor(workflow_.options);
    processor.recognizer = seams_.recognizer;
    processor.pageSourceOpener = seams_.pageSourceOpener;
    startTask(TaskPriority::utility, [weak = weak_from_this(), main = main_, processor, jobs = std::move(jobs), folder,
                                      written = summary.written, notice = summary.identifierNotice](const platform::CancellationToken& token) {
        std::exception_ptr error;
        try {
            withJobActivity("Writing searchable PDFs", [&] {
                for (const PDFJob& job : jobs) {
                    SearchablePDF::Writer writer(folder / (job.baseName + ".searchable.pdf"));
                    try {
                        // Recognised pages are numbered from 1 while rendering counts from 0, so
                        // page 1 asks for index 0. The token is checked before every page, which
                        // bounds how long a stop has to wait.
                        for (const OCRPage& page : job.pages) {
                            token.checkCancellation();
                            // Each page image is freed before the next is rendered.
                            const platform::Image image =
                                processor.renderPage(job.source, page.pageNumber - 1, std::nullopt, &OCRImageCache::shared());
                            writer.append(image, page);
                        }
                        writer.finish();
                    } catch (...) {
                        // Gives up the unfinished PDF before the error goes on; the rethrow also
                        // ends the loop, so the files after it are not tried.
                        writer.abort();
                        throw;
                    }
                }
            });
        } catch (...) {
            error = std::current_exception();
        }
        bool cancelled = false;
        if (error) {
            // Rethrown only to learn its type: a cancellation is the user's choice and gets a
            // different message from a real failure.
            try {
                std::rethrow_exception(error);
            } catch (const platform::CancellationError&) {
                cancelled = true;
            } catch (...) {
            }
        }
        main->post([weak, folder, written, notice, error, cancelled] {
            if (const auto self = weak.lock()) self->finishPDFs(folder, written, notice, error, cancelled);
        });
    });
}

// Back on the main queue, picks one of three endings: the normal export ending, the stopped
// message or the error text. In each case the flags are cleared and the job is joined, so that a
// new run can start.
void OCRModel::finishPDFs(const fs::path& folder, const std::vector<std::string>& written,
                          const std::optional<std::string>& identifierNotice, std::exception_ptr error, bool cancelled) {
    if (!error) {
        finishExport(folder, written, identifierNotice);
    } else if (cancelled) {
        setMessage("Stopped. The text files were written; the searchable PDFs were not.");
    } else {
        setMessage("Could not export: " + errorTextOf(error));
    }
    setRunning(false);
    setCancelling(false);
    task_.reset();
}

// Shared ending for exports with and without PDFs: remembers the folder for a later reveal,
// reports the count and shows the folder.
void OCRModel::finishExport(const fs::path& folder, const std::vector<std::string>& written,
                            const std::optional<std::string>& identifierNotice) {
    lastOutput_ = folder;
    notify(Field::lastOutput);
    std::string text = "Wrote " + std::to_string(written.size()) + " files to " + folder.filename().string();
    if (workflow_.replaceIdentifiers) {
        text += ". The key that reverses the codes is in identifier-key.json; keep it apart from the text.";
        if (identifierNotice) text += " " + *identifierNotice;
    } else {
        text += ".";
    }
    setMessage(text);
    // The cached page images served previews and the PDF step; emptying the cache now gives their
    // memory back, and pages viewed later are rendered again.
    OCRImageCache::shared().removeAll();
    if (seams_.reveal) seams_.reveal(folder);
}

void OCRModel::revealLastOutput() {
    if (lastOutput_ && seams_.reveal) seams_.reveal(*lastOutput_);
}

// ----- Saved workflows -----

void OCRModel::reloadSaved() {
    std::vector<fs::path> files;
    std::error_code error;
    // Uses the error-code forms throughout, because the plain ++ of a directory iterator throws. A
    // folder that does not exist yet simply gives an empty list.
    for (fs::directory_iterator it(OCRWorkflow::folder(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".json") files.push_back(it->path());
    }
    // An error part of the way through drops the names gathered so far, so the list is either
    // complete or empty.
    if (error) files.clear();
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return platform::localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    });
    saved_ = std::move(files);
    notify(Field::saved);
}

void OCRModel::saveWorkflow() {
    // Tested after trimming, so a name of blanks alone counts as missing.
    const std::string name = OCRWorkflow::trimmedName(workflow_.name);
    if (name.empty()) {
        setMessage("Give the workflow a name first.");
        return;
    }
    try {
        // The folder must exist before the file is saved into it; a failure of either step ends in
        // the same message.
        FilePermissions::ensureFolder(OCRWorkflow::folder(), FilePermissions::appDataRoot());
        workflow_.save(OCRWorkflow::folder() / OCRWorkflow::fileName(workflow_.name));
    } catch (...) {
        setMessage("Could not save: " + errorTextOf(std::current_exception()));
        return;
    }
    // Lists the folder again so that a newly saved file shows up among the saved workflows.
    reloadSaved();
    setMessage("Saved the workflow \u201c" + name + "\u201d.");
}

void OCRModel::openWorkflow(const fs::path& url) {
    // Loaded into a local value first, so a file that cannot be read leaves the current workflow
    // as it was.
    OCRWorkflow opened;
    try {
        opened = OCRWorkflow::load(url);
    } catch (...) {
        setMessage("Could not open that workflow: " + errorTextOf(std::current_exception()));
        return;
    }
    setWorkflow(std::move(opened));
    openInputAccess();
    setMessage(std::nullopt);
}

void OCRModel::deleteWorkflow(const fs::path& url) {
    std::error_code ignored;
    // A failure is not reported, but the list is read from disk again afterwards, so a file that
    // could not be removed still appears.
    fs::remove(url, ignored);
    reloadSaved();
}

} // namespace vellacord

#pragma once
// The batch OCR window's state and controller: the workflow being edited, the saved workflow
// files, the results of the last batch with the user's corrections, the selected file, page and
// line with a rendered preview of the page, and a one-line status message. It runs a batch of the
// workflow, follows its progress, stops it, exports the results (with searchable PDFs written
// afterwards in the background) and keeps workflows as files.
//
// Confinement. The model lives on the main queue: every member is called there and every field
// changes there. Batches, searchable PDFs, previews and the count of input files run off it and
// come back through the main queue before they touch a field.
//
// Observation. Each published field tells the change observers after every assignment.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Image/Image.hpp"
#include "VellacordCore/OCR/OCRBatch.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"
#include "VellacordCore/OCR/OCRWorkflow.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace platform {
class SerialQueue;
}

namespace vellacord {

class Panels;
class ScopedFolders;

/// The format's name in the window ("Plain text", "Searchable PDF (original image, text
/// underneath)"…).
std::string_view label(OCRFormat format);

/// What the model asks of the application around it. Empty members mean the part is not there.
struct OCRModelSeams {
    /// The file panels (inputs, the export folder); without them nothing is chosen.
    std::shared_ptr<Panels> panels;
    /// Shows a folder in the file manager, selected.
    std::function<void(const std::filesystem::path& folder)> reveal;
    /// The machine's state; empty: PowerPolicy::current.
    std::function<PowerPolicy()> policy;
    /// Handed to every batch, preview and searchable-PDF step (tests read pages without the
    /// recogniser, or documents made in code).
    OCRProcessor::Recognizer recognizer;
    OCRProcessor::PageSourceOpener pageSourceOpener;
    /// The version written into provenance.json; empty: the build's short version, else "dev".
    std::optional<std::string> appVersion;
};

class OCRModel : public std::enable_shared_from_this<OCRModel> {
public:
    /// The published fields.
    enum class Field {
        workflow,
        saved,
        results,
        running,
        cancelling,
        progress,
        message,
        selectedFile,
        selectedPage,
        selectedLine,
        preview,
        lastOutput,
        /// The number of readable files the current inputs hold (counted off the main queue).
        inputFileCount,
    };
    using ChangeObserver = std::function<void(Field)>;

    /// How many files a batch reads at once at most.
    static constexpr int maxConcurrentFiles = 3;
    /// The longer side of a preview image, in pixels.
    static constexpr std::int64_t previewMaxPixels = 1600;
    /// The name of a workflow made in code, and of an export folder whose name is unusable.
    static constexpr const char* defaultName = "OCR batch";

    /// A model on `mainQueue` (by default the process-wide one), started as the shared one is:
    /// the saved workflows are listed, and a workflow named by VELLACORD_OCR_WORKFLOW is opened
    /// and run (a file that cannot be read or decoded is ignored without a message).
    static std::shared_ptr<OCRModel> make(OCRModelSeams seams = {}, std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's model, made on first use with the seams given to configureShared and
    /// kept for the life of the process.
    static OCRModel& shared();
    /// The seams the shared model is made with; only before its first use.
    static void configureShared(OCRModelSeams seams);

    OCRModel(const OCRModel&) = delete;
    OCRModel& operator=(const OCRModel&) = delete;
    /// Stops what runs and waits for it.
    ~OCRModel();

    std::size_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::size_t token);

    // ----- Published fields -----

    const OCRWorkflow& workflow() const { return workflow_; }
    /// Replaces the workflow being edited (a running batch keeps its own copy).
    void setWorkflow(OCRWorkflow workflow);
    /// Changes the workflow being edited in place.
    void editWorkflow(const std::function<void(OCRWorkflow&)>& change);
    const std::vector<std::filesystem::path>& saved() const { return saved_; }
    const std::vector<OCRFileResult>& results() const { return results_; }
    bool running() const { return running_; }
    bool cancelling() const { return cancelling_; }
    const std::optional<OCRProgress>& progress() const { return progress_; }
    const std::optional<std::string>& message() const { return message_; }
    std::optional<int> selectedFile() const { return selectedFile_; }
    int selectedPage() const { return selectedPage_; }
    std::optional<int> selectedLine() const { return selectedLine_; }
    void setSelectedLine(std::optional<int> line);
    const std::optional<platform::Image>& preview() const { return preview_; }
    const std::optional<std::filesystem::path>& lastOutput() const { return lastOutput_; }
    /// Absent until the first count of the current inputs has come back.
    std::optional<std::int64_t> inputFileCount() const { return inputFileCount_; }

    // ----- Inputs -----

    /// Asks the user for files and folders, then adds them.
    void chooseInputs();
    /// Adds each path not yet among the inputs (compared as written), with its bookmark.
    void addInputs(const std::vector<std::filesystem::path>& urls);
    /// Removes every input equal to the path, and its bookmark.
    void removeInput(const std::string& path);
    /// Holds access to the workflow's inputs (replacing the access held before).
    void openInputAccess();
    /// Counts the readable files of the current inputs again, off the main queue; the count is
    /// published when it comes back and is still the newest.
    void refreshInputFileCount();

    // ----- Running -----

    /// Starts a batch of the current workflow unless one runs (or the searchable-PDF step of an
    /// export).
    void run();
    /// Stops the running batch or searchable-PDF step; once.
    void stop();

    // ----- Results -----

    /// Selects a file and page (not validated), clears the selected line and renders the preview.
    void select(int file, int page);
    /// Renders the selected page into `preview` off the main queue, replacing a render under way.
    void loadPreview();
    /// Replaces one recognised line's text; indices out of range change nothing.
    void setLineText(const std::string& text, int file, int page, int line);
    /// Pages of all results below the workflow's confidence threshold or without lines.
    std::int64_t needCheckCount() const;
    /// The results that carry an error, in order.
    std::vector<OCRFileResult> failedResults() const;

    // ----- Export -----

    /// Asks for a folder, writes the outputs into a folder named after the workflow inside it,
    /// then the searchable PDFs in the background. Nothing happens without results or while
    /// something runs.
    void exportResults();
    /// Records a finished export, announces it, empties the page-image cache and shows the folder.
    /// `identifierNotice` (identifiers replaced with a detector missing) ends the message.
    void finishExport(const std::filesystem::path& folder, const std::vector<std::string>& written,
                      const std::optional<std::string>& identifierNotice = std::nullopt);
    /// Shows the last export's folder in the file manager.
    void revealLastOutput();
    /// The export folder's name for a workflow name: one file name ("/" and ":" made "-", white
    /// space other than line breaks trimmed), "OCR batch" when that leaves nothing, "." or "..".
    static std::string exportFolderName(std::string_view workflowName);
    /// The version provenance.json names.
    std::string appVersion() const;

    // ----- Saved workflows -----

    /// Lists the ".json" files (exactly that extension) of the workflow folder, in the file
    /// manager's order.
    void reloadSaved();
    /// Saves the workflow under its trimmed name in the workflow folder.
    void saveWorkflow();
    /// Makes the workflow in the file the current one; a file that cannot be read keeps it.
    void openWorkflow(const std::filesystem::path& url);
    /// Deletes the file (a failure is ignored) and lists again.
    void deleteWorkflow(const std::filesystem::path& url);

private:
    struct Private {};
    struct Job;
    struct PDFJob {
        std::filesystem::path source;
        std::vector<OCRPage> pages;
        std::string baseName;
    };

public:
    OCRModel(Private, OCRModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue);

private:
    void start();
    void notify(Field field);
    PowerPolicy currentPolicy() const;
    /// Starts `body` on a thread of its own (utility work at a lower priority) as the model's task.
    void startTask(TaskPriority priority, std::function<void(const platform::CancellationToken&)> body);
    void finishBatch(std::vector<OCRFileResult> results, bool cancelled, std::optional<std::string> powerNote);
    void finishPDFs(const std::filesystem::path& folder, const std::vector<std::string>& written,
                    const std::optional<std::string>& identifierNotice, std::exception_ptr error, bool cancelled);
    void setMessage(std::optional<std::string> value);
    void setRunning(bool value);
    void setCancelling(bool value);
    void setProgress(std::optional<OCRProgress> value);

    OCRModelSeams seams_;
    std::shared_ptr<platform::MainQueue> main_;

    OCRWorkflow workflow_;
    std::vector<std::filesystem::path> saved_;
    std::vector<OCRFileResult> results_;
    bool running_ = false;
    bool cancelling_ = false;
    std::optional<OCRProgress> progress_;
    std::optional<std::string> message_;
    std::optional<int> selectedFile_;
    int selectedPage_ = 0;
    std::optional<int> selectedLine_;
    std::optional<platform::Image> preview_;
    std::optional<std::filesystem::path> lastOutput_;
    std::optional<std::int64_t> inputFileCount_;

    std::map<std::size_t, ChangeObserver> observers_;
    std::size_t nextObserver_ = 0;
    std::unique_ptr<ScopedFolders> inputAccess_;
    std::shared_ptr<platform::CancellationSource> previewTask_;
    std::uint64_t countGeneration_ = 0;
    std::unique_ptr<platform::SerialQueue> previewQueue_;
    std::unique_ptr<platform::SerialQueue> countQueue_;
    /// Declared last: it is stopped and joined before anything it reads goes.
    std::unique_ptr<Job> task_;
};

} // namespace vellacord

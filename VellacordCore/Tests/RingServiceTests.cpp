// The ring service's actions and plain drops on a real document controller, queue and batch OCR
// model: what each action does, that unsaved changes are asked about once, and where dropped
// files go while the queue runs.

#include "AppModelTestSupport.hpp"

#include <future>

#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using testing::namesDocument;

/// A controller, a batch OCR model and the windows the service raised.
struct RingRig : ControllerRig {
    using ControllerRig::ControllerRig;
    // A fresh folder for each rig, so files with the same name in different tests cannot meet.
    testsupport::TemporaryDirectory folder;
    // Shares the main queue of the base rig, which is constructed first. Pumping that one queue
    // therefore drives both the controller and the OCR model.
    std::shared_ptr<OCRModel> ocr = OCRModel::make({}, main);
    std::vector<std::string> windows;

    RingRig() { bind(); }
    explicit RingRig(TranscriptionQueue::Job job) : ControllerRig(std::move(job)) { bind(); }
    // The service is shared by the whole process and its callbacks capture this rig. They are
    // cleared before the members go, or a later call would reach a destroyed object. For the same
    // reason two rigs must not overlap: the first to go would clear the callbacks of the other.
    ~RingRig() {
        RingService::shared().ocrModel = nullptr;
        RingService::shared().openWindow = nullptr;
    }
    void bind() {
        RingService::shared().ocrModel = [this]() -> OCRModel& { return *ocr; };
        // Records the window ids in the order they were asked for, instead of opening anything.
        RingService::shared().openWindow = [this](const std::string& id) { windows.push_back(id); };
    }
    // Saves a real document, so that opening the path goes through normal loading.
    fs::path document(const std::string& name) {
        const fs::path path = folder / name;
        namesDocument().save(path);
        return path;
    }
    std::vector<std::string> ocrInputs() const {
        std::vector<std::string> names;
        for (const auto& input : ocr->workflow().inputs) names.push_back(fs::path(input).filename().string());
        return names;
    }
};

TEST(RingServiceTest, ActionsFollowTheApplicationsState) {
    RingRig rig;
    AppModel& model = *rig.model;
    // Asks the service again on each call, so the same check can be repeated after each change of
    // the model's state.
    const auto ids = [&] {
        std::vector<std::string> raw;
        for (const auto& spec : RingService::shared().currentSpecs(model)) raw.emplace_back(RingActions::rawValue(spec.id));
        return raw;
    };
    // Without an open document there is nothing to attach a recording to, so that action is
    // missing.
    EXPECT_EQ(ids(), (std::vector<std::string>{"transcribe", "openTranscript", "exportTranscript", "addToBatchOCR", "runOCRNow"}));
    model.open(rig.document("open.json"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"transcribe", "attachRecording", "openTranscript", "exportTranscript",
                                               "addToBatchOCR", "runOCRNow"}));
    // While processing, the actions that would touch the transcript disappear and the two OCR
    // actions remain.
    model.setIsProcessing(true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"addToBatchOCR", "runOCRNow"}));
    model.setIsProcessing(false);
    std::vector<std::string> titles;
    // Titles are taken from the full list of ids, which includes the action that is offered only
    // with an open document.
    for (auto id : RingActions::allIDs()) titles.push_back(RingService::title(id));
    EXPECT_EQ(titles, (std::vector<std::string>{"Transcribe", "Attach to transcript", "Open transcript", "Export transcript",
                                                "Add to Batch OCR", "Add and run Batch OCR"}));
}

TEST(RingServiceTest, EachActionOpensItsWindowAndDoesItsWork) {
    {
        // Each block has its own rig, and the closing brace destroys it before the next one binds
        // itself to the service.
        RingRig rig;
        const auto doc = rig.document("talk.json");
        RingService::shared().perform(*rig.model, "exportTranscript", {doc});
        EXPECT_EQ(rig.windows, std::vector<std::string>{"review"});
        EXPECT_EQ(rig.model->fileURL(), doc);
        // Exporting works on the open document, so the dropped file is opened first and the export
        // view is requested on top of it.
        EXPECT_TRUE(rig.model->showExport());
    }
    {
        RingRig rig;
        const auto audio = rig.folder.write("talk.m4a", "x");
        RingService::shared().perform(*rig.model, "transcribe", {audio});
        EXPECT_EQ(rig.transcribed, std::vector<fs::path>{audio});
        EXPECT_EQ(rig.windows, std::vector<std::string>{"review"});
    }
    {
        RingRig rig;
        // Attaching needs a transcript to attach to, so one is opened beforehand.
        rig.model->open(rig.document("talk.json"));
        const auto audio = rig.folder.write("talk.wav", "x");
        RingService::shared().perform(*rig.model, "attachRecording", {audio});
        // The next line reads the last player, which would be undefined on an empty list.
        ASSERT_FALSE(rig.players.empty());
        EXPECT_EQ(rig.players.back()->file, audio);
    }
    {
        RingRig rig;
        const auto scan = rig.folder.write("page.png", "x");
        fs::create_directory(rig.folder / "scans");
        RingService::shared().perform(*rig.model, "addToBatchOCR", {scan, rig.folder / "scans/"});
        EXPECT_EQ(rig.windows, std::vector<std::string>{"ocr"});
        EXPECT_EQ(rig.ocrInputs().size(), 2u);
        // Adding fills the list without starting a run, which is the difference from the next
        // action.
        EXPECT_FALSE(rig.ocr->running());
    }
    {
        RingRig rig;
        fs::create_directory(rig.folder / "empty");
        RingService::shared().perform(*rig.model, "runOCRNow", {rig.folder / "empty/"});
        EXPECT_EQ(rig.windows, std::vector<std::string>{"ocr"});
        // The run has begun by the time perform returns, even for a folder with nothing in it.
        EXPECT_TRUE(rig.ocr->running());
        // Pumps the main queue until the run has ended, so that it does not outlast the rig. The
        // 60 s limit turns a hang into a failure.
        EXPECT_TRUE(rig.main->runUntil([&] { return !rig.ocr->running(); }, std::chrono::seconds(60)));
    }
    {
        // An unknown action or no files: nothing at all.
        RingRig rig;
        RingService::shared().perform(*rig.model, "burnIt", {rig.folder.write("a.png", "x")});
        // A known action with no files must not open its window either.
        RingService::shared().perform(*rig.model, "addToBatchOCR", {});
        EXPECT_TRUE(rig.windows.empty());
        EXPECT_TRUE(rig.ocr->workflow().inputs.empty());
    }
}

TEST(RingServiceTest, OpeningOverUnsavedChangesAsksOnce) {
    for (const auto answer : {UnsavedChangesAnswer::cancel, UnsavedChangesAnswer::dontSave}) {
        SCOPED_TRACE(static_cast<int>(answer));
        RingRig rig;
        const auto first = rig.document("first.json");
        const auto second = rig.document("second.json");
        rig.model->open(first);
        // Makes the open document differ from its saved file, which is what brings up the
        // question.
        rig.model->edit([](ReviewDocument& d) { d.renameSpeaker("A", "Interviewer"); });
        // The answer has to be waiting before the action runs, because the question is asked
        // within perform.
        rig.panels->unsavedAnswers.push_back(answer);
        RingService::shared().perform(*rig.model, "openTranscript", {second});
        EXPECT_EQ(rig.panels->unsavedQuestions.size(), 1u);
        EXPECT_EQ(rig.windows, std::vector<std::string>{"review"});
        // The review window comes up with either answer; the answer decides just which document it
        // shows.
        EXPECT_EQ(rig.model->fileURL(), answer == UnsavedChangesAnswer::cancel ? first : second);
        // After cancelling, the edit is still unsaved and replacing is still not confirmed. After
        // discarding, the second document is open without changes, so nothing stands in the way.
        EXPECT_EQ(RingService::confirmReplacingOpenTranscript(*rig.model), answer != UnsavedChangesAnswer::cancel);
    }
}

TEST(RingServiceTest, PlainDropsGoWhereTheirFilesBelong) {
    {
        // Three recordings and a document: the recordings are queued, the document opened.
        std::vector<std::string> queued;
        // The list is declared before the rig and captured by reference, so it is still there when
        // the rig and its queue are torn down.
        RingRig rig([&queued](const fs::path& audio, const TranscriptionQueue::ProgressReporter&,
                              const platform::CancellationToken&) {
            queued.push_back(audio.filename().string());
            return audio;
        });
        const auto doc = rig.document("notes.json");
        // The document sits between the recordings to show that sorting them out does not disturb
        // the recordings' own order.
        RingService::handlePlainDrop(*rig.model, {rig.folder.write("1.mp3", "x"), rig.folder.write("2.wav", "x"), doc,
                                                  rig.folder.write("3.m4a", "x")});
        rig.main->runUntil([&] { return !rig.model->queue().isRunning(); }, std::chrono::seconds(60));
        EXPECT_EQ(queued, (std::vector<std::string>{"1.mp3", "2.wav", "3.m4a"}));
        EXPECT_EQ(rig.model->fileURL(), doc);
        // Both windows are raised, the document's first and the queue's after it.
        EXPECT_EQ(rig.windows, (std::vector<std::string>{"review", "queue"}));
    }
    {
        // A folder of scans joins the batch OCR inputs; nothing runs.
        RingRig rig;
        fs::create_directory(rig.folder / "scans");
        RingService::handlePlainDrop(*rig.model, {rig.folder / "scans/"});
        EXPECT_EQ(rig.windows, std::vector<std::string>{"ocr"});
        EXPECT_EQ(rig.ocr->workflow().inputs.size(), 1u);
        EXPECT_FALSE(rig.ocr->running());
    }
    {
        // While the queue runs, one recording joins it instead of opening.
        std::promise<void> release;
        // The job runs once for each file and waits each time. A shared future allows repeated
        // waits, and once released the later ones return at once.
        std::shared_future<void> released = release.get_future().share();
        std::vector<std::string> queued;
        std::mutex lock;
        RingRig rig([&](const fs::path& audio, const TranscriptionQueue::ProgressReporter&, const platform::CancellationToken&) {
            // Waits before taking the lock, so the list is not locked while the job is held up.
            released.wait();
            const std::lock_guard guard(lock);
            queued.push_back(audio.filename().string());
            return audio;
        });
        RingService::handlePlainDrop(*rig.model, {rig.folder.write("a.mp3", "x"), rig.folder.write("b.mp3", "x")});
        // The second drop proves something only while the queue is busy, so the test stops here
        // otherwise.
        ASSERT_TRUE(rig.model->queue().isRunning());
        RingService::handlePlainDrop(*rig.model, {rig.folder.write("late.ogg", "x")});
        // A recording handed straight to transcription would show up here; this one must go to the
        // queue.
        EXPECT_TRUE(rig.transcribed.empty());
        // Has to come before the wait below, since the queue cannot finish while its first job is
        // blocked.
        release.set_value();
        rig.main->runUntil([&] { return !rig.model->queue().isRunning(); }, std::chrono::seconds(60));
        const std::lock_guard guard(lock);
        // The late file is taken up in the same run, behind the two that were there first.
        EXPECT_EQ(queued, (std::vector<std::string>{"a.mp3", "b.mp3", "late.ogg"}));
    }
}

} // namespace
} // namespace vellacord

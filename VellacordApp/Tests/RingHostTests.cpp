// The application's drop ring offscreen: which segments a drag of given files shows in each
// state of the application, where an action sends dropped files, and the in-window trigger on a
// window of the application.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include <fstream>

#include "AppTestSupport.hpp"
#include "CursorRing/RingController.hpp"
#include "CursorRing/RingSettings.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/RingHost.hpp"
#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

// Runs a RingHost on the model of ShellTest with real files in a temporary folder. RingService is
// shared by the whole process, so its two hooks are pointed at this fixture for one test: one
// supplies the OCR model, the other notes which windows were asked for.
class RingHostTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ocr = OCRModel::make({}, mainQueue);
        host = std::make_unique<RingHost>(*model, defaults);
        // The return type is written out because a lambda would otherwise deduce a value, while
        // the hook has to hand out the fixture's own model.
        RingService::shared().ocrModel = [this]() -> OCRModel& { return *ocr; };
        RingService::shared().openWindow = [this](const std::string& id) { windows.push_back(id); };
        // Only these three exist on disk. The tests also use talk.mp3, other.json and page.png,
        // which are judged by their names alone.
        fs::create_directory(folder / "scans");
        std::ofstream(folder / "doc.json") << "{}";
        std::ofstream(folder / "page.pdf") << "%PDF-1.4";
    }
    void TearDown() override {
        // The hooks capture this, and the shared service outlives the fixture, so they are cleared
        // before the OCR model they return is released.
        host.reset();
        RingService::shared().ocrModel = nullptr;
        RingService::shared().openWindow = nullptr;
        ocr.reset();
        ShellTest::TearDown();
    }
    QUrl url(const char* name) { return QUrl::fromLocalFile(QString::fromStdString((folder / name).string())); }
    // Gives the titles a drag of these files would show, in order, by marking folders first and
    // then filtering the host's current actions.
    std::vector<std::string> titlesFor(const QList<QUrl>& urls) {
        QList<QUrl> marked;
        for (const QUrl& u : urls) marked.push_back(cursorring::RingController::markingFolders(u));
        std::vector<std::string> titles;
        for (const auto& action : cursorring::RingFilter::visibleActions(host->currentActions(), marked, 8))
            titles.push_back(action.title);
        return titles;
    }

    // Declared before defaults, whose file lies inside this folder. Members are initialised in
    // order of declaration.
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder / "settings.json"};
    std::shared_ptr<OCRModel> ocr;
    std::vector<std::string> windows;
    std::unique_ptr<RingHost> host;
};

TEST_F(RingHostTest, SegmentsForTheDraggedFilesInEachState) {
    using Titles = std::vector<std::string>;
    EXPECT_EQ(titlesFor({url("talk.mp3")}), (Titles{"Transcribe"}));
    EXPECT_EQ(titlesFor({url("doc.json")}), (Titles{"Open transcript", "Export transcript"}));
    // One transcript can be opened or exported, but two at once get no segment.
    EXPECT_EQ(titlesFor({url("doc.json"), url("other.json")}), Titles{});
    EXPECT_EQ(titlesFor({url("scans")}), (Titles{"Add to Batch OCR", "Add and run Batch OCR"}));
    EXPECT_EQ(titlesFor({url("scans"), url("page.pdf")}), (Titles{"Add to Batch OCR", "Add and run Batch OCR"}));
    // A document and a recording each have actions alone, but none takes both, so the mixture
    // shows nothing.
    EXPECT_EQ(titlesFor({url("page.pdf"), url("talk.mp3")}), Titles{});
    // The ending fits, but the address is not a local file, so it is not offered for
    // transcription.
    EXPECT_EQ(titlesFor({QUrl(QStringLiteral("https://example.org/talk.mp3"))}), Titles{});

    model->setDoc(wordsDocument({"hello", "there"}));
    ASSERT_NE(model->doc(), nullptr);
    EXPECT_EQ(titlesFor({url("talk.mp3")}), (Titles{"Transcribe", "Attach to transcript"}));
    model->setIsProcessing(true);
    // A running transcription takes away both audio actions, while the OCR actions in the next
    // check stay available.
    EXPECT_EQ(titlesFor({url("talk.mp3")}), Titles{});
    EXPECT_EQ(titlesFor({url("page.png")}), (Titles{"Add to Batch OCR", "Add and run Batch OCR"}));
    model->setIsProcessing(false);
}

TEST_F(RingHostTest, AnActionGetsTheDroppedFilesWithFoldersMarked) {
    const auto actions = host->currentActions();
    // The actions are rebuilt from the current state, so the test looks one up by its id and not
    // by its position.
    const auto add = std::find_if(actions.begin(), actions.end(), [](const auto& a) { return a.id == "addToBatchOCR"; });
    ASSERT_NE(add, actions.end());
    EXPECT_EQ(add->systemImage, "doc.text.viewfinder");
    host->perform(*add, {cursorring::RingController::markingFolders(url("scans")), url("page.png")});
    EXPECT_EQ(windows, std::vector<std::string>{"ocr"});
    ASSERT_EQ(ocr->workflow().inputs.size(), 2u);
    // Marking adds a slash to the end of a folder's path, and the slash survives all the way to
    // the OCR inputs.
    EXPECT_EQ(ocr->workflow().inputs[0], (folder / "scans/").string());
    EXPECT_EQ(ocr->workflow().inputs[1], (folder / "page.png").string());
}

TEST_F(RingHostTest, AWindowWithTheTriggerTakesPlainDropsAndTheKeyOpensTheRing) {
    QWidget window;
    window.resize(300, 200);
    std::vector<std::vector<fs::path>> dropped;
    host->applyTo(&window, [&dropped](const std::vector<fs::path>& files) { dropped.push_back(files); });
    QMimeData data;
    data.setUrls({url("scans"), url("page.pdf")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(dropped.size(), 1u);
    // As paths, "scans/" and "scans" are not equal, so this also proves that a plain drop marks
    // its folders.
    EXPECT_EQ(dropped[0], (std::vector<fs::path>{folder / "scans/", folder / "page.pdf"}));
    EXPECT_TRUE(host->settings().isEnabled());
    EXPECT_EQ(host->settings().prefix(), "cursorRing");
    QDragEnterEvent again(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &again);
    EXPECT_FALSE(host->controller().isPresented()) << "not without the key";
    // The drag entered without the key and Alt appears only in a later move, so the ring can still
    // be opened in the middle of a drag.
    QDragMoveEvent move(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(&window, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_TRUE(host->controller().isPresented()) << "Alt held over the window opens the ring";
    host->controller().dismiss();
    // Fitting one window with the trigger does not start the global one.
    EXPECT_FALSE(host->globalTriggerRunning());
}

} // namespace
} // namespace vellacord::app::testing

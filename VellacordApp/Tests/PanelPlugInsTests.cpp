// The export sheet and the summary panel plugged into the real application's review windows:
// toolbar items 9 and 10, the File menu's Export…, and the sheet the window presents.

#include <QAction>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "AppTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/PanelPlugIns.hpp"
#include "VellacordApp/Views/ExportSheet.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/SummaryPanel.hpp"
#include "VellacordCore/Summary/SummaryController.hpp"

namespace vellacord::app::testing {
namespace {

/// Work that never runs: the summary panel's availability checks wait forever.
class IdleWork : public platform::Executor {
public:
    void post(std::function<void()>) override {}
};

TEST_F(ShellTest, EveryReviewWindowGetsTheExportSheetAndTheSummaryPanel) {
    testsupport::TemporaryDirectory folder;
    Application::Options options;
    options.tray = false;
    options.unixSignals = false;
    options.arguments = {"vellacord"};
    options.quit.terminate = [] {};
    options.launchSteps.journalRoot = folder.path() / "journal";
    options.launchSteps.callDetection = [](bool) {};
    auto app = std::make_unique<Application>(model, mainQueue, std::move(options));
    SummaryControllerSeams seams;
    seams.background = std::make_shared<IdleWork>();
    auto summary = SummaryController::make(std::move(seams), mainQueue);
    installExportAndSummary(*app, *summary);

    ReviewWindow* window = app->openReviewWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "review-1");
    QAction* exportCommand = app->commands().action("Export…");
    EXPECT_FALSE(exportCommand->isEnabled()) << "no document yet";
    EXPECT_FALSE(window->exportItem()->isVisible());
    model->setDoc(wordsDocument({"hello", "there"}));
    processPendingEvents();
    EXPECT_TRUE(exportCommand->isEnabled());
    EXPECT_TRUE(window->exportItem()->isVisible());
    ASSERT_TRUE(window->summaryItem()->isVisible());

    // Item 10 presents the export sheet; Cancel clears the controller's flag.
    window->exportItem()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return window->exportSheet() != nullptr; }));
    auto* sheet = dynamic_cast<ExportSheet*>(window->exportSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(model->showExport());
    sheet->cancelButton()->click();
    EXPECT_FALSE(model->showExport());

    // Item 9 opens the panel beside the transcript, and closes it again.
    auto* button = qobject_cast<QToolButton*>(window->toolbar()->widgetForAction(window->summaryItem()));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Summarize");
    auto* panel = window->findChild<SummaryPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    button->click();
    EXPECT_TRUE(summary->isShown());
    EXPECT_TRUE(panel->isVisible());
    button->click();
    EXPECT_FALSE(panel->isVisible());
    app.reset();
    processPendingEvents();
}

} // namespace
} // namespace vellacord::app::testing

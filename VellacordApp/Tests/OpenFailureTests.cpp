// Opening a review document that cannot be read, in the real window offscreen: File › Open and
// the open panel (answered by the test) lead to the banner, whose error line keeps the fixed frame
// and says in words what is wrong with the file; a tag in the message is shown as text.

#include <QAction>
#include <QLabel>
#include <QTest>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "Screenshots.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

class OpenFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.panels = panels;
        model = AppModel::make(std::move(seams), mainQueue);
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        options.launchSteps.journalRoot = folder.path() / "journal";
        app = std::make_unique<Application>(model, mainQueue, std::move(options));
        app->start();
        window = app->openReviewWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1000, 700);
        processPendingEvents();
    }
    void TearDown() override {
        app.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
    }
    /// File › Open with the panel answering `file`; returns the banner's error line.
    QString openThroughTheMenu(const fs::path& file) {
        panels->openAnswer = file;
        app->commands().action("Open…")->trigger();
        processPendingEvents();
        Banner* banner = window->banner();
        return banner->errorRow()->isVisible() ? banner->errorText()->text() : QString();
    }

    testsupport::TemporaryDirectory folder{"vellacord-open-failure"};
    std::shared_ptr<AnsweredPanels> panels = std::make_shared<AnsweredPanels>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<Application> app;
    ReviewWindow* window = nullptr;
};

TEST_F(OpenFailureTest, TheBannerSaysWhatIsWrongWithTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* detail;
    };
    const Case cases[] = {
        {"empty.vellacord.json", "", "the file is empty."},
        {"workflow.json", R"({"inputBookmarks": []})", "the file is not a Vellacord transcript."},
        {"broken.vellacord.json", "{\n  \"source\": \"a.wav\",\n  \"locale\" \"en\"\n}",
         "the file is damaged: it has a syntax error at line 3, column 15."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = openThroughTheMenu(folder.write(c.name, c.bytes));
        EXPECT_EQ(shown.toStdString(), std::string("Could not open ") + c.name +
                                           ". Check that the file is not in use or damaged, then try again. Detail: " +
                                           c.detail);
        EXPECT_FALSE(shown.contains(QStringLiteral("json.exception"))) << "never the reader's own words";
        EXPECT_EQ(model->doc(), nullptr);
    }
    saveScreenshot(window->grab().toImage(), "open-failure-offscreen.png");

    // Whatever a message quotes is shown as it is.
    const HostileMarkup markup;
    model->setErrorMessage("Could not open " + markup.text());
    processPendingEvents();
    EXPECT_EQ(markup.expectShownAsText(window->banner()), 1);
}

} // namespace
} // namespace vellacord::app::testing

// The "Search Library" window offscreen over a temporary library: typing, the rows and their
// related-words line, the counts and empty states, opening a hit in the review window, and the
// shell's command that opens the window.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Screenshots.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/LibraryView.hpp"

namespace vellacord::app::testing {
namespace {

/// "doctor" is close to "physician".
class ClinicWords : public RelatedWordSource {
public:
    std::vector<std::pair<std::string, double>> related(const std::string& word) override {
        // Only the exact word "doctor" has a neighbour, at closeness 0.7, so "roses", "zebra" and
        // "anything" can match only as typed and the expected counts stay fixed.
        if (word == "doctor") return {{"physician", 0.7}};
        return {};
    }
};

// Each test sets the switches it needs, puts transcripts in the "lib" folder and then builds a
// view from services(); the model and the main queue come from ShellTest.
class LibraryViewTest : public ShellTest {
protected:
    // Puts one transcript, made of the given words, into the library folder. Creating the folder
    // again does nothing when it exists, so a test can call this once for each file.
    void writeTranscript(const std::string& name, const std::string& source,
                         const std::vector<std::string>& words) {
        ReviewDocument document = wordsDocument(words);
        document.transcript.source = source;
        std::filesystem::create_directories(folder / "lib");
        platform::writeFileAtomically(folder / "lib" / name, document.encoded());
    }
    LibraryView::Services services() {
        LibraryView::Services services;
        const std::string libraryFolder = (folder / "lib").string();
        // The factory holds its own copy of the folder path, so it needs nothing from the fixture
        // when it is called later.
        services.search.makeLibrary = [libraryFolder] {
            return TranscriptLibrary(LibraryConfig(std::vector<std::string>{libraryFolder}, true), std::nullopt);
        };
        services.search.related = std::make_shared<ClinicWords>();
        // Copied here, so a test has to change relatedAvailable before it calls services(). The
        // two callbacks below read the fixture when they run instead, which lets a test change
        // replaceAnswer while the view is open.
        services.search.relatedAvailable = relatedAvailable;
        services.search.settings = settings.get();
        services.mainQueue = mainQueue;
        services.openReviewWindow = [this] { ++reviewWindowsOpened; };
        // Stands in for the question about unsaved changes: it counts how often it is asked and
        // answers with the current replaceAnswer, where false means Cancel.
        services.confirmReplace = [this] {
            ++questions;
            return replaceAnswer;
        };
        return services;
    }
    // Key clicks insert at the cursor, so without the clear a second query would be added to the
    // first, as in "doctorzebra".
    void type(LibraryView& view, const QString& text) {
        view.searchField()->clear();
        QTest::keyClicks(view.searchField(), text);
    }
    // The count has no value until the library has been read, and it stays set afterwards. Tests
    // that type therefore also compare searchedQuery(), which ties the wait to the query they
    // typed.
    static bool settled(LibraryView& view) {
        return view.search().transcriptCount().has_value() && !view.search().searching();
    }

    testsupport::TemporaryDirectory folder;
    // Members are initialised in the order they are declared, so the folder has to stay above the
    // settings file that is placed in it.
    std::unique_ptr<platform::UserDefaults> settings =
        std::make_unique<platform::UserDefaults>(folder / "settings.json");
    bool relatedAvailable = true;
    int reviewWindowsOpened = 0;
    int questions = 0;
    bool replaceAnswer = true;
};

// One file holds the typed word, one holds only its related word and one holds neither, so
// "doctor" must give two hits out of three transcripts.
TEST_F(LibraryViewTest, TypingListsTheBestHits) {
    writeTranscript("clinic.vellacord.json", "clinic.m4a", {"the", "doctor", "came", "early"});
    writeTranscript("ward.vellacord.json", "ward.m4a", {"a", "physician", "was", "there"});
    writeTranscript("garden.vellacord.json", "garden.m4a", {"we", "talked", "about", "roses"});
    LibraryView view(*model, services());
    view.show();
    EXPECT_EQ(view.windowTitle(), "Search Library");
    EXPECT_EQ(view.size(), QSize(720, 560));
    EXPECT_EQ(view.searchField()->placeholderText(), "Search all transcripts");
    EXPECT_EQ(view.focusWidget(), view.searchField()) << "the field takes the keyboard";
    ASSERT_TRUE(processEventsUntil([&] { return settled(view); }));
    EXPECT_EQ(view.countLabel()->text(), "3 transcripts");
    EXPECT_EQ(view.emptyTitle()->text(), "Search your transcripts");
    EXPECT_TRUE(view.relatedToggle()->isChecked());
    EXPECT_TRUE(view.relatedToggle()->toolTip().startsWith("Also finds English words close in meaning"));

    type(view, "doctor");
    // Checked before the test runs the event loop again: the view must show that it is busy as
    // soon as the keys are in.
    EXPECT_TRUE(view.search().searching());
    EXPECT_TRUE(view.progress()->isVisible());
    // Comparing the whole word keeps results for a shorter prefix, typed on the way to "doctor",
    // from ending the wait.
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "doctor" && settled(view); }));
    EXPECT_FALSE(view.progress()->isVisible());
    const auto rows = view.resultButtons();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(view.countLabel()->text(), "2 matches");
    // The direct match has to come first, ahead of the one found through a related word.
    EXPECT_EQ(rows[0]->findChild<QLabel*>("resultTitle")->text(), "clinic");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("resultWhere")->text(), "Speaker A, 00:00");
    EXPECT_FALSE(rows[0]->findChild<QLabel*>("resultRelated")) << "a direct match has no related line";
    // findChild returns null when no child has the name, so this must stop the test before the
    // label is used.
    ASSERT_TRUE(rows[1]->findChild<QLabel*>("resultRelated"));
    EXPECT_EQ(rows[1]->findChild<QLabel*>("resultRelated")->text(), "Found physician, close to doctor");
    saveScreenshot(view.grab().toImage(), "library-offscreen.png");

    type(view, "zebra");
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "zebra" && settled(view); }));
    EXPECT_EQ(view.emptyTitle()->text(), "No matches");
    EXPECT_EQ(view.emptyMessage()->text(), "Try other words.");
    // Nothing waits between the typing and these checks, so a query of spaces has to be handled at
    // once. The count also goes back from matches to the size of the library.
    type(view, "   ");
    EXPECT_EQ(view.emptyTitle()->text(), "Search your transcripts") << "blank clears at once";
    EXPECT_EQ(view.countLabel()->text(), "3 transcripts");
}

// Library files are anyone's: a tag in a transcript is shown as text in its hit.
TEST_F(LibraryViewTest, AHitShowsATagAsText) {
    const HostileMarkup markup;
    // The tag sits right after the word searched for, so that the snippet around the hit includes
    // it.
    writeTranscript("shared.vellacord.json", "shared.m4a", {"the", "doctor", markup.text()});
    LibraryView view(*model, services());
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return settled(view); }));
    type(view, "doctor");
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "doctor" && settled(view); }));
    ASSERT_EQ(view.resultButtons().size(), 1);
    processPendingEvents();
    EXPECT_EQ(markup.expectShownAsText(&view), 1) << "the snippet";
}

TEST_F(LibraryViewTest, EmptyLibraryAndNoWordList) {
    relatedAvailable = false;
    // The folder exists but holds nothing, which tests an empty library and not a missing folder.
    std::filesystem::create_directories(folder / "lib");
    LibraryView view(*model, services());
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return settled(view); }));
    EXPECT_EQ(view.emptyTitle()->text(), "No transcripts yet");
    EXPECT_FALSE(view.relatedToggle()->isEnabled());
    EXPECT_EQ(view.relatedToggle()->toolTip(),
              "This computer has no English word list, so only the words you type are found.");
    type(view, "anything");
    // The query still has to be taken up with nothing to search, and the empty state must go on
    // speaking of the library, not of missing matches.
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "anything"; }));
    EXPECT_EQ(view.emptyTitle()->text(), "No transcripts yet") << "whatever the query";
}

TEST_F(LibraryViewTest, OpeningAHitBringsTheReviewWindowForward) {
    writeTranscript("clinic.vellacord.json", "clinic.m4a", {"the", "doctor", "came", "early"});
    writeTranscript("garden.vellacord.json", "garden.m4a", {"we", "talked", "about", "roses"});
    LibraryView view(*model, services());
    view.show();
    // Typed without waiting for the library to load; the wait below covers both the load and the
    // search.
    type(view, "roses");
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "roses" && settled(view); }));

    // No review window: a new one is asked for.
    QTest::mouseClick(view.resultButtons().at(0), Qt::LeftButton);
    ASSERT_TRUE(model->fileURL());
    EXPECT_EQ(model->fileURL()->filename(), "garden.vellacord.json");
    EXPECT_EQ(reviewWindowsOpened, 1);

    // A minimised review window is restored instead; unsaved changes are asked about.
    QMainWindow review;
    // This plain window has nothing but its object name to mark it as a review window.
    review.setObjectName("review-1");
    review.showMinimized();
    model->setIsDirty(true);
    replaceAnswer = false;
    type(view, "doctor");
    ASSERT_TRUE(processEventsUntil([&] { return view.search().searchedQuery() == "doctor" && settled(view); }));
    QTest::mouseClick(view.resultButtons().at(0), Qt::LeftButton);
    // The count is 1 only if the first hit, opened while nothing was unsaved, asked no question.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(model->fileURL()->filename(), "garden.vellacord.json") << "Cancel keeps the open document";
    replaceAnswer = true;
    // The same row is clicked again after Cancel, so a refused open must leave the list usable.
    QTest::mouseClick(view.resultButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(model->fileURL()->filename(), "clinic.vellacord.json");
    EXPECT_FALSE(review.isMinimized());
    // Still the one request from the first click: the window that was already there was brought
    // back, and no second one was asked for.
    EXPECT_EQ(reviewWindowsOpened, 1);
}

TEST_F(LibraryViewTest, TheShellsCommandOpensTheWindowOnce) {
    QObject owner;
    WindowRegistry registry;
    AppCommands commands(*modelSignals, registry, AppCommands::Hooks{}, &owner);
    // Nothing is registered under "library" yet, so the command has to be off.
    EXPECT_FALSE(commands.action("Search Library…")->isEnabled());
    int made = 0;
    // The factory counts its calls and returns a new view. It refers to locals of this test, so it
    // must not be called after the test ends.
    registry.registerWindow("library", WindowRegistry::Kind::single, [&]() -> QWidget* {
        ++made;
        return new LibraryView(*model, services());
    });
    // Registering comes first, because the command's enabled state is brought up to date by this
    // call.
    commands.refresh();
    QAction* open = commands.action("Search Library…");
    ASSERT_TRUE(open->isEnabled());
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_L));
    open->trigger();
    open->trigger();
    EXPECT_EQ(made, 1) << "a single window is raised, not made again";
    QWidget* window = registry.openWindow("library");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Closing and then running the pending events lets what the close leaves behind finish while
    // the registry and the fixture still exist.
    window->close();
    processPendingEvents();
}

} // namespace
} // namespace vellacord::app::testing

// The playback bar and its pause marks offscreen, on a controller with a player that notes what
// it is told; and the Qt Multimedia player playing real files through a PulseAudio server of the
// test's own.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "Screenshots.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Media/QtMediaPlayer.hpp"
#include "VellacordApp/Views/PauseMarks.hpp"
#include "VellacordApp/Views/PlaybackBar.hpp"

namespace vellacord::app::testing {
namespace {

/// What the bar's player was told.
struct PlayerNotes {
    // Seconds, in the order they were asked for. A test reads back() for the latest jump and
    // compares the whole list where an extra seek would be wrong.
    std::vector<double> seeks;
    // Starting playback reaches the player as a setRate() call, so an empty list means nothing has
    // been played yet.
    std::vector<float> rates;
    int pauses = 0;
    // 60 s makes the arithmetic easy: the slider's maximum becomes 60000 and the total reads 1:00.
    // With nullopt the player does not know its length. A test that changes this must call
    // bar->refresh(), because nothing announces the change.
    std::optional<double> duration = 60.0;
};

// A player without sound or time. It writes each command into notes shared with the fixture,
// because the model owns the player itself and may replace it during a test.
class NotedPlayer : public platform::MediaPlayer {
public:
    explicit NotedPlayer(std::shared_ptr<PlayerNotes> notes) : notes_(std::move(notes)) {}
    // The observer is dropped, so no time is ever reported. In these tests the clock moves by a
    // seek or by the test calling clock().setTime().
    TimeObserverToken addPeriodicTimeObserver(std::chrono::nanoseconds, TimeObserver) override { return 1; }
    void removeTimeObserver(TimeObserverToken) override {}
    void pause() override { ++notes_->pauses; }
    void setRate(float rate) override { notes_->rates.push_back(rate); }
    void seek(double seconds) override { notes_->seeks.push_back(seconds); }
    std::optional<double> duration() const override { return notes_->duration; }

private:
    std::shared_ptr<PlayerNotes> notes_;
};

// Binds a real PlaybackBar to a real AppModel whose makePlayer seam returns a NotedPlayer. Tests
// act on the bar's widgets or on the model, then compare the widgets, the model's state and the
// notes.
class PlaybackBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.panels = panels;
        // Captures the shared notes by value, not the fixture. Players made later in the same test
        // append to the same lists.
        seams.makePlayer = [notes = notes](const std::filesystem::path&) -> std::unique_ptr<platform::MediaPlayer> {
            return std::make_unique<NotedPlayer>(notes);
        };
        model = AppModel::make(std::move(seams), mainQueue);
        modelSignals = std::make_unique<ModelSignals>(*model);
        // The bar keeps to the ModelSignals it is given, so those are made first and must outlive
        // it.
        bar = new PlaybackBar(*modelSignals, &window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(bar);
        window.resize(900, 80);
        // Four bytes are enough, since NotedPlayer ignores the path and never opens the file.
        audio = folder.write("interview.wav", "RIFF");
    }
    void TearDown() override {
        // The window owns the bar as its child but is a fixture member, destroyed after
        // TearDown(). Deleting the bar here takes it away before its signals and model; a deleted
        // child leaves its parent's list, so the window does not delete it a second time.
        delete bar;
        modelSignals.reset();
        model.reset();
        // Runs what is still waiting in the event loop while the main queue exists, then lets the
        // queue go last.
        processPendingEvents();
        mainQueue.reset();
    }
    /// A document whose audio is attached (the player exists).
    void openWithAudio(std::vector<double> pauses = {}) {
        // Three words, the last ending at 2.8 s. That becomes the recording's length when the
        // player reports none.
        auto document = wordsDocument({"so", "we", "met"});
        document.setPauses(std::move(pauses));
        model->setDoc(std::move(document));
        model->attachAudio(audio);
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_NE(model->player(), nullptr);
    }

    testsupport::TemporaryDirectory folder;
    std::filesystem::path audio;
    std::shared_ptr<PlayerNotes> notes = std::make_shared<PlayerNotes>();
    std::shared_ptr<AnsweredPanels> panels = std::make_shared<AnsweredPanels>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<ModelSignals> modelSignals;
    // A widget held by value needs the QApplication to exist before gtest constructs the fixture.
    QWidget window;
    PlaybackBar* bar = nullptr;
};

TEST(PlaybackRateLabelTest, ReadsAsTheLocaleWritesNumbers) {
    // At most two decimals, with trailing zeros dropped: 1.333 becomes 1.33x, 1.5 stays 1.5x and
    // 1.0 is plain 1x.
    const std::vector<std::pair<float, QString>> english = {
        {0.75f, "0.75x"}, {1.0f, "1x"}, {1.25f, "1.25x"}, {1.5f, "1.5x"}, {2.0f, "2x"}, {1.1f, "1.1x"}, {1.333f, "1.33x"}};
    // The label follows the default locale at the time of the call. That default belongs to the
    // whole process, so the test puts the C locale back at the end; other tests here expect a
    // point in 1.25x. The checks are EXPECTs, so a failure still reaches that last line.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& [rate, label] : english) EXPECT_EQ(PlaybackBar::rateLabel(rate), label) << rate;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PlaybackBar::rateLabel(1.25f), "1,25x");
    EXPECT_EQ(PlaybackBar::rateLabel(2.0f), "2x");
    QLocale::setDefault(QLocale::c());
}

// The expected centre is inset + (width - 2 × inset) × pause / duration, with the pause held
// between 0 and the duration. For 30 of 120 s that is 10 + 280 × 0.25 = 80.
TEST(PauseMarksTest, PlacesMarksAlongTheInsetTrack) {
    struct Case {
        double pause, duration, expected;
    };
    // NaN compares false with everything, so an ordinary clamp can pass it through. The table
    // wants it to land on the inset.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A 300-point slider with inset 10: the track runs from 10 to 290.
    const std::vector<Case> cases = {
        {30, 120, 80},   // a quarter of the way
        {0, 120, 10},    // the start sits on the inset
        {120, 120, 290}, // the end too
        {500, 120, 290}, // beyond the end is kept at the end
        {-4, 120, 10},   // before the start counts as the start
        {nan, 120, 10},  // an undefined position counts as the start
        {0, 0, 10},      // no length: a pause at 0 stays at the start ...
        {3, 0, 290},     // ... and any later one is at the end
        {0.0005, 0, 150}, // the length counts as 0.001 s
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PauseMarks::markCentre(c.pause, c.duration, 10, 300), c.expected)
            << c.pause << " of " << c.duration;

    PauseMarks marks;
    marks.resize(300, 20);
    // The arguments are the pauses, the duration and the inset. At width 300 the second mark is 10
    // + 280 × 60 / 120 = 150.
    marks.setMarks({30, 60}, 120, 10);
    EXPECT_EQ(marks.centres(), (std::vector<double>{80, 150}));
    // The marks lie over the slider, so without this attribute they would take the presses meant
    // for the knob.
    EXPECT_TRUE(marks.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PlaybackBarTest, WithoutAudioOffersToAttachSome) {
    // isVisible() is false for any child of a hidden window, so the window must be shown before
    // the two faces can be told apart.
    window.show();
    EXPECT_TRUE(bar->attachFace()->isVisible());
    EXPECT_FALSE(bar->playerFace()->isVisible());
    model->setDoc(wordsDocument({"hello"}));
    EXPECT_TRUE(bar->attachFace()->isVisible());

    // A cancelled panel changes nothing.
    QTest::mouseClick(bar->attachButton(), Qt::LeftButton);
    EXPECT_FALSE(model->doc()->audioPath.has_value());
    EXPECT_TRUE(bar->attachFace()->isVisible());

    // The first click found no answer set and counted as a cancel. From here the same button gets
    // the file's path.
    panels->openAnswer = audio;
    QTest::mouseClick(bar->attachButton(), Qt::LeftButton);
    EXPECT_EQ(model->doc()->audioPath, audio.string());
    EXPECT_TRUE(bar->playerFace()->isVisible());
    EXPECT_FALSE(bar->attachFace()->isVisible());
    EXPECT_EQ(bar->totalLabel()->text(), "1:00");
    // The slider counts milliseconds: 60 s × 1000.
    EXPECT_EQ(bar->slider()->maximum(), 60000);
}

// The slider's maximum is the length in milliseconds but never under 1000, which keeps its range
// from collapsing for a tiny or unknown length. The label still shows the true length, cut to
// whole seconds: 0.4 s gives 1000 and 0:00, and 2.8 s gives 2800 and 0:02.
TEST_F(PlaybackBarTest, SliderSpansAtLeastOneSecond) {
    struct Case {
        std::optional<double> playerLength;
        int sliderMaximum;
        QString total;
    };
    // Without a length from the player, the end of the last word (2.8 s) is the length.
    const std::vector<Case> cases = {{0.4, 1000, "0:00"}, {std::nullopt, 2800, "0:02"}, {3725.5, 3725500, "1:02:05"}};
    openWithAudio();
    for (const auto& c : cases) {
        // The length changes without any signal, so refresh() has to make the bar read it again.
        notes->duration = c.playerLength;
        bar->refresh();
        EXPECT_EQ(bar->slider()->minimum(), 0);
        EXPECT_EQ(bar->slider()->maximum(), c.sliderMaximum);
        EXPECT_EQ(bar->totalLabel()->text(), c.total);
    }

    // No length and no words: the slider still spans 0 to 1 and the total reads 0:00.
    model->setDoc(wordsDocument({}));
    model->attachAudio(audio);
    // The notes still hold 3725.5 from the last case, so the length must be cleared and the bar
    // refreshed before the checks.
    notes->duration = std::nullopt;
    bar->refresh();
    EXPECT_EQ(bar->slider()->maximum(), 1000);
    EXPECT_EQ(bar->totalLabel()->text(), "0:00");
}

TEST_F(PlaybackBarTest, JumpsKeepThePlayingState) {
    openWithAudio();
    window.show();
    // Starting at 3 s, a jump back of 5 would reach -2, so the seek must be held at 0. The false
    // argument leaves the model paused.
    model->seek(3, false);
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(notes->seeks.back(), 0);
    EXPECT_FALSE(model->isPlaying());
    // A jump while paused must not send a rate, because that would start the player.
    EXPECT_TRUE(notes->rates.empty());
    EXPECT_EQ(bar->elapsedLabel()->text(), "0:00");
    EXPECT_EQ(bar->backButton()->accessibleName(), "Back 5 seconds");
    // Icon-only buttons without an icon would be invisible.
    for (auto* button : {bar->backButton(), bar->playButton(), bar->forwardButton()})
        EXPECT_FALSE(button->icon().isNull()) << button->accessibleName().toStdString();
    EXPECT_EQ(bar->forwardButton()->toolTip(), "Forward 5 seconds");

    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    EXPECT_TRUE(model->isPlaying());
    // The accessible name tells what the next press will do, so it reads Pause while playing.
    EXPECT_EQ(bar->playButton()->accessibleName(), "Pause");
    // The player reports no time, so the test moves the clock itself. Forward then gives 3 + 5 = 8
    // s, which is 8000 on the slider.
    model->clock().setTime(3);
    QTest::mouseClick(bar->forwardButton(), Qt::LeftButton);
    EXPECT_EQ(notes->seeks.back(), 8);
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(bar->elapsedLabel()->text(), "0:08");
    EXPECT_EQ(bar->slider()->value(), 8000);

    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isPlaying());
    // Exactly one pause, from this press: neither of the jumps above paused the player on its way.
    EXPECT_EQ(notes->pauses, 1);
    EXPECT_EQ(bar->playButton()->accessibleName(), "Play");
}

TEST_F(PlaybackBarTest, ASpeedChosenWhilePausedWaitsForTheNextPlay) {
    openWithAudio();
    window.show();
    QMenu* menu = bar->rateButton()->menu();
    // An ASSERT, because the entries at index 3 and 4 are used below.
    ASSERT_EQ(menu->actions().size(), 5);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"0.75x", "1x", "1.25x", "1.5x", "2x"}));
    EXPECT_EQ(bar->rateButton()->text(), "1x");

    menu->actions()[3]->trigger();
    EXPECT_EQ(bar->rateButton()->text(), "1.5x");
    EXPECT_FLOAT_EQ(model->rate(), 1.5f);
    // The button and the model take the new speed at once, but the player hears nothing: a rate
    // sent to a paused player would start it.
    EXPECT_TRUE(notes->rates.empty());
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    // One entry, so play starts directly at 1.5 and not at 1 with a correction after it.
    EXPECT_EQ(notes->rates, (std::vector<float>{1.5f}));

    // While playing the player changes speed at once.
    menu->actions()[4]->trigger();
    EXPECT_EQ(notes->rates, (std::vector<float>{1.5f, 2.0f}));
    EXPECT_EQ(bar->rateButton()->text(), "2x");
}

TEST_F(PlaybackBarTest, ScrubbingSeeksOnlyWhenTheDragEnds) {
    openWithAudio();
    window.show();
    QSlider* slider = bar->slider();
    // Setting the slider down and then moving its position makes Qt emit sliderPressed and
    // sliderMoved, the same signals a drag by mouse gives.
    slider->setSliderDown(true);
    EXPECT_TRUE(bar->scrubbing());
    slider->setSliderPosition(30000);
    slider->setSliderPosition(42000);
    // The label previews the knob's position, 42000 ms, although the player has not been told to
    // move.
    EXPECT_EQ(bar->elapsedLabel()->text(), "0:42");
    EXPECT_TRUE(notes->seeks.empty());
    // The clock does not pull the knob back during the drag.
    model->clock().setTime(1);
    EXPECT_EQ(slider->sliderPosition(), 42000);
    EXPECT_EQ(bar->elapsedLabel()->text(), "0:42");
    slider->setSliderDown(false);
    EXPECT_FALSE(bar->scrubbing());
    // One seek to the last position. The stop at 30 s on the way leaves no trace.
    EXPECT_EQ(notes->seeks, (std::vector<double>{42}));
    EXPECT_FALSE(model->isPlaying());
    EXPECT_DOUBLE_EQ(bar->scrubValue(), 42);

    // With the real mouse: pressing the knob and dragging it moves nothing until the release.
    window.resize(900, 80);
    // Lets the layout give the slider its final place and size before points are worked out from
    // them.
    QApplication::processEvents();
    notes->seeks.clear();
    model->seek(0, false);
    // The seek to 0 was noted too, so the list is emptied again before the mouse is pressed.
    notes->seeks.clear();
    // The inset is measured outside the slider, so taking away the slider's x turns it into the
    // slider's own coordinates. The point falls on the knob while it stands at 0.
    const QPoint knob(PlaybackBar::trackInset - slider->x(), slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, knob);
    QTest::mouseMove(slider, QPoint(slider->width() / 2, slider->height() / 2));
    EXPECT_TRUE(notes->seeks.empty());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_EQ(notes->seeks.size(), 1u);
    // The middle of the slider is about half of 60 s. The 3 s of play allow for the knob's length
    // and for where on the knob it was grabbed.
    EXPECT_NEAR(notes->seeks.front(), 30, 3);
}

TEST_F(PlaybackBarTest, PauseMarksShowOnlyForARecordingWithPauses) {
    openWithAudio();
    window.show();
    EXPECT_FALSE(bar->pauseSymbol()->isVisible());
    EXPECT_TRUE(bar->pauseMarks()->centres().empty());

    // Opens a second document with a new player. Its pauses at 15 and 45 s of 60 lie at a quarter
    // and three quarters.
    openWithAudio({15, 45});
    EXPECT_TRUE(bar->pauseSymbol()->isVisible());
    EXPECT_EQ(bar->pauseSymbol()->toolTip(), "The orange marks on the timeline show where the recording was paused.");
    const auto centres = bar->pauseMarks()->centres();
    const double width = bar->pauseMarks()->width();
    ASSERT_EQ(centres.size(), 2u);
    // The inset of 10 at both ends leaves width - 20 for the track. If the marks were 820 wide,
    // the centres would be 210 and 610.
    EXPECT_DOUBLE_EQ(centres[0], 10 + (width - 20) * 0.25);
    EXPECT_DOUBLE_EQ(centres[1], 10 + (width - 20) * 0.75);
    // A mark sits where the knob stands at that position.
    const int sliderInMarks = bar->slider()->mapTo(bar, QPoint(0, 0)).x() - bar->pauseMarks()->mapTo(bar, QPoint(0, 0)).x();
    // The knob's length depends on the style. Qt moves the knob's left edge over the slider's
    // width less that length, so half a knob is added to get its centre. With a width of 820 and a
    // knob of 20, 15 s gives 200 + 10 = 210.
    const int knobLength = bar->slider()->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, bar->slider());
    const double knobCentre = sliderInMarks + knobLength / 2.0 +
                              QStyle::sliderPositionFromValue(0, bar->slider()->maximum(), 15000,
                                                              bar->slider()->width() - knobLength);
    // Two pixels of play, because Qt rounds the knob to whole pixels and the marks use a fixed
    // inset while the knob's length varies with the style.
    EXPECT_NEAR(knobCentre, centres[0], 2);
}

TEST_F(PlaybackBarTest, DrawsTheMarksOverTheSliderInOrange) {
    openWithAudio({15, 45});
    model->setRate(1.25f);
    model->seek(22, false);
    window.resize(900, 60);
    window.show();
    processPendingEvents();
    const QImage picture = bar->grab().toImage();
    saveScreenshot(picture, "playback-bar.png");
    // The picture shows the whole bar, so the marks' own coordinates are shifted by their place in
    // it. They are then used directly as pixels, which needs a device pixel ratio of 1.
    const QPoint origin = bar->pauseMarks()->mapTo(bar, QPoint(0, 0));
    const int middle = origin.y() + bar->pauseMarks()->height() / 2;
    for (const double centre : bar->pauseMarks()->centres()) {
        // Samples four pixels below the middle, so a mark must reach at least that far down to be
        // found.
        const QColor pixel = picture.pixelColor(origin.x() + static_cast<int>(centre), middle + 4);
        // Bounds instead of one exact colour: smoothing at the edges may change the shade, but a
        // white or grey pixel cannot have strong red with so little blue.
        EXPECT_GT(pixel.red(), 150) << centre;
        EXPECT_LT(pixel.blue(), 80) << centre;
    }

    // Taking the player away brings back the attach face, even though the document stays open.
    model->loadPlayer(std::nullopt);
    processPendingEvents();
    saveScreenshot(bar->grab().toImage(), "playback-bar-without-audio.png");
    EXPECT_TRUE(bar->attachFace()->isVisible());
}

TEST_F(PlaybackBarTest, SpaceTogglesPlaybackButStillTypesInTextFields) {
    openWithAudio();
    auto* field = new QLineEdit(&window);
    auto* editor = new QPlainTextEdit(&window);
    window.layout()->addWidget(field);
    window.layout()->addWidget(editor);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() is null while no window is active, and the key clicks below need
    // a widget, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    bar->slider()->setFocus();
    // Sent to whichever widget has the focus, as a real key press would be, so the shortcut has to
    // work from inside the bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(model->isPlaying());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(model->isPlaying());

    const std::size_t ratesBefore = notes->rates.size();
    field->setFocus();
    QTest::keyClicks(field, "Ann Lee");
    EXPECT_EQ(field->text(), "Ann Lee");
    editor->setFocus();
    QTest::keyClicks(editor, "so we met");
    EXPECT_EQ(editor->toPlainText(), "so we met");
    EXPECT_FALSE(model->isPlaying());
    // Two spaces in the editor could start and pause playback and leave isPlaying() false. The
    // start would still have added a rate, so the count is compared too.
    EXPECT_EQ(notes->rates.size(), ratesBefore);

    // Without a player there is nothing to toggle.
    model->loadPlayer(std::nullopt);
    bar->slider()->setFocus();
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(model->isPlaying());
}

// ----- Qt Multimedia through PulseAudio -----

// One sound server for the suite: Qt connects to the server once per process.
class QtMediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves both pointers null when there is no PulseAudio, which is what SetUp() tests
        // before skipping.
        if (!testsupport::PulseAudioServer::available()) return;
        folder = new testsupport::TemporaryDirectory;
        pulse = new testsupport::PulseAudioServer(*folder / "pulse");
        // Called once the server exists and before the suite makes its first player.
        QtMediaPlayer::chooseBackend();
    }
    static void TearDownTestSuite() {
        // The server's directory lies inside the folder, so the server goes first. After a skipped
        // setup both pointers are null and the deletes do nothing.
        delete pulse;
        delete folder;
        pulse = nullptr;
        folder = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp() also keeps the test's body from running.
        if (!pulse) GTEST_SKIP() << "pulseaudio is not installed";
        wav = files / "spoken.wav";
        const auto spoken = testsupport::runCommand(
            testsupport::espeakCommand({"-v", "en-us", "-s", "175", "-w", wav.string(), "one two three four five six"}));
        ASSERT_TRUE(spoken.succeeded()) << spoken.summary();
    }

    static inline testsupport::TemporaryDirectory* folder = nullptr;
    static inline testsupport::PulseAudioServer* pulse = nullptr;
    testsupport::TemporaryDirectory files;
    std::filesystem::path wav;
};

TEST_F(QtMediaPlayerTest, ControllerPlaysAFileToTheEndAtTheChosenSpeed) {
    auto mainQueue = std::make_shared<QtMainQueue>();
    AppModelSeams seams;
    seams.makePlayer = QtMediaPlayer::factory();
    auto model = AppModel::make(std::move(seams), mainQueue);
    model->setDoc(wordsDocument({"one", "two", "three", "four", "five", "six"}));
    model->attachAudio(wav);
    // The model holds the player by its interface; the cast gives access to the Qt object inside,
    // whose rate and state are checked below.
    auto* player = dynamic_cast<QtMediaPlayer*>(model->player());
    ASSERT_NE(player, nullptr);
    // Qt learns the length while it loads the file in the background, so events must run before
    // the value can be read.
    ASSERT_TRUE(processEventsUntil([&] { return player->duration().has_value(); })) << "the length never became known";
    const double length = *player->duration();
    // Six words at 175 a minute take about 6 / 175 × 60, or 2 s. The bounds leave room for the
    // voice's own timing.
    EXPECT_GT(length, 1.0);
    EXPECT_LT(length, 6.0);

    // Qt's states as they come: on a busy machine the short file may be over before the test
    // looks again, so what is checked is that playing was reached, not that it still lasts.
    std::vector<QMediaPlayer::PlaybackState> states;
    // Connected before playback starts, so that the first change of state cannot be missed.
    QObject::connect(&player->qtPlayer(), &QMediaPlayer::playbackStateChanged,
                     [&states](QMediaPlayer::PlaybackState state) { states.push_back(state); });
    model->togglePlayback();
    ASSERT_TRUE(model->isPlaying());
    ASSERT_TRUE(processEventsUntil([&] { return model->clock().time() > 0.3; })) << "the position never moved";
    EXPECT_TRUE(processEventsUntil([&] { return std::count(states.begin(), states.end(), QMediaPlayer::PlayingState) > 0; }));
    // The end of the file ends playback.
    ASSERT_TRUE(processEventsUntil([&] { return !model->isPlaying(); }, std::chrono::seconds(60)));
    // The model may end playback slightly before the reported length, so the clock is allowed to
    // fall short by the model's own margin.
    EXPECT_GE(model->clock().time(), length - AppModel::endOfFileMargin);
    // Qt's player leaves its playing state on its own event loop, a moment after being told.
    EXPECT_TRUE(processEventsUntil([&] { return player->qtPlayer().playbackState() != QMediaPlayer::PlayingState; }));

    // 1.5x chosen while paused reaches the player at the next play.
    model->seek(0, false);
    model->setRate(1.5f);
    EXPECT_DOUBLE_EQ(player->qtPlayer().playbackRate(), 1.0);
    model->togglePlayback();
    // Checked without running events in between: the play call itself must pass the rate on.
    EXPECT_DOUBLE_EQ(player->qtPlayer().playbackRate(), 1.5);
    ASSERT_TRUE(processEventsUntil([&] { return model->clock().time() > 0.3; }));
    // Paused unless the file has already played to its end (a toggle then would play it again).
    if (model->isPlaying()) model->togglePlayback();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_TRUE(processEventsUntil([&] { return player->qtPlayer().playbackState() != QMediaPlayer::PlayingState; }));

    // A seek while paused moves the position the player reports.
    model->seek(1.0, false);
    // One second is 1000 ms. Qt moves the position later on its event loop and may not land on it
    // exactly, hence the wait and the 50 ms of play.
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(player->qtPlayer().position() - 1000) < 50; }));
    // The player goes with the model while states, which the connected lambda writes to, still
    // exists.
    model.reset();
    processPendingEvents();
}

// The media backend's own debugging lines (">>>> listing codecs" as it loads) never reach
// standard error; a message of anyone else still does.
TEST_F(QtMediaPlayerTest, TheMediaBackendLeavesNoLinesOnStandardError) {
    const auto log = files / "stderr.txt";
    // Empties what is buffered to the real standard error, so it does not end up in the log.
    std::fflush(stderr);
    // The redirection works on the descriptor, not on the stream, so it also catches libraries
    // that write to it directly. The copy is needed to put it back.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Checked before the redirection, so that an early return leaves standard error as it was.
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    {
        auto player = QtMediaPlayer::factory()(wav);
        auto* qtPlayer = dynamic_cast<QtMediaPlayer*>(player.get());
        // An EXPECT, since returning here would leave the process writing its errors to the log.
        // The enclosing block also destroys the player before the log closes, so lines written on
        // its way out are caught.
        EXPECT_TRUE(qtPlayer && processEventsUntil([&] { return qtPlayer->duration().has_value(); }));
        qWarning("a warning of our own");
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::string written = platform::readFileContents(log);
    EXPECT_EQ(written.find(">>>>"), std::string::npos) << written;
    // Also proves that the capture worked; without it an empty log would pass the check above.
    EXPECT_NE(written.find("a warning of our own"), std::string::npos) << written;
}

TEST_F(QtMediaPlayerTest, ReadsAndPlaysMp3AndM4a) {
    for (const std::string extension : {"mp3", "m4a"}) {
        const auto file = files / ("spoken." + extension);
        const auto converted =
            testsupport::runCommand({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), file.string()});
        ASSERT_TRUE(converted.succeeded()) << converted.summary();
        // Uses the player directly, without a model, so the observer and the rate are tested on
        // their own.
        QtMediaPlayer player(file);
        ASSERT_TRUE(processEventsUntil([&] { return player.duration().has_value(); })) << extension;
        std::vector<double> ticks;
        const auto token = player.addPeriodicTimeObserver(std::chrono::milliseconds(100),
                                                          [&ticks](double seconds) { ticks.push_back(seconds); });
        player.setRate(1.0f);
        ASSERT_TRUE(processEventsUntil([&] { return !ticks.empty() && ticks.back() > 0.3; })) << extension;
        player.pause();
        // ticks is declared after player and so is destroyed before it. Removing the observer
        // first means the lambda cannot be called with a vector that is gone.
        player.removeTimeObserver(token);
        const std::size_t heard = ticks.size();
        // Long enough for two more ticks at 100 ms.
        QTest::qWait(250);
        EXPECT_EQ(ticks.size(), heard) << "an observer was called after its removal";
    }
}

TEST(QtMediaPlayerWithoutSoundTest, WithoutASoundServerPlayStopsAndSaysWhy) {
    testsupport::ScopedEnvironment noServer;
    noServer.set("PULSE_SERVER", "unix:/nonexistent/native");
    QtMediaPlayer::chooseBackend();
    // Qt connects once per process. If the suite above ran in the same process, its server's
    // output is still listed and the silent case cannot be made.
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this process already talks to a sound server";
    testsupport::TemporaryDirectory files;
    const auto wav = files / "spoken.wav";
    ASSERT_TRUE(testsupport::runCommand(testsupport::espeakCommand({"-w", wav.string(), "one two three"})).succeeded());
    std::vector<std::string> problems;
    QtMediaPlayer player(wav, [&problems](const std::string& message) { problems.push_back(message); });
    // The length comes from the file, so it becomes known even with nothing to play through.
    ASSERT_TRUE(processEventsUntil([&] { return player.duration().has_value(); }));
    player.setRate(1.0f);
    // No events run between setRate() and this check, so the message must come during the call,
    // and just once.
    EXPECT_EQ(problems, (std::vector<std::string>{QtMediaPlayer::noSoundOutputMessage}));
    EXPECT_NE(player.qtPlayer().playbackState(), QMediaPlayer::PlayingState);
}

} // namespace
} // namespace vellacord::app::testing

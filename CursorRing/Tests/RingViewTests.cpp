// The ring's panel, view and the in-window trigger with real widgets offscreen: drags and drops
// with file URLs, and the pictures of rings of 1, 4 and 8 actions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

#include "CursorRing/InWindowTrigger.hpp"
#include "CursorRing/RingController.hpp"
#include "CursorRing/RingPanel.hpp"
#include "CursorRing/RingView.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "RingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace cursorring {
namespace {

using testing::HandClock;

// Goes through std::string because the test folder hands out filesystem paths while Qt wants a
// QString.
QUrl viewFile(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

void saveRingPicture(const QImage& picture, const char* name) {
    const char* folder = std::getenv("VELLACORD_SCREENSHOT_DIR");
    // Pictures are written only when the variable names a folder. Unset or empty, the test still
    // checks its pixels but leaves nothing behind.
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    picture.save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
}

RingAction anyFile(const std::string& id, const std::string& title, const std::string& symbol) {
    // Accepts any non-empty list whatever the type, so these tests depend on positions and events
    // and not on extensions.
    return {id, title, symbol, [](const QList<QUrl>& urls) { return !urls.isEmpty(); }};
}

/// A controller with the real panel, a hand clock and a drag identity of the test's.
struct PanelRig {
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder / "settings.json"};
    RingSettings settings{defaults, "cursorRing"};
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    long long identity = 1;
    std::vector<std::pair<std::string, QList<QUrl>>> performed;
    // Held by pointer because it is built in the constructor body, after the environment has been
    // filled in. As the last member it is destroyed first, while the settings and the list its
    // callbacks use still exist.
    std::unique_ptr<RingController> controller;

    PanelRig() {
        RingEnvironment environment;
        environment.clock = clock;
        environment.dragIdentity = [this] { return identity; };
        // The button counts as held for good, so the rule that closes a ring after a release does
        // not interfere here.
        environment.leftButtonDown = [] { return true; };
        controller = std::make_unique<RingController>(
            settings, RingGeometry{34, 112, 24},
            [] {
                return std::vector<RingAction>{anyFile("a", "Transcribe", "waveform"), anyFile("b", "Attach", "paperclip"),
                                               anyFile("c", "Open", "doc.text"), anyFile("d", "Export", "doc")};
            },
            [this](const RingAction& action, const QList<QUrl>& urls) { performed.emplace_back(action.id, urls); },
            std::move(environment));
        // Without motion the ring is at full size and opacity at once, so no test has to wait for
        // an animation.
        controller->panelStyle.reduceMotion = true;
    }
    // The cast holds because this rig sets no makePanel of its own and the controller uses the
    // real panel. The tests call it after the ring has been opened.
    RingHostingView* hosting() const { return static_cast<RingPanel*>(controller->panel())->hosting(); }
    /// A point of the hosting view at `offset` from its centre (y up).
    QPointF at(QPointF offset) const {
        // Converted to QRectF first: the centre of an integer QRect 272 wide is 135, while the
        // floating one gives the true 136.
        const QPointF mid = QRectF(hosting()->rect()).center();
        // Widget coordinates grow downwards, so y is subtracted. An offset of (0, 70) becomes
        // (136, 66).
        return {mid.x() + offset.x(), mid.y() - offset.y()};
    }
};

TEST(RingPanelTest, TheSourcesOperationsDecideWhatTheRingAnswers) {
    PanelRig rig;
    const auto pdf = rig.folder.write("a.pdf", "x");
    QMimeData data;
    data.setUrls({viewFile(pdf)});
    ASSERT_TRUE(rig.controller->presentForDrag(rig.controller->centre() + QPointF(500, 400), {viewFile(pdf)}));
    auto* panel = static_cast<RingPanel*>(rig.controller->panel());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->size(), QSize(272, 272));
    RingHostingView* view = rig.hosting();
    // Qt sends moves and drops to the widget that took the drag's enter.
    QDragEnterEvent enter(rig.at({0, 0}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::AltModifier);
    // Sent straight to the view, without a real drag session. The handlers run inside this call,
    // so the results can be checked on the next line.
    QApplication::sendEvent(view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    struct Case {
        const char* name;
        Qt::DropActions allowed;
        QPointF offset;
        Qt::DropAction answer;
    };
    // With four actions the offsets up, right and down lie on segments 0, 1 and 2. Copy is
    // answered whenever the source allows it, and link serves when it is the only choice. A source
    // that allows only a move is refused even over a segment, and the hub is refused because
    // nothing lies under the pointer.
    const std::vector<Case> cases = {
        {"copy on a segment", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, {0, 70}, Qt::CopyAction},
        {"link only", Qt::LinkAction, {70, 0}, Qt::LinkAction},
        {"move only", Qt::MoveAction, {0, -70}, Qt::IgnoreAction},
        {"the hub", Qt::CopyAction, {0, 10}, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDragMoveEvent move(rig.at(c.offset).toPoint(), c.allowed, &data, Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(view, &move);
        EXPECT_EQ(move.isAccepted(), c.answer != Qt::IgnoreAction);
        // The drop action is compared only for accepted moves; for the refused ones the accepted
        // flag already gives the answer.
        if (move.isAccepted()) {
            EXPECT_EQ(move.dropAction(), c.answer);
        }
    }
    // A drop on the hub runs nothing and closes the ring.
    QDropEvent onHub(rig.at({0, 5}), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &onHub);
    EXPECT_FALSE(onHub.isAccepted());
    EXPECT_FALSE(rig.controller->isPresented());
    EXPECT_FALSE(panel->isVisible());
    // An action would run from the queue, so the queue has to be emptied before an empty list
    // proves anything.
    rig.clock->runPosted();
    EXPECT_TRUE(rig.performed.empty());
}

TEST(RingPanelTest, DroppingOnASegmentRunsItAndLeavingClosesForTheDrag) {
    PanelRig rig;
    const auto pdf = rig.folder.write("a.pdf", "x");
    QMimeData data;
    data.setUrls({viewFile(pdf)});
    ASSERT_TRUE(rig.controller->presentForDrag({600, 400}, {viewFile(pdf)}));
    RingHostingView* view = rig.hosting();
    QDragEnterEvent enter(rig.at({0, 0}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the enter is taken so that moves follow";
    // Left of the centre is 270 degrees clockwise from the top, which is segment 3 of 4 and so the
    // action with id "d".
    QDragMoveEvent move(rig.at({-70, 0}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(rig.controller->model().highlighted(), 3);
    // The drop falls on the same spot as the last move, so the segment highlighted by the move is
    // the one that runs.
    QDropEvent drop(rig.at({-70, 0}), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(rig.controller->isPresented());
    // The ring is already closed at this point, but the action itself is still waiting in the
    // queue.
    rig.clock->runPosted();
    ASSERT_EQ(rig.performed.size(), 1u);
    EXPECT_EQ(rig.performed[0].first, "d");
    EXPECT_EQ(rig.performed[0].second, QList<QUrl>{viewFile(pdf)});

    // A drag that leaves the panel closes the ring for the rest of that drag.
    rig.identity = 2;
    ASSERT_TRUE(rig.controller->presentForDrag({600, 400}, {viewFile(pdf)}));
    QDragEnterEvent again(rig.at({0, 0}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(rig.hosting(), &again);
    // Leaving is not a cancelled attempt that may be repeated: it marks identity 2 as finished, so
    // the last opening below is refused.
    QDragLeaveEvent leave;
    QApplication::sendEvent(rig.hosting(), &leave);
    EXPECT_FALSE(rig.controller->isPresented());
    EXPECT_FALSE(rig.controller->presentForDrag({600, 400}, {viewFile(pdf)}));
}

/// A window's content with the in-window trigger.
struct TriggerRig : PanelRig {
    // Belongs to the derived part, so the widget is destroyed before the controller in the base,
    // to which its trigger refers.
    QWidget view;
    Qt::KeyboardModifiers held = Qt::NoModifier;
    std::vector<QList<QUrl>> plainDrops;
    RingDropDelegate* delegate;

    TriggerRig() {
        view.resize(400, 300);
        // The callback gets the files of drops that land on the window itself instead of on the
        // ring.
        delegate = cursorRing(&view, *controller, [this](const QList<QUrl>& urls) { plainDrops.push_back(urls); });
        // The trigger asks this function for the keyboard state, so a test sets held between
        // events. The events sent below carry no modifier themselves.
        delegate->modifiers = [this] { return held; };
        // A fixed position in place of the mouse, apart from where the events say they are. The
        // ring is expected to open centred on it.
        delegate->pointer = [] { return QPointF(500, 300); };
    }
    // Returns whether the widget accepted the event. Drop and DragEnter are recognised by type,
    // and any other value is sent as a move, so only those three kinds of event should be asked
    // for.
    bool send(QEvent::Type type, QMimeData& data) {
        if (type == QEvent::Drop) {
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &drop);
            return drop.isAccepted();
        }
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &enter);
            return enter.isAccepted();
        }
        QDragMoveEvent move(QPoint(60, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        return move.isAccepted();
    }
};

TEST(InWindowTriggerTest, TheKeyOpensTheRingMidDragAndPlainDropsReachTheWindow) {
    TriggerRig rig;
    // The directory has to exist, since the slash that marks a folder is added after a look at the
    // disk.
    std::filesystem::create_directory(rig.folder / "scans");
    const auto audio = rig.folder.write("talk.mp3", "x");
    QMimeData data;
    data.setUrls({viewFile(audio), viewFile(rig.folder / "scans")});
    EXPECT_TRUE(rig.send(QEvent::DragEnter, data));
    EXPECT_TRUE(rig.send(QEvent::DragMove, data));
    EXPECT_FALSE(rig.controller->isPresented()) << "no ring without the key";
    // Alt is the default key, and Control held along with it does not prevent the match.
    rig.held = Qt::AltModifier | Qt::ControlModifier;
    // The drag entered without the key. Pressing it later is enough, because each move checks the
    // keyboard again and no second enter is needed.
    EXPECT_TRUE(rig.send(QEvent::DragMove, data));
    ASSERT_TRUE(rig.controller->isPresented());
    EXPECT_EQ(rig.controller->centre(), QPointF(500, 300));
    rig.controller->dismiss();

    // A plain drop hands the files over, the folder marked.
    rig.held = Qt::NoModifier;
    EXPECT_TRUE(rig.send(QEvent::DragEnter, data));
    EXPECT_TRUE(rig.send(QEvent::Drop, data));
    ASSERT_EQ(rig.plainDrops.size(), 1u);
    EXPECT_EQ(rig.plainDrops[0].size(), 2);
    EXPECT_EQ(rig.plainDrops[0][0], viewFile(audio));
    EXPECT_TRUE(rig.plainDrops[0][1].path().endsWith(QStringLiteral("/scans/")));

    // Switched off: the key opens nothing, plain drops still arrive.
    rig.settings.setEnabled(false);
    rig.held = Qt::AltModifier;
    // A new identity, so that the missing ring is due to the setting and not to something
    // remembered about the earlier drag.
    rig.identity = 3;
    EXPECT_TRUE(rig.send(QEvent::DragEnter, data));
    EXPECT_TRUE(rig.send(QEvent::DragMove, data));
    EXPECT_FALSE(rig.controller->isPresented());
    EXPECT_TRUE(rig.send(QEvent::Drop, data));
    // The switch affects the ring alone: this is the second plain drop to arrive, after the one
    // made while the setting was on.
    EXPECT_EQ(rig.plainDrops.size(), 2u);

    // A drag without files is refused and opens nothing.
    rig.settings.setEnabled(true);
    QMimeData text;
    text.setText(QStringLiteral("words"));
    // The data does carry a URL, but a web link and not a file, so an enter with it is refused
    // just as plain text would be.
    text.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    EXPECT_FALSE(rig.send(QEvent::DragEnter, text));
    EXPECT_FALSE(rig.send(QEvent::Drop, text));
    EXPECT_FALSE(rig.controller->isPresented());
    EXPECT_EQ(rig.plainDrops.size(), 2u);
}

TEST(RingViewTest, PicturesOfOneFourAndEightActions) {
    const std::vector<RingAction> all{
        anyFile("1", "Transcribe", "waveform"),       anyFile("2", "Attach to transcript", "paperclip"),
        anyFile("3", "Open transcript", "doc.text"),  anyFile("4", "Export transcript", "square.and.arrow.up"),
        anyFile("5", "Add to Batch OCR", "doc.text.viewfinder"), anyFile("6", "Add and run Batch OCR", "text.viewfinder"),
        anyFile("7", "Seventh action", "doc"),        anyFile("8", "Eighth", "folder")};
    const RingGeometry geometry{34, 112, 24};
    // One segment is a whole ring without gaps, four are capped in label width and eight are at
    // its lower limit, so the three pictures cover the different layouts.
    for (int count : {1, 4, 8}) {
        SCOPED_TRACE(count);
        RingModel model(geometry);
        model.setActions(std::vector<RingAction>(all.begin(), all.begin() + count));
        // Segment 0 is centred on the top for every count, so the same pixel can be tested in all
        // three pictures.
        model.setHighlighted(0);
        RingView view(model, true);
        // The model has not been marked as shown, so without this the view would be grabbed small
        // and fully transparent.
        view.setReduceMotion(true);
        const QImage picture = view.grab().toImage();
        // The side equals the diameter, 2 * (112 + 24), so the centre used for the pixels below is
        // (136, 136).
        ASSERT_EQ(picture.size(), QSize(272, 272));
        saveRingPicture(picture, ("ring-" + std::to_string(count) + ".png").c_str());
        const QColor accent = view.palette().color(QPalette::Highlight);
        // The highlighted top segment is filled with the accent near its inner edge; the hub is not.
        const QColor top = picture.pixelColor(136 - 3, 136 - 40);
        // The pixel lies about 40 points from the centre, 6 beyond the inner radius of 34. The
        // three channel differences are summed, and up to 29 is allowed for blending and
        // smoothing.
        EXPECT_LT(std::abs(top.red() - accent.red()) + std::abs(top.green() - accent.green()) + std::abs(top.blue() - accent.blue()), 30);
        // Offset by 12 in both directions, this pixel is about 17 points from the centre and so
        // well inside the hub.
        const QColor hub = picture.pixelColor(136 - 12, 136 + 12);
        EXPECT_GT(std::abs(hub.red() - accent.red()) + std::abs(hub.blue() - accent.blue()), 60);
        // Beyond the disc only the faint square remains.
        EXPECT_LT(picture.pixelColor(3, 3).alpha(), 10);
    }
    // Without reduced motion a hidden ring is small and invisible; shown it grows to full size.
    RingModel model(geometry);
    model.setActions({all[0]});
    RingView view(model, false);
    // The resting state before the opening animation: 86 percent of full size and fully
    // transparent.
    EXPECT_DOUBLE_EQ(view.currentScale(), 0.86);
    EXPECT_DOUBLE_EQ(view.currentOpacity(), 0);
    // Switching motion off takes effect at once, even on a ring whose model has not been shown:
    // scale and opacity jump to 1.
    view.setReduceMotion(true);
    EXPECT_DOUBLE_EQ(view.currentScale(), 1);
    EXPECT_DOUBLE_EQ(view.currentOpacity(), 1);
    // A click on a segment chooses it.
    int chosen = -1;
    // Replaces the model's callback, so the click is caught here without a controller. The
    // starting value of -1 is no valid index and would reveal that no call came.
    model.choose = [&chosen](int index) { chosen = index; };
    // The point is 70 above the centre, between the radii of 34 and 112, and the single segment
    // spans the full turn, so the expected index is 0. The press alone chooses; no release is
    // sent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(136, 136 - 70), QPointF(136, 136 - 70), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(chosen, 0);
}

} // namespace
} // namespace cursorring

// The ring controller as a state machine: a hand clock, a recording panel, and a drag identity and
// button state the test sets.

#include <gtest/gtest.h>

#include "CursorRing/RingController.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "RingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace cursorring {
namespace {

using testing::DragWorld;

// Builds the URL from text alone. The paths need not exist on disk, since the accept rules below
// look only at how a path ends.
QUrl controllerFile(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

// The id doubles as the title, which is why the announcement checked below reads "pdf1, pdf2". The
// suffix is captured by value, so the rule stays valid after this function returns.
RingAction action(const std::string& id, const char* extension) {
    const QString suffix = QString::fromUtf8(extension);
    return {id, id, "doc", [suffix](const QList<QUrl>& urls) {
                for (const QUrl& url : urls)
                    if (!url.path().endsWith(suffix)) return false;
                // An empty list passes the loop without a refusal, so it has to be turned down
                // here.
                return !urls.isEmpty();
            }};
}

// Member order matters: settings refers to defaults, whose file lies in folder, and the controller
// takes settings and callbacks into this object. The controller is declared after all of these, so
// it is built after them and destroyed before them. The lambdas hold this, so a Rig must stay
// where it was built.
struct Rig {
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder / "settings.json"};
    RingSettings settings{defaults, "cursorRing"};
    DragWorld world;
    std::vector<RingAction> offered{action("pdf1", ".pdf"), action("pdf2", ".pdf"), action("mp3", ".mp3")};
    int asked = 0;
    std::vector<std::pair<std::string, QList<QUrl>>> performed;
    RingController controller{settings, RingGeometry{34, 112, 24},
                              [this] {
                                  // Counts how often the controller asks for actions, so a test
                                  // can tell a refusal made before asking from one made after. The
                                  // list is returned as it stands at that moment, so changing
                                  // offered affects the next opening.
                                  ++asked;
                                  return offered;
                              },
                              [this](const RingAction& a, const QList<QUrl>& urls) {
                                  // The ring is gone before an action runs.
                                  EXPECT_FALSE(controller.isPresented());
                                  performed.emplace_back(a.id, urls);
                              },
                              world.environment()};
    const QList<QUrl> pdf{controllerFile("/scans/a.pdf")};
    const QPointF middle{640, 400};

    bool openDrag(QPointF at = {640, 400}) { return controller.presentForDrag(at, pdf); }
    std::optional<int> highlighted() { return controller.model().highlighted(); }
};

TEST(RingControllerTest, OpeningForADragPlacesAndShowsTheRing) {
    Rig rig;
    ASSERT_TRUE(rig.openDrag());
    EXPECT_TRUE(rig.controller.isPresented());
    EXPECT_EQ(rig.controller.mode(), RingModel::Mode::drag);
    // The panel is a square around the centre with a half side of 112 + 24 = 136. At (640, 400)
    // that gives an origin of (504, 264) and a side of 272, which fits the screen without
    // shifting.
    EXPECT_EQ(rig.world.panel.frame, QRectF(640 - 136, 400 - 136, 272, 272));
    EXPECT_TRUE(rig.world.panel.visible);
    EXPECT_FALSE(rig.world.panel.key);
    EXPECT_FALSE(rig.world.panel.allowsKey);
    EXPECT_EQ(rig.controller.model().actions().size(), 2u);
    EXPECT_EQ(rig.controller.lastAnnouncement(), QStringLiteral("pdf1, pdf2"));
    // The model turns shown in posted work, not inside the opening call, so the flag is still
    // false until the clock runs its queue.
    EXPECT_FALSE(rig.controller.model().isShown());
    rig.world.clock->runPosted();
    EXPECT_TRUE(rig.controller.model().isShown());
    // Already shown: no second opening.
    EXPECT_FALSE(rig.openDrag());
    // One panel was made although the ring was asked to open twice.
    EXPECT_EQ(rig.world.panel.made, 1);
}

// The setting governs drags alone. It is checked before the actions are asked for, hence the count
// of 0, while a choice ring opens regardless and takes the keyboard, which a drag ring does not.
TEST(RingControllerTest, SwitchedOffOnlyTheChoiceRingOpens) {
    Rig rig;
    rig.settings.setEnabled(false);
    EXPECT_FALSE(rig.openDrag());
    EXPECT_EQ(rig.asked, 0);
    EXPECT_TRUE(rig.controller.presentForChoice(rig.middle, rig.pdf));
    EXPECT_EQ(rig.controller.mode(), RingModel::Mode::choice);
    EXPECT_TRUE(rig.world.panel.key);
    EXPECT_TRUE(rig.world.panel.allowsKey);
}

TEST(RingControllerTest, ADragNoActionTakesIsRefusedOnce) {
    Rig rig;
    const QList<QUrl> text{controllerFile("/notes/a.txt")};
    EXPECT_FALSE(rig.controller.presentForDrag(rig.middle, text));
    EXPECT_EQ(rig.asked, 1);
    // The PDF would match two actions, but the refusal was stored under drag identity 1. The call
    // fails without asking again, so asked stays at 1 until the identity changes.
    EXPECT_FALSE(rig.controller.presentForDrag(rig.middle, rig.pdf));
    EXPECT_EQ(rig.asked, 1);
    EXPECT_FALSE(rig.world.panel.visible);
    rig.world.identity = 2;
    EXPECT_TRUE(rig.openDrag());
    EXPECT_EQ(rig.asked, 2);
}

// All ten rules accept a PDF, so the limit of eight does the cutting. It keeps the front of the
// list, p0 to p7, and drops p8 and p9.
TEST(RingControllerTest, TenAcceptedActionsShowTheFirstEight) {
    Rig rig;
    rig.offered.clear();
    for (int i = 0; i < 10; ++i) rig.offered.push_back(action("p" + std::to_string(i), ".pdf"));
    ASSERT_TRUE(rig.openDrag());
    ASSERT_EQ(rig.controller.model().actions().size(), 8u);
    EXPECT_EQ(rig.controller.model().actions().back().id, "p7");
}

// Each of these closings marks the current drag identity as finished. A second opening under
// identity 1 is refused, and any other number, here 7, counts as a new drag.
TEST(RingControllerTest, ClosingForADragKeepsItClosedForThatDrag) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> close;
    };
    const std::vector<Case> cases = {
        {"pointer beyond the band", [](Rig& rig) { EXPECT_EQ(rig.controller.track({0, 137}), std::nullopt); }},
        {"drag leaves the panel", [](Rig& rig) { rig.controller.closeForThisDrag(); }},
        {"timeout", [](Rig& rig) {
             // The timeout is 10 seconds: the ring is still open at 9.9 and gone at 10.1. The
             // button stays down throughout, so a release cannot be what closes it.
             rig.world.clock->advance(9.9);
             EXPECT_TRUE(rig.controller.isPresented());
             rig.world.clock->advance(0.2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.openDrag());
        c.close(rig);
        EXPECT_FALSE(rig.controller.isPresented());
        EXPECT_FALSE(rig.world.panel.visible);
        EXPECT_FALSE(rig.openDrag());
        rig.world.identity = 7;
        EXPECT_TRUE(rig.openDrag());
        EXPECT_TRUE(rig.performed.empty());
    }
}

// These closings do not mark the drag, so identity 1 can open the ring again. They are the
// counterpart of the cases in the test above.
TEST(RingControllerTest, ClosingsThatLeaveTheDragFree) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> close;
    };
    const std::vector<Case> cases = {
        {"drop with nothing highlighted", [](Rig& rig) { EXPECT_FALSE(rig.controller.performDrop(rig.pdf)); }},
        {"button released elsewhere", [](Rig& rig) {
             rig.world.clock->advance(0.2);
             EXPECT_TRUE(rig.controller.isPresented());
             rig.world.buttonDown = false;
             // A release is not acted on at once. The ring is still there 0.05 seconds after it
             // and is closed by 0.36 seconds.
             rig.world.clock->advance(0.05);
             EXPECT_TRUE(rig.controller.isPresented());
             rig.world.clock->advance(0.31);
         }},
        {"dismiss", [](Rig& rig) { rig.controller.dismiss(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.openDrag());
        c.close(rig);
        EXPECT_FALSE(rig.controller.isPresented());
        EXPECT_TRUE(rig.performed.empty());
        // The release case left the button up. It is put down again so that the reopened ring
        // belongs to a drag still in progress.
        rig.world.buttonDown = true;
        EXPECT_TRUE(rig.openDrag()) << "the same drag may open the ring again";
        rig.controller.dismiss();
    }
}

// The drop closes the ring and posts the action, so nothing has been performed until the queue
// runs. The action receives the files of the drop itself, b.pdf and c.pdf, not the a.pdf the ring
// was opened with.
TEST(RingControllerTest, ADropOnAHighlightedSegmentRunsItAfterTheRingHasGone) {
    Rig rig;
    ASSERT_TRUE(rig.openDrag());
    EXPECT_EQ(rig.controller.track({0, 20}), std::nullopt);  // the hub
    // Two segments span 180 degrees each, centred on up and down. Straight right is exactly on
    // their border, and a border belongs to the clockwise neighbour, so the answer is 1.
    EXPECT_EQ(rig.controller.track({60, 0}), 1);
    EXPECT_EQ(rig.highlighted(), 1);
    const QList<QUrl> dropped{controllerFile("/scans/b.pdf"), controllerFile("/scans/c.pdf")};
    EXPECT_TRUE(rig.controller.performDrop(dropped));
    EXPECT_FALSE(rig.controller.isPresented());
    EXPECT_EQ(rig.highlighted(), std::nullopt);
    EXPECT_TRUE(rig.performed.empty());
    rig.world.clock->runPosted();
    ASSERT_EQ(rig.performed.size(), 1u);
    EXPECT_EQ(rig.performed[0].first, "pdf2");
    EXPECT_EQ(rig.performed[0].second, dropped);
    // The timeout of that opening was cancelled.
    rig.world.clock->advance(11);
    EXPECT_EQ(rig.performed.size(), 1u);
}

TEST(RingControllerTest, ARingShiftedFromTheEdgeArmsAfterSixPoints) {
    Rig rig;
    // Near the right edge: the centre moves left, the pointer lies on segment 1.
    ASSERT_TRUE(rig.openDrag({1275, 400}));
    EXPECT_EQ(rig.controller.centre(), QPointF(1280 - 136, 400));
    // The pointer is at 1275 and the centre was moved to 1144, so the pointer starts 131 points
    // right of the centre. That is inside the ring, where it would select a segment without having
    // moved.
    const QPointF start(1275 - (1280 - 136), 0);
    EXPECT_EQ(rig.controller.track(start), std::nullopt);
    // A move of (-4, 4) is about 5.66 points long, below the threshold of 6. The next one, 6.1
    // points, passes it.
    EXPECT_EQ(rig.controller.track(start + QPointF(-4, 4)), std::nullopt);
    EXPECT_EQ(rig.highlighted(), std::nullopt);
    EXPECT_EQ(rig.controller.track(start + QPointF(-6.1, 0)), 1);
    EXPECT_EQ(rig.controller.track(start), 1) << "armed stays armed";
    // Opened in the hub, it is armed at once.
    Rig hub;
    ASSERT_TRUE(hub.openDrag());
    EXPECT_EQ(hub.controller.track({0, 40}), 0);
}

TEST(RingControllerTest, KeysInChoiceMode) {
    Rig rig;
    ASSERT_TRUE(rig.controller.presentForChoice(rig.middle, {controllerFile("/a/b.pdf")}));
    // Added while the ring is open. The shown ring keeps the two actions it was opened with, which
    // is why Left from 0 below lands on 1 and not on 2.
    rig.offered.push_back(action("pdf3", ".pdf"));
    RingController& c = rig.controller;
    EXPECT_TRUE(c.handleKey(Qt::Key_Return));
    EXPECT_TRUE(c.isPresented()) << "Return with nothing highlighted keeps the ring";
    EXPECT_TRUE(c.handleKey(Qt::Key_Right));
    EXPECT_EQ(rig.highlighted(), 0);
    EXPECT_TRUE(c.handleKey(Qt::Key_Left));
    EXPECT_EQ(rig.highlighted(), 1) << "two actions: from 0 anticlockwise wraps to the last";
    EXPECT_TRUE(c.handleKey(Qt::Key_Down));
    EXPECT_EQ(rig.highlighted(), 0);
    // A key the ring has no use for is reported as unhandled. Return above was handled although it
    // had nothing to run.
    EXPECT_FALSE(c.handleKey(Qt::Key_A));
    EXPECT_TRUE(c.handleKey(Qt::Key_Space));
    EXPECT_FALSE(c.isPresented());
    rig.world.clock->runPosted();
    ASSERT_EQ(rig.performed.size(), 1u);
    EXPECT_EQ(rig.performed[0].first, "pdf1");
    EXPECT_EQ(rig.performed[0].second, QList<QUrl>{controllerFile("/a/b.pdf")});

    // Three actions: Left from nothing highlights the last.
    ASSERT_TRUE(c.presentForChoice(rig.middle, {controllerFile("/a/b.pdf")}));
    // Opening again asks for the actions afresh, so pdf3 is now included.
    EXPECT_EQ(c.model().actions().size(), 3u);
    EXPECT_TRUE(c.handleKey(Qt::Key_Up));
    EXPECT_EQ(rig.highlighted(), 2);
    EXPECT_TRUE(c.handleKey(Qt::Key_Escape));
    EXPECT_FALSE(c.isPresented());
    // Keys mean nothing to a drag ring.
    ASSERT_TRUE(rig.openDrag());
    EXPECT_FALSE(c.handleKey(Qt::Key_Escape));
    EXPECT_TRUE(c.isPresented());
}

TEST(RingControllerTest, AChoiceRingClosesByItselfAndAClickChooses) {
    Rig rig;
    ASSERT_TRUE(rig.controller.presentForChoice(rig.middle, rig.pdf));
    // The 10 second timeout holds for choice rings too, but it marks no drag as finished.
    rig.world.clock->advance(10.01);
    EXPECT_FALSE(rig.controller.isPresented());
    // A choice ring closed by the timeout leaves drags free.
    EXPECT_TRUE(rig.openDrag());
    // A choice replaces a shown ring.
    EXPECT_TRUE(rig.controller.presentForChoice(rig.middle, rig.pdf));
    EXPECT_EQ(rig.controller.mode(), RingModel::Mode::choice);
    // There are two actions, so index 5 is out of range. The choice is ignored and the ring stays
    // open.
    rig.controller.model().choose(5);
    EXPECT_TRUE(rig.controller.isPresented());
    rig.controller.model().choose(1);
    rig.world.clock->runPosted();
    ASSERT_EQ(rig.performed.size(), 1u);
    EXPECT_EQ(rig.performed[0].first, "pdf2");
}

TEST(RingControllerTest, ADropWhoseActionsChangedRunsNothing) {
    Rig rig;
    ASSERT_TRUE(rig.openDrag());
    // Index 5 has no action behind it in a ring of two. The drop is refused and nothing is posted,
    // but the ring still closes.
    rig.controller.model().setHighlighted(5);
    EXPECT_FALSE(rig.controller.performDrop(rig.pdf));
    EXPECT_FALSE(rig.controller.isPresented());
    rig.world.clock->runPosted();
    EXPECT_TRUE(rig.performed.empty());
}

TEST(RingControllerTest, CallbacksLeftBehindDoNothingOnceTheControllerIsGone) {
    // Declared outside the inner scope so that the clock, with its queue and timers, outlives the
    // controller. The same goes for ran, which the perform callback holds by reference.
    DragWorld world;
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults(folder / "settings.json");
    RingSettings settings(defaults, "cursorRing");
    bool ran = false;
    {
        RingController controller(settings, RingGeometry{34, 112, 24}, [] { return std::vector<RingAction>{action("a", ".pdf")}; },
                                  [&ran](const RingAction&, const QList<QUrl>&) { ran = true; }, world.environment());
        ASSERT_TRUE(controller.presentForDrag({500, 500}, {controllerFile("/a.pdf")}));
        controller.model().setHighlighted(0);
        // Posts the action without running the queue. The controller is destroyed with that work
        // still waiting.
        controller.performDrop({controllerFile("/a.pdf")});
    }
    // Moves past the 10 second timeout and also runs the posted work, so both kinds of leftover
    // callback get their chance to fire.
    world.clock->advance(20);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace cursorring

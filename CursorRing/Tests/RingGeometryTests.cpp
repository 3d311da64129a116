// The ring's geometry, the actions' accept rules and the filter, the settings, and the dragged
// files read from a drag's data.

#include <gtest/gtest.h>

#include <QMimeData>

#include "CursorRing/RingAction.hpp"
#include "CursorRing/RingController.hpp"
#include "CursorRing/RingGeometry.hpp"
#include "CursorRing/RingSettings.hpp"
#include "CursorRing/RingView.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace cursorring {
namespace {

// Inner radius 34, outer radius 112 and a margin of 24 beyond it. The diameter follows as 2 * (112
// + 24) = 272.
const RingGeometry appGeometry{34, 112, 24};

QUrl geometryFile(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

// Points are relative to the centre with y pointing up. Segment 0 is centred on straight up and
// the numbers run clockwise. With four segments each spans 90 degrees, from 45 before its middle
// to 45 after it.
TEST(RingGeometryTest, SegmentsUnderPoints) {
    struct Case {
        QPointF point;
        int count;
        std::optional<int> segment;
    };
    // The index follows from the clockwise angle plus half a span, divided by the span and
    // wrapped. For (35.36, 35.36) that is (45 + 45) / 90 = 1, and for (-0.5, 60) about 359.5 + 45
    // = 404.5, which gives 4 and wraps to 0. The distance must lie between 34 and 136, both ends
    // included, and a count of 0 has no segment at all.
    const std::vector<Case> cases = {
        {{0, 50}, 0, std::nullopt},
        {{0, 50}, 4, 0},
        {{50, 0}, 4, 1},
        {{0, -50}, 4, 2},
        {{-50, 0}, 4, 3},
        {{35.36, 35.36}, 4, 1},   // on the border between 0 and 1: the clockwise one
        {{-0.5, 60}, 4, 0},       // just left of straight up wraps to 0
        {{-70, -10}, 1, 0},       // one segment takes the whole annulus
        {{0, 34}, 4, 0},          // exactly the inner radius
        {{0, 33.9}, 4, std::nullopt},
        {{136, 0}, 4, 1},         // exactly outer radius + margin
        {{0, 113}, 4, 0},         // inside the margin band
        {{0, 136.1}, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y() << " of " << c.count);
        EXPECT_EQ(appGeometry.segment(c.point, c.count), c.segment);
    }
    EXPECT_DOUBLE_EQ(appGeometry.diameter(), 272);
}

TEST(RingGeometryTest, SteppingAnglesAndLabels) {
    // The flag means clockwise. With nothing highlighted, a clockwise step enters at the first
    // segment and an anticlockwise one at the last, here 4 of 0 to 4.
    EXPECT_EQ(RingGeometry::step(std::nullopt, false, 5), 4);
    EXPECT_EQ(RingGeometry::step(std::nullopt, true, 5), 0);
    EXPECT_EQ(RingGeometry::step(4, true, 5), 0);
    EXPECT_EQ(RingGeometry::step(0, false, 5), 4);
    EXPECT_EQ(RingGeometry::step(2, false, 5), 1);
    EXPECT_EQ(RingGeometry::step(std::nullopt, true, 0), std::nullopt);
    // An empty ring yields nothing even when a current index is passed, so no step divides by
    // zero.
    EXPECT_EQ(RingGeometry::step(1, false, 0), std::nullopt);
    // Labels sit halfway between the radii, at (34 + 112) / 2 = 73. Segment 1 of 4 points right,
    // so the label has x 73 and y 0 up to rounding.
    const QPointF right = appGeometry.labelPoint(1, 4);
    EXPECT_NEAR(right.x(), 73, 1e-9);
    EXPECT_NEAR(right.y(), 0, 1e-9);
    // A count of 0 is treated as 1, so the span is a full turn of 2π and index 2 lies at 4π. The
    // angle stays finite instead of dividing by zero.
    EXPECT_NEAR(appGeometry.midAngle(2, 0), 4 * M_PI, 1e-12);
}

// Each axis is clamped on its own so that 136 points remain on either side. In this frame x is
// held within 136 to 1144 and y within 136 to 640, so (1275, 5) becomes (1144, 136). In the 200
// wide frame no such range exists, so x falls back to its middle, 100 + 100 = 200.
TEST(RingGeometryTest, TheCentreKeepsThePanelInsideTheFrame) {
    const QRectF frame(0, 0, 1280, 776);
    EXPECT_EQ(appGeometry.centre({600, 400}, frame), QPointF(600, 400));
    EXPECT_EQ(appGeometry.centre({1275, 5}, frame), QPointF(1280 - 136, 136));
    EXPECT_EQ(appGeometry.centre({-20, 900}, frame), QPointF(136, 776 - 136));
    // Narrower than the panel: the middle, wherever the pointer is.
    EXPECT_EQ(appGeometry.centre({10, 400}, QRectF(100, 0, 200, 776)).x(), 200);
    EXPECT_EQ(appGeometry.centre({290, 400}, QRectF(100, 0, 200, 776)).x(), 200);
}

TEST(RingGeometryTest, SegmentsSpansAndLabelWidths) {
    // A single segment covers the full turn and gets no gap, because it has no neighbour to be set
    // apart from.
    const auto one = RingSegment::forIndex(0, 1, 34, 112);
    EXPECT_DOUBLE_EQ(one.startDegrees, -180);
    EXPECT_DOUBLE_EQ(one.endDegrees, 180);
    const auto eighth = RingSegment::forIndex(3, 8, 34, 112);
    // Segment 3 of 8 is centred on 3 * 45 = 135 degrees with half a span of 22.5. Each side gives
    // up 1.5 degrees, leaving 114 to 156 and a gap of 3 degrees between neighbours.
    EXPECT_DOUBLE_EQ(eighth.startDegrees, 135 - 22.5 + 1.5);
    EXPECT_DOUBLE_EQ(eighth.endDegrees, 135 + 22.5 - 1.5);
    struct Width {
        int count;
        double width;
    };
    // The width is the chord of one segment at the middle radius of 73, less 10, held between 48
    // and 84. Six segments give 2 * 73 * sin(30°) - 10 = 63. Four would give about 93.2 and are
    // capped at 84, while eight would give about 45.9 and are raised to 48.
    for (const auto& w : {Width{0, 84}, Width{1, 84}, Width{4, 84}, Width{5, 75.81}, Width{6, 63}, Width{7, 53.35},
                          Width{8, 48}}) {
        SCOPED_TRACE(w.count);
        EXPECT_NEAR(RingSegment::labelWidth(w.count, 34, 112), w.width, 0.01);
    }
    // The outline of the top segment of four holds the top and not the right.
    const QRectF square(0, 0, 272, 272);
    // The path is in widget coordinates, where y points down and the centre is (136, 136). Going
    // up therefore means subtracting. The first two points are 70 from the centre, inside the
    // band, and the last is only 20 away, in the hole.
    const QPainterPath top = RingSegment::forIndex(0, 4, 34, 112).path(square);
    EXPECT_TRUE(top.contains(QPointF(136, 136 - 70)));
    EXPECT_FALSE(top.contains(QPointF(136 + 70, 136)));
    EXPECT_FALSE(top.contains(QPointF(136, 136 - 20)));
}

TEST(RingActionTest, ContentTypesAndAcceptRules) {
    const std::vector<std::string> media{"public.audio", "public.movie"};
    const std::vector<std::string> scans{"public.image", "com.adobe.pdf"};
    const std::vector<std::string> data{"public.data"};
    const RingCountRange one{1, 1};
    const RingCountRange many{1, std::numeric_limits<long long>::max()};
    const QUrl web(QStringLiteral("https://example.org/a.mp3"));
    // The trailing slash is what makes a URL count as a folder. Without it the same path is a file
    // with no extension, and with it the ".2024" of the dotted name is not taken for an extension.
    const QUrl folder = geometryFile("/tmp/scans/");
    const QUrl unmarkedFolder = geometryFile("/tmp/scans");
    const QUrl dottedFolder = geometryFile("/tmp/photos.2024/");
    struct Case {
        const char* name;
        RingAction::Rule rule;
        QList<QUrl> urls;
        bool accepted;
    };
    // Every URL has to pass and the number of URLs has to lie in the range. An unknown extension
    // yields no type, so even the broad public.data refuses it, whereas a missing extension yields
    // generic data. An empty list passes only where the range admits 0.
    const std::vector<Case> cases = {
        {"one audio file", RingAction::Accepts::all(media, one), {geometryFile("/a/talk.mp3")}, true},
        {"audio refuses a PDF", RingAction::Accepts::all(media, one), {geometryFile("/a/scan.pdf")}, false},
        {"two where one is allowed", RingAction::Accepts::all(media, one), {geometryFile("/a/1.mp3"), geometryFile("/a/2.wav")}, false},
        {"a web link is never a file", RingAction::Accepts::all(media, one), {web}, false},
        {"an unknown extension has no type", RingAction::Accepts::all(data, one), {geometryFile("/a/x.zzqqxx")}, false},
        {"no extension is generic data", RingAction::Accepts::all(data, one), {geometryFile("/a/README")}, true},
        {"no extension is not audio", RingAction::Accepts::all(media, one), {geometryFile("/a/README")}, false},
        {"a folder is not a file", RingAction::Accepts::all(data, many), {folder}, false},
        {"an unmarked folder reads as data", RingAction::Accepts::all(data, one), {unmarkedFolder}, true},
        {"an empty list within 0...1", RingAction::Accepts::all(media, {0, 1}), {}, true},
        {"single folder", RingAction::Accepts::singleFolder(), {folder}, true},
        {"a dotted directory is a folder", RingAction::Accepts::singleFolder(), {dottedFolder}, true},
        {"single folder refuses two", RingAction::Accepts::singleFolder(), {folder, folder}, false},
        {"single folder refuses a link", RingAction::Accepts::singleFolder(), {web}, false},
        {"folders and scans", RingAction::Accepts::filesOrFolders(scans, many), {folder, geometryFile("/a/p.pdf"), geometryFile("/a/i.png")}, true},
        {"a scan and audio", RingAction::Accepts::filesOrFolders(scans, many), {geometryFile("/a/p.pdf"), geometryFile("/a/t.mp3")}, false},
        {"filesOrFolders refuses a link", RingAction::Accepts::filesOrFolders(scans, many), {web}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule(c.urls), c.accepted);
    }
    // The empty result is what makes the rules above turn web links down.
    EXPECT_FALSE(ringContentType(web));
    EXPECT_EQ(ringContentType(folder), platform::FileType::folder());
}

// Only a2 refuses, so the eight places go to a0, a1 and a3 to a8. The limit counts accepted
// actions, not examined ones, and a9 is left out because the ring is full.
TEST(RingActionTest, TheFilterKeepsTheFirstAcceptingActionsInOrder) {
    std::vector<RingAction> actions;
    for (int i = 0; i < 10; ++i)
        actions.push_back({"a" + std::to_string(i), "A", "doc", [i](const QList<QUrl>&) { return i != 2; }});
    const QList<QUrl> urls{geometryFile("/a/b.pdf")};
    const auto visible = RingFilter::visibleActions(actions, urls, 8);
    std::vector<std::string> ids;
    for (const auto& action : visible) ids.push_back(action.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a0", "a1", "a3", "a4", "a5", "a6", "a7", "a8"}));
    EXPECT_TRUE(RingFilter::visibleActions(actions, urls, 0).empty());
    bool asked = false;
    // The assignment inside the return both records that the rule was consulted and accepts.
    actions.push_back({"x", "X", "doc", [&asked](const QList<QUrl>&) { return asked = true; }});
    // The other rules ignore their argument and would mostly accept, so the empty result shows
    // that a list without files ends the filter before any rule is asked.
    EXPECT_TRUE(RingFilter::visibleActions(actions, {}, 8).empty());
    EXPECT_FALSE(asked);
}

// The accept rules go by the slash alone, so this step has to look at the disk and add it to real
// directories. A plain file, a path with nothing behind it and a web link come back unchanged.
TEST(RingActionTest, MarkingFoldersAsksTheFileSystem) {
    testsupport::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "scans");
    const auto text = folder.write("notes.txt", "x");
    const QUrl scans = QUrl::fromLocalFile(QString::fromStdString((folder / "scans").string()));
    EXPECT_EQ(RingController::markingFolders(scans).path(), scans.path() + QLatin1Char('/'));
    EXPECT_EQ(ringContentType(RingController::markingFolders(scans)), platform::FileType::folder());
    const QUrl notes = QUrl::fromLocalFile(QString::fromStdString(text.string()));
    EXPECT_EQ(RingController::markingFolders(notes), notes);
    const QUrl missing = QUrl::fromLocalFile(QString::fromStdString((folder / "gone").string()));
    EXPECT_EQ(RingController::markingFolders(missing), missing);
    const QUrl web(QStringLiteral("https://example.org/"));
    EXPECT_EQ(RingController::markingFolders(web), web);
}

TEST(RingActionTest, DraggedFilesAreTheFileURLsInOrder) {
    QMimeData none;
    none.setText(QStringLiteral("just text"));
    EXPECT_TRUE(ringFileURLs(&none).isEmpty());
    QMimeData links;
    links.setUrls({QUrl(QStringLiteral("https://example.org/a"))});
    EXPECT_TRUE(ringFileURLs(&links).isEmpty());
    QMimeData two;
    // The link sits between two files to show that it is dropped while the files keep the order of
    // the drag, not alphabetical order.
    two.setUrls({geometryFile("/b/2.wav"), QUrl(QStringLiteral("https://example.org/a")), geometryFile("/a/1.mp3")});
    EXPECT_EQ(ringFileURLs(&two), (QList<QUrl>{geometryFile("/b/2.wav"), geometryFile("/a/1.mp3")}));
    EXPECT_TRUE(ringFileURLs(nullptr).isEmpty());
}

TEST(RingSettingsTest, StoredValuesDefaultsAndTheHeldKey) {
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults(folder / "settings.json");
    {
        RingSettings fresh(defaults, "cursorRing");
        EXPECT_TRUE(fresh.isEnabled());
        EXPECT_EQ(fresh.modifier(), RingSettings::Modifier::option);
    }
    // Neither text is a value the settings accept. Both fall back to their defaults, on and
    // option, instead of being read as off or as another key.
    defaults.set("cursorRing.enabled", "false");
    defaults.set("cursorRing.modifier", "command");
    {
        RingSettings odd(defaults, "cursorRing");
        EXPECT_TRUE(odd.isEnabled());
        EXPECT_EQ(odd.modifier(), RingSettings::Modifier::option);
        int changes = 0;
        QObject::connect(&odd, &RingSettings::changed, [&changes] { ++changes; });
        // Both calls change the value in force, from option to shift and from on to off, so each
        // one emits the signal once.
        odd.setModifier(RingSettings::Modifier::shift);
        odd.setEnabled(false);
        EXPECT_EQ(changes, 2);
    }
    EXPECT_EQ(defaults.stringForKey("cursorRing.modifier"), "shift");
    // A second object on the same store sees the saved values, while another prefix below still
    // gets the defaults, so two rings can share one settings file.
    RingSettings again(defaults, "cursorRing");
    EXPECT_EQ(again.modifier(), RingSettings::Modifier::shift);
    EXPECT_FALSE(again.isEnabled());
    RingSettings other(defaults, "otherRing");
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(other.modifier(), RingSettings::Modifier::option);

    again.setModifier(RingSettings::Modifier::control);
    struct Held {
        Qt::KeyboardModifiers modifiers;
        bool held;
    };
    // The chosen key has to be among the held ones, and further keys do no harm: Control with
    // Shift counts as held, Shift alone does not.
    for (const auto& h : {Held{Qt::ControlModifier, true}, Held{Qt::ControlModifier | Qt::ShiftModifier, true},
                          Held{Qt::ShiftModifier, false}, Held{Qt::NoModifier, false}}) {
        EXPECT_EQ(again.isHeld(h.modifiers), h.held) << h.modifiers.toInt();
    }
    again.setModifier(RingSettings::Modifier::option);
    // The option setting corresponds to Qt's Alt modifier.
    EXPECT_TRUE(again.isHeld(Qt::AltModifier | Qt::MetaModifier));
    std::vector<std::string> raws;
    for (auto modifier : RingSettings::allModifiers()) raws.emplace_back(RingSettings::rawValue(modifier));
    EXPECT_EQ(raws, (std::vector<std::string>{"control", "option", "shift"}));
}

} // namespace
} // namespace cursorring

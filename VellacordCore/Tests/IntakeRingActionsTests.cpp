// Drop-ring actions: which segments the ring offers, and how a plain drop is routed by the file
// types the MIME database gives for the names' extensions.

#include "VellacordCore/Transcription/DropRing/RingActions.hpp"

#include <gtest/gtest.h>

#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
namespace RingActions = vellacord::RingActions;
using RingActions::ID;
using RingActions::PlainDrop;
using Files = std::vector<fs::path>;

// Reduces the specs to their ids and keeps the order, so the tests check the sequence of the
// segments as well as their presence.
std::vector<ID> ids(const std::vector<RingActions::Spec>& specs) {
    std::vector<ID> result;
    for (const auto& spec : specs) result.push_back(spec.id);
    return result;
}

TEST(RingActionsTest, OffersTheActionsTheApplicationsStateAllows) {
    // The arguments are transcript open, processing and OCR running. Only an open transcript with
    // nothing running offers the full set.
    const auto all = RingActions::make(true, false, false);
    EXPECT_EQ(ids(all), RingActions::allIDs());
    // The upper end of the batch action's range, which leaves it in effect unlimited; the
    // single-file actions have {1, 1}.
    const std::int64_t many = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(all.front(), (RingActions::Spec{ID::transcribe, "waveform", {"public.audio", "public.movie"}, {1, 1}, false}));
    EXPECT_EQ(all[2], (RingActions::Spec{ID::openTranscript, "doc.text", {"public.json"}, {1, 1}, false}));
    EXPECT_EQ(all[4],
              (RingActions::Spec{ID::addToBatchOCR, "doc.text.viewfinder", {"public.image", "com.adobe.pdf"}, {1, many}, true}));
    EXPECT_EQ(all[5].systemImage, "text.viewfinder");
    EXPECT_EQ(all[3].systemImage, "square.and.arrow.up");
    EXPECT_EQ(all[1].systemImage, "paperclip");

    struct Case {
        bool transcriptOpen, isProcessing, ocrRunning;
        std::vector<ID> expected;
    };
    // Attaching a recording needs an open transcript. Processing removes everything but the two
    // OCR actions, and a running OCR removes only `runOCRNow`, so with both just `addToBatchOCR`
    // is left.
    const std::vector<Case> cases = {
        {false, false, false, {ID::transcribe, ID::openTranscript, ID::exportTranscript, ID::addToBatchOCR, ID::runOCRNow}},
        {true, true, false, {ID::addToBatchOCR, ID::runOCRNow}},
        {true, false, true, {ID::transcribe, ID::attachRecording, ID::openTranscript, ID::exportTranscript, ID::addToBatchOCR}},
        {false, true, true, {ID::addToBatchOCR}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(RingActions::make(c.transcriptOpen, c.isProcessing, c.ocrRunning)), c.expected);
}

TEST(RingActionsTest, IdentifiersReadBackExactly) {
    for (const auto id : RingActions::allIDs()) EXPECT_EQ(vellacord::fromRawValue<ID>(RingActions::rawValue(id)), id);
    EXPECT_EQ(vellacord::fromRawValue<ID>("runOCRNow"), ID::runOCRNow);
    // Reading is case-sensitive, and an unknown or empty text gives no id.
    EXPECT_EQ(vellacord::fromRawValue<ID>("runocrnow"), std::nullopt);
    EXPECT_EQ(vellacord::fromRawValue<ID>(""), std::nullopt);
}

TEST(RingActionsTest, PlainDropsAreRoutedByType) {
    testsupport::TemporaryDirectory root;
    const fs::path folder = root.path() / "Scans.mp3"; // a folder whose name ends like media
    // The folder really exists, because only the disk can tell it from a media file of that name.
    // It is expected among the OCR items below.
    fs::create_directory(folder);
    // The paths made here are never created as files, so their type has to come from the name.
    const auto p = [&](const char* name) { return root.path() / name; };

    struct Case {
        const char* what;
        Files dropped;
        PlainDrop expected;
    };
    // Each expected value holds the one file to open, then the files for OCR, then the media files
    // left as a group. Two audio files fill the group and leave the first part empty, while a lone
    // one is opened directly. With a.m4a, doc.json, b.flac and other.json, the first JSON is
    // opened, the two recordings form the group and the second JSON is ignored. A JSON beside a
    // single recording wins, and that recording appears nowhere.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"one audio file", {p("a.m4a")}, {p("a.m4a"), {}, {}}},
        {"two audio files", {p("a.m4a"), p("b.wav")}, {std::nullopt, {}, {p("a.m4a"), p("b.wav")}}},
        {"a movie counts as media", {p("clip.mov"), p("b.MP3")}, {std::nullopt, {}, {p("clip.mov"), p("b.MP3")}}},
        {"JSON then one audio file", {p("doc.json"), p("a.m4a")}, {p("doc.json"), {}, {}}},
        {"JSON with two audio files", {p("a.m4a"), p("doc.json"), p("b.flac"), p("other.json")},
         {p("doc.json"), {}, {p("a.m4a"), p("b.flac")}}},
        {"scans and folders go to OCR", {p("page.pdf"), p("a.m4a"), p("photo.PNG"), folder, p("b.ogg")},
         {std::nullopt, {p("page.pdf"), p("photo.PNG"), folder}, {p("a.m4a"), p("b.ogg")}}},
        {"a folder path written with a slash", {fs::path("/elsewhere/folder/")}, {std::nullopt, {"/elsewhere/folder/"}, {}}},
        {"unknown types are ignored", {p("notes.txt"), p("README"), p("archive.zip"), p("a.m4a")}, {p("a.m4a"), {}, {}}},
    };
    // Compares whole results, so a file routed to two places or in another order fails too.
    for (const auto& c : cases) EXPECT_EQ(RingActions::plainDrop(c.dropped), c.expected) << c.what;
}

TEST(RingActionsTest, ConformanceComesFromTheExtensionAlone) {
    testsupport::TemporaryDirectory root;
    // The contents say text; the name says audio, and the name decides.
    const auto disguised = root.write("speech.wav", "plain words");
    EXPECT_TRUE(RingActions::conforms(disguised, RingActions::media()));
    EXPECT_FALSE(RingActions::conforms(disguised, RingActions::scans()));
    // Nothing exists under /none, so the answer cannot depend on reading the file.
    EXPECT_TRUE(RingActions::conforms("/none/scan.jpeg", RingActions::scans()));
    EXPECT_TRUE(RingActions::conforms("/none/film.mkv", RingActions::media()));
    EXPECT_FALSE(RingActions::conforms("/none/no-extension", RingActions::media()));
    // An empty list of types matches nothing, even for a known extension.
    EXPECT_FALSE(RingActions::conforms("/none/a.m4a", {}));
}

} // namespace

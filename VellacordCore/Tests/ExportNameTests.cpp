/*
 * Checks how automatic exports are named, placed and protected on disk. SortableExportName joins a
 * zoned time stamp to a cleaned source name, destination adds a number while that name is taken,
 * and exportDocument writes the document's Markdown there. The first tests check these steps on a
 * fixed date without writing files. The fixture tests run exportDocument in a temporary home and
 * inspect the paths, contents and permission bits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Export/SortableExportName.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord {
namespace {

using testing::interview;

// 2025-03-07 09:05:42 UTC.
const platform::Date morning = platform::Date::fromUnixSeconds(1741338342);

// lstat reports a link's own mode instead of its target's. If the call fails, the zeroed struct
// yields 0, so the comparison with an expected mode fails too.
unsigned exportedFileMode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(ExportNames, StampsInTheGivenTimeZone) {
    // Seconds are dropped. 09:05 UTC becomes 01:05 at -8 hours and 23:05 at +14 hours. Ten hours
    // earlier it is 23:05 on 6 March in UTC, and Tokyo's +9 hours carry that to 08:05 on the 7th,
    // so the date must be taken after the shift.
    EXPECT_EQ(SortableExportName::stamp(morning, "UTC"), "2025-03-07 0905");
    EXPECT_EQ(SortableExportName::stamp(morning, "America/Los_Angeles"), "2025-03-07 0105");
    EXPECT_EQ(SortableExportName::stamp(morning, "Pacific/Kiritimati"), "2025-03-07 2305");
    EXPECT_EQ(SortableExportName::stamp(morning.addingSeconds(-10 * 3600), "Asia/Tokyo"), "2025-03-07 0805");
    EXPECT_FALSE(SortableExportName::currentTimeZone().empty());
}

TEST(ExportNames, SourceNamesBecomeOneSafeComponent) {
    // The last path component loses its extension, colons and backslashes turn into hyphens, runs
    // of white space shrink to one space, and leading dots and spaces go. When nothing is left,
    // the name becomes Transcript.
    const struct {
        const char* source;
        const char* cleaned;
    } cases[] = {
        {"/in/Interview: part 1.m4a", "Interview- part 1"},
        {"/in/a\\b.wav", "a-b"},
        {"/in/Tab\there\nand  there.wav", "Tab here and there"},
        {"/in/..hidden.wav", "hidden"},
        {"/in/. . ..wav", "Transcript"},
        {"/in/....", "Transcript"},
        {"/in/..", "Transcript"},
        {"/in/   .wav", "Transcript"},
        {"/in/ spaced  out .mp3", "spaced out"},
        {"/in/no-extension", "no-extension"},
        {"/in/Ünïcödé 東京.m4a", "Ünïcödé 東京"},
    };
    for (const auto& c : cases) EXPECT_EQ(SortableExportName::sanitizedSource(c.source), c.cleaned) << c.source;

    // Names are cut to 60 characters. Here the 60th is the space, which is trimmed after the cut,
    // leaving 59; the 65 x's below give exactly 60.
    const std::string seventy = std::string(59, 'a') + " " + std::string(10, 'b');
    EXPECT_EQ(SortableExportName::sanitizedSource("/in/" + seventy + ".wav"), std::string(59, 'a'));
    const std::string wide = std::string(65, 'x');
    EXPECT_EQ(SortableExportName::sanitizedSource("/in/" + wide + ".wav"), std::string(60, 'x'));
    EXPECT_EQ(SortableExportName::fileName(morning, "/in/Interview: part 1.m4a", "UTC"),
              "2025-03-07 0905 Interview- part 1.md");
}

TEST(ExportNames, DestinationSkipsTakenNames) {
    std::set<std::filesystem::path> taken = {"/out/2025-03-07 0905 talk.md", "/out/2025-03-07 0905 talk 2.md"};
    // Captures the set by reference, so clearing it below frees the names for the second call.
    // Numbering starts at 2.
    const auto exists = [&](const std::filesystem::path& path) { return taken.count(path) > 0; };
    EXPECT_EQ(SortableExportName::destination(morning, "/in/talk.wav", "/out", "UTC", exists),
              "/out/2025-03-07 0905 talk 3.md");
    taken.clear();
    EXPECT_EQ(SortableExportName::destination(morning, "/in/talk.wav", "/out", "UTC", exists),
              "/out/2025-03-07 0905 talk.md");
}

TEST(ExportNames, AutomaticMarkdownIgnoresSummaryAndConsent) {
    ReviewDocument document(interview());
    document.speakerNames["S1"] = "Mara";
    document.draftSummary = DraftSummary("Overview.", {}, {});
    const std::string markdown = SortableExportName::markdown(document);
    // The summary set above must stay out of the text, while the speaker name must come through.
    EXPECT_EQ(markdown, TextExports::markdown(document.transcript,
                                              ExportOptions(document.speakerNames, TranscriptTheme::paper, false)));
    EXPECT_NE(markdown.find("> Draft machine transcript."), std::string::npos);
    EXPECT_NE(markdown.find("**Mara** `0:00`"), std::string::npos);
    EXPECT_EQ(markdown.find("Draft summary"), std::string::npos);
    EXPECT_EQ(markdown.find("Consent and processing"), std::string::npos);
}

class ExportAutomaticFiles : public ::testing::Test {
protected:
    // Declared before scopedHome, which needs its path when it is built. Destruction runs
    // backwards, so the directory outlives the home setting.
    testsupport::TemporaryDirectory home{"vellacord-export-home"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    void TearDown() override { FilePermissions::setAppDataRootOverride(std::nullopt); }
};

TEST_F(ExportAutomaticFiles, WritesNewFilesAndNeverReplaces) {
    const ReviewDocument document(interview());
    const auto folder = home / "out" / "nested" / "folder";
    const auto first = SortableExportName::exportDocument(document, "/in/Interview: one.m4a", morning, folder, "UTC");
    EXPECT_EQ(first, folder / "2025-03-07 0905 Interview- one.md");
    EXPECT_EQ(platform::readFileContents(first), SortableExportName::markdown(document));

    const auto second = SortableExportName::exportDocument(document, "/in/Interview: one.m4a", morning, folder, "UTC");
    EXPECT_EQ(second, folder / "2025-03-07 0905 Interview- one 2.md");
    // A directory and a dangling link occupy numbers 3 and 4. A check that followed the link would
    // find no target and count 4 as free.
    std::filesystem::create_directory(folder / "2025-03-07 0905 Interview- one 3.md");
    std::filesystem::create_symlink(home / "elsewhere.md", folder / "2025-03-07 0905 Interview- one 4.md");
    const auto fifth = SortableExportName::exportDocument(document, "/in/Interview: one.m4a", morning, folder, "UTC");
    EXPECT_EQ(fifth, folder / "2025-03-07 0905 Interview- one 5.md");
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere.md")) << "a link is never followed";

    // A name made of path characters stays inside the folder.
    const auto hostile = SortableExportName::exportDocument(document, "/in/../..", morning, folder, "UTC");
    EXPECT_EQ(hostile.parent_path(), folder);
    EXPECT_EQ(hostile.filename(), "2025-03-07 0905 Transcript.md");

    // A regular file stands where a parent folder is needed, so creating sub must fail.
    std::filesystem::create_directories(home / "blocked");
    platform::writeFileAtomically(home / "blocked" / "file", "x");
    EXPECT_THROW(SortableExportName::exportDocument(document, "/in/a.m4a", morning, home / "blocked" / "file" / "sub", "UTC"),
                 platform::FileError);
}

TEST_F(ExportAutomaticFiles, UnredactedExportsAreOwnerOnlyWhereverTheyLie) {
    const auto root = home / "data";
    std::filesystem::create_directories(root);
    FilePermissions::setAppDataRootOverride(root);
    // Fixes the process-wide mask so that files created as 0666 come out as 0644 and folders
    // created as 0777 as 0755, whatever the environment had set.
    const auto saved = ::umask(022);

    const auto inside = SortableExportName::exportDocument(ReviewDocument(interview()), "/in/a.m4a", morning,
                                                           root / "Exports" / "Watched", "UTC");
    EXPECT_EQ(exportedFileMode(inside), 0600u);
    EXPECT_EQ(exportedFileMode(root / "Exports"), 0700u);
    EXPECT_EQ(exportedFileMode(root / "Exports" / "Watched"), 0700u);

    // Redaction decides the file's mode: this one is 0644 even inside the 0700 folders.
    const auto redacted = SortableExportName::exportDocument(ReviewDocument(interview(true)), "/in/a.m4a", morning,
                                                             root / "Exports" / "Watched", "UTC");
    EXPECT_EQ(exportedFileMode(redacted), 0644u);
    // Outside the app data root the unredacted file stays 0600, though its folder gets the
    // ordinary 0755 checked below.
    const auto outside = SortableExportName::exportDocument(ReviewDocument(interview()), "/in/a.m4a", morning,
                                                            home / "Documents" / "Exports", "UTC");
    EXPECT_EQ(exportedFileMode(outside), 0600u);
    const auto redactedOutside = SortableExportName::exportDocument(ReviewDocument(interview(true)), "/in/a.m4a", morning,
                                                                    home / "Documents" / "Exports", "UTC");
    EXPECT_EQ(exportedFileMode(redactedOutside), 0644u) << "the redacted export follows the umask";
    EXPECT_EQ(exportedFileMode(home / "Documents" / "Exports"), 0755u);
    ::umask(saved);
}

} // namespace
} // namespace vellacord

/*
 * Runs the library's disk upkeep against real folder trees: owner-only permissions, folder
 * bookmarks, sweeps of temporary files, caches and models, and the setting behind the beta
 * channel. The disk tests build their trees in a temporary directory, set the modes or dates that
 * matter, make the call and then check the result together with what is left on disk. Modes and
 * dates are set after a file is written, because writing gives it values of its own. The parts on
 * another user's files depend on lchown succeeding, which needs privileges, so the expectations
 * there follow its result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "LibraryTestSupport.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/BetaUpdates.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"
#include "VellacordCore/Library/Housekeeping.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;

// The member order matters: scopedHome and root are built from home, so home has to be declared
// first, and it is destroyed last.
class OwnerOnlyFoldersTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-owner-only"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path root = home / "data" / "Vellacord";

    void SetUp() override {
        fs::create_directories(root);
        // Set by hand because the mode create_directories leaves depends on the umask. 0755
        // differs from the 0700 expected later, so a folder that was passed over shows up.
        fs::permissions(home / "data", fs::perms(0755));
        fs::permissions(root, fs::perms(0755));
    }
};

TEST_F(OwnerOnlyFoldersTest, EnsureFolderMakesAndRepairsEveryFolderUpToTheRootOnly) {
    fs::create_directories(root / "a");
    // This folder exists with group access and must be repaired, while b and c below it are
    // missing and must be made; one call has to do both.
    fs::permissions(root / "a", fs::perms(0775));
    FilePermissions::ensureFolder(root / "a" / "b" / "c", root);
    for (const auto& folder : {root, root / "a", root / "a" / "b", root / "a" / "b" / "c"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(home / "data"), 0755u) << "above the root nothing changes";

    // Outside the root folders are made with the usual permissions.
    FilePermissions::ensureFolder(home / "elsewhere" / "x", root);
    EXPECT_TRUE(fs::is_directory(home / "elsewhere" / "x"));
    // A file in the way is an error.
    home.write("data/Vellacord/file", "x");
    EXPECT_THROW(FilePermissions::ensureFolder(root / "file" / "below", root), platform::FileError);
}

TEST_F(OwnerOnlyFoldersTest, TighteningSkipsLinksTheTopModelsFolderAndRunsOncePerInstallation) {
    // "Models" occurs at two depths: directly below the root it is skipped with its contents,
    // below sub it is tightened like an ordinary folder.
    home.write("data/Vellacord/doc.vellacord.json", "{}");
    home.write("data/Vellacord/Models/big.onnx", "x");
    home.write("data/Vellacord/sub/Models/inner.json", "x");
    home.write("outside.txt", "x");
    for (const auto& path : {root / "doc.vellacord.json", root / "Models" / "big.onnx", root / "sub" / "Models" / "inner.json",
                             home / "outside.txt"})
        fs::permissions(path, fs::perms(0644));
    fs::permissions(root / "Models", fs::perms(0755));
    fs::permissions(root / "sub", fs::perms(0755));
    fs::permissions(root / "sub" / "Models", fs::perms(0755));
    fs::create_symlink(home / "outside.txt", root / "link");

    // The link itself is refused, and the 0644 of outside.txt checked further down shows that its
    // target was not changed through it.
    EXPECT_FALSE(FilePermissions::tighten(root / "link"));
    platform::UserDefaults defaults(home / "settings.json");
    // root, doc, sub, sub/Models, sub/Models/inner.json
    EXPECT_EQ(FilePermissions::tightenAtLaunch(root, defaults), 5u);
    // This stored number is what holds back a second pass: with it in the same defaults, the next
    // launch call returns 0.
    EXPECT_EQ(defaults.integerForKey("ownerOnlyFilesVersion"), 1);
    EXPECT_EQ(modeOf(root / "doc.vellacord.json"), 0600u);
    EXPECT_EQ(modeOf(root / "sub" / "Models" / "inner.json"), 0600u);
    EXPECT_EQ(modeOf(root / "Models"), 0755u);
    EXPECT_EQ(modeOf(root / "Models" / "big.onnx"), 0644u);
    EXPECT_EQ(modeOf(home / "outside.txt"), 0644u) << "a link is never followed";
    EXPECT_FALSE(FilePermissions::tighten(root / "doc.vellacord.json")) << "nothing left to remove";

    // The document is loosened again so that a second pass would have work to do. A result of 0
    // with 0644 still in place therefore means the pass did not run, not that it found nothing.
    fs::permissions(root / "doc.vellacord.json", fs::perms(0644));
    EXPECT_EQ(FilePermissions::tightenAtLaunch(root, defaults), 0u);
    EXPECT_EQ(modeOf(root / "doc.vellacord.json"), 0644u);

    // Another user's folder is neither changed nor entered (only root can hand one over).
    home.write("data/Vellacord/theirs/inner.txt", "x");
    fs::permissions(root / "theirs", fs::perms(0755));
    fs::permissions(root / "theirs" / "inner.txt", fs::perms(0644));
    if (::lchown((root / "theirs").c_str(), 54321, 54321) == 0) {
        // tightenTree takes no defaults, so the once-only record does not hold it back. The
        // document, still 0644 from above, gives the 1; the test's other entries were tightened in
        // the first pass, are skipped by name or belong to the other user.
        EXPECT_EQ(FilePermissions::tightenTree(root, {"Models"}), 1u) << "the document only";
        EXPECT_EQ(modeOf(root / "theirs"), 0755u);
        EXPECT_EQ(modeOf(root / "theirs" / "inner.txt"), 0644u);
    }
    // A missing folder counts as nothing to do and does not throw.
    EXPECT_EQ(FilePermissions::tightenTree(home / "missing", {}), 0u);
}

TEST(FolderBookmarksTest, BookmarksArePathsThatResolveWhileTheFolderExists) {
    testsupport::TemporaryDirectory home{"vellacord-bookmarks"};
    const fs::path folder = home / "Interviews";
    fs::create_directories(folder);
    const auto data = FolderBookmarks::make(folder);
    ASSERT_TRUE(data);
    EXPECT_EQ(FolderBookmarks::resolve(*data), (FolderBookmarks::Resolved{folder, false}));
    EXPECT_FALSE(FolderBookmarks::make(home / "missing"));
    // Bookmark data is the bytes of the path itself, so a handmade path to a folder that does not
    // exist stands for one that has since gone.
    const FolderBookmarks::Data gone = {'/', 'n', 'o', 'p', 'e'};
    EXPECT_FALSE(FolderBookmarks::resolve(gone));

    // One entry that resolves, one that does not, and one whose data is fine but whose path is not
    // in the list passed next.
    const FolderBookmarks::Map map = {{folder.string(), *data}, {"/old", gone}, {"/unlisted", *data}};
    const auto refreshed = FolderBookmarks::refreshed(map, {folder.string(), "/old", "relative", (home / "new").string()});
    // Current data unchanged, unresolvable data kept, relative and unlisted paths gone, new folder
    // (missing here) without an entry.
    EXPECT_EQ(refreshed, (FolderBookmarks::Map{{folder.string(), *data}, {"/old", gone}}));

    const ScopedFolders scoped({folder.string(), "relative", "/old", folder.string()}, map);
    // Only the relative path is dropped. "/old" comes back as the listed path although its data
    // does not resolve, and the folder listed twice comes back twice, in the order given.
    EXPECT_EQ(scoped.urls(), (std::vector<fs::path>{folder, "/old", folder}));
    EXPECT_TRUE(ScopedFolders({}, map).urls().empty());
}

class HousekeepingTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-housekeeping"};
    // A fixed clock handed to the sweeps, so that ages are exact to the second and do not depend
    // on when the test runs.
    const double now = 1800000000;

    // Writes the file and then dates it age seconds before now; the date has to come second, since
    // writing would reset it. setModified sets access and modification time alike, in whole
    // seconds.
    fs::path file(const std::string& relative, double age, const std::string& contents = "data") {
        const auto path = home.write(relative, contents);
        testing::setModified(path, now - age);
        return path;
    }
};

TEST_F(HousekeepingTest, TemporarySweepRemovesOnlyOldFilesWithTheApplicationsNames) {
    const std::string uuid = platform::UUID().uuidString();
    struct Case {
        std::string name;
        double age;
        bool removed;
    };
    // The first two rows fix the age limit: exactly 86400 seconds stays, one second more goes. The
    // others fix the names: dictation goes with .wav and streaming with .raw, not the other way
    // round, and .partial needs a whole UUID before it. The rows that stay for their name are far
    // past the limit, so age cannot be what spares them.
    const std::vector<Case> cases = {
        {"vellacord-dictation-1.wav", 86400, false},
        {"vellacord-dictation-2.wav", 86401, true},
        {"halvenmoor-streaming-3.raw", 90000, true},
        {uuid + ".partial", 90000, true},
        {"abc.partial", 900000, false},
        {"vellacord-dictation-4.raw", 900000, false},
        {"halvenmoor-streaming-5.wav", 900000, false},
        {"someone-elses.wav", 900000, false},
    };
    for (const auto& c : cases) file("tmp/" + c.name, c.age);
    // A link with one of our names is not ours: neither it nor its target goes.
    const auto target = file("precious.txt", 900000);
    fs::create_symlink(target, home / "tmp" / "vellacord-dictation-link.wav");
    // setModified does not follow links, so this dates the link itself. It is then old enough and
    // rightly named, and being a link is the only thing that spares it.
    testing::setModified(home / "tmp" / "vellacord-dictation-link.wav", now - 900000);

    // Another user's file with one of our names stays (only root can make one; elsewhere this
    // part has nothing to check).
    const auto foreign = file("tmp/vellacord-dictation-foreign.wav", 900000);
    const bool foreignOwned = ::lchown(foreign.c_str(), 54321, 54321) == 0;
    testing::setModified(foreign, now - 900000);

    const auto report = Housekeeping::sweepTemp(home / "tmp", platform::Date::fromUnixSeconds(now), Housekeeping::tempMaxAge);
    // Three of the cases are marked as removed. The foreign file makes a fourth when lchown
    // failed, because it then still belongs to this user.
    EXPECT_EQ(report.items, foreignOwned ? 3 : 4);
    if (foreignOwned) {
        EXPECT_TRUE(fs::exists(foreign));
    }
    EXPECT_GT(report.bytes, 0);
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(home / "tmp" / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::exists(target));
    // is_symlink looks at the link itself, where exists would follow it and answer for the target.
    EXPECT_TRUE(fs::is_symlink(home / "tmp" / "vellacord-dictation-link.wav"));
    EXPECT_EQ(Housekeeping::sweepTemp(home / "missing", platform::Date::fromUnixSeconds(now), 1), CleanupReport{});
}

TEST_F(HousekeepingTest, CompiledCachesArePrunedByTheirNewestUseAmongTheFirstItems) {
    const fs::path caches = home / "caches";
    const std::string bundle = "caches/vellacord/com.apple.e5rt.e5bundlecache/";
    file(bundle + "old/model.bin", 3000000);
    file(bundle + "fresh/model.bin", 3000000);
    // This one file, 10 seconds old, keeps the whole "fresh" entry although the file beside it is
    // as old as the one in "old".
    file(bundle + "fresh/recent.bin", 10);
    file(bundle + ".hidden/x", 3000000);
    // The folders are dated after their files are in place, because adding a file renews its
    // folder's date. That leaves recent.bin as the one recent date.
    for (const auto& entry : {"old", "fresh", ".hidden"}) {
        testing::setModified(caches / "vellacord" / "com.apple.e5rt.e5bundlecache" / entry, now - 3000000);
    }
    // The two dates of every file count; access times are set with the modification times here.
    const std::vector<fs::path> folders = {caches / "vellacord"};
    const auto report = Housekeeping::pruneCompiledCaches(folders, platform::Date::fromUnixSeconds(now), Housekeeping::cacheMaxAge);
    EXPECT_EQ(report.items, 1);
    EXPECT_FALSE(fs::exists(caches / "vellacord" / "com.apple.e5rt.e5bundlecache" / "old"));
    EXPECT_TRUE(fs::exists(caches / "vellacord" / "com.apple.e5rt.e5bundlecache" / "fresh"));
    EXPECT_TRUE(fs::exists(caches / "vellacord" / "com.apple.e5rt.e5bundlecache" / ".hidden"));
    // Measured after pruning: listing a folder counts as using it.
    EXPECT_GT(Housekeeping::compiledCacheBytes(folders), 0);
    // Clearing ignores age, so "fresh" goes now. The count is 1 and not 2 because the hidden entry
    // is not listed here either.
    EXPECT_EQ(Housekeeping::clearCompiledCaches(folders).items, 1);

    // A cache folder that links elsewhere is not listed.
    fs::create_directories(home / "foreign" / "entry");
    fs::create_directories(caches / "other");
    fs::create_symlink(home / "foreign", caches / "other" / "com.apple.e5rt.e5bundlecache");
    EXPECT_EQ(Housekeeping::clearCompiledCaches({caches / "other"}).items, 0);
    EXPECT_TRUE(fs::exists(home / "foreign" / "entry"));
}

TEST_F(HousekeepingTest, LeftoverModelsAreTheUnkeptEntriesAndOnlyThoseInsideAreRemoved) {
    const fs::path models = home / "Vellacord" / "Models";
    file("Vellacord/Models/Halvenmoor/parakeet-tdt-0.6b-v2/model.onnx", 0);
    file("Vellacord/Models/Halvenmoor/parakeet-tdt-0.6b-v3/model.onnx", 0, std::string(5000, 'x'));
    file("Vellacord/Models/Halvenmoor/.partial-download", 0);
    file("Vellacord/Models/models/openai/whisper-base.en/x", 0);
    file("Vellacord/Models/models/openai/stray.txt", 0);
    file("outside/big.bin", 0, std::string(9000, 'x'));
    fs::create_symlink(home / "outside", models / "Halvenmoor" / "linked");

    // Directory order is unspecified, so the result is sorted before it is compared.
    auto leftovers = Housekeeping::unusedModelFolders(models);
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<fs::path>{models / "Halvenmoor" / "linked", models / "Halvenmoor" / "parakeet-tdt-0.6b-v3",
                                               models / "models" / "openai" / "stray.txt"}));
    // The lower bound adds the 9000 bytes behind the link to the 5000 of the v3 model; stray.txt
    // may come on top.
    EXPECT_GE(Housekeeping::unusedModelBytes(models), 9000 + 5000);
    const auto report = Housekeeping::removeUnusedModelFolders(models);
    // Three entries are listed but two are removed, v3 and stray.txt. The link leads outside the
    // models folder, so it is not counted and big.bin survives.
    EXPECT_EQ(report.items, 2);
    EXPECT_TRUE(fs::exists(home / "outside" / "big.bin"));
    EXPECT_TRUE(fs::exists(models / "Halvenmoor" / "parakeet-tdt-0.6b-v2"));
    // The file system root as models folder yields an empty report.
    EXPECT_EQ(Housekeeping::removeUnusedModelFolders("/"), CleanupReport{});
}

TEST_F(HousekeepingTest, NoFolderOfACatalogueModelIsEverAnUnusedOne) {
    const fs::path models = home / "Models";
    // Has to come before ModelStore::folders is asked, so that its paths lie below the same folder
    // the search runs on.
    ModelStore::setDownloadRootOverride(models);
    // Every folder the model store may use, present (as while installed or downloading), beside
    // strays and a model's own side folder.
    for (const char* folder : {"Halvenmoor/parakeet-tdt-0.6b-v2", "Halvenmoor/nemotron-3-diarization"})
        fs::create_directories(models / folder);
    std::vector<fs::path> used;
    for (const auto& info : ModelStore::catalog())
        for (const auto& folder : ModelStore::folders(info.id)) {
            fs::create_directories(folder);
            used.push_back(folder);
        }
    // Guards the last loop, which would pass without checking anything if the catalogue gave no
    // folders.
    ASSERT_GE(used.size(), 6u);
    // The ".previous" folder belongs to a model that is kept, so it is missing from the expected
    // leftovers; the two after it belong to no catalogue model.
    fs::create_directories(models / "Halvenmoor" / "parakeet-tdt-0.6b-v2.previous");
    fs::create_directories(models / "Halvenmoor" / "sortformer-v1");
    fs::create_directories(models / "models" / "openai" / "whisper-small");
    auto leftovers = Housekeeping::unusedModelFolders(models);
    ModelStore::setDownloadRootOverride(std::nullopt);
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<fs::path>{models / "Halvenmoor" / "sortformer-v1", models / "models" / "openai" / "whisper-small"}));
    // The comparison above already covers this; the loop names the folder concerned when it fails.
    for (const auto& folder : used) EXPECT_EQ(std::count(leftovers.begin(), leftovers.end(), folder), 0) << folder;
}

TEST(BetaUpdatesTest, TheSettingOpensTheBetaChannel) {
    testsupport::TemporaryDirectory home{"vellacord-beta"};
    platform::UserDefaults defaults(home / "settings.json");
    // A key that was never set counts as off, just like the explicit false at the end.
    EXPECT_TRUE(BetaUpdates::allowedChannels(defaults).empty());
    defaults.set("getBetaUpdates", true);
    EXPECT_EQ(BetaUpdates::allowedChannels(defaults), (std::set<std::string>{"beta"}));
    defaults.set("getBetaUpdates", false);
    EXPECT_TRUE(BetaUpdates::allowedChannels(defaults).empty());
}

} // namespace
} // namespace vellacord

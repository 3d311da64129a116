/*
 * Exercises FilePermissions on real files: where the application data root lies, which paths count
 * as inside it, and what its writing and tightening calls do to modes and links. The fixture
 * builds a temporary home with a root folder two levels down, and tests either pass that root to a
 * call or install it as the static override. Results are read back from the file system through
 * the fixture's helpers, so a call that merely returns without error does not pass. The last test
 * differs from the others in running a second thread against the call it checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

class FilePermissionsTest : public ::testing::Test {
protected:
    // `scopedHome` and `root` both take their path from `home`, so it has to be declared first; it
    // is then also destroyed last.
    testsupport::TemporaryDirectory home{"vellacord-permissions"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path root = home / "data" / "Vellacord";

    void SetUp() override { fs::create_directories(root); }
    // The override is static and outlives the fixture object. Left set, it would make the next
    // test that expects the default root see this test's folder.
    void TearDown() override { FilePermissions::setAppDataRootOverride(std::nullopt); }

    // Uses lstat, so a link reports its own mode and not its target's. The mask drops the file
    // type bits: a regular file's 0100600 becomes 0600.
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Counts the direct entries of any type, hidden ones included, without descending into
    // subfolders. The `{}` is the end iterator.
    static std::size_t entries(const fs::path& folder) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
};

TEST_F(FilePermissionsTest, DataRootIsTheOverrideOrTheApplicationDataFolder) {
    EXPECT_EQ(FilePermissions::appDataRoot(), platform::StandardFolders::applicationData());
    EXPECT_EQ(FilePermissions::appDataRoot(), home / ".local" / "share" / "Vellacord");
    FilePermissions::setAppDataRootOverride(root);
    EXPECT_EQ(FilePermissions::appDataRoot(), root);
}

TEST_F(FilePermissionsTest, TellsWhatLiesInsideTheRoot) {
    // This name begins with the root's own name, so a plain text prefix comparison would wrongly
    // place it inside.
    fs::create_directories(home / "data" / "VellacordOther");
    fs::create_directories(home / "elsewhere");
    fs::create_directory_symlink(root, home / "elsewhere" / "linked");
    fs::create_directory_symlink(home / "data", home / "alias");
    struct Case {
        fs::path location;
        bool inside;
    };
    // Most of these files do not exist, so the answer has to come from the part of the path that
    // does, after links and ".." are resolved.
    const std::vector<Case> cases = {
        {root, true},
        {root.string() + "/", true},
        {root / "a.vellacord.json", true},
        {root / "deep" / "not" / "yet" / "there.json", true},
        {root / ".." / "Vellacord" / "x.json", true},
        {home / "elsewhere" / "linked" / "new.json", true}, // a folder linked into the root
        {home / "alias" / "Vellacord" / "x.json", true},    // the root reached through a link
        {home / "data" / "VellacordOther" / "x.json", false},
        {home / "data" / "x.json", false},
        {home / "elsewhere" / "x.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePermissions::isAppData(c.location, root), c.inside) << c.location;
}

TEST_F(FilePermissionsTest, OwnerOnlyWriteIgnoresTheCreationMaskAndReplacesLinks) {
    // With a zero mask nothing is taken away from the mode requested at creation, so 0600 below
    // can only come from the call itself. The mask belongs to the whole process and is put back
    // right after the write.
    const mode_t previous = ::umask(0);
    const auto target = root / "doc.json";
    FilePermissions::writeOwnerOnly("one", target);
    ::umask(previous);
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_EQ(platform::readFileContents(target), "one");

    // The link stands in the root but points out of it. Writing through it would overwrite "keep
    // me"; the write must replace the link itself with a regular file.
    const auto destination = home / "elsewhere.txt";
    platform::writeFileAtomically(destination, "keep me");
    const auto link = root / "link.json";
    fs::create_symlink(destination, link);
    FilePermissions::writeOwnerOnly("new", link, FileProtection::complete);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(platform::readFileContents(link), "new");
    EXPECT_EQ(platform::readFileContents(destination), "keep me");
}

TEST_F(FilePermissionsTest, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    const auto target = root / "doc.json";
    FilePermissions::writeOwnerOnly("old", target);
    // A folder in the target's place cannot be replaced by a file.
    const auto folderTarget = root / "folder";
    fs::create_directory(folderTarget);
    EXPECT_THROW(FilePermissions::writeOwnerOnly("x", folderTarget), platform::FileError);
    // The parent folder is missing, and the write reports that instead of creating it.
    EXPECT_THROW(FilePermissions::writeOwnerOnly("x", root / "missing" / "doc.json"), platform::FileError);
    EXPECT_EQ(platform::readFileContents(target), "old");
    // The two entries are doc.json and the folder; a temporary file left by either failed write in
    // the root would make three.
    EXPECT_EQ(entries(root), 2u);
}

TEST_F(FilePermissionsTest, WriteChoosesOwnerOnlyInsideTheRoot) {
    FilePermissions::write("inside", root / "in.json", root);
    EXPECT_EQ(mode(root / "in.json"), 0600u);
    FilePermissions::write("outside", home / "out.json", root);
    // Outside the root the usual creation mode applies: with a mask of 022, 0666 becomes 0644.
    EXPECT_EQ(mode(home / "out.json"), 0666u & ~testsupport::currentUmask());
    EXPECT_EQ(platform::readFileContents(home / "out.json"), "outside");
}

// The check and the change act on one item: a link swapped in for a file while it is being
// tightened never carries the change to the file the link points to.
TEST_F(FilePermissionsTest, ALinkSwappedInNeverRedirectsTightening) {
    // The mode is set explicitly below, so the 0644 that the loop watches for does not depend on
    // the mask or on how the file was written.
    const auto outside = home / "outside.txt";
    platform::writeFileAtomically(outside, "someone else's");
    ::chmod(outside.c_str(), 0644);
    const auto item = root / "item.json";
    const auto spare = root / "spare.json";
    platform::writeFileAtomically(item, "ours");
    fs::create_symlink(outside, spare);
    // The descriptor stays bound to our file whichever name it currently has, so the swapper's
    // fchmod can never touch outside.txt.
    const int ours = ::open(item.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ours, 0);
    // The exchange is atomic, so both names exist at every moment. This first call is also the
    // probe for support, and it leaves item.json as the link and spare.json as our file.
    if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) != 0) {
        ::close(ours);
        GTEST_SKIP() << "the file system cannot exchange two names";
    }

    // The item keeps turning into the link and back, and our file keeps losing its tightening.
    std::atomic<bool> stop{false};
    // Each round loosens our file again, so that tightening has something to change whenever
    // item.json names it.
    std::thread swapper([&] {
        while (!stop.load()) {
            ::fchmod(ours, 0644);
            ::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        }
    });
    // The race shows only by chance, hence the many attempts; the loop stops early once the
    // outside file's mode has changed.
    for (int attempt = 0; attempt < 200000 && mode(outside) == 0644u; ++attempt) FilePermissions::tighten(item);
    // The flag must be set before the join, or the thread would never end. The descriptor is
    // closed only after the join because the thread still uses it.
    stop = true;
    swapper.join();
    ::close(ours);
    EXPECT_EQ(mode(outside), 0644u) << "the link's target was tightened";
}

} // namespace
} // namespace vellacord

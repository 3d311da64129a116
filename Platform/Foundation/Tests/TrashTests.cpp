/*
 * Checks moving files to the home trash, which keeps each item under "files" and a matching record
 * of its origin under "info". The home folder is redirected to a temporary directory first, so the
 * real trash is not touched. An item and its record must appear together or not at all: a failed
 * move leaves the source in place and no record behind. The last test covers a move that a rename
 * cannot do.
 */
#include "Platform/Foundation/Trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Trash, MovesItemsUnderUniqueNamesWithTheirOriginRecorded) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedHome home(root.path().string());
    testsupport::ScopedEnvironment zone;
    // DeletionDate carries no zone, so the zone is fixed to make the expected text the same on
    // every machine.
    zone.set("TZ", "UTC");
    const auto first = root.write("a/Call 1 (you).wav", "first");
    const auto second = root.write("b/Call 1 (you).wav", "second");
    const auto hidden = root.write("b/.notes", "third");
    const auto when = platform::Date::fromUnixSeconds(1797447970); // 2026-12-16 19:06:10 UTC

    const auto trash = root / ".local/share/Trash";
    EXPECT_EQ(platform::homeTrashFolder(), trash);
    EXPECT_EQ(platform::moveToTrash(first, when), trash / "files/Call 1 (you).wav");
    // The name is taken, so a number goes in before the extension, which keeps the file's type
    // recognisable.
    EXPECT_EQ(platform::moveToTrash(second, when), trash / "files/Call 1 (you).2.wav");
    EXPECT_EQ(platform::moveToTrash(hidden, when), trash / "files/.notes");

    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(platform::readFileContents(trash / "files/Call 1 (you).wav"), "first");
    EXPECT_EQ(platform::readFileContents(trash / "files/Call 1 (you).2.wav"), "second");
    // The record is named after the item in the trash, with its ".2", while Path keeps the
    // original name. Spaces are percent-encoded; slashes and parentheses stay as they are.
    EXPECT_EQ(platform::readFileContents(trash / "info/Call 1 (you).2.wav.trashinfo"),
              "[Trash Info]\nPath=" + (root.path() / "b").string() + "/Call%201%20(you).wav\n"
              "DeletionDate=2026-12-16T19:06:10\n");
    struct stat info {};
    ASSERT_EQ(::stat(trash.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Trash, AMissingItemFailsAndLeavesNoRecord) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedHome home(root.path().string());
    EXPECT_THROW(platform::moveToTrash(root / "missing.wav"), platform::FileError);
    const auto info = root / ".local/share/Trash/info";
    // The folder may or may not have been made before the failure; either is fine as long as it
    // holds no record.
    EXPECT_TRUE(!fs::exists(info) || fs::is_empty(info));

    // A trash whose "files" is not a folder cannot take the item: it stays, and so does no record.
    const auto stuck = root.write("take.wav", "x");
    // A plain file where the folder belongs makes the move itself fail, at a point where a record
    // could already have been written.
    root.write(".local/share/Trash/files", "not a folder");
    EXPECT_THROW(platform::moveToTrash(stuck), platform::FileError);
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_TRUE(fs::is_empty(info));
}

// A file on another file system than the home trash is copied into the trash and removed.
TEST(Trash, AFileOnAnotherFileSystemIsCopiedIn) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedHome home(root.path().string());
    struct stat rootInfo {}, shmInfo {};
    // Different device numbers mean that a rename between the two places cannot work; where they
    // are equal the test would prove nothing and is skipped.
    if (::stat("/dev/shm", &shmInfo) != 0 || ::stat(root.path().c_str(), &rootInfo) != 0 ||
        shmInfo.st_dev == rootInfo.st_dev)
        GTEST_SKIP() << "no second file system to trash from";
    // The directory has to be created while TMPDIR names /dev/shm but outlive that setting, so it
    // is constructed later, inside the inner scope.
    std::optional<testsupport::TemporaryDirectory> elsewhere;
    {
        testsupport::ScopedEnvironment shm;
        shm.set("TMPDIR", "/dev/shm");
        elsewhere.emplace("vellacord-trash");
    }
    const auto file = elsewhere->write("take.wav", "audio");
    const auto moved = platform::moveToTrash(file);
    // The copy alone is not enough: the source must be gone as it is after a rename.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(platform::readFileContents(moved), "audio");
}

} // namespace

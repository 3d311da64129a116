/*
 * Exercises path resolution, recursive listing and private temporary folders against real files,
 * links and modes made in a temporary directory. The listing must report a link as an entry and
 * never descend into it. The temporary folders are checked through stat, so their mode is the one
 * the file system really holds.
 */
#include "Platform/Foundation/FileLinks.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/UUID.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;

TEST(FileLinks, ResolvingFollowsLinksAndKeepsAMissingTail) {
    testsupport::TemporaryDirectory root;
    // The temporary directory may itself be reached through a link, so the expected paths are
    // built from its canonical form.
    const auto real = fs::canonical(root.path());
    fs::create_directories(real / "a" / "b");
    fs::create_directory_symlink(real / "a", real / "link");
    EXPECT_EQ(platform::resolvingSymlinksInPath(real / "link" / "b"), real / "a" / "b");
    EXPECT_EQ(platform::resolvingSymlinksInPath(real / "link" / "." / "missing"), real / "a" / "missing");
}

TEST(FileLinks, DeepEnumerationReportsLinksWithoutFollowingThem) {
    testsupport::TemporaryDirectory root;
    fs::create_directories(root.path() / "pkg" / "weights");
    std::ofstream(root.path() / "pkg" / "weights" / ".hidden") << "x";
    std::ofstream(root.path() / "outside.bin") << "y";
    fs::create_symlink(root.path() / "outside.bin", root.path() / "pkg" / "weights" / "file-link");
    // This link points back at the folder being listed, so following it would never end.
    fs::create_directory_symlink(root.path() / "pkg", root.path() / "pkg" / "cycle");

    const auto items = platform::enumerateDeeply(root.path() / "pkg");
    ASSERT_TRUE(items);
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& item : *items) seen.emplace_back(item.path.lexically_relative(root.path() / "pkg").string(), item.isSymbolicLink);
    // Directory order is unspecified, so the entries are sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"cycle", true}, {"weights", false}, {"weights/.hidden", false}, {"weights/file-link", true}}));
    // A missing folder gives an empty result, which differs from an empty list.
    EXPECT_FALSE(platform::enumerateDeeply(root.path() / "absent"));
}

TEST(FileLinks, TemporaryFoldersAreOwnerOnlyAndNamedByAUUID) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedEnvironment environment;
    environment.set("TMPDIR", (root.path() / "tmp").string());
    const auto first = platform::makeOwnerOnlyTemporaryDirectory();
    const auto second = platform::makeOwnerOnlyTemporaryDirectory();
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), root.path() / "tmp");
        EXPECT_TRUE(platform::UUID::fromString(folder.filename().string()));
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mode must be exactly 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

} // namespace

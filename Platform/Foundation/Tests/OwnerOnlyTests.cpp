/*
 * Checks two ways of closing files to other users, using real modes on disk. One sets a single
 * path to a fixed mode and throws when it cannot. The other walks a folder, removes only the group
 * and other bits, and collects changes and failures in a report instead of throwing. Neither may
 * act through a symbolic link, since that would alter something outside the intended place.
 */
#include "Platform/Foundation/OwnerOnly.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::permissionBits;

TEST(OwnerOnly, SetOwnerOnlyGivesFilesAndFoldersTheirModesAndRefusesLinks) {
    testsupport::TemporaryDirectory root;
    const auto file = root.write("key.json", "{}");
    fs::create_directory(root / "Recordings");
    ::chmod(file.c_str(), 0755);
    ::chmod((root / "Recordings").c_str(), 0777);

    platform::setOwnerOnly(file);
    platform::setOwnerOnly(root / "Recordings");
    // The mode is fixed, not masked: 0755 becomes 0600 and loses the owner's execute bit too.
    EXPECT_EQ(permissionBits(file), 0600u);
    EXPECT_EQ(permissionBits(root / "Recordings"), 0700u);

    const auto outside = root.write("outside/target.txt", "x");
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, root / "link");
    // A plain chmod follows links and would change outside/target.txt, so a link has to be
    // refused.
    EXPECT_THROW(platform::setOwnerOnly(root / "link"), platform::FileError);
    EXPECT_EQ(permissionBits(outside), 0644u) << "the link's target is untouched";
    EXPECT_THROW(platform::setOwnerOnly(root / "missing"), platform::FileError);
}

TEST(OwnerOnly, TighteningATreeStripsGroupAndOtherBitsSkippingLinksAndNamedTopEntries) {
    testsupport::TemporaryDirectory root;
    const auto data = root / "Vellacord";
    const auto document = root.write("Vellacord/Transcripts/a.vellacord.json", "{}");
    const auto script = root.write("Vellacord/Transcripts/run.sh", "#!/bin/sh\n");
    const auto tidy = root.write("Vellacord/tidy.json", "{}");
    const auto model = root.write("Vellacord/Models/model.onnx", "x");
    // This folder shares the skipped name but lies one level deeper, so it must still be
    // tightened.
    const auto deepModels = root.write("Vellacord/Transcripts/Models/notes.txt", "x");
    const auto outside = root.write("elsewhere/shared.txt", "x");
    // The link leads out of the tree to a folder with open modes, which would show at once if the
    // walk followed it.
    fs::create_symlink(root / "elsewhere", data / "Transcripts" / "linked");
    ::chmod(data.c_str(), 0755);
    ::chmod((data / "Transcripts").c_str(), 0775);
    ::chmod((data / "Transcripts" / "Models").c_str(), 0755);
    ::chmod(document.c_str(), 0664);
    ::chmod(script.c_str(), 04755);
    ::chmod(tidy.c_str(), 0600);
    ::chmod(model.c_str(), 0644);
    ::chmod(deepModels.c_str(), 0644);
    ::chmod(outside.c_str(), 0644);
    ::chmod((root / "elsewhere").c_str(), 0755);

    // Six entries should change. tidy.json is already 0600, Models is skipped and the link is
    // passed over, so none of them appears in the report.
    const auto report = platform::tightenOwnerOnly(data, {"Models"});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.changed.front(), data) << "the root comes first";
    auto changed = report.changed;
    // Only the root's place is promised, so the rest is sorted before comparing.
    std::sort(changed.begin(), changed.end());
    std::vector<fs::path> expected{data, data / "Transcripts", document, script, data / "Transcripts" / "Models",
                                   deepModels};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected);

    EXPECT_EQ(permissionBits(data), 0700u);
    EXPECT_EQ(permissionBits(data / "Transcripts"), 0700u);
    EXPECT_EQ(permissionBits(document), 0600u);
    // Only the low six bits are cleared: 04755 without 077 is 04700.
    EXPECT_EQ(permissionBits(script), 04700u) << "set-ID bits and the owner's execute bit stay";
    EXPECT_EQ(permissionBits(tidy), 0600u);
    EXPECT_EQ(permissionBits(model), 0644u) << "a skipped top-level entry is left whole";
    EXPECT_EQ(permissionBits(deepModels), 0600u) << "the skipped name counts at the top level only";
    EXPECT_EQ(permissionBits(outside), 0644u) << "links are not followed";
    EXPECT_EQ(permissionBits(root / "elsewhere"), 0755u);

    // Entries already tight are not listed, so a repeated run equals an empty report.
    EXPECT_EQ(platform::tightenOwnerOnly(data, {"Models"}), platform::OwnerOnlyReport{}) << "a second pass has nothing to do";
}

TEST(OwnerOnly, TighteningReportsWhatItCannotReach) {
    testsupport::TemporaryDirectory root;
    const auto missing = platform::tightenOwnerOnly(root / "missing");
    // A missing root is reported as a failure, not thrown, and comes with a reason.
    ASSERT_EQ(missing.failed.size(), 1u);
    EXPECT_EQ(missing.failed[0].path, root / "missing");
    EXPECT_FALSE(missing.failed[0].reason.empty());

    const auto file = root.write("plain.txt", "x");
    // A root that is a plain file counts as a failure too.
    const auto notFolder = platform::tightenOwnerOnly(file);
    ASSERT_EQ(notFolder.failed.size(), 1u);
    EXPECT_EQ(notFolder.failed[0].path, file);

    if (::geteuid() == 0) return; // root can list any folder
    fs::create_directories(root / "data" / "sealed");
    ::chmod((root / "data" / "sealed").c_str(), 0300); // no read bit: cannot be listed
    const auto sealed = platform::tightenOwnerOnly(root / "data");
    // One unreadable folder is recorded by its own path and does not turn the whole run into an
    // exception.
    ASSERT_EQ(sealed.failed.size(), 1u);
    EXPECT_EQ(sealed.failed[0].path, root / "data" / "sealed");
}

} // namespace

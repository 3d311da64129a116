/*
 * Checks that temporary folders and environment changes are undone when the guarding object leaves
 * its scope. Each test opens an inner block, makes changes through the guard, and looks again
 * after the closing brace, when the destructor has run. The environment is shared by the whole
 * process, so a variable left changed would reach later tests.
 */
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Copies the value, since a later setenv or unsetenv may invalidate the pointer from getenv. An
// unset variable gives nullopt and so stays distinct from an empty one.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TEST(TemporaryDirectory, WritesFilesAndRemovesEverythingEvenReadOnlyFolders) {
    std::filesystem::path kept;
    {
        testsupport::TemporaryDirectory folder("vellacord-selftest");
        kept = folder.path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_EQ(kept.filename().string().rfind("vellacord-selftest-", 0), 0u);
        const auto file = folder.write("a/b/c.txt", "contents");
        EXPECT_EQ(file, folder / "a/b/c.txt");
        std::ifstream in(file);
        std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read, "contents");
        // The inner folder is locked first, because a/b can't be reached once a has no
        // permissions. Without write permission on a/b, c.txt can't be deleted, so cleanup has to
        // restore access on its way down.
        std::filesystem::permissions(folder / "a/b", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        std::filesystem::permissions(folder / "a", std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(ScopedEnvironment, RestoresSetAndUnsetVariables) {
    ::setenv("VELLACORD_SELFTEST_KEPT", "before", 1);
    ::unsetenv("VELLACORD_SELFTEST_NEW");
    {
        testsupport::ScopedEnvironment scope;
        // Setting the same name twice must not replace the remembered value: the scope has to
        // bring back "before", not "changed".
        scope.set("VELLACORD_SELFTEST_KEPT", "changed").set("VELLACORD_SELFTEST_KEPT", "twice");
        scope.set("VELLACORD_SELFTEST_NEW", "new");
        EXPECT_EQ(environment("VELLACORD_SELFTEST_KEPT"), "twice");
        EXPECT_EQ(environment("VELLACORD_SELFTEST_NEW"), "new");
        scope.unset("VELLACORD_SELFTEST_KEPT");
        EXPECT_FALSE(environment("VELLACORD_SELFTEST_KEPT"));
    }
    EXPECT_EQ(environment("VELLACORD_SELFTEST_KEPT"), "before");
    EXPECT_FALSE(environment("VELLACORD_SELFTEST_NEW"));
    ::unsetenv("VELLACORD_SELFTEST_KEPT");
}

TEST(ScopedHome, PointsHomeAndTheXdgFoldersIntoTheRoot) {
    const auto home = environment("HOME");
    {
        testsupport::ScopedHome scoped("/tmp/fake-home");
        EXPECT_EQ(environment("HOME"), "/tmp/fake-home");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"}) {
            const auto value = environment(name);
            ASSERT_TRUE(value) << name;
            // The slash after the root rules out a sibling such as /tmp/fake-home2.
            EXPECT_EQ(value->rfind("/tmp/fake-home/", 0), 0u) << name << "=" << *value;
        }
    }
    EXPECT_EQ(environment("HOME"), home);
}

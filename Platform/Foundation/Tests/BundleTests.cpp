/*
 * Checks the three things Bundle answers: the running build's own information, values from JSON
 * text handed to the constructor, and folders of an installation found from an executable's path.
 * The folder test builds its own small trees in a temporary directory, so it needs no real
 * installation.
 */
#include "Platform/Foundation/Bundle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

// These values must match what the build puts in, so a new version number has to be changed here
// too.
TEST(Bundle, MainBundleCarriesTheBuildsVersionAndIdentifier) {
    const auto& bundle = platform::Bundle::main();
    EXPECT_EQ(bundle.shortVersionString(), "1.0");
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleVersion"), "1.0");
    EXPECT_EQ(bundle.bundleIdentifier(), "llc.kestravine.vellacord");
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleName"), "Vellacord");
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NoSuchKey"));
}

TEST(Bundle, KeysThatAreMissingOrNotTextGiveNothing) {
    const platform::Bundle bundle(R"({"CFBundleShortVersionString": 2, "Feeds": ["a"], "Name": "Tool"})");
    // The number 2 is absent to the text getter, yet the object getter on the next line returns it
    // unchanged.
    EXPECT_FALSE(bundle.shortVersionString()) << "a version that is not text counts as absent";
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), nlohmann::json(2));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Feeds"), nlohmann::json::array({"a"}));
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("Name"), "Tool");
    EXPECT_FALSE(bundle.bundleIdentifier());
    // "[1]" is valid JSON but not an object, while "{" is a syntax error; callers get JsonError
    // for both.
    EXPECT_THROW(platform::Bundle("[1]"), platform::JsonError);
    EXPECT_THROW(platform::Bundle("{"), platform::JsonError);
}

} // namespace

TEST(Bundle, InstalledFoldersBelongToAnInstallOnly) {
    testsupport::TemporaryDirectory root{"vellacord-bundle"};
    const auto prefix = root.path() / "prefix";
    // Gives the prefix the layout of an installation. The executables named in the cases are never
    // created, so the lookup has to work from their paths.
    for (const char* folder : {"bin", "share/vellacord", "lib/vellacord"})
        std::filesystem::create_directories(prefix / folder);
    std::filesystem::create_directories(root.path() / "build" / "VellacordApp");
    std::filesystem::create_directories(root.path() / "bare" / "bin");
    struct Case {
        std::filesystem::path executable;
        const char* relative;
        std::optional<std::filesystem::path> found;
    };
    // The third case has a proper prefix but asks for a folder that does not exist, which must
    // give nothing rather than a path to a missing place.
    const Case cases[] = {
        {prefix / "bin" / "vellacord", "lib/vellacord", prefix / "lib/vellacord"},
        {prefix / "bin" / "vellacord", "share/vellacord", prefix / "share/vellacord"},
        {prefix / "bin" / "vellacord", "share/missing", std::nullopt},
        // The build tree, and a bin folder that is not an install of ours.
        {root.path() / "build" / "VellacordApp" / "vellacord", "share/vellacord", std::nullopt},
        {root.path() / "bare" / "bin" / "vellacord", "share/vellacord", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::Bundle::installedFolder(c.executable, c.relative), c.found) << c.executable << " " << c.relative;
    // Without an executable argument the answer depends on where the test program lies, so this
    // expectation holds only outside an installation.
    EXPECT_EQ(platform::Bundle::installedFolder("share/vellacord"), std::nullopt) << "the test runs from the build tree";
}

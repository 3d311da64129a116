// The application installed into a prefix of the test's own, as cmake --install leaves it: the
// installed program serves a library over MCP with the data installed beside it, the desktop
// entry and the AppStream file pass their validators, a review document has its own MIME type,
// and the Debian package carries the install and its dependencies. Nothing is installed on the
// machine itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::runCommand;

constexpr const char* appId = "llc.kestravine.vellacord";
// The sentence every reply carries when the name tagger could not run.
constexpr const char* withoutNameTagger = "the name tagger, so some may remain in the transcript";

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed program must find its data itself, not through the source tree's.
        environment.unset("VELLACORD_DEPS_DIR").unset("VELLACORD_ORT_LIBRARY");
        const auto installed = runCommand({VELLACORD_CMAKE_COMMAND, "--install", VELLACORD_BUILD_DIR, "--prefix",
                                           prefix.string()});
        ASSERT_TRUE(installed.succeeded()) << installed.summary();
    }

    /// Runs the installed program's MCP server over the requests; its standard error goes to `log`.
    testsupport::CommandResult serve(const std::string& requests) {
        testsupport::CommandOptions options;
        options.standardInput = requests;
        options.timeout = std::chrono::minutes(2);
        return runCommand({(prefix / "bin" / "vellacord").string(), "--mcp"}, options);
    }

    testsupport::TemporaryDirectory folder{"vellacord-install"};
    fs::path prefix = folder.path() / "prefix";
    testsupport::ScopedEnvironment environment;
};

TEST_F(InstallTest, InstalledProgramServesALibraryWithTheDataInstalledBesideIt) {
    const fs::path home = folder.path() / "home";
    testsupport::ScopedHome scopedHome(home.string());
    const fs::path library = home / "Library";
    fs::create_directories(home);
    fs::copy(fs::path(VELLACORD_SOURCE_TREE) / "VellacordCore/Tests/Fixtures/Library", library,
             fs::copy_options::recursive);
    vellacord::LibraryConfig({{library.string()}}, false).save(vellacord::LibraryConfig::defaultFileURL());
    const std::string requests =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"install test","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_transcripts","arguments":{}}})"
        "\n";

    const auto served = serve(requests);
    ASSERT_TRUE(served.succeeded()) << served.summary();
    EXPECT_NE(served.standardOutput.find(R"("serverInfo":{"name":"vellacord")"), std::string::npos) << served.standardOutput;
    EXPECT_NE(served.standardOutput.find("2 transcripts."), std::string::npos) << served.standardOutput;
    EXPECT_EQ(served.standardOutput.find(withoutNameTagger), std::string::npos) << "the installed word lists were read";

    // Without its installed word list the program says so, naming the list in the prefix: it
    // read the install, not the source tree.
    const fs::path names = prefix / "share/vellacord/wordlists/humannames.txt";
    ASSERT_TRUE(fs::remove(names));
    const auto without = serve(requests);
    ASSERT_TRUE(without.succeeded()) << without.summary();
    EXPECT_NE(without.standardOutput.find(withoutNameTagger), std::string::npos) << without.standardOutput;
    EXPECT_NE(without.standardError.find(names.string()), std::string::npos) << without.standardError;
}

// The installed program opens the window from its lib/vellacord folder (without a display, the
// window's own code says so and names xvfb-run); without that file it says which one it missed.
TEST_F(InstallTest, InstalledProgramOpensItsWindowFromItsLibraryFolder) {
    environment.unset("DISPLAY").unset("WAYLAND_DISPLAY").unset("QT_QPA_PLATFORM");
    const std::string program = (prefix / "bin" / "vellacord").string();
    const auto window = runCommand({program});
    EXPECT_EQ(window.exitStatus, 1) << window.summary();
    EXPECT_NE(window.standardError.find("xvfb-run"), std::string::npos) << window.standardError;

    ASSERT_TRUE(fs::remove(prefix / "lib/vellacord/libvellacord-window.so"));
    const auto without = runCommand({program});
    EXPECT_EQ(without.exitStatus, 1) << without.summary();
    EXPECT_NE(without.standardError.find("libvellacord-window.so was not found"), std::string::npos)
        << without.standardError;
}

TEST_F(InstallTest, DesktopKnowsTheProgramItsIconAndItsDocuments) {
    for (const char* relative : {"bin/vellacord", "lib/vellacord/libvellacord-window.so", "lib/vellacord/libonnxruntime.so.1",
                                 "share/icons/hicolor/scalable/apps", "share/icons/hicolor/48x48/apps",
                                 "share/icons/hicolor/512x512/apps"})
        EXPECT_TRUE(fs::exists(prefix / relative)) << relative;
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/256x256/apps" / (std::string(appId) + ".png")));

    const fs::path desktop = prefix / "share/applications" / (std::string(appId) + ".desktop");
    const auto entry = runCommand({"desktop-file-validate", desktop.string()});
    EXPECT_TRUE(entry.succeeded() && entry.standardOutput.empty()) << entry.summary() << entry.standardOutput;
    const auto metainfo = runCommand(
        {"appstreamcli", "validate", "--no-net", (prefix / "share/metainfo" / (std::string(appId) + ".metainfo.xml")).string()});
    EXPECT_TRUE(metainfo.succeeded()) << metainfo.summary() << metainfo.standardOutput;

    // The MIME database of the prefix alone names the review document's own type, and a plain
    // JSON file stays JSON.
    const auto database = runCommand({"update-mime-database", (prefix / "share/mime").string()});
    ASSERT_TRUE(database.succeeded()) << database.summary();
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string())
        .set("XDG_DATA_DIRS", (prefix / "share").string() + ":/usr/share")
        .unset("XDG_CURRENT_DESKTOP");
    const fs::path review = folder.path() / "interview.vellacord.json";
    const fs::path plain = folder.path() / "notes.json";
    for (const auto& file : {review, plain}) {
        std::ofstream(file) << R"({"transcript": {}})";
    }
    const auto reviewType = runCommand({"xdg-mime", "query", "filetype", review.string()});
    EXPECT_EQ(reviewType.standardOutput, "application/x-vellacord-review+json\n") << reviewType.summary();
    const auto plainType = runCommand({"xdg-mime", "query", "filetype", plain.string()});
    EXPECT_EQ(plainType.standardOutput, "application/json\n") << plainType.summary();
}

TEST_F(InstallTest, DebianPackageCarriesTheInstallAndItsDependencies) {
    // Uncompressed: the test reads the package, nobody downloads it.
    const fs::path packages = folder.path() / "packages";
    const auto packed = runCommand({VELLACORD_CPACK_COMMAND, "--config", std::string(VELLACORD_BUILD_DIR) + "/CPackConfig.cmake",
                                    "-B", packages.string(), "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none"});
    ASSERT_TRUE(packed.succeeded()) << packed.summary() << packed.standardOutput;
    std::vector<fs::path> debs;
    for (const auto& item : fs::directory_iterator(packages))
        if (item.path().extension() == ".deb") debs.push_back(item.path());
    ASSERT_EQ(debs.size(), 1u);
    EXPECT_TRUE(debs.front().filename().string().starts_with("vellacord_1.0_")) << debs.front();

    const auto info = runCommand({"dpkg-deb", "--info", debs.front().string()});
    ASSERT_TRUE(info.succeeded()) << info.summary();
    for (const char* field : {"Package: vellacord", "Version: 1.0", "Section: sound", "Maintainer: "})
        EXPECT_NE(info.standardOutput.find(field), std::string::npos) << field << "\n" << info.standardOutput;
    // Libraries found by dpkg-shlibdeps, and the data of the run-time list.
    for (const char* dependency : {"libqt6widgets6", "libpulse0", "pocketsphinx-en-us", "iso-codes", "qt6-qpa-plugins"})
        EXPECT_NE(info.standardOutput.find(dependency), std::string::npos) << dependency << "\n" << info.standardOutput;
    // A font for Chinese, Japanese and Korean transcripts, recommended rather than required.
    EXPECT_NE(info.standardOutput.find("Recommends: fonts-noto-cjk"), std::string::npos) << info.standardOutput;

    const auto contents = runCommand({"dpkg-deb", "--contents", debs.front().string()});
    ASSERT_TRUE(contents.succeeded()) << contents.summary();
    const std::string id = appId;
    for (const std::string& file : std::vector<std::string>{"./usr/bin/vellacord", "./usr/lib/vellacord/libvellacord-window.so", "./usr/lib/vellacord/libonnxruntime.so.1", "./usr/share/vellacord/wordlists/humannames.txt",
          "./usr/share/applications/" + id + ".desktop", "./usr/share/metainfo/" + id + ".metainfo.xml",
          "./usr/share/mime/packages/" + id + ".xml", "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg"})
        EXPECT_NE(contents.standardOutput.find(file), std::string::npos) << file;
}

} // namespace

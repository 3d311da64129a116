/*
 * Checks JSON encoding and decoding together with the atomic file writes beneath them. Values are
 * encoded in full before the target is touched, so a refused value leaves the old file whole.
 * Permission tests redirect the home folder and the umask, then read modes back with stat, because
 * files inside application data follow other rules than files elsewhere. Failures come in two
 * kinds: JsonError for content and FileError for the file system.
 */
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

TEST(Json, PrettyOutputSortsKeysAndRefusesNonFiniteNumbersWithTheirPath) {
    nlohmann::json value = {{"zeta", 1}, {"alpha", {{"b", 2.5}, {"a", "x"}}}};
    // The keys were given as zeta, alpha and b, a, so the expected text shows the sorting at both
    // levels.
    EXPECT_EQ(platform::encodeJsonPretty(value),
              "{\n  \"alpha\": {\n    \"a\": \"x\",\n    \"b\": 2.5\n  },\n  \"zeta\": 1\n}");
    // Index 0 is finite and index 1 is not, so the error must name alpha.list[1] and not just the
    // list.
    value["alpha"]["list"] = {1.0, std::numeric_limits<double>::quiet_NaN()};
    try {
        platform::encodeJsonPretty(value);
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        FAIL() << "NaN was encoded";
    } catch (const platform::JsonError& error) {
        EXPECT_NE(std::string(error.what()).find("alpha.list[1]"), std::string::npos) << error.what();
    }
    // A bare top-level number has no key or index to report but is refused all the same, in
    // compact form too.
    EXPECT_THROW(platform::encodeJsonCompact(std::numeric_limits<double>::infinity()), platform::JsonError);
}

TEST(Json, DatesAreSecondsSince2001) {
    // 978307200 is 2001-01-01T00:00:00Z in Unix seconds, so the JSON value is what remains: one
    // day and half a second. The ISO text drops the half.
    const auto date = platform::Date::fromUnixSeconds(978307200.0 + 86400.5);
    EXPECT_DOUBLE_EQ(platform::dateToJson(date).get<double>(), 86400.5);
    EXPECT_EQ(platform::dateFromJson(nlohmann::json(86400.5)), date);
    EXPECT_EQ(date.iso8601(), "2001-01-02T00:00:00Z");
    // Dates are numbers only; an ISO string is an error, not a second accepted form.
    EXPECT_THROW(platform::dateFromJson(nlohmann::json("2001-01-02")), platform::JsonError);
}

TEST(Json, FileRoundTripIsAtomicAndOwnerOnlyInsideApplicationData) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedHome home(root.path().string());
    const auto folder = platform::StandardFolders::applicationData() / "Library";
    platform::createDirectories(folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // createDirectories must give the owner-only mode itself, since nothing here calls chmod.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto file = folder / "library.json";
    platform::writeJsonFile(file, {{"includeIdentifiers", false}});
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::readJsonFile(file)["includeIdentifiers"], false);
    // An atomic write goes through a temporary file in the same folder, so a count of one shows
    // that only library.json remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "temporary file left behind";

    const auto outside = root.path() / "export.json";
    platform::writeJsonFile(outside, nlohmann::json::array());
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    // With a umask of 022, for example, this is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~testsupport::currentUmask()) << "the user's umask decides";
}

// Outside the data folder a new file gets what the user's umask allows, a replaced file keeps its
// own mode, and an asked-for mode or the data folder's owner-only mode is set exactly (never wider
// to others than a file it replaces). A link at the target counts as no file at all.
TEST(Json, AtomicWritesFollowTheUmaskOrTheReplacedFile) {
    testsupport::TemporaryDirectory root;
    testsupport::ScopedHome home(root.path().string());
    // Keeps the set-ID and sticky bits in the comparison. A failed stat gives 0xFFFF, which no
    // masked mode can equal, so a missing file fails the check. It follows links, which is why
    // links are tested for separately below.
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0xFFFFu;
    };
    const auto inside = platform::StandardFolders::applicationData() / "Library";
    platform::createDirectories(inside);
    // New files should come out as 0600, 0664, 0644 and 0640 in turn. All four masks leave the
    // owner's bits alone, so the folders made under them stay usable.
    for (const unsigned mask : {077u, 002u, 022u, 027u}) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%03o", mask);
        SCOPED_TRACE(std::string("umask ") + octal);
        const testsupport::ScopedUmask umask(mask);
        // The mask is printed in decimal, so 022 gives "umask-18"; it only has to be unique.
        const auto folder = root.path() / ("umask-" + std::to_string(mask));
        std::filesystem::create_directory(folder);

        platform::writeFileAtomically(folder / "new.vellacord.json", "{}");
        EXPECT_EQ(modeOf(folder / "new.vellacord.json"), 0666u & ~mask);

        // These modes are applied with chmod, which ignores the umask, so 0664 is really in place
        // even under 077.
        for (const unsigned kept : {0600u, 0640u, 0664u}) {
            const auto existing = folder / ("kept-" + std::to_string(kept) + ".json");
            platform::writeFileAtomically(existing, "old");
            ::chmod(existing.c_str(), kept);
            platform::writeFileAtomically(existing, "new");
            EXPECT_EQ(modeOf(existing), kept) << "re-saving keeps the file's own mode";
            EXPECT_EQ(platform::readFileContents(existing), "new");
        }

        platform::writeFileAtomically(folder / "asked.txt", "x", std::filesystem::perms(0644));
        // The asked-for mode is exact: under umask 077 a plain create would have given 0600.
        EXPECT_EQ(modeOf(folder / "asked.txt"), 0644u);
        ::chmod((folder / "asked.txt").c_str(), 0600);
        platform::writeFileAtomically(folder / "asked.txt", "y", std::filesystem::perms(0644));
        EXPECT_EQ(modeOf(folder / "asked.txt"), 0600u) << "an asked-for mode never widens a replaced file";

        // A link planted at the target, pointing at a file anyone may write: the save replaces the
        // link with a file of its own mode and leaves the link's destination alone.
        const auto planted = folder / "planted-0666";
        // The mode is widened by chmod afterwards, because the umask would otherwise cut it down.
        platform::writeFileAtomically(planted, "theirs");
        ::chmod(planted.c_str(), 0666);
        // The first case asks for no mode and falls back to the umask; the second asks for 0600.
        // Neither may inherit the 0666 that the link leads to.
        for (const auto& [name, asked, expected] :
             {std::tuple{"linked.vellacord.json", std::optional<std::filesystem::perms>{}, 0666u & ~mask},
              std::tuple{"linked-key.json", std::optional{std::filesystem::perms(0600)}, 0600u}}) {
            const auto target = folder / name;
            std::filesystem::create_symlink(planted, target);
            platform::writeFileAtomically(target, "mine", asked);
            EXPECT_FALSE(std::filesystem::is_symlink(target)) << name;
            EXPECT_EQ(modeOf(target), expected) << name;
            EXPECT_EQ(platform::readFileContents(target), "mine") << name;
        }
        // Had the write gone through the link, the destination would now hold "mine".
        EXPECT_EQ(modeOf(planted), 0666u);
        EXPECT_EQ(platform::readFileContents(planted), "theirs");
        platform::writeFileAtomically(inside / ("settings-" + std::to_string(mask) + ".json"), "{}");
        // Inside application data the umask has no say, not even 002, which would allow 0664
        // elsewhere.
        EXPECT_EQ(modeOf(inside / ("settings-" + std::to_string(mask) + ".json")), 0600u);
    }
}

TEST(Json, ErrorsNameTheFileOrTheSyntaxProblem) {
    testsupport::TemporaryDirectory root;
    EXPECT_THROW(platform::readJsonFile(root / "missing.json"), platform::FileError);
    root.write("bad.json", "{\"a\": ");
    EXPECT_THROW(platform::readJsonFile(root / "bad.json"), platform::JsonError);
    // A number beyond a double is the parser's own error, and still reads as bad JSON.
    EXPECT_THROW(platform::decodeJson(R"({"a": 1e400})"), platform::JsonError);
    // The missing parent folder is not created on the way; the write fails.
    EXPECT_THROW(platform::writeJsonFile(root / "no-such-folder" / "x.json", nlohmann::json::object()),
                 platform::FileError);
}

TEST(Json, ARefusedValueOrAFailedWriteLeavesTheFileAsItWas) {
    testsupport::TemporaryDirectory root;
    const auto file = root / "library.json";
    platform::writeJsonFile(file, {{"folders", {"/a"}}});
    const auto before = platform::readFileContents(file);
    // The NaN comes in a second key beside a valid one, so a writer that streamed straight to the
    // file would have left half a document.
    EXPECT_THROW(platform::writeJsonFile(file, {{"folders", {"/a"}}, {"score", std::nan("")}}), platform::JsonError);
    EXPECT_EQ(platform::readFileContents(file), before);
    // A rename that cannot happen (a folder is in the way) removes its temporary file.
    std::filesystem::create_directories(root / "taken.json" / "inside");
    // A file cannot be renamed over a folder, so the failure comes at the last step, after the
    // temporary file was written.
    EXPECT_THROW(platform::writeJsonFile(root / "taken.json", nlohmann::json::object()), platform::FileError);
    // The two entries are library.json and the taken.json folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 2) << "temporary file left behind";
}

TEST(Json, AnAtomicWriteReplacesALinkAndLeavesItsTargetAlone) {
    testsupport::TemporaryDirectory root;
    const auto target = root.write("elsewhere/original.json", "{}");
    const auto link = root / "settings.json";
    std::filesystem::create_symlink(target, link);
    platform::writeJsonFile(link, {{"a", 1}});
    // The rename replaces the directory entry itself, so the link is gone and original.json keeps
    // its contents.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(platform::readJsonFile(link)["a"], 1);
    EXPECT_EQ(platform::readFileContents(target), "{}");
}

} // namespace

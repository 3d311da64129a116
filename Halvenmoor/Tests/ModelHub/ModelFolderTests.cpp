/*
 * Exercises the model folders on disk: which revision a folder holds, what still has to be
 * downloaded, how blocked or corrupted folders are handled, and what clearing a cache may delete.
 * The fixture gives each test its own temporary home with a models base inside, so the default
 * paths resolve there too. Log output is captured where a failure is reported only through the
 * log. The plain tests at the end cover state that outlives a single test, namely the offline flag
 * and the session configuration, so the flag has to be put back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {
namespace {

// Must equal the revision listed for Repo::diarizer, because one test prepares a folder with that
// value and expects this text in the marker. The two have to change together.
constexpr const char* pinned = "df2625ac79a7ac6b65ad868fee6d80f320da4232";

/// A models base in a temporary home.
class ModelFolderTest : public ::testing::Test {
protected:
    // Both initialisers read temporary_, so it has to be declared before them.
    ModelFolderTest() : home_(temporary_.path().string()), root_(temporary_ / "models") {
        fs::create_directories(root_);
    }

    // Only computes the path, which may be nested, as with "ls-eend/ami". Each test creates the
    // folder itself if it needs one.
    fs::path repoFolder(Repo repo) const { return root_ / folderName(repo); }

    // The order of these members matters: the directory is created first and destroyed last, so
    // home_ never outlives the folder it points to.
    testsupport::TemporaryDirectory temporary_;
    testsupport::ScopedHome home_;
    fs::path root_;
};

TEST_F(ModelFolderTest, RevisionMarkerDecidesWhichRevisionAFolderHolds) {
    const auto folder = repoFolder(Repo::diarizer);
    fs::create_directories(folder);
    // A folder without a marker counts as "main" and as nothing else.
    EXPECT_TRUE(ModelHub::revisionMatches(folder, "main"));
    EXPECT_FALSE(ModelHub::revisionMatches(folder, pinned));

    // Whitespace around the revision is ignored, so line endings do no harm. Any other extra byte,
    // such as the trailing 0xff, makes the marker disagree.
    const struct {
        std::string marker;
        bool agreesWithPin;
    } cases[] = {
        {std::string(pinned) + "\n", true},
        {std::string(" \t") + pinned + "\r\n\n", true},
        {"0123456789abcdef0123456789abcdef01234567\n", false},
        {std::string(pinned) + "\xff", false},
        {"", false},
    };
    for (const auto& item : cases) {
        // The helper takes paths relative to the temporary directory, hence the conversion.
        temporary_.write(fs::relative(folder / ".halvenmoor-revision", temporary_.path()), item.marker);
        EXPECT_EQ(ModelHub::revisionMatches(folder, pinned), item.agreesWithPin) << item.marker;
        // A marker file rules out "main" whatever it contains, even when it is empty. Only its
        // absence means "main".
        EXPECT_FALSE(ModelHub::revisionMatches(folder, "main")) << item.marker;
    }
}

TEST_F(ModelFolderTest, PreparingAFolderForANewRevisionEmptiesAndMarksIt) {
    const auto folder = repoFolder(Repo::diarizer);
    // No marker is written here, so the folder counts as "main". That does not match the pinned
    // revision, which is why the next call empties it.
    temporary_.write(fs::relative(folder / "wespeaker_v2.mlmodelc/model.onnx", temporary_.path()), "old");

    ModelHub::prepareCacheDirectory(folder, revision(Repo::diarizer));
    EXPECT_FALSE(fs::exists(folder / "wespeaker_v2.mlmodelc"));
    EXPECT_EQ(platform::readFileContents(folder / ".halvenmoor-revision"), std::string(pinned) + "\n");

    // The same revision again keeps what arrived since.
    temporary_.write(fs::relative(folder / "kept.bin", temporary_.path()), "x");
    // The marker now holds this revision, so the call finds a match and leaves the contents alone.
    ModelHub::prepareCacheDirectory(folder, pinned);
    EXPECT_TRUE(fs::exists(folder / "kept.bin"));

    // Back at "main": emptied, and no marker.
    ModelHub::prepareCacheDirectory(folder, "main");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    // A nested folder that does not exist yet is created with its parent.
    const auto nested = repoFolder(Repo::kokoroAneZh);
    ModelHub::prepareCacheDirectory(nested, "main");
    EXPECT_TRUE(fs::is_directory(nested));
}

// A bundle ending in .mlmodelc is judged by what is inside it, while other files and folders only
// have to exist.
TEST_F(ModelFolderTest, WhatNeedsDownloading) {
    const auto folder = repoFolder(Repo::parakeetV3);
    const auto write = [&](const std::string& relative, const std::string& contents = "x") {
        temporary_.write(fs::relative(folder / relative, temporary_.path()), contents);
    };
    write("Complete.mlmodelc/model.onnx");
    write("Complete.mlmodelc/weights/weight.bin");
    // Has no model.onnx, yet counts as complete because of its prefill.onnx.
    write("Functions.mlmodelc/prefill.onnx");
    write("NoModel.mlmodelc/metadata.json");
    write("Interrupted.mlmodelc/model.onnx");
    // A leftover .partial file marks the bundle as unfinished even though model.onnx is present.
    write("Interrupted.mlmodelc/weights/weight.bin.partial");
    write("EtagOnly.mlmodelc/model.onnx");
    // The etag note alone is not a partial download, so this bundle is still complete.
    write("EtagOnly.mlmodelc/model.onnx.partial.etag");
    // A plain file under a bundle name: it exists, so it is not missing, but it cannot serve as a
    // bundle and has to be fetched.
    write("Plain.mlmodelc");
    write("parakeet_vocab.json");
    write("constants_bin/a.bin");
    write("nested/inner/file.json");

    // The two answers differ on purpose. What is missing always needs a download here, but
    // NoModel, Interrupted and Plain need one although something exists at their path.
    const struct {
        const char* name;
        bool needsDownload;
        bool missing;
    } cases[] = {
        {"Complete.mlmodelc", false, false},
        {"Functions.mlmodelc", false, false},
        {"NoModel.mlmodelc", true, false},
        {"Interrupted.mlmodelc", true, false},
        {"EtagOnly.mlmodelc", false, false},
        {"Plain.mlmodelc", true, false},
        {"Absent.mlmodelc", true, true},
        {"parakeet_vocab.json", false, false},
        {"absent.json", true, true},
        {"constants_bin", false, false},
        {"nested/inner/file.json", false, false},
        {"nested/inner/other.json", true, true},
    };
    testing::LogCapture capture;
    for (const auto& item : cases) {
        EXPECT_EQ(ModelHub::needsDownload(item.name, folder), item.needsDownload) << item.name;
        EXPECT_EQ(ModelHub::fileIsMissing(item.name, folder), item.missing) << item.name;
    }
    // Both functions were asked about this bundle, yet exactly one entry is expected, so only one
    // of the two calls logs it.
    EXPECT_EQ(capture.levelsOf("Missing model.onnx in NoModel.mlmodelc"),
              std::vector<platform::LogLevel>{platform::LogLevel::error});
}

TEST_F(ModelFolderTest, BundleStructureErrors) {
    const auto folder = repoFolder(Repo::vad);
    temporary_.write(fs::relative(folder / "File.mlmodelc", temporary_.path()), "x");
    fs::create_directories(folder / "Empty.mlmodelc");
    // An absent path has its own code, 4, while a path that exists but cannot be used gets 259.
    // For the empty bundle the reported path names the missing model.onnx inside it and not the
    // bundle.
    const struct {
        const char* name;
        long code;
        const char* description;
        fs::path filePath;
    } cases[] = {
        {"Absent.mlmodelc", 4, "Model file not found: Absent.mlmodelc", folder / "Absent.mlmodelc"},
        {"File.mlmodelc", 259, "Model path is not a directory: File.mlmodelc", folder / "File.mlmodelc"},
        {"Empty.mlmodelc", 259, "Missing model.onnx in model: Empty.mlmodelc", folder / "Empty.mlmodelc/model.onnx"},
    };
    for (const auto& item : cases) {
        try {
            ModelHub::validateCompiledModel(folder / item.name, item.name);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << item.name << " passed";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), ErrorDomain::cocoa);
            EXPECT_EQ(error.code(), item.code);
            EXPECT_EQ(std::string(error.what()), item.description);
            EXPECT_EQ(error.filePath(), item.filePath.string());
        }
    }
}

TEST_F(ModelFolderTest, EnsureDirectoryReplacesBlockingFiles) {
    testing::LogCapture capture;
    const auto target = root_ / "blocked" / "deeper" / "leaf";
    // The file sits two levels above the requested leaf, so the folders below it cannot be created
    // until it is gone.
    temporary_.write("models/blocked", "a file where a folder belongs");
    ModelHub::ensureDirectory(target);
    EXPECT_TRUE(fs::is_directory(target));
    // The log names the file that was removed and not the folder asked for, and one obstacle gives
    // one message.
    EXPECT_EQ(capture.messages("DownloadUtils"),
              std::vector<std::string>{"Removing file blocking directory creation: " + (root_ / "blocked").string()});

    temporary_.write("models/blocked/deeper/leaf/keep.txt", "x");
    ModelHub::ensureDirectory(target);
    EXPECT_TRUE(fs::exists(target / "keep.txt"));
    EXPECT_EQ(capture.messages("DownloadUtils").size(), 1u) << "an existing folder is left alone";
}

TEST_F(ModelFolderTest, DeletingACorruptedCache) {
    testing::LogCapture capture;
    const auto folder = repoFolder(Repo::kokoro);
    temporary_.write(fs::relative(folder / "G2PEncoder.mlmodelc/model.onnx", temporary_.path()), "x");
    // The whole repository folder goes, not just the bundle inside it.
    ModelHub::deleteCorruptedCache(folder);
    EXPECT_FALSE(fs::exists(folder));
    ModelHub::deleteCorruptedCache(folder); // gone already: silent
    EXPECT_EQ(capture.messages("DownloadUtils"),
              std::vector<std::string>{"Successfully deleted corrupted cache at " + folder.string()});

    // A failure other than absence (here a path through a plain file) is logged, not thrown.
    temporary_.write("models/plain", "x");
    ModelHub::deleteCorruptedCache(root_ / "plain" / "inside");
    EXPECT_TRUE(fs::exists(root_ / "plain"));
    const auto messages = capture.messages("DownloadUtils");
    // One message from the successful deletion and two from the failed one. The call on the folder
    // that was already gone adds none.
    ASSERT_EQ(messages.size(), 3u);
    // Checks only the beginning, because the rest of the message is free to vary with the reported
    // error.
    EXPECT_EQ(messages[1].rfind("Failed to delete cache: ", 0), 0u);
    EXPECT_EQ(messages[2], "Will attempt to overwrite during re-download");
}

TEST_F(ModelFolderTest, ClearingACacheRemovesOnlyThatRepository) {
    const auto ane = repoFolder(Repo::kokoroAne);
    const auto aneZh = repoFolder(Repo::kokoroAneZh);
    temporary_.write(fs::relative(ane / "vocab.json", temporary_.path()), "x");
    temporary_.write(fs::relative(aneZh / "vocab.json", temporary_.path()), "x");
    ModelHub::clearCache(Repo::kokoroAne, root_);
    EXPECT_FALSE(fs::exists(ane));
    EXPECT_TRUE(fs::exists(aneZh / "vocab.json")) << "a sibling variant stays";
    ModelHub::clearCache(Repo::kokoroAne, root_); // never downloaded: no effect, no error
    // An empty base must not be taken as a place to delete from.
    ModelHub::clearCache(Repo::kokoroAne, fs::path());
    EXPECT_TRUE(fs::exists(aneZh / "vocab.json"));

    // A parent folder that is a link to somewhere else is not followed out of the models base.
    const auto outside = temporary_ / "elsewhere";
    temporary_.write("elsewhere/ls-eend/ami/keep.bin", "x");
    // The repository folder is ls-eend/ami, so a deletion through this link would reach the real
    // files outside the base.
    fs::create_directory_symlink(outside / "ls-eend", root_ / "ls-eend");
    ModelHub::clearCache(Repo::lseendAmi, root_);
    EXPECT_TRUE(fs::exists(outside / "ls-eend/ami/keep.bin"));

    // A repository folder that is itself a link loses the link, not what it points to.
    temporary_.write("elsewhere/vad/keep.bin", "x");
    // This time the link is the last part of the path, so it is the very thing to be removed.
    fs::create_directory_symlink(outside / "vad", repoFolder(Repo::vad));
    ModelHub::clearCache(Repo::vad, root_);
    // symlink_status looks at the link itself. A plain exists would follow it and would take a
    // dangling link for a removed one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(repoFolder(Repo::vad))));
    EXPECT_TRUE(fs::exists(outside / "vad/keep.bin"));
}

TEST_F(ModelFolderTest, DefaultFoldersAndClearingThemAll) {
    const auto defaultRoot = MLModelConfigurationUtils::defaultModelsDirectory();
    // The path lies under the temporary directory because the fixture redirects the home folder.
    // Without that, the clearing below would hit the user's own models.
    EXPECT_EQ(defaultRoot, temporary_ / ".local/share/Halvenmoor/Models");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer), defaultRoot / "speaker-diarization");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::lseendAmi), defaultRoot / "ls-eend/ami");
    EXPECT_FALSE(fs::exists(defaultRoot)) << "computing the path creates nothing";

    testing::LogCapture capture;
    // Nothing exists yet, and clearing still reports success.
    ModelHub::clearAllCaches();
    EXPECT_EQ(capture.messages("DownloadUtils"), std::vector<std::string>{"All model caches cleared"});

    // Four places are filled: the default models folder, a sibling beside it, the cache folder in
    // the home directory, and a models base chosen by the caller. Only the first and the third may
    // disappear.
    temporary_.write(".local/share/Halvenmoor/Models/kokoro/g2p_vocab.json", "x");
    temporary_.write(".local/share/Halvenmoor/Other/keep.txt", "x");
    temporary_.write(".cache/halvenmoor/kokoro/voice.bin", "x");
    temporary_.write("models/kokoro/keep.txt", "x");
    ModelHub::clearAllCaches();
    EXPECT_FALSE(fs::exists(defaultRoot));
    EXPECT_FALSE(fs::exists(temporary_ / ".cache/halvenmoor"));
    EXPECT_TRUE(fs::exists(temporary_ / ".local/share/Halvenmoor/Other/keep.txt"));
    EXPECT_TRUE(fs::exists(root_ / "kokoro/keep.txt")) << "a models root chosen elsewhere is not touched";
}

TEST(ModelConfiguration, DefaultsKeepTheComputeUnitsAndAllowLowPrecision) {
    auto first = MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::cpuAndNeuralEngine);
    const auto second = MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(first.computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(first.allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(first, second);
    // Changes one copy to show that each call returns an independent value, so adjusting one
    // configuration does not affect another.
    first.computeUnits = platform::MLComputeUnits::cpuOnly;
    EXPECT_EQ(second.computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::all).computeUnits,
              platform::MLComputeUnits::all);
}

TEST(OfflineSwitch, OneProcessWideFlagSeenByEveryThread) {
    EXPECT_FALSE(ModelHub::offlineMode());
    // The flag belongs to the whole process, so it must be switched off again below or later tests
    // would run offline. EXPECT checks do not end the test, so the reset is reached even when one
    // fails.
    ModelHub::setOfflineMode(true);
    bool seen = false;
    // The thread writes `seen` and join() finishes before it is read, so the plain bool needs no
    // lock.
    std::thread reader([&] { seen = ModelHub::offlineMode(); });
    reader.join();
    EXPECT_TRUE(seen);
    ModelHub::setOfflineMode(false);
    EXPECT_FALSE(ModelHub::offlineMode());
}

TEST(SessionConfiguration, ProxiesAreReadOnceOnFirstUse) {
    testsupport::ScopedEnvironment environment;
    environment.set("https_proxy", "http://proxy.test:3128").unset("http_proxy");
    // Bound by reference so that addresses can be compared. The same address after the variable
    // has changed shows that no second configuration was built, so a proxy set later in the
    // process is not picked up.
    const auto& first = ModelHub::sessionConfiguration();
    environment.set("https_proxy", "http://changed.test:1");
    EXPECT_EQ(&ModelHub::sessionConfiguration(), &first);
    EXPECT_EQ(ModelHub::sessionConfiguration(), first);
}

} // namespace
} // namespace halvenmoor

// Model folders, the Nemotron 3 model's checks and its staged download from a loopback hub.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "ModelFolderTestSupport.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/ModelRecommendation.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using halvenmoor::Nemotron3Config;

using testing::ModelFolders;

// Missing parents are created too, and an existing folder is left as it is, so the tests may call
// this for a path more than once.
void makeModelFolder(const fs::path& folder) { fs::create_directories(folder); }

// Replaces the whole file if it exists. The folder must exist already, since an ofstream does not
// create one.
void writeModelFile(const fs::path& folder, const std::string& name, const std::string& contents) {
    std::ofstream(folder / name, std::ios::binary) << contents;
}

/// A Nemotron 3 model folder that passes the check for `config`, with a tiny model.
void writeNemotronFolder(const fs::path& folder, const Nemotron3Config& config) {
    // The three parts the check looks at are the bundle, the silence embedding and the release
    // marker. Tests take this complete folder and break one part at a time. The bundle's place
    // depends on the preset, which is why modelURL gets the config.
    makeModelFolder(folder);
    halvenmoor::testing::writeTinyNemotron3Bundle(NemotronModelStore::modelURL(config, folder), config);
    writeModelFile(folder, "learnable_sil_emb.bin",
                                           halvenmoor::testing::floatBytes(halvenmoor::testing::tinySilenceEmbedding()));
    writeModelFile(folder, ".halvenmoor-nemotron3-weights", "ga-2026-09-23\n");
}

// Returns the whole error and not just its kind, so that the listed files and the release names
// can be compared too.
std::optional<NemotronModelError> nemotronCheckError(const Nemotron3Config& config, const fs::path& folder) {
    try {
        NemotronModelStore::check(config, folder);
    } catch (const NemotronModelError& error) {
        return error;
    }
    return std::nullopt;
}

// Existing files hold these strings, so a changed spelling would make them unreadable. Both
// directions are tested.
TEST(SpeakersModelID, rawValuesAreWhatFilesStore) {
    const std::vector<std::pair<ModelID, std::string>> cases = {{ModelID::whisperBaseEnglish, "whisper-base-en"},
                                                                {ModelID::speakersStandard, "speakers-standard"},
                                                                {ModelID::parakeetV2, "parakeet-v2"},
                                                                {ModelID::whisperLargeTurbo, "whisper-large-v3-turbo"},
                                                                {ModelID::nemotron3, "nemotron-3"}};
    for (const auto& [id, raw] : cases) {
        EXPECT_EQ(rawValue(id), raw);
        EXPECT_EQ(fromRawValue<ModelID>(raw), id);
    }
    // The match is exact: without the hyphen the text names no model, and the answer is nullopt
    // and not an exception.
    EXPECT_EQ(fromRawValue<ModelID>("nemotron3"), std::nullopt);
}

TEST_F(ModelFolders, ownCopiesWinOverSharedOnesAndDownloadsGoUnderTheOverride) {
    EXPECT_EQ(ModelStore::downloadRoot(), downloads.path());
    EXPECT_EQ(ModelStore::sharedRoot(), home / ".local/share/Halvenmoor/Models");
    const auto ownParakeet = downloads / "Halvenmoor/parakeet-tdt-0.6b-v2";
    const auto sharedParakeet = ModelStore::sharedRoot() / "parakeet-tdt-0.6b-v2";
    EXPECT_EQ(ModelStore::parakeetFolder(), ownParakeet) << "nothing anywhere: where a download will go";
    EXPECT_EQ(ModelStore::nemotronRoot(), downloads / "Halvenmoor");
    EXPECT_EQ(NemotronModelStore::folder(), downloads / "Halvenmoor/nemotron-3-diarization");
    EXPECT_EQ(DiarizerEngine::Nemotron::cacheFolder(), NemotronModelStore::folder());

    // An existing folder is enough to choose the shared copy; whether it is complete is not looked
    // at here.
    makeModelFolder(sharedParakeet);
    makeModelFolder(ModelStore::sharedRoot() / "nemotron-3-diarization");
    EXPECT_EQ(ModelStore::parakeetFolder(), sharedParakeet);
    // sharedFolder names a folder while the shared copy is the one in use. Below, once an own
    // folder exists, it returns nullopt although the shared folder is still there.
    EXPECT_EQ(ModelStore::sharedFolder(ModelID::parakeetV2), sharedParakeet);
    EXPECT_EQ(ModelStore::nemotronRoot(), ModelStore::sharedRoot());
    EXPECT_EQ(ModelStore::sharedFolder(ModelID::nemotron3), ModelStore::sharedRoot() / "nemotron-3-diarization");
    for (const auto id : {ModelID::whisperBaseEnglish, ModelID::speakersStandard, ModelID::whisperLargeTurbo})
        EXPECT_EQ(ModelStore::sharedFolder(id), std::nullopt) << rawValue(id);

    // Even an empty own folder wins over the shared one, so a started download is not passed over.
    makeModelFolder(ownParakeet);
    makeModelFolder(downloads / "Halvenmoor/nemotron-3-diarization");
    EXPECT_EQ(ModelStore::parakeetFolder(), ownParakeet);
    EXPECT_EQ(ModelStore::sharedFolder(ModelID::parakeetV2), std::nullopt);
    EXPECT_EQ(ModelStore::nemotronRoot(), downloads / "Halvenmoor");
    EXPECT_EQ(ModelStore::sharedFolder(ModelID::nemotron3), std::nullopt);

    // Without the override, downloads go to the application's own place under the home folder,
    // apart from the shared one.
    ModelStore::setDownloadRootOverride(std::nullopt);
    EXPECT_EQ(ModelStore::downloadRoot(), home / ".local/share/Vellacord/Models");
}

TEST(SpeakersModelStore, preinstalledModelsAreFoundInTheirPlacesInOrder) {
    testsupport::TemporaryDirectory root;
    // Only the folder above the executable is created: the search works on the path, and no
    // program has to exist there.
    const auto exe = root / "a/b/c/d/e/f/vellacord";
    makeModelFolder(exe.parent_path());
    makeModelFolder(root / "env");
    makeModelFolder(root / "resources/Models");
    const std::optional<fs::path> noResources, resources = root / "resources", noExe;
    EXPECT_EQ(ModelStore::findBundledRoot(std::nullopt, noResources, exe), std::nullopt);
    // The arguments are the variable's value, the resource folder and the executable's path, and
    // they are tried in that order.
    EXPECT_EQ(ModelStore::findBundledRoot((root / "env").string(), resources, exe), root / "env");
    EXPECT_EQ(ModelStore::findBundledRoot((root / "missing").string(), resources, exe), root / "resources/Models")
        << "a variable naming nothing is passed over";
    EXPECT_EQ(ModelStore::findBundledRoot(std::string(), noResources, noExe), std::nullopt);

    // Six folders are searched: the executable's own and its five nearest ancestors.
    makeModelFolder(root / "assets/models");
    // Going up from a/b/c/d/e/f, the folders searched are f, e, d, c, b and a. The root would be
    // the seventh, so the models placed there are not found.
    EXPECT_EQ(ModelStore::findBundledRoot(std::nullopt, noResources, exe), std::nullopt);
    makeModelFolder(root / "a/assets/models");
    // Folder a is the sixth and last one searched.
    EXPECT_EQ(ModelStore::findBundledRoot(std::nullopt, noResources, exe), root / "a/assets/models");
    makeModelFolder(root / "a/b/c/d/e/f/assets/models");
    // With models in both a and f, the one nearest to the executable wins.
    EXPECT_EQ(ModelStore::findBundledRoot(std::nullopt, noResources, exe), root / "a/b/c/d/e/f/assets/models");
    // The resource folder comes before the search around the executable.
    EXPECT_EQ(ModelStore::findBundledRoot(std::nullopt, resources, exe), root / "resources/Models");

    testsupport::ScopedEnvironment environment;
    // bundledRoot() reads the variable itself and hands it to the same search.
    environment.set("VELLACORD_MODELS_DIR", (root / "env").string());
    EXPECT_EQ(ModelStore::bundledRoot(), root / "env");
}

TEST(SpeakersNemotronStore, everyOutcomeOfTheCheck) {
    testsupport::TemporaryDirectory root;
    const auto& fast = Nemotron3Config::fast128();
    // A copy of the preset, so the cases below can refer to it for as long as the test runs.
    const auto split = *Nemotron3Config::preset("c128-split");
    ASSERT_TRUE(split.splitGraph);
    struct Case {
        const char* name;
        // Held by reference, so the config must outlive the list of cases.
        const Nemotron3Config& config;
        std::function<void(const fs::path&)> prepare;
        // nullopt means that the folder passes.
        std::optional<NemotronModelError> expected;
    };
    const std::string bundleName = fast.modelFileName;
    const std::vector<Case> cases = {
        {"no folder", fast, [](const fs::path&) {}, NemotronModelError::notDownloaded()},
        {"folder without the bundle", fast, [](const fs::path& f) { makeModelFolder(f); },
         NemotronModelError::notDownloaded()},
        {"bundle under split for a monolithic preset", fast,
         [&](const fs::path& f) { makeModelFolder(f / "split" / bundleName); }, NemotronModelError::notDownloaded()},
        {"complete and current", fast, [&](const fs::path& f) { writeNemotronFolder(f, fast); }, std::nullopt},
        {"no model in the bundle, silence of the wrong size", fast,
         [&](const fs::path& f) {
             // The folder starts complete and two parts are then broken. The error must list both,
             // the model first, so the user learns about them at once.
             writeNemotronFolder(f, fast);
             fs::remove(NemotronModelStore::modelURL(fast, f) / "model.onnx");
             // The file exists but has one byte too many; the size must match exactly.
             writeModelFile(f, "learnable_sil_emb.bin", std::string(2049, 'x'));
         },
         NemotronModelError::incomplete({bundleName + "/model.onnx", "learnable_sil_emb.bin"})},
        {"silence missing", fast,
         [&](const fs::path& f) {
             writeNemotronFolder(f, fast);
             fs::remove(f / "learnable_sil_emb.bin");
         },
         NemotronModelError::incomplete({"learnable_sil_emb.bin"})},
        {"a monolithic preset needs no projection", fast,
         [&](const fs::path& f) {
             writeNemotronFolder(f, fast);
             // The projection belongs to split presets, so its wrong size does not matter here.
             writeModelFile(f, "pre_encode_proj_t.bin", "short");
         },
         std::nullopt},
        {"split preset with a short projection", split,
         [&](const fs::path& f) {
             writeNemotronFolder(f, split);
             writeModelFile(f, "pre_encode_proj_t.bin", "short");
         },
         NemotronModelError::incomplete({"pre_encode_proj_t.bin"})},
        {"split preset complete", split,
         [&](const fs::path& f) {
             writeNemotronFolder(f, split);
             // Zeros pass, because the file is checked for its size and not for its contents.
             writeModelFile(f, "pre_encode_proj_t.bin", std::string(2097152, '\0'));
         },
         std::nullopt},
        {"marker of another release", fast,
         [&](const fs::path& f) {
             writeNemotronFolder(f, fast);
             // White space around the marker is ignored: the error quotes the bare release name.
             writeModelFile(f, ".halvenmoor-nemotron3-weights", "  ga-2025-01-01 \n");
         },
         NemotronModelError::outdated("ga-2025-01-01", "ga-2026-09-23")},
        {"no marker", fast,
         [&](const fs::path& f) {
             writeNemotronFolder(f, fast);
             // A missing marker counts as an outdated model and not as an incomplete one, and the
             // found release is nullopt.
             fs::remove(f / ".halvenmoor-nemotron3-weights");
         },
         NemotronModelError::outdated(std::nullopt, "ga-2026-09-23")},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A new folder for each case keeps files of an earlier case out of the next one.
        const auto folder = root / std::to_string(index++);
        c.prepare(folder);
        EXPECT_EQ(nemotronCheckError(c.config, folder), c.expected) << c.name;
    }
}

TEST(SpeakersNemotronStore, sentencesOfTheModelErrors) {
    // The file names are joined with commas inside the sentence, in the order in which the check
    // lists them.
    EXPECT_STREQ(NemotronModelError::incomplete({"a/model.onnx", "learnable_sil_emb.bin"}).what(),
                 "The Nemotron 3 speaker model on this computer is incomplete (a/model.onnx, learnable_sil_emb.bin), "
                 "probably from an interrupted download. Download it again in Settings, Models.");
    EXPECT_STREQ(NemotronModelError::outdated("ga-1", "ga-2026-09-23").what(),
                 "The Nemotron 3 speaker model on this computer is from an earlier release (ga-1, this version needs "
                 "ga-2026-09-23). Download it again in Settings, Models.");
    // A missing marker is put into words as "unmarked".
    EXPECT_EQ(NemotronModelError::outdated(std::nullopt, "x").description(),
              "The Nemotron 3 speaker model on this computer is from an earlier release (unmarked, this version needs "
              "x). Download it again in Settings, Models.");
    EXPECT_EQ(NemotronModelError::downloadFailed("timed out").errorDescription(),
              "The Nemotron 3 speaker model is not on this computer and could not be downloaded (timed out). Check the "
              "internet connection and try again, or download it in Settings, Models. The file was not processed.");
    EXPECT_STREQ(NemotronModelError::notDownloaded().what(),
                 "The Nemotron 3 speaker model is not on this computer. Download it in Settings, Models, to use it.");
    EXPECT_STREQ(NemotronError::unknownPreset("fast999").what(), "unknown Nemotron preset fast999");
    // Errors of one kind are equal only if their details are too. The table of check outcomes
    // relies on this.
    EXPECT_NE(NemotronModelError::outdated("a", "b"), NemotronModelError::outdated("a", "c"));

    // An unknown preset gets the size of the full model and no error, since this text is only for
    // display.
    for (const auto& [preset, text] : std::vector<std::pair<std::string, std::string>>{
             {"fast128", "about 190 MB"}, {"c128-w8a8", "about 95 MB"}, {"no-such-preset", "about 190 MB"}})
        EXPECT_EQ(DiarizerEngine::Nemotron::downloadSizeDescription(preset), text) << preset;
}

TEST_F(ModelFolders, problemsOfPresetsInTheModelFolder) {
    // problem() does not throw for a preset that does not exist; it answers as for a model that
    // was never downloaded.
    EXPECT_EQ(NemotronModelStore::problem("no-such-preset"), NemotronModelError::notDownloaded());
    EXPECT_EQ(NemotronModelStore::problem("fast128"), NemotronModelError::notDownloaded());
    EXPECT_FALSE(DiarizerEngine::Nemotron::isInstalled("fast128"));
    writeNemotronFolder(NemotronModelStore::folder(), Nemotron3Config::fast128());
    EXPECT_EQ(NemotronModelStore::problem("fast128"), std::nullopt);
    EXPECT_TRUE(DiarizerEngine::Nemotron::isInstalled("fast128"));
    // The fast128 bundle does not serve the split preset, whose bundle has its own place in the
    // same folder. The ASSERT guards the access through the optional on the next line.
    ASSERT_TRUE(NemotronModelStore::problem("c128-split"));
    EXPECT_EQ(NemotronModelStore::problem("c128-split")->kind(), NemotronModelError::Kind::notDownloaded);
}

TEST(SpeakersNemotronStore, ensureInstalledDownloadsOnlyWhatIsNotReady) {
    struct Outcome {
        std::vector<std::string> messages;
        int downloads = 0;
        std::string error = "none";
    };
    const auto run = [](const std::string& preset, bool readyBefore, bool readyAfter,
                        std::function<void()> download, bool cancelAfter = false) {
        Outcome outcome;
        // Switches the readiness answer from readyBefore to readyAfter. It is set after download()
        // returns, so a download that throws leaves it false.
        bool downloaded = false;
        platform::CancellationSource source;
        try {
            NemotronModelStore::ensureInstalled(
                preset, [&](const std::string& message) { outcome.messages.push_back(message); },
                [&](const std::string&) { return downloaded ? readyAfter : readyBefore; },
                [&](const Nemotron3Config& config, const std::function<void(double)>& fraction) {
                    EXPECT_EQ(config, Nemotron3Config::fast128());
                    // The handler for fractions must be callable. Its reports do not show up among
                    // the messages, as the exact list compared below proves.
                    fraction(0.5);
                    ++outcome.downloads;
                    // Cancels during the download without making it fail, which leaves it to
                    // ensureInstalled to look at the token afterwards.
                    if (cancelAfter) source.cancel();
                    download();
                    downloaded = true;
                },
                source.token());
        } catch (const NemotronError& error) {
            // The prefix tells this type apart from NemotronModelError, whose text is recorded as
            // it is.
            outcome.error = std::string("NemotronError: ") + error.what();
        } catch (const NemotronModelError& error) {
            outcome.error = error.what();
        } catch (const platform::CancellationError&) {
            outcome.error = "cancelled";
        }
        return outcome;
    };
    const std::string downloading = "Downloading the Nemotron 3 speaker model (about 190 MB, once)…";
    const auto nothing = [] {};

    auto unknown = run("fast999", false, true, nothing);
    EXPECT_EQ(unknown.error, "NemotronError: unknown Nemotron preset fast999");
    // The preset is checked first, so the user does not read of a download that will not happen.
    EXPECT_TRUE(unknown.messages.empty());

    auto ready = run("fast128", true, true, nothing);
    EXPECT_EQ(ready.error, "none");
    // A model that is ready costs no download and shows no message.
    EXPECT_EQ(ready.downloads, 0);
    EXPECT_TRUE(ready.messages.empty());

    auto fetched = run("fast128", false, true, nothing);
    EXPECT_EQ(fetched.error, "none");
    EXPECT_EQ(fetched.downloads, 1);
    EXPECT_EQ(fetched.messages, std::vector<std::string>{downloading});

    // An ordinary exception from the download is wrapped, with its text as the reason.
    EXPECT_EQ(run("fast128", false, true, [] { throw std::runtime_error("no route to host"); }).error,
              NemotronModelError::downloadFailed("no route to host").what());
    // A download that returns normally is not taken on trust: the check runs again, and failing it
    // is reported as a failed download.
    EXPECT_EQ(run("fast128", false, false, nothing).error,
              NemotronModelError::downloadFailed("the downloaded files did not pass the check").what());
    // Cancellation must reach the caller as it is. Wrapped like other exceptions, it would be
    // shown to the user as a network problem.
    EXPECT_EQ(run("fast128", false, true, [] { throw platform::CancellationError(); }).error, "cancelled");
    EXPECT_EQ(run("fast128", false, true, nothing, true).error, "cancelled") << "cancelled while downloading";
}

/// A loopback model hub serving the Nemotron 3 repository with a tiny fast128 model.
class StagedNemotronDownload : public ModelFolders {
protected:
    // The bytes are a parameter so that a test can serve a silence embedding that will fail the
    // check.
    void serve(const std::string& silenceBytes) {
        // The folder may go at the end of this function, because the hub is given the bytes and
        // not the path.
        testsupport::TemporaryDirectory bundles;
        const auto bundle = halvenmoor::testing::writeTinyNemotron3Bundle(bundles / "b.mlmodelc", fast);
        // The hub's path is made from the preset's file name, so the local name of the bundle does
        // not matter.
        hub.addFile("monolithic/v2/" + fast.modelFileName + "/model.onnx", halvenmoor::testing::readFile(bundle / "model.onnx"));
        hub.addFile("learnable_sil_emb.bin", silenceBytes);
        // Publishing comes last, once both files are in place.
        hub.publish();
    }
    static std::string goodSilence() {
        return halvenmoor::testing::floatBytes(halvenmoor::testing::tinySilenceEmbedding());
    }
    // Staging folders lie next to the installed model and start with a dot and a fixed prefix. Any
    // that remain after a download are returned by name.
    std::vector<std::string> stagingLeftovers() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root()))
            if (item.path().filename().string().starts_with(".nemotron-download-")) names.push_back(item.path().filename());
        return names;
    }
    fs::path root() const { return downloads / "Halvenmoor"; }

    const Nemotron3Config& fast = Nemotron3Config::fast128();
    // Built as a member, so the hub is there before the test body adds files, and it is stopped
    // when the fixture is destroyed.
    halvenmoor::testing::FakeHub hub{"Dravenholt/nemotron-3-diarization-coreml"};
};

TEST_F(StagedNemotronDownload, aDownloadThatFailsItsCheckLeavesTheOldCopyAndNoStagingFolder) {
    // A silence embedding with one stray byte loads (the stray byte is ignored) but is not the file
    // the model needs.
    serve(goodSilence() + "x");
    const auto target = root() / "nemotron-3-diarization";
    writeNemotronFolder(target, fast);
    // This file is in no download, so its presence tells whether the folder was replaced.
    writeModelFile(target, "old-copy", "kept");
    // A staging folder as an interrupted earlier download would leave it. The next download has to
    // clear it away as well as its own.
    makeModelFolder(root() / ".nemotron-download-interrupted/nemotron-3-diarization");
    try {
        NemotronModelStore::download(fast, root());
        FAIL() << "a download that fails its check was installed";
    } catch (const NemotronModelError& error) {
        // The downloaded files are checked while still in staging, before the old copy is touched.
        EXPECT_EQ(error, NemotronModelError::incomplete({"learnable_sil_emb.bin"}));
    }
    EXPECT_TRUE(fs::exists(target / "old-copy"));
    EXPECT_EQ(NemotronModelStore::problem("fast128"), std::nullopt) << "the old copy still passes";
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(StagedNemotronDownload, aGoodDownloadReplacesTheOldCopyInOneStep) {
    serve(goodSilence());
    // Atomic because the reports may come from other threads than this one.
    std::atomic<int> reports{0};
    NemotronModelStore::download(fast, root(), [&](const halvenmoor::DownloadProgress&) { ++reports; });
    // The number of reports depends on the transfer, so only their presence is checked.
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(NemotronModelStore::problem("fast128"), std::nullopt);

    const auto target = root() / "nemotron-3-diarization";
    writeModelFile(target, "old-copy", "replaced");
    // An outdated marker makes the installed copy fail its check, while the model files themselves
    // stay complete.
    writeModelFile(target, ".halvenmoor-nemotron3-weights", "ga-2020");
    ASSERT_EQ(NemotronModelStore::problem("fast128")->kind(), NemotronModelError::Kind::outdated);
    // Two downloads into one root take turns instead of removing each other's staging folder.
    std::vector<std::string> errors(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole process, so it is caught
            // and kept as text. Each thread writes to its own element, which needs no lock.
            try {
                NemotronModelStore::download(fast, root());
            } catch (const std::exception& error) {
                errors[static_cast<std::size_t>(i)] = error.what();
            }
        });
    for (auto& thread : threads) thread.join();
    // Two empty strings: neither thread threw. The later one finds a complete model and still has
    // to succeed.
    EXPECT_EQ(errors, std::vector<std::string>(2));
    // The folder is exchanged as a whole. Files of the old copy are not mixed in with the new
    // ones.
    EXPECT_FALSE(fs::exists(target / "old-copy"));
    EXPECT_EQ(NemotronModelStore::problem("fast128"), std::nullopt);
    EXPECT_TRUE(stagingLeftovers().empty());
}

/// Progress reports as (fraction or -1, message), in order.
struct ProgressLog {
    std::mutex mutex;
    std::vector<std::pair<double, std::string>> reports;
    // The callback refers to this log, so the log must outlive the download that it is given to.
    ModelStore::Progress callback() {
        return [this](std::optional<double> fraction, const std::string& message) {
            // Reports may arrive from several threads, and growing the vector from two at once
            // would corrupt it.
            std::lock_guard lock(mutex);
            // An unknown fraction is stored as -1, which no real fraction between 0 and 1 can
            // equal.
            reports.emplace_back(fraction.value_or(-1), message);
        };
    }
    /// The first and last reports, and whether every fraction in between lies in [0, 1].
    void expectDownloadOf(const std::string& title, bool withFractions) {
        // An ASSERT, because front() and back() below must not be called on an empty vector.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front(), (std::pair<double, std::string>{-1, "Downloading " + title + "\u2026"}));
        EXPECT_EQ(reports.back(), (std::pair<double, std::string>{1.0, title + " is ready."}));
        std::size_t fractions = 0;
        // Skips the first and the last report, which have their own checks above. Writing i + 1 <
        // size avoids a subtraction on an unsigned value.
        for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, reports.front().second);
            // A report without a fraction is stored as -1 and fails here, so every report between
            // the first and the last must carry one.
            EXPECT_GE(reports[i].first, 0);
            EXPECT_LE(reports[i].first, 1);
            ++fractions;
        }
        EXPECT_EQ(fractions > 0, withFractions);
    }
};

TEST_F(StagedNemotronDownload, theModelStoreDownloadReportsProgressAndInstallsTheModel) {
    serve(goodSilence());
    EXPECT_FALSE(ModelStore::isInstalled(ModelID::nemotron3));
    ProgressLog log;
    ModelStore::download(ModelID::nemotron3, log.callback());
    log.expectDownloadOf("NVIDIA Nemotron 3 speaker separation (recommended)", true);
    EXPECT_TRUE(ModelStore::isInstalled(ModelID::nemotron3));
    // The model lies in the application's own download folder, so it may be deleted from there.
    EXPECT_TRUE(ModelStore::canDelete(ModelID::nemotron3));
    EXPECT_GT(ModelStore::bytesOnDisk(ModelID::nemotron3), 0);
}

TEST_F(ModelFolders, parakeetDownloadsFromTheHubAndLoadsOtherModelsRefuseOrNeedTheirLibrary) {
    testsupport::TemporaryDirectory scratch;
    halvenmoor::testing::FakeHub hub{"Dravenholt/parakeet-tdt-0.6b-v2-coreml"};
    for (const auto& [path, bytes] :
         parakeettest::repositoryFiles(halvenmoor::AsrModelVersion::v2, {{3, 5, 0.9f}}, {{5, "\u2581yes"}}, scratch.path()))
        hub.addFile(path, bytes);
    // The files are collected first and published together, and the store then downloads them over
    // the loopback hub.
    hub.publish();
    ProgressLog parakeet;
    ModelStore::download(ModelID::parakeetV2, parakeet.callback());
    parakeet.expectDownloadOf("NVIDIA Parakeet, English", true);
    EXPECT_TRUE(ModelStore::isInstalled(ModelID::parakeetV2));
    // The override leads the download into the temporary folder, and the lookup finds it in the
    // same place.
    EXPECT_EQ(ModelStore::parakeetFolder(), downloads / "Halvenmoor/parakeet-tdt-0.6b-v2");
    EXPECT_TRUE(ModelStore::canDelete(ModelID::parakeetV2));

    ProgressLog speakers;
    try {
        ModelStore::download(ModelID::speakersStandard, speakers.callback());
        ADD_FAILURE() << "the built-in speaker models were downloaded";
    } catch (const ModelStoreError& error) {
        // These models come with the application, so asking to download them fails with the same
        // error as asking to delete them.
        EXPECT_EQ(error.kind(), ModelStoreError::Kind::bundled);
        EXPECT_STREQ(error.what(), "Standard speaker separation is part of the app and cannot be deleted.");
    }
    // The first message goes out before the refusal, and no fraction or closing message follows
    // it.
    EXPECT_EQ(speakers.reports, (std::vector<std::pair<double, std::string>>{{-1, "Downloading Standard speaker separation\u2026"}}));

    // The Whisper download runs into a download folder made first; the Whisper library's own
    // download is tested end to end with the engine.
    ModelStore::setDownloadRootOverride(downloads / "fresh");
    std::vector<std::pair<std::string, fs::path>> calls;
    // The downloader is a static setting, replaced here by one that creates just the files that
    // the installed check looks for.
    ModelStore::setWhisperDownloader([&](const std::string& model, const fs::path& base,
                                         const std::function<void(double)>& progress) {
        EXPECT_TRUE(fs::is_directory(base)) << "the download folder is made first";
        calls.emplace_back(model, base);
        // Gives the one report between the first and the last that expectDownloadOf needs.
        progress(0.5);
        // The encoder and the tokenizer lie in two separate trees below the download folder, and
        // both are needed for the model to count as installed.
        makeModelFolder(base / "models/quorbelinc/ostrivox-coreml" / model / "AudioEncoder.mlmodelc");
        makeModelFolder(base / "models/openai/whisper-base.en");
        writeModelFile(base / "models/openai/whisper-base.en", "tokenizer.json", "{}");
    });
    ProgressLog whisper;
    ModelStore::download(ModelID::whisperBaseEnglish, whisper.callback());
    // Taken back before the checks, since the lambda refers to local variables of this test.
    ModelStore::setWhisperDownloader(nullptr);
    whisper.expectDownloadOf("Whisper base, English", true);
    // One call, with the full name of the model's folder and the download folder of the override.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, fs::path>>{{"openai_whisper-base.en", downloads / "fresh"}}));
    EXPECT_TRUE(ModelStore::isInstalled(ModelID::whisperBaseEnglish));
}

TEST_F(ModelFolders, installedChecksLookInTheirOwnPlacesOnly) {
    testsupport::TemporaryDirectory bundled;
    testsupport::ScopedEnvironment environment;
    environment.set("VELLACORD_MODELS_DIR", bundled.path().string());
    const auto parakeet = downloads / "Halvenmoor/parakeet-tdt-0.6b-v2";
    const auto baseModel = downloads / "models/quorbelinc/ostrivox-coreml/openai_whisper-base.en";
    const auto baseTokenizer = downloads / "models/openai/whisper-base.en";
    const auto turboModel = downloads / "models/quorbelinc/ostrivox-coreml/openai_whisper-large-v3-v20240930_turbo_632MB";
    const auto turboTokenizer = downloads / "models/openai/whisper-large-v3";
    // A step changes the disk or the settings and names the full set of models that count as
    // installed afterwards, so a change that affects the wrong model is caught too.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::set<ModelID> installed;
    };
    using enum ModelID;
    // The steps build on each other and their order matters: files of earlier steps stay. Each
    // two-part model first appears with one part, which must not count. In the comma expressions
    // the folder is made first and its path is then passed on. The last step moves the download
    // root away, which leaves just the preinstalled speaker models.
    const std::vector<Step> steps = {
        {"nothing anywhere", [] {}, {}},
        {"a Parakeet folder with only its vocabulary", [&] { writeModelFile((makeModelFolder(parakeet), parakeet), "parakeet_vocab.json", "[]"); }, {}},
        {"a Parakeet bundle", [&] { makeModelFolder(parakeet / "Decoder.mlmodelc"); }, {parakeetV2}},
        {"a Whisper encoder without its tokenizer", [&] { makeModelFolder(baseModel / "AudioEncoder.mlmodelc"); }, {parakeetV2}},
        {"its tokenizer", [&] { writeModelFile((makeModelFolder(baseTokenizer), baseTokenizer), "tokenizer.json", "{}"); },
         {parakeetV2, whisperBaseEnglish}},
        {"the turbo tokenizer without its encoder",
         [&] { writeModelFile((makeModelFolder(turboTokenizer), turboTokenizer), "tokenizer.json", "{}"); },
         {parakeetV2, whisperBaseEnglish}},
        {"the turbo encoder", [&] { makeModelFolder(turboModel / "AudioEncoder.mlmodelc"); },
         {parakeetV2, whisperBaseEnglish, whisperLargeTurbo}},
        {"one preinstalled speaker model", [&] { makeModelFolder(bundled / "speakers/pyannote_segmentation.mlmodelc"); },
         {parakeetV2, whisperBaseEnglish, whisperLargeTurbo}},
        {"both", [&] { makeModelFolder(bundled / "speakers/wespeaker_v2.mlmodelc"); },
         {parakeetV2, whisperBaseEnglish, whisperLargeTurbo, speakersStandard}},
        {"Nemotron 3", [&] { writeNemotronFolder(NemotronModelStore::folder(), Nemotron3Config::fast128()); },
         {parakeetV2, whisperBaseEnglish, whisperLargeTurbo, speakersStandard, nemotron3}},
        {"an override elsewhere", [&] { ModelStore::setDownloadRootOverride(downloads / "elsewhere"); }, {speakersStandard}},
    };
    for (const auto& step : steps) {
        step.change();
        std::set<ModelID> installed;
        // Asks about all five models after each step, not only the one that was changed.
        for (const auto id : {whisperBaseEnglish, speakersStandard, parakeetV2, whisperLargeTurbo, nemotron3})
            if (ModelStore::isInstalled(id)) installed.insert(id);
        EXPECT_EQ(installed, step.installed) << step.what;
    }
}

// Returns why the deletion was refused, or nullopt when the model was deleted. Errors of the file
// system escape and fail the test.
std::optional<ModelStoreError::Kind> deletionRefusal(ModelID id) {
    try {
        ModelStore::deleteModel(id);
    } catch (const ModelStoreError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST_F(ModelFolders, deletionRemovesOnlyTheApplicationsOwnFolders) {
    const auto own = downloads / "Halvenmoor/parakeet-tdt-0.6b-v2";
    const auto shared = ModelStore::sharedRoot() / "parakeet-tdt-0.6b-v2";
    using Kind = ModelStoreError::Kind;
    // The speaker models are refused as part of the application, even though none are on disk
    // here.
    EXPECT_EQ(deletionRefusal(ModelID::speakersStandard), Kind::bundled);
    EXPECT_EQ(deletionRefusal(ModelID::parakeetV2), Kind::notInstalled);
    EXPECT_EQ(deletionRefusal(ModelID::whisperBaseEnglish), Kind::notInstalled);
    EXPECT_STREQ(ModelStoreError::notInstalled("X").what(), "X is not installed.");

    // Only the shared copy: used, measured, never deleted.
    makeModelFolder(shared / "Encoder.mlmodelc");
    writeModelFile(shared, "parakeet_vocab.json", std::string(10000, 'v'));
    EXPECT_TRUE(ModelStore::isInstalled(ModelID::parakeetV2));
    // At least, because the folder may account for more than this one file.
    EXPECT_GE(ModelStore::bytesOnDisk(ModelID::parakeetV2), 10000);
    // The shared copy counts as installed and is measured, yet deleting it is refused with a
    // reason of its own and not as missing.
    EXPECT_EQ(deletionRefusal(ModelID::parakeetV2), Kind::shared);
    EXPECT_STREQ(ModelStoreError::shared("NVIDIA Parakeet, English").what(),
                 "NVIDIA Parakeet, English is in Halvenmoor's shared folder, which other apps may use, so Vellacord "
                 "does not delete it.");

    // An own link to the shared copy is deleted as a link.
    fs::create_directories(own.parent_path());
    // The link's target is the shared copy. Following it while deleting would remove files that
    // belong to other applications as well.
    fs::create_directory_symlink(shared, own);
    EXPECT_TRUE(ModelStore::canDelete(ModelID::parakeetV2));
    EXPECT_EQ(deletionRefusal(ModelID::parakeetV2), std::nullopt);
    // symlink_status looks at the link itself. Plain exists() would follow it and could call a
    // dangling link gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(own)));
    EXPECT_TRUE(fs::exists(shared / "parakeet_vocab.json"));

    // A dangling own link with no shared copy counts as not installed.
    fs::remove_all(shared);
    // The target was never created, so the link leads nowhere.
    fs::create_directory_symlink(downloads / "gone", own);
    EXPECT_FALSE(ModelStore::isInstalled(ModelID::parakeetV2));
    EXPECT_FALSE(ModelStore::canDelete(ModelID::parakeetV2));
    EXPECT_EQ(deletionRefusal(ModelID::parakeetV2), Kind::notInstalled);
    // The store refused to delete this link, so the test removes it to clear the place.
    fs::remove(own);

    // An incomplete Nemotron 3 copy is not installed but can be deleted.
    writeNemotronFolder(NemotronModelStore::folder(), Nemotron3Config::fast128());
    // Without the silence embedding the check fails, but the folder still takes up space and the
    // user must be able to get rid of it.
    fs::remove(NemotronModelStore::folder() / "learnable_sil_emb.bin");
    EXPECT_FALSE(ModelStore::isInstalled(ModelID::nemotron3));
    EXPECT_TRUE(ModelStore::canDelete(ModelID::nemotron3));
    EXPECT_EQ(deletionRefusal(ModelID::nemotron3), std::nullopt);
    EXPECT_FALSE(fs::exists(NemotronModelStore::folder()));

    // A Whisper tokenizer left alone is measured but not deletable.
    const auto tokenizer = downloads / "models/openai/whisper-base.en";
    makeModelFolder(tokenizer);
    writeModelFile(tokenizer, "tokenizer.json", std::string(5000, 't'));
    // Deleting goes by the encoder's folder, which is absent here. The tokenizer still counts
    // towards the space used.
    EXPECT_FALSE(ModelStore::canDelete(ModelID::whisperBaseEnglish));
    EXPECT_GE(ModelStore::bytesOnDisk(ModelID::whisperBaseEnglish), 5000);
    makeModelFolder(downloads / "models/quorbelinc/ostrivox-coreml/openai_whisper-base.en/AudioEncoder.mlmodelc");
    // With the encoder folder present the deletion goes through, and it takes the tokenizer along
    // although that lies in another tree.
    EXPECT_EQ(deletionRefusal(ModelID::whisperBaseEnglish), std::nullopt);
    EXPECT_FALSE(fs::exists(tokenizer));
    EXPECT_EQ(ModelStore::bytesOnDisk(ModelID::whisperBaseEnglish), 0);
}

TEST_F(ModelFolders, aDownloadFolderBehindALinkIsInsideAndOneWithDotsIsNot) {
    const auto real = downloads / "real";
    makeModelFolder(real / "Halvenmoor/parakeet-tdt-0.6b-v2/Encoder.mlmodelc");
    fs::create_directory_symlink(real, downloads / "link");
    // "link/.." leads to the parent of the link's target, so this path does reach the real folder.
    // It is refused for being written with dots, not for where it ends.
    ModelStore::setDownloadRootOverride(downloads / "link/../real");
    // canDelete tells that there is an own copy. The test of the path comes later, in deleteModel.
    EXPECT_TRUE(ModelStore::canDelete(ModelID::parakeetV2));
    try {
        ModelStore::deleteModel(ModelID::parakeetV2);
        ADD_FAILURE() << "a folder named through \"..\" was deleted";
    } catch (const ModelStoreError& error) {
        EXPECT_EQ(error.kind(), ModelStoreError::Kind::outsideModelFolder);
        // The error names the path as it was given, without resolving the link or the dots.
        EXPECT_EQ(error.payload(), (downloads / "link/../real/Halvenmoor/parakeet-tdt-0.6b-v2").string());
        EXPECT_EQ(std::string(error.what()), error.payload() + " is not inside Vellacord's model folder, so it was not deleted.");
    }
    // The refusal comes before anything is removed.
    EXPECT_TRUE(fs::exists(real / "Halvenmoor/parakeet-tdt-0.6b-v2/Encoder.mlmodelc"));

    ModelStore::setDownloadRootOverride(downloads / "link");
    EXPECT_EQ(deletionRefusal(ModelID::parakeetV2), std::nullopt);
    // Deleted through the link, the files are gone from the real folder.
    EXPECT_FALSE(fs::exists(real / "Halvenmoor/parakeet-tdt-0.6b-v2"));

    // Links are resolved on both sides, so either spelling of the root matches. The root itself is
    // not inside itself, and a trailing slash or a "." is refused like "..". Names are compared
    // whole, so "realm" is not inside "real". With "/" as the root everything would be inside, so
    // that root is refused altogether.
    const struct {
        fs::path folder, root;
        bool inside;
    } cases[] = {{downloads / "link/a", downloads / "real", true},
                 {downloads / "real/a/b", downloads / "link", true},
                 {downloads / "real", downloads / "real", false},
                 {downloads / "real/a/", downloads / "real", false},
                 {downloads / "real/./a", downloads / "real", false},
                 {downloads / "realm/a", downloads / "real", false},
                 {"/etc", "/", false},
                 {downloads / "real/a", "/", false}};
    for (const auto& c : cases) EXPECT_EQ(ModelStore::isInside(c.folder, c.root), c.inside) << c.folder << " in " << c.root;
}

TEST(SpeakersModelRecommendation, suggestsOnceForLongRecordingsWithoutASpeechModel) {
    using enum ModelID;
    using Choice = ModelRecommendation::Choice;
    const std::set<ModelID> none;
    // The limit is above 600 s: exactly 600 gives no suggestion, 600.5 does. English in either
    // spelling, "en-GB" or "en_US", and an unknown language lead to Parakeet, others to the
    // Whisper turbo model. Installed speaker models do not stop the suggestion because they do not
    // transcribe; one installed speech model, another engine or an earlier showing does.
    const struct {
        double duration;
        SpeechEngine engine;
        std::set<ModelID> installed;
        std::optional<std::string> language;
        bool shown;
        std::optional<Choice> expected;
    } cases[] = {
        {600, SpeechEngine::apple, none, "en-GB", false, std::nullopt},
        {600.5, SpeechEngine::apple, none, "en-GB", false, Choice::parakeet},
        {600.5, SpeechEngine::apple, none, "en_US", false, Choice::parakeet},
        {600.5, SpeechEngine::apple, none, "de", false, Choice::whisperTurbo},
        {600.5, SpeechEngine::apple, none, "pt-BR", false, Choice::whisperTurbo},
        {600.5, SpeechEngine::apple, none, std::nullopt, false, Choice::parakeet},
        {600.5, SpeechEngine::apple, none, "", false, Choice::parakeet},
        {3600, SpeechEngine::apple, {speakersStandard, nemotron3}, "de", false, Choice::whisperTurbo},
        {3600, SpeechEngine::apple, {whisperBaseEnglish}, "de", false, std::nullopt},
        {3600, SpeechEngine::apple, {parakeetV2}, "en", false, std::nullopt},
        {3600, SpeechEngine::apple, none, "en", true, std::nullopt},
        {3600, SpeechEngine::parakeetV2, none, "en", false, std::nullopt},
        {3600, SpeechEngine::whisperLarge, none, "de", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelRecommendation::decide(c.duration, c.engine, c.installed, c.language, c.shown), c.expected)
            << c.duration << " " << rawValue(c.engine) << " " << c.language.value_or("(none)");
    // The key is written out here because a new name would lose the stored answer and show the
    // suggestion a second time.
    EXPECT_EQ(ModelRecommendation::shownKey, "modelRecommendationShown");
    EXPECT_EQ(ModelRecommendation::model(Choice::whisperTurbo), whisperLargeTurbo);
}

} // namespace
} // namespace vellacord

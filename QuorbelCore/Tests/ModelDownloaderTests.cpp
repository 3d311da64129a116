// The model downloader against a fake hub on loopback and temporary mirrors.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Models/ModelDownloader.hpp"
#include "QuorbelCore/Tests/HubFakeHub.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"
#include "TestSupport/Http/RefusingPort.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using hubtest::FakeHub;

/// Debug-level lines of the shared logger for one test; the logger is put back afterwards.
struct DownloaderLogLines {
    // Downloads may log from other threads, so appending and searching both take this lock.
    std::mutex mutex;
    std::vector<std::string> lines;
    DownloaderLogLines() {
        Logging::updateLogLevel(Logging::LogLevel::debug);
        Logging::updateCallback([this](const std::string& line) {
            std::lock_guard guard(mutex);
            lines.push_back(line);
        });
    }
    // The callback holds `this` and has to go before the members do.
    ~DownloaderLogLines() {
        Logging::updateCallback({});
        Logging::updateLogLevel(Logging::LogLevel::none);
    }
    // Matches part of a line, because the lines also carry temporary paths and error texts. It
    // says nothing about order or how often a line appeared.
    bool contains(const std::string& text) {
        std::lock_guard guard(mutex);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// GoogleTest builds a new fixture for every test, so each one starts with an empty mirror, an
// empty request record and a hub holding two model sets and a configuration file.
class ModelDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hub tokens from the environment of whoever runs the tests are removed, so the results do
        // not depend on them.
        environment.set("CI_DISABLE_NETWORK_MONITOR", "1").unset("HF_TOKEN").unset("HUGGING_FACE_HUB_TOKEN");
        // The listing gives the names a pattern is matched against, and the file calls supply the
        // contents. A file in just one of the two could not be both found and fetched.
        hub.listing({"whisper/v1/tiny/Encoder.mlmodelc/model.onnx", "whisper/v1/tiny/Decoder.mlpackage/model.onnx",
                     "whisper/v2/base/Encoder.mlmodelc/model.onnx", "config.json"});
        hub.file("whisper/v1/tiny/Encoder.mlmodelc/model.onnx", "encoder");
        hub.file("whisper/v1/tiny/Decoder.mlpackage/model.onnx", "decoder");
        hub.file("whisper/v2/base/Encoder.mlmodelc/model.onnx", "encoder 2");
        hub.file("config.json", "{}");
    }

    // Without an argument no model folder is configured, so a model has to come from the mirror or
    // the hub. The endpoint is the fake server, which keeps the requests on this machine.
    ModelDownloadConfig config(std::optional<std::string> modelFolder = std::nullopt) const {
        return ModelDownloadConfig{mirror.path().string(), "owner/name", std::nullopt, std::move(modelFolder), false,
                                   hub.server.baseUrl(), "main"};
    }
    // Counts downloads of file contents alone. Listings and HEAD requests are left out, so a test
    // can show that nothing was fetched even though the hub was asked.
    std::size_t fileGets() const {
        std::size_t count = 0;
        for (const auto& request : hub.server.requests())
            if (request.method == "GET" && request.path.find("/resolve/") != std::string::npos) ++count;
        return count;
    }

    testsupport::ScopedEnvironment environment;
    FakeHub hub;
    testsupport::TemporaryDirectory mirror;
    const ModelInfo tiny{"v1", "tiny", "whisper", platform::MLComputeUnits::cpuAndNeuralEngine};
};

TEST(ModelInfo, DerivedNamesAndFolders) {
    const ModelInfo full{"v1", "tiny", "whisper", platform::MLComputeUnits::cpuOnly};
    // The value 9 matches no named compute unit and serves to reach the `unknown` text.
    const ModelInfo bare{std::nullopt, std::nullopt, "whisper", static_cast<platform::MLComputeUnits>(9)};
    EXPECT_EQ(full.downloadPattern(), "whisper/v1/tiny/*");
    // A missing version or variant becomes `*` in the pattern, but is left out of the description
    // and the folder path.
    EXPECT_EQ(bare.downloadPattern(), "whisper/*/*/*");
    EXPECT_EQ(full.description(), "whisper/v1/tiny");
    EXPECT_EQ(bare.description(), "whisper");
    EXPECT_EQ(full.debugDescription(), "ModelInfo(name: whisper, version: v1, variant: tiny, computeUnit: cpuOnly)");
    EXPECT_EQ(bare.debugDescription(), "ModelInfo(name: whisper, version: nil, variant: nil, computeUnit: unknown)");
    EXPECT_EQ(full.modelURL("/base"), fs::path("/base/whisper/v1/tiny"));
    EXPECT_EQ(bare.modelURL("/base"), fs::path("/base/whisper"));

    // The search goes up from the given path to the nearest folder with the model's name and
    // returns its parent, here `/m`. Reaching the root without a match gives an empty result.
    EXPECT_EQ(full.findBaseFolder("/m/whisper/v1/tiny/Encoder.mlmodelc"), fs::path("/m"));
    EXPECT_EQ(full.findBaseFolder("/a/whisper/b/whisper/c"), fs::path("/a/whisper/b"));  // the innermost
    EXPECT_EQ(full.findBaseFolder("/a/other/c"), std::nullopt);
    EXPECT_EQ(full.findBaseFolder("/whisper"), fs::path("/"));
    EXPECT_EQ(full.findBaseFolder("/"), std::nullopt);
}

TEST(ModelDownloader, LocalPatternTestLooksOnlyAtTheFixedLeadingFolder) {
    testsupport::TemporaryDirectory local;
    local.write("whisper/v1/tiny/Encoder.mlmodelc/model.onnx", "x");
    fs::create_directories(local / "whisper/empty");
    const std::vector<std::pair<std::string, bool>> cases{
        {"whisper/v1/tiny/*", true},  {"whisper/*/tiny/*", true},   {"whisper//v1/*", true},
        {"whisper/v1/base/*", false}, {"whisper/empty/*", false},   {"*/v1/*", false},
        {"", false},                  {"whisper/v1/tiny/none.txt", false},
        // A file is no folder with entries: a pattern naming one file never passes.
        {"whisper/v1/tiny/Encoder.mlmodelc/model.onnx", false},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(ModelDownloader::localPatternExists(pattern, local.path()), expected) << pattern;
}

TEST_F(ModelDownloaderTest, AModelInTheGivenFolderIsUsedWithoutTheHub) {
    testsupport::TemporaryDirectory configured;
    testsupport::TemporaryDirectory given;
    // The two folders hold different kinds of package, so the returned path shows which was used.
    // It also shows that `.mlmodelc` resolves to the folder itself and `.mlpackage` to the
    // `model.onnx` inside.
    configured.write("whisper/v1/tiny/Encoder.mlmodelc/model.onnx", "configured");
    given.write("whisper/v1/tiny/Encoder.mlpackage/model.onnx", "given");
    ModelDownloader downloader(config(configured.path().string()));
    std::vector<ModelState> states;
    const auto record = [&](ModelState state) { states.push_back(state); };

    EXPECT_EQ(downloader.resolveModel("Encoder", tiny, std::nullopt, std::nullopt, false, record),
              configured / "whisper/v1/tiny/Encoder.mlmodelc");
    // The argument wins over the configuration.
    EXPECT_EQ(downloader.resolveModelPath("Encoder", tiny, given.path(), std::nullopt, false, record),
              (given / "whisper/v1/tiny/Encoder.mlpackage/model.onnx").string());
    // A model found in a given folder ends the search early: no state is reported and the hub gets
    // no request, not even for a listing.
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(hub.server.requests().empty());
    // A model absent from the folder is an empty result here, not an error.
    EXPECT_EQ(downloader.modelURLIfExists(given / "whisper/v1/tiny", "Decoder"), std::nullopt);
}

TEST_F(ModelDownloaderTest, DownloadsOnceThenUsesTheCachedCopy) {
    DownloaderLogLines log;
    ModelDownloader downloader(config());
    std::vector<ModelState> states;
    const auto record = [&](ModelState state) { states.push_back(state); };

    // The fifth argument permits the download. The pattern is fetched as a whole, so asking for
    // the encoder brings the decoder along, and the second half of this test relies on that.
    const fs::path location = downloader.resolveModel("Encoder", tiny, std::nullopt, std::nullopt, true, record);
    EXPECT_EQ(location, mirror / "models/owner/name/whisper/v1/tiny/Encoder.mlmodelc");
    EXPECT_EQ(platform::readFileContents(location / "model.onnx"), "encoder");
    EXPECT_FALSE(fs::exists(mirror / "models/owner/name/whisper/v2"));  // only the model set's pattern
    EXPECT_EQ(states, (std::vector<ModelState>{ModelState::downloading, ModelState::downloaded}));
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloaded Encoder"));
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloading model whisper/v1/tiny/* with offline mode: false"));
    EXPECT_EQ(downloader.localRepoLocation(), mirror / "models/owner/name");

    // Again, with downloads disabled: the mirror's copy, after a listing on the hub, and no file fetched.
    states.clear();
    const auto gets = fileGets();
    // The decoder has not been asked for before, yet it is in the mirror from the first call. With
    // downloads disabled it is found there, and the callback sees `downloaded` without
    // `downloading` before it.
    EXPECT_EQ(downloader.resolveModel("Decoder", tiny, std::nullopt, std::nullopt, false, record),
              mirror / "models/owner/name/whisper/v1/tiny/Decoder.mlpackage/model.onnx");
    EXPECT_EQ(states, std::vector<ModelState>{ModelState::downloaded});
    EXPECT_EQ(fileGets(), gets);
    EXPECT_TRUE(log.contains("[ModelDownloader] Searching for models matching \"whisper/v1/tiny/*\" in "));
    EXPECT_TRUE(log.contains("[ModelDownloader] Found existing Decoder in cache"));
}

TEST_F(ModelDownloaderTest, RefusalsNameWhatIsMissing) {
    ModelDownloader downloader(config());
    std::vector<ModelState> states;
    const auto record = [&](ModelState state) { states.push_back(state); };
    // Separates the downloader's own errors from others by the `other: ` prefix. The specific type
    // has to be caught first, as the general handler would otherwise take it too.
    const auto message = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const ModelDownloaderError& error) {
            return error.errorDescription();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return "no error";
    };

    // Nothing local, downloads disabled.
    EXPECT_EQ(message([&] { downloader.resolveModel("Encoder", tiny, std::nullopt, std::nullopt, false, record); }),
              "No model found for Encoder (download disabled)");
    // No hub at all: the cached attempt's failure is dropped, the same message.
    testsupport::RefusingPort refusing;
    ModelDownloadConfig unreachable = config();
    unreachable.endpoint = refusing.url("");
    EXPECT_EQ(message([&] {
                  ModelDownloader(unreachable).resolveModel("Encoder", tiny, std::nullopt, std::nullopt, false, record);
              }),
              "No model found for Encoder (download disabled)");
    // The offline listing finds nothing for the pattern.
    const ModelInfo absent{"v9", std::nullopt, "whisper", platform::MLComputeUnits::all};
    EXPECT_EQ(message([&] { downloader.downloadModel(absent, std::nullopt, true); }),
              "No models found matching \"whisper/v9/*/*\" in owner/name");
    // Downloaded, but the model set holds no such model: no `downloaded` report.
    EXPECT_EQ(message([&] { downloader.resolveModel("Vocoder", tiny, std::nullopt, std::nullopt, true, record); }),
              "No model found for Vocoder");
    // The list has gathered reports since the start of the test. The refusals with downloads
    // disabled added nothing, so the one entry comes from the Vocoder attempt.
    EXPECT_EQ(states, std::vector<ModelState>{ModelState::downloading});
    // The Vocoder attempt has already brought files into the mirror, but a pattern starting with a
    // star has no leading folder to test. The local copy therefore does not count, and the
    // disabled download leads to the refusal.
    EXPECT_EQ(message([&] { downloader.resolveRepo({"*/v1/*"}, std::nullopt, false); }),
              "No valid local models found for repo 'owner/name' and download is disabled.");

    // A failing download: the callback sees only `downloading`, and the hub's error passes on.
    states.clear();
    // The fault is on the file and not on the listing, so the download has begun and been reported
    // before it fails.
    hub.server.addFault(hub.resolvePath("whisper/v2/base/Encoder.mlmodelc/model.onnx"),
                        testsupport::HttpFault::errorStatus(500));
    const ModelInfo base{"v2", "base", "whisper", platform::MLComputeUnits::all};
    // The prefix shows that the error is not turned into a ModelDownloaderError on its way to the
    // caller.
    EXPECT_NE(message([&] { downloader.resolveModel("Encoder", base, std::nullopt, std::nullopt, true, record); })
                  .find("other: "),
              std::string::npos);
    EXPECT_EQ(states, std::vector<ModelState>{ModelState::downloading});
}

TEST_F(ModelDownloaderTest, ResolveRepoValidatesTheLocalCopyBeforeDownloading) {
    DownloaderLogLines log;
    ModelDownloader downloader(config());
    std::vector<double> fractions;
    const auto folder = downloader.resolveRepo({"whisper/v1/*", "config.json"}, std::nullopt, true,
                                               [&](const platform::Progress& progress) {
                                                   fractions.push_back(progress.fractionCompleted());
                                               });
    EXPECT_EQ(folder, mirror / "models/owner/name");
    EXPECT_TRUE(fs::exists(folder / "whisper/v1/tiny/Decoder.mlpackage/model.onnx"));
    // This has to stop the test when there were no reports, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloading 2 model(s) from owner/name..."));
    EXPECT_TRUE(log.contains("[ModelDownloader] Download complete: " + folder.string()));

    // A valid local copy: served offline, no file fetched, even with downloads disabled.
    const auto gets = fileGets();
    // Downloads are disabled in this call, so returning the folder shows that the local copy
    // passed the check.
    EXPECT_EQ(downloader.resolveRepo({"whisper/v1/*"}, std::nullopt, false), folder);
    EXPECT_EQ(fileGets(), gets);
    EXPECT_TRUE(log.contains("[ModelDownloader] Found valid local cache at " + folder.string()));

    // A damaged file fails the offline check: logged, then the online road (listing, HEAD per file).
    const auto headsBefore = hub.server.requests().size();
    // The file keeps its place and name and changes just its contents, so a check for existence
    // alone would still accept it.
    mirror.write("models/owner/name/whisper/v1/tiny/Encoder.mlmodelc/model.onnx", "damaged");
    EXPECT_EQ(downloader.resolveRepo({"whisper/v1/*"}, std::nullopt, true), folder);
    // The reason for the failure stands between the two parts searched for, which leaves its
    // wording free.
    EXPECT_TRUE(log.contains("[ModelDownloader] Local cache for 'owner/name' didn't validate ("));
    EXPECT_TRUE(log.contains("); re-resolving."));
    // The earlier count covers requests of all kinds, so any new one shows that the hub was asked
    // again.
    EXPECT_GT(hub.server.requests().size(), headsBefore);

    EXPECT_EQ(downloader.fetchFilenames({"whisper/v2/*"}),
              std::vector<std::string>{"whisper/v2/base/Encoder.mlmodelc/model.onnx"});
}

} // namespace
} // namespace quorbel

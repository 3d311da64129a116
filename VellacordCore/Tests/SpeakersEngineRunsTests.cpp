// Engine runs on tiny ONNX stand-ins of the diarizer models: online windows, Nemotron streaming,
// voice prints and what happens without the standard models.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Diarizer.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
namespace tinyStandIns = halvenmoor::testing;
using halvenmoor::Nemotron3Config;

// A window is a pair of start and end sample offsets, and each window starts where the previous
// one ends. The split needs zero overlap and a chunk length that, rounded to whole seconds,
// divides 600 evenly. Otherwise a window border would fall inside a chunk, so the whole recording
// stays in one window.
TEST(SpeakersEngineRuns, onlineWindowsTileTenMinutesOnlyWhenChunksDo) {
    struct Case {
        std::size_t samples;
        float chunk, overlap;
        std::vector<LocalDiarizer::Window> expected;
    };
    const std::size_t w = LocalDiarizer::onlineWindowSamples;
    // With w + 1 samples the second window holds a single sample, the smallest input that splits.
    // 3 * w + 5 leaves a last window of 5 samples. An empty recording still gives one window, {0,
    // 0}, and not an empty list.
    const std::vector<Case> cases = {
        {w + 1, 10, 0, {{0, w}, {w, w + 1}}},
        {w, 10, 0, {{0, w}}},
        {3 * w + 5, 10, 0, {{0, w}, {w, 2 * w}, {2 * w, 3 * w}, {3 * w, 3 * w + 5}}},
        {w + 1, 10, 1, {{0, w + 1}}},   // overlapping chunks: one window however long
        {w + 1, 7, 0, {{0, w + 1}}},    // 600 is not a multiple of 7
        {w + 1, 0.4f, 0, {{0, w + 1}}}, // rounds to 0
        {w + 1, 2.5f, 0, {{0, w}, {w, w + 1}}}, // rounds to 3
        {0, 10, 0, {{0, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalDiarizer::onlineWindows(c.samples, c.chunk, c.overlap), c.expected)
            << c.samples << " samples, chunk " << c.chunk << ", overlap " << c.overlap;
}

/// A private home, download folder and hub switched off for the length of a test.
class EngineRuns : public ::testing::Test {
protected:
    // The members are built before this body runs, so the temporary folders already exist here.
    // Unsetting the variable keeps models preinstalled on the developer's machine from being found
    // by tests that expect none.
    EngineRuns() {
        environment.unset("VELLACORD_MODELS_DIR");
        ModelStore::setDownloadRootOverride(downloads.path());
        halvenmoor::ModelHub::setOfflineMode(true);
    }
    // The override and the offline switch are static and outlive the fixture, so they are reset
    // here for the next test in the process. The body runs before the members are destroyed, so
    // the override is gone before its folder is.
    ~EngineRuns() override {
        halvenmoor::ModelHub::setOfflineMode(false);
        ModelStore::setDownloadRootOverride(std::nullopt);
    }

    /// Preinstalled tiny standard speaker models.
    void installStandardModels() {
        // The variable names the folder above "speakers", not "speakers" itself. Tests that skip
        // this helper run without the standard models.
        fs::create_directories(preinstalled / "speakers");
        tinyStandIns::writeTinyDiarizerBundles(preinstalled / "speakers");
        environment.set("VELLACORD_MODELS_DIR", preinstalled.path().string());
    }

    /// A tiny fast128 model in the application's Nemotron 3 folder.
    void installNemotron() {
        // folder() follows the download root override, so everything written here lands in the
        // temporary download folder.
        const auto folder = NemotronModelStore::folder();
        const auto& config = Nemotron3Config::fast128();
        // The bundle goes first because it brings the folder into being: an ofstream creates files
        // but no directories.
        tinyStandIns::writeTinyNemotron3Bundle(NemotronModelStore::modelURL(config, folder), config);
        std::ofstream(folder / "learnable_sil_emb.bin", std::ios::binary) << tinyStandIns::floatBytes(tinyStandIns::tinySilenceEmbedding());
        std::ofstream(folder / ".halvenmoor-nemotron3-weights") << "ga-2026-09-23\n";
        ASSERT_EQ(NemotronModelStore::problem("fast128"), std::nullopt);
    }

    // Declaration order matters: scopedHome takes its path from home, so home must be built before
    // it and is destroyed after it.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryDirectory downloads;
    testsupport::TemporaryDirectory preinstalled;
    std::vector<std::string> messages;
    // Tests compare the whole list of messages, so a repeated or additional progress message fails
    // them too.
    LocalDiarizer::ProgressHandler progress = [this](const std::string& message) { messages.push_back(message); };
};

TEST_F(EngineRuns, onlineWindowsShareOneSpeakerDatabase) {
    installStandardModels();
    // A in the first ten seconds, B just before the ten-minute mark, A again just after it.
    tinyStandIns::ScriptedAudio audio(LocalDiarizer::onlineWindowSamples + tinyStandIns::chunkSamples);
    // The arguments are chunk, first frame, end frame, a slot number and the voice. Voice A (0)
    // has slot 1 in the first chunk and slot 2 in the last, so an equal label in both windows must
    // come from matching the voice, not the slot.
    audio.frames(0, 0, 200, 1, 0).frames(59, 0, 200, 1, 1).frames(60, 0, 200, 2, 0);
    // No such file exists: when samples are passed in, the path is not read.
    const auto turns = LocalDiarizer::engineTurns("unused.wav", DiarizerEngine::online(0.6f, std::nullopt, 10, 0),
                                                  audio.samples(), progress);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].speaker, turns[2].speaker) << "one voice, one label in every window";
    EXPECT_NE(turns[0].speaker, turns[1].speaker);
    // Chunk 59 of ten seconds starts at 59 * 10 = 590 s, still inside the first window.
    EXPECT_NEAR(turns[1].start, 590, 1e-3);
    EXPECT_NEAR(turns[2].start, 600, 1e-3) << "the second window's times count from its start";
    // 200 frames of 0.016875 s make 3.375 s, so the turn ends at 603.375 s.
    EXPECT_NEAR(turns[2].end, 600 + 200 * 0.016875, 1e-3);
    EXPECT_EQ(turns[0].embedding.size(), 256u);
    // Two windows ran, yet the loading message came once.
    EXPECT_EQ(messages, std::vector<std::string>{std::string(LocalDiarizer::loadingMessage)});
}

TEST_F(EngineRuns, aSpeakerCountMergesTheEnginesTurns) {
    installStandardModels();
    tinyStandIns::ScriptedAudio audio(2 * tinyStandIns::chunkSamples);
    // Voice B stops at frame 500, about 8.4 s, and starts again with the next chunk at 10 s. That
    // pause keeps its two stretches apart, so three turns are expected.
    audio.frames(0, 0, 200, 1, 0).frames(0, 250, 500, 2, 1).frames(1, 0, 300, 1, 1);
    const auto engine = DiarizerEngine::online(0.6f, std::nullopt, 10, 0);
    const auto found = LocalDiarizer::engineTurns("unused.wav", engine, audio.samples());
    ASSERT_EQ(found.size(), 3u);
    // Without a speaker count, turns() passes the engine's result through unchanged. With a count
    // it applies SpeakerCount::merge to that same result.
    EXPECT_EQ(LocalDiarizer().turns("unused.wav", engine, audio.samples(), std::nullopt), found);
    const auto merged = LocalDiarizer().turns("unused.wav", engine, audio.samples(), 1);
    EXPECT_EQ(merged, SpeakerCount::merge(found, 1));
    EXPECT_EQ(merged[0].speaker, merged[1].speaker);

    // The token is cancelled before the call, so the engine has to look at it even when all its
    // input is at hand. The null progress handler is accepted.
    platform::CancellationSource source;
    source.cancel();
    EXPECT_THROW(LocalDiarizer::engineTurns("unused.wav", engine, audio.samples(), nullptr, source.token()),
                 platform::CancellationError);
}

TEST_F(EngineRuns, offlineReadsTheFileItselfWithModelsFetchedFromTheHub) {
    namespace offline = halvenmoor::testing::offline;
    // The repository lies outside the download folder, so the models can reach the engine only
    // through the hub.
    testsupport::TemporaryDirectory bundles;
    offline::writeTinyOfflineRepository(bundles.path());
    // The hub object switches offline mode off while it serves the repository.
    halvenmoor::testing::FakeHub hub{std::string(halvenmoor::remotePath(halvenmoor::Repo::diarizer)),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::diarizer))};
    offline::forEachRepositoryFile(bundles.path(),
                                   [&](const std::string& path, const std::string& bytes) { hub.addFile(path, bytes); });
    hub.publish();
    // Voice A for 20 s, voice B for 20 s, voice A again.
    const auto file = home.path() / "interview.wav";
    // The spans are in seconds and match the bounds checked below. Float samples avoid the
    // rounding of an integer format.
    testsupport::writeWav(file, offline::ScriptedOfflineAudio(60).span(0, 20, 1, 0).span(20, 40, 2, 1).span(40, 60, 1, 0).samples(),
                          {16000, 1, testsupport::WavSampleFormat::float32});

    const auto engine = DiarizerEngine::offline(std::nullopt, std::nullopt);
    // No samples are passed here, so the engine must open and decode the file named by the path.
    const auto turns = LocalDiarizer::engineTurns(file, engine, std::nullopt, progress);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].speaker, turns[2].speaker);
    EXPECT_NE(turns[0].speaker, turns[1].speaker);
    const double bounds[][2] = {{0, 20}, {20, 40}, {40, 60}};
    // The size asserted above keeps the index within the three rows of bounds.
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_NEAR(turns[i].start, bounds[i][0], 1e-3) << i;
        EXPECT_NEAR(turns[i].end, bounds[i][1], 1e-3) << i;
        EXPECT_FALSE(turns[i].embedding.empty()) << i;
    }
    // Requests on the first run show that the models came from the hub and not from a copy already
    // on disk.
    EXPECT_GT(hub.server.requests().size(), 0u);

    // The second run finds the models on disk; a count of one merges the two voices.
    hub.server.clearRequests();
    const auto merged = LocalDiarizer().turns(file, engine, std::nullopt, 1);
    EXPECT_EQ(merged, SpeakerCount::merge(turns, 1));
    // Other requests are allowed on the second run. One for a model.onnx would mean that a model
    // was fetched again.
    for (const auto& request : hub.server.requests())
        EXPECT_EQ(request.path.find("model.onnx"), std::string::npos) << request.path;

    platform::CancellationSource source;
    source.cancel();
    EXPECT_THROW(LocalDiarizer::engineTurns(file, engine, std::nullopt, nullptr, source.token()),
                 platform::CancellationError);
    // The models are on disk by now, so the missing recording is what makes this call throw. The
    // type of the error is left open.
    EXPECT_ANY_THROW(LocalDiarizer::engineTurns(home.path() / "missing.wav", engine, std::nullopt));
}

TEST_F(EngineRuns, withoutStandardModelsOnlineFailsAndNemotronGoesWithoutVoicePrints) {
    // 150 s at 16 kHz hold 300 half-seconds. Loud and quiet ones alternate, which gives the 150
    // turns expected below.
    const auto samples = tinyStandIns::alternatingTone(150 * 16000);
    // Nothing is preinstalled and the hub is offline, so the online engine has no way to get its
    // models.
    EXPECT_ANY_THROW(LocalDiarizer::engineTurns("unused.wav", DiarizerEngine::online(0.6f, std::nullopt, 10, 0), samples));

    installNemotron();
    // The tiny model's probabilities of the loud half-seconds lie just above one half.
    const auto turns = LocalDiarizer::engineTurns("unused.wav", DiarizerEngine::nemotron("fast128", 0.5f), samples,
                                                  progress);
    ASSERT_EQ(turns.size(), 150u) << "one turn per loud half-second";
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // Labels are decimal numbers counted from 1, and stoi throws on any other text.
        const int label = std::stoi(turns[i].speaker);
        EXPECT_GE(label, 1);
        EXPECT_LE(label, 8);
        EXPECT_TRUE(turns[i].embedding.empty());
        // The shortest turn allowed is 0.2 s; the small allowance covers rounding in the
        // subtraction.
        EXPECT_GE(turns[i].end - turns[i].start, 0.2 - 1e-6);
        // Turns are ordered by start only, since those of different speakers may overlap.
        if (i > 0) {
            EXPECT_LE(turns[i - 1].start, turns[i].start);
        }
    }
    EXPECT_LE(turns.back().end, 150.0 + 1e-3);
    EXPECT_EQ(messages, (std::vector<std::string>{std::string(LocalDiarizer::loadingMessage),
                                                  std::string(LocalDiarizer::nemotronMessage)}));
}

TEST_F(EngineRuns, anUnknownPresetFailsBeforeAnythingIsLoadedOrDecoded) {
    try {
        // Neither the recording nor a model exists, so loading or decoding first would end in an
        // error of another type, which this catch does not take.
        LocalDiarizer().turns(home / "absent.wav", DiarizerEngine::nemotron("fast999", 0.6f), std::nullopt, 2, progress);
        FAIL() << "no error";
    } catch (const NemotronError& error) {
        EXPECT_EQ(error.preset(), "fast999");
    }
    // The loading message is sent before the preset is looked up.
    EXPECT_EQ(messages, std::vector<std::string>{std::string(LocalDiarizer::loadingMessage)});
    // A preset that exists but is not installed reports why.
    try {
        // The recording is absent here too, so this error shows that the model is checked before
        // the file is opened.
        LocalDiarizer::engineTurns(home / "absent.wav", DiarizerEngine::nemotron("fast128", 0.6f), std::nullopt);
        FAIL() << "no error";
    } catch (const NemotronModelError& error) {
        EXPECT_EQ(error.kind(), NemotronModelError::Kind::notDownloaded);
    }
}

TEST_F(EngineRuns, nemotronStreamsChunkByChunkAndStopsBetweenChunks) {
    installNemotron();
    const auto& config = Nemotron3Config::fast128();
    halvenmoor::Nemotron3Diarizer diarizer(
        config, NemotronModelStore::load(config, std::nullopt, platform::MLComputeUnits::cpuOnly));
    const auto samples = tinyStandIns::alternatingTone(150 * 16000);
    std::vector<std::size_t> chunkEnds;
    const auto stream = LocalDiarizer::runNemotron(diarizer, samples, 60, {},
                                                   [&](std::size_t end) { chunkEnds.push_back(end); });
    // Chunks of 60 s are 60 * 16000 = 960000 samples. The last one holds the remaining 480000 and
    // ends at 2400000, and the callback gets the end offset of each.
    EXPECT_EQ(chunkEnds, (std::vector<std::size_t>{960000, 1920000, 2400000}));
    // Fed a minute at a time, the stream covers every frame once, as one pass over the whole does.
    const auto whole = diarizer.processComplete(samples);
    // One diarizer made both passes, so equal results also show that the stream left no state
    // behind for the next run.
    EXPECT_EQ(stream.frameCount, whole.frameCount);
    // 15000 frames over 150 s is one frame per 10 ms.
    EXPECT_NEAR(static_cast<double>(stream.frameCount), 15000, 1);
    EXPECT_EQ(stream.probabilities, whole.probabilities);

    platform::CancellationSource source;
    chunkEnds.clear();
    EXPECT_THROW(LocalDiarizer::runNemotron(diarizer, samples, 60, source.token(),
                                            [&](std::size_t end) {
                                                chunkEnds.push_back(end);
                                                // Cancelling from inside the first chunk's callback
                                                // makes the moment exact: that chunk is reported,
                                                // and the token is looked at before the next one
                                                // starts.
                                                source.cancel();
                                            }),
                 platform::CancellationError);
    EXPECT_EQ(chunkEnds, std::vector<std::size_t>{960000}) << "stopped before the second chunk";
}

TEST_F(EngineRuns, nemotronVoicePrintsNeedASecondOfSpeech) {
    // Speaker 0 speaks with voice A for 12 s; speaker 1 for half a second.
    tinyStandIns::ScriptedAudio audio(30 * 16000);
    audio.frames(0, 0, 589, 1, 0).frames(1, 0, 589, 1, 0).frames(2, 500, 589, 1, 1);
    // Each segment is a speaker index counted from 0, a start and an end in seconds. Speaker 0 has
    // 5 + 7 = 12 s in two segments, speaker 1 has 0.5 s.
    const std::vector<halvenmoor::Nemotron3Segment> segments = {{0, 0, 5}, {0, 5, 12}, {1, 25, 25.5f}};

    // Missing standard models are no error here: the turns come back complete, with empty prints.
    const auto without = LocalDiarizer::nemotronTurns(segments, audio.samples());
    ASSERT_EQ(without.size(), 3u);
    for (const auto& turn : without) EXPECT_TRUE(turn.embedding.empty()) << "no standard models";

    // Installing between two calls works because the models are looked up anew on the second call.
    installStandardModels();
    const auto turns = LocalDiarizer::nemotronTurns(segments, audio.samples());
    ASSERT_EQ(turns.size(), 3u);
    // The segment's index 0 becomes label "1", and index 1 becomes "2".
    EXPECT_EQ(turns[0].speaker, "1");
    EXPECT_EQ(turns[1].speaker, "1");
    EXPECT_EQ(turns[2].speaker, "2");
    EXPECT_EQ(turns[1].start, 5.0);
    EXPECT_EQ(turns[1].end, 12.0);
    ASSERT_EQ(turns[0].embedding.size(), 256u);
    EXPECT_EQ(turns[0].embedding, turns[1].embedding) << "one print per speaker";
    // The print's length is the root of the summed squares, added up in double to keep rounding
    // small over 256 values.
    double norm = 0;
    for (const float value : turns[0].embedding) norm += static_cast<double>(value) * value;
    EXPECT_NEAR(std::sqrt(norm), tinyStandIns::embeddingNorm, 0.5);
    EXPECT_TRUE(turns[2].embedding.empty()) << "half a second is too little";
}

} // namespace
} // namespace vellacord

// Multilingual Nemotron models preloaded once and shared by many streams, and the download of a
// language group's variant with the tokenizer repair.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronMultilingualTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using halvenmoor::StreamingNemotronMultilingualAsrManager;
using Manager = StreamingNemotronMultilingualAsrManager;

constexpr std::int64_t sharedBlank = nemotronmltest::blank;

// Binary mode keeps the bytes as they are, so copies and comparisons are exact. A file that cannot
// be opened reads as an empty string, which lets the repair test poll a path while its file is
// being replaced.
std::string sharedReadFile(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// Gives the error text of a failed preload. An empty result means that the preload succeeded, so
// each caller's check fails in that case.
std::string preloadFailure(const std::filesystem::path& folder) {
    try {
        Manager::preloadShared(folder);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// preloadShared builds a set of models without a manager. It prefers the arg-max model and leaves
// decoder_joint unloaded when both exist, and it reports an unusable folder with an exception.
TEST(NemotronMultilingualShared, PreloadFollowsItsPriorityAndRefusesUnusableSets) {
    testsupport::ScopedEnvironment environment;
    environment.unset("HALVENMOOR_JOINT_BATCHED_CU");
    {
        testsupport::TemporaryDirectory folder;
        nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true, .argmax = true, .packages = true});
        halvenmoor::testing::LogCapture log;
        const auto shared = Manager::preloadShared(folder.path());
        EXPECT_NE(shared->decoderJointArgmax(), nullptr);
        EXPECT_EQ(shared->decoderJoint(), nullptr);
        EXPECT_EQ(shared->mlConfiguration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
        const auto messages = log.messages("NemotronMultilingualStreaming");
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Compiled + loaded shared decoder_joint_argmax.mlpackage"),
                  messages.end());
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Lean B1 ship: bare decoder/joint omitted; using fused decode path only."),
                  messages.end());
        // Packages compiled by a preload leave nothing behind, beside the package or elsewhere.
        EXPECT_FALSE(std::filesystem::exists(folder / "decoder_joint_argmax.mlmodelc"));
    }
    testsupport::TemporaryDirectory noPath;
    // Half of the bare pair is no decode path: the decoder cannot work without its joint.
    nemotronmltest::writeModelSet(noPath.path(), {.decoder = true});
    EXPECT_EQ(preloadFailure(noPath.path()),
              "ASR processing failed: No decode path in " + noPath.path().string() +
                  ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + joint.mlmodelc.");
    testsupport::TemporaryDirectory batchedAlone;
    // A batched joint next to nothing but the merged decoder is refused outright, and not just
    // ignored.
    nemotronmltest::writeModelSet(batchedAlone.path(), {.decoderJoint = true, .batchedK = 4});
    EXPECT_NE(preloadFailure(batchedAlone.path()).find("Smart-spec asset joint_noencproj_batched present"),
              std::string::npos);
    testsupport::TemporaryDirectory noTokenizer;
    nemotronmltest::writeModelSet(noTokenizer.path(), {.decoderJoint = true});
    std::filesystem::remove(noTokenizer / "tokenizer.json");
    EXPECT_FALSE(preloadFailure(noTokenizer.path()).empty());
    testsupport::TemporaryDirectory noEncoder;
    nemotronmltest::writeModelSet(noEncoder.path(), {.decoderJoint = true});
    // A preload words this error differently from loadModels, so the two texts are checked
    // separately.
    std::filesystem::remove_all(noEncoder / "encoder.mlmodelc");
    EXPECT_EQ(preloadFailure(noEncoder.path()), "ASR processing failed: Neither encoder.mlmodelc nor encoder.mlpackage found in " +
                                                    noEncoder.path().string());
}

// Decodes the audio once with a lone stream, then with three at the same time on the same models.
// Equal texts show that decoder state and buffered audio belong to each manager and not to the
// shared set.
TEST(NemotronMultilingualShared, StreamsOnOneSetDecodeAtOnceAsTheyWouldAlone) {
    testsupport::ScopedEnvironment environment;
    // Both switches affect how chunks are decoded, so values from the machine could change the
    // route under test.
    environment.unset("HALVENMOOR_DISABLE_TRIPLE_STAGE").unset("HALVENMOOR_ENABLE_SMART_SPECULATIVE");
    testsupport::TemporaryDirectory folder;
    std::vector<nemotronmltest::ChunkScript> script;
    // The second token runs through 0, 1, 2 over the twelve chunks, so neighbouring chunks differ
    // and a chunk that is lost or swapped can change the text.
    for (int i = 0; i < 12; ++i) script.push_back({sharedBlank, i % 3, sharedBlank, 5});
    nemotronmltest::writeModelSet(folder.path(), {.decoder = true, .joint = true, .noEncProj = true, .batchedK = 4}, script);
    const auto shared = Manager::preloadShared(folder.path());
    // Silence is enough, as the script decides which tokens the models give. The length is exactly
    // twelve chunks.
    const std::vector<float> audio(static_cast<std::size_t>(12 * nemotronmltest::chunkSamples), 0.0F);

    auto decode = [&](Manager& manager) {
        // Feeds the audio in pieces of 3000 samples that need not line up with chunks, the last
        // one cut to what is left, so the manager has to gather whole chunks itself.
        for (std::size_t offset = 0; offset < audio.size(); offset += 3000)
            manager.process(std::span<const float>(audio).subspan(offset, std::min<std::size_t>(3000, audio.size() - offset)));
        return manager.finish();
    };
    Manager alone;
    alone.loadFromShared(shared);
    const auto expected = decode(alone);
    // Empty texts would all be equal and prove nothing, so the test stops here in that case.
    ASSERT_FALSE(expected.empty());

    std::vector<std::unique_ptr<Manager>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<Manager>());
        streams.back()->setLanguage("de"); // attaching puts the prompt back to the default
        streams.back()->loadFromShared(shared);
        EXPECT_EQ(streams.back()->promptId(), 0);
        EXPECT_EQ(streams.back()->jointNoEncProjBatchedK(), 4);
    }
    // Sized before the threads start, so each can write its own element without a lock.
    std::vector<std::string> texts(streams.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < streams.size(); ++i) threads.emplace_back([&, i] { texts[i] = decode(*streams[i]); });
    for (auto& thread : threads) thread.join();
    for (const auto& text : texts) EXPECT_EQ(text, expected);
    EXPECT_EQ(streams[0]->loadedModels().decoder, true);
}

// A hub with one complete variant, latin/320ms, and a bare stub for the multilingual group,
// together with an empty folder to download into. Each test builds its own, so cached files and
// request counts start afresh.
struct VariantHub {
    halvenmoor::testing::FakeHub hub{"Dravenholt/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML"};
    testsupport::TemporaryDirectory models;

    VariantHub() {
        // Needed just while the constructor runs: the files are copied into the hub as bytes, so
        // this folder may go afterwards.
        testsupport::TemporaryDirectory source;
        nemotronmltest::writeModelSet(source.path(), {.decoderJoint = true});
        // These four files make up a whole variant, which is where the count of 4 in the
        // concurrent test comes from.
        for (const char* name : {"metadata.json", "tokenizer.json", "encoder.mlmodelc/model.onnx",
                                 "decoder_joint.mlmodelc/model.onnx"})
            hub.addFile(std::string("latin/320ms/") + name, sharedReadFile(source / name));
        hub.addFile("latin/320ms/decoder_joint.mlpackage/model.onnx", "a package is never fetched");
        hub.addFile("multilingual/320ms/metadata.json", "{}");
        // Comes after the files are added. A test that adds more later has to publish again, as
        // the repair test does.
        hub.publish();
    }
    std::filesystem::path variant() const { return models / "nemotron-multilingual/latin/320ms"; }
};

TEST(NemotronMultilingualDownload, LanguageGroupsAndTheVariantFolder) {
    // Case and either region separator are accepted, and so are a written-out name and a
    // three-letter code.
    for (const char* latin : {"de-CH", "PT_br", "english", "EN-us", "deu"})
        EXPECT_EQ(Manager::languageDirectory(latin), "latin") << latin;
    for (const char* other : {"ja", "zh-Hans", ""}) EXPECT_EQ(Manager::languageDirectory(other), "multilingual") << other;

    VariantHub fixture;
    // "fr", "es" and "it" all belong to the latin group and share one folder, so the first
    // download serves the later two.
    const auto variant = Manager::downloadVariant("fr", 320, fixture.models.path());
    EXPECT_EQ(variant, fixture.variant());
    EXPECT_TRUE(std::filesystem::exists(variant / "encoder.mlmodelc/model.onnx"));
    EXPECT_FALSE(std::filesystem::exists(variant / "decoder_joint.mlpackage"));
    // A cached variant downloads nothing, and its models load and decode.
    fixture.hub.server.clearRequests();
    EXPECT_EQ(Manager::downloadVariant("es", 320, fixture.models.path()), variant);
    EXPECT_EQ(fixture.hub.fileRequests(), 0U);
    const auto shared = Manager::downloadAndPreloadShared("it", 320, fixture.models.path());
    EXPECT_NE(shared->decoderJoint(), nullptr);
}

// Three phases work on one cached variant: a repair that succeeds, one that cannot fetch anything,
// and one that fails after the new tokenizer has arrived. The tokenizer left by one phase matters
// to the next.
TEST(NemotronMultilingualDownload, ACachedDuplicateBlankIsRepairedOrKept) {
    VariantHub fixture;
    const auto variant = Manager::downloadVariant("en", 320, fixture.models.path());
    const auto tokenizer = variant / "tokenizer.json";
    const auto good = sharedReadFile(tokenizer);
    auto defective = nlohmann::json::parse(good);
    // "+5" is read as the number 5, so <blank> now has a second id beside the 10 given by the
    // metadata.
    defective["+5"] = "<blank>";
    EXPECT_FALSE(Manager::tokenizerHasDuplicateBlank(tokenizer, variant / "metadata.json"));
    auto notANumber = nlohmann::json::parse(good);
    // A key that is not a number cannot be an id. It is passed over, neither counted as a
    // duplicate nor treated as an error.
    notANumber["x"] = "<blank>";
    nemotronmltest::writeText(tokenizer, notANumber.dump());
    EXPECT_FALSE(Manager::tokenizerHasDuplicateBlank(tokenizer, variant / "metadata.json"));

    // +5 against blank_idx 10 is the defect: the file is fetched again and no backup stays.
    nemotronmltest::writeText(tokenizer, defective.dump());
    EXPECT_TRUE(Manager::tokenizerHasDuplicateBlank(tokenizer, variant / "metadata.json"));
    Manager::downloadVariant("en", 320, fixture.models.path());
    EXPECT_EQ(sharedReadFile(tokenizer), good);
    EXPECT_FALSE(std::filesystem::exists(variant / "tokenizer.json.corrupt"));

    // A repair that fails puts the cached copy back.
    nemotronmltest::writeText(tokenizer, defective.dump());
    // Applies to the whole process and not to one manager, so it is switched back directly after
    // the call.
    halvenmoor::ModelHub::setOfflineMode(true);
    // A failed repair is not a failed download: the call still returns the variant folder, as the
    // cached copy is back in place.
    EXPECT_EQ(Manager::downloadVariant("en", 320, fixture.models.path()), variant);
    halvenmoor::ModelHub::setOfflineMode(false);
    EXPECT_EQ(sharedReadFile(tokenizer), defective.dump());
    EXPECT_FALSE(std::filesystem::exists(variant / "tokenizer.json.corrupt"));

    // A repair that fails after it already put the new file in place keeps that file, and the
    // backup stays beside it. The extra file is held until the new tokenizer has arrived, then
    // answered with an error.
    testsupport::HttpResource missing;
    // The cached tokenizer is still the defective one put back by the offline phase, which is what
    // makes the next download start another repair.
    missing.body = "gone";
    missing.status = 404;
    fixture.hub.addFile("latin/320ms/late.bin", "late");
    // Replaces the answer for the file just added, so the hub goes on listing late.bin but
    // responds with 404 when it is requested.
    fixture.hub.server.setFile(fixture.hub.filePath("latin/320ms/late.bin"), missing);
    fixture.hub.publish();
    // Holds the response before its first byte, so the test decides when the error arrives.
    fixture.hub.server.addFault(fixture.hub.filePath("latin/320ms/late.bin"), testsupport::HttpFault::stallAfter(0));
    // The call blocks on the held response, so it needs a thread of its own while this one waits
    // and then releases it.
    std::thread repair([&] { EXPECT_EQ(Manager::downloadVariant("en", 320, fixture.models.path()), variant); });
    EXPECT_TRUE(fixture.hub.server.waitForStalledConnections(1, std::chrono::seconds(30)));
    EXPECT_TRUE(fixture.hub.server.waitForRequests(fixture.hub.filePath("latin/320ms/tokenizer.json"), 1,
                                                   std::chrono::seconds(30)));
    // A request seen by the server does not mean that the file is on disk yet, so the content
    // itself is polled. The deadline turns a hang into a failed comparison below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sharedReadFile(tokenizer) != good && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Not before the new tokenizer is in place: an earlier error could put the old copy back, as
    // in the phase before.
    fixture.hub.server.releaseStalls();
    repair.join();
    EXPECT_EQ(sharedReadFile(tokenizer), good);
    EXPECT_EQ(sharedReadFile(variant / "tokenizer.json.corrupt"), defective.dump());
    EXPECT_FALSE(std::filesystem::exists(variant / "late.bin"));
}

// Three downloads start together on an empty folder. If they did not wait for each other, each
// might fetch all four files, up to twelve requests in total.
TEST(NemotronMultilingualDownload, ConcurrentDownloadsOfOneVariantTakeTurns) {
    VariantHub fixture;
    std::vector<std::thread> threads;
    std::vector<std::filesystem::path> folders(3);
    for (std::size_t i = 0; i < folders.size(); ++i)
        threads.emplace_back([&, i] { folders[i] = Manager::downloadVariant("en", 320, fixture.models.path()); });
    for (auto& thread : threads) thread.join();
    for (const auto& folder : folders) EXPECT_EQ(folder, fixture.variant());
    // The first fetched the four files; the others found the variant cached.
    EXPECT_EQ(fixture.hub.fileRequests(), 4U);
}

} // namespace

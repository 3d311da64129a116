// The PocketTTS resource downloads through the real download road against a fake repository on
// loopback: the pack's skip rule, back-fills of cached packs, the precision clean-up (kept while
// a live store uses the other step model), the encoders and single voices.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsResourceDownloader.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsFakeRepository.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace pocket_download_tests {

namespace fs = std::filesystem;
namespace Downloader = halvenmoor::PocketTtsResourceDownloader;
using halvenmoor::PocketTtsLanguage;
using halvenmoor::PocketTtsModelPlacement;
using halvenmoor::PocketTtsPrecision;
using halvenmoor::testing::LogCapture;
using halvenmoor::testing::pockettts::PocketTtsFakeRepository;
using Repository = PocketTtsFakeRepository;

// These stand for the two kinds of pack: English has 6 transformer layers, and a 24-layer pack
// such as French also asks for encoder_recover_pinv.bin and speaker_proj_weight.bin.
constexpr auto english = PocketTtsLanguage::english;
constexpr auto french24 = PocketTtsLanguage::french24L;

/// The error of type `Error` that the action throws (another outcome fails the calling test).
template <class Error>
Error thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    // Stands outside the try block, so it reaches the test even when Error is a base class of
    // runtime_error.
    throw std::runtime_error("the expected error was not thrown");
}

// True when this exact text was logged at this level at least once. The same text may also have
// been logged at other levels, so a test that must exclude those compares the whole list from
// levelsOf.
bool loggedAt(const LogCapture& log, const std::string& message, platform::LogLevel level) {
    const auto levels = log.levelsOf(message);
    return std::find(levels.begin(), levels.end(), level) != levels.end();
}

// Counts the downloader's own lines that begin with start, for messages whose tail varies, such as
// a byte count or an error text. rfind with position 0 can match at the beginning only, so the
// same text further along a line does not count.
std::size_t countStartingWith(const LogCapture& log, const std::string& start) {
    const auto lines = log.messages("PocketTtsResourceDownloader");
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// The fake packs need a trained tokenizer model, so each test stops in SetUp if that could not be
// made.
class PocketTtsDownloads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Repository::ready()) << "spm_train failed (Debian's sentencepiece)"; }
};

TEST(PocketTtsDownloadRules, SkipRuleOfAPackDownload) {
    // The rule depends on the set of required models, which follows from precision and placement.
    // The same path can be skipped for one set and kept for another, as pocket_state.mlmodelc is
    // in the checks after the loop.
    const auto gpuFp16 = halvenmoor::ModelNames::PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    struct Case {
        std::string path;
        bool skipped;
    };
    // Paths are judged by whole components. constants is dropped even inside the required
    // flowlm_step.mlmodelc, but constants_bin is a different name and stays; verify.wav is dropped
    // and verify.wav.txt is not. Of the .mlmodelc folders, those outside the required set go,
    // together with the files in them.
    const std::vector<Case> cases{
        {"v2.1/english/verify.wav", true},
        {"v2.1/english/.DS_Store", true},
        {"v2.1/english/constants_bin/.DS_Store", true},
        {"v2.1/english/flow_decoder_fused.mlpackage", true},
        {"v2.1/english/flow_decoder_fused.mlpackage/Data/weights.bin", true},
        {"v2.1/english/flowlm_stepv2.mlmodelc", true},
        {"v2.1/english/flowlm_stepv2.mlmodelc/model.onnx", true},
        {"v2.1/english/mimi_encoderv3.mlmodelc/model.onnx", true},
        {"v2.1/english/pocket_state.mlmodelc/generate.onnx", true},
        {"v2.1/english/constants", true},
        {"v2.1/english/constants/bos_emb.bin", true},
        {"v2.1/english/flowlm_step.mlmodelc/model.onnx", false},
        {"v2.1/english/flowlm_step.mlmodelc/constants/weights.bin", true},
        {"v2.1/english/constants_bin", false},
        {"v2.1/english/constants_bin/bos_emb.bin", false},
        {"v2.1/english/constants_bin/mimi_init_state/conv0_prev.bin", false},
        {"v2.1/english/README.md", false},
        {"v2.1/english/verify.wav.txt", false},
    };
    for (const auto& entry : cases) EXPECT_EQ(Downloader::skipsPackPath(entry.path, gpuFp16), entry.skipped) << entry.path;
    const auto aneState = halvenmoor::ModelNames::PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::aneState);
    EXPECT_FALSE(Downloader::skipsPackPath("v2.1/english/pocket_state.mlmodelc/generate.onnx", aneState));
    EXPECT_TRUE(Downloader::skipsPackPath("v2.1/english/cond_prefill.mlmodelc/model.onnx", aneState));
}

TEST_F(PocketTtsDownloads, PackDownloadLeavesOutWhatTheRuleSkipsAndIsCachedAfterwards) {
    Repository repository;
    repository.addPack(english);
    const auto root = repository.freshRoot("a");
    const auto languageRoot = Repository::languageRoot(root, english);

    LogCapture log;
    EXPECT_EQ(Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu), languageRoot);
    for (const auto* present : {"cond_prefill.mlmodelc/model.onnx", "flowlm_step.mlmodelc/model.onnx",
                                "flow_decoder_fused.mlmodelc/model.onnx", "mimi_decoder.mlmodelc/model.onnx",
                                "constants_bin/bos_emb.bin", "constants_bin/alba.safetensors", "constants_bin/tokenizer.model"})
        EXPECT_TRUE(fs::exists(languageRoot / present)) << present;
    for (const auto* absent : {"verify.wav", "flow_decoder_fused.mlpackage", "flowlm_stepv2.mlmodelc", "constants",
                               "pocket_state.mlmodelc", "cond_prefill_ane.mlmodelc"})
        EXPECT_FALSE(fs::exists(languageRoot / absent)) << absent;
    // A file missing on disk could also have been fetched and then deleted, so it is the request
    // count that proves the skip rule worked before the download.
    EXPECT_EQ(repository.requestsFor("v2.1/english/verify.wav"), 0u);
    EXPECT_EQ(repository.requestsFor("v2.1/english/flowlm_stepv2.mlmodelc/model.onnx"), 0u);
    EXPECT_EQ(countStartingWith(log, "Downloading PocketTTS english (fp16) language pack from HuggingFace (v2.1/english)..."), 1u);
    // A 6-layer pack never asks for the cloning matrices.
    EXPECT_EQ(repository.requestsFor("encoder_recover_pinv.bin"), 0u);

    // Cached: existence tests only, and a progress handler is never called.
    repository.hub.server.clearRequests();
    // The handler is there to show that a cache hit reports no progress. The request list was
    // emptied just before, so a count of 0 below means that this call did not use the network at
    // all.
    int progressCalls = 0;
    EXPECT_EQ(Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
                                       [&](const halvenmoor::DownloadProgress&) { ++progressCalls; }),
              languageRoot);
    EXPECT_EQ(repository.hub.server.requests().size(), 0u);
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(loggedAt(log, "PocketTTS english (fp16) models found in cache", platform::LogLevel::info));

    // Offline, a missing pack fails at once without the network.
    halvenmoor::ModelHub::setOfflineMode(true);
    // A new root has no pack, so this call would have to download. networkDisabled together with a
    // request count that is still 0 shows that it gives up before it contacts the server.
    const auto offline = thrownBy<halvenmoor::DownloadError>([&] {
        Downloader::ensureModels(english, repository.freshRoot("offline"), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    });
    // The switch is static and would outlast this test, so it has to be turned off again here.
    halvenmoor::ModelHub::setOfflineMode(false);
    EXPECT_EQ(offline.kind(), halvenmoor::DownloadError::Kind::networkDisabled);
    EXPECT_EQ(repository.hub.server.requests().size(), 0u);
}

TEST_F(PocketTtsDownloads, OtherPrecisionStepModelGoesUnlessALiveStoreUsesIt) {
    Repository repository;
    repository.addPack(english);
    const auto root = repository.freshRoot("p");
    const auto languageRoot = Repository::languageRoot(root, english);
    // fp16 runs on flowlm_step and int8 on flowlm_stepv2. Asking for one precision removes the
    // other's step model from the pack folder, unless a StepModelInUse object for the same
    // language and that other precision is alive.
    Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    ASSERT_TRUE(fs::exists(languageRoot / "flowlm_step.mlmodelc"));

    LogCapture log;
    {
        // An fp16 store of this process still uses flowlm_step: an int8 pack keeps it.
        const Downloader::StepModelInUse fp16Store(english, PocketTtsPrecision::fp16);
        Downloader::ensureModels(english, root, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
        EXPECT_TRUE(fs::exists(languageRoot / "flowlm_stepv2.mlmodelc/model.onnx"));
        EXPECT_TRUE(fs::exists(languageRoot / "flowlm_step.mlmodelc/model.onnx"));
        // A store of another language does not count.
        const Downloader::StepModelInUse germanInt8(PocketTtsLanguage::german, PocketTtsPrecision::int8);
        // Neither live store protects flowlm_stepv2 of the English pack: germanInt8 has the right
        // precision but another language, and fp16Store holds flowlm_step, the model being asked
        // for.
        Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
        EXPECT_FALSE(fs::exists(languageRoot / "flowlm_stepv2.mlmodelc"));
        EXPECT_TRUE(loggedAt(log, "Removed unused PocketTTS variant on disk: flowlm_stepv2.mlmodelc", platform::LogLevel::info));
    }
    // With that store gone, the cached int8 pack (fetched again) loses flowlm_step; any placement clears it.
    Downloader::ensureModels(english, root, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
    // The closing brace above ended fp16Store. flowlm_stepv2 had been removed inside the block, so
    // the last call was a real download, and it could clear flowlm_step as well.
    EXPECT_FALSE(fs::exists(languageRoot / "flowlm_step.mlmodelc"));
    // An empty folder of that name is put back by hand while the int8 pack is complete. The next
    // call is therefore a cache hit, and the clean-up has to run on that path too.
    fs::create_directories(languageRoot / "flowlm_step.mlmodelc");
    Downloader::ensureModels(english, root, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
    EXPECT_FALSE(fs::exists(languageRoot / "flowlm_step.mlmodelc"));
    EXPECT_TRUE(fs::exists(languageRoot / "flowlm_stepv2.mlmodelc"));
}

TEST_F(PocketTtsDownloads, CachedPacksGetLateFilesBackFilled) {
    Repository repository;
    repository.addPack(english);
    // French publishes the speaker projection and German does not, so the loop sees both answers
    // of the server for a 24-layer pack.
    repository.addPack(french24, {.without = {}, .withPackEncoder = false, .withSpeakerProjection = true});
    repository.addPack(PocketTtsLanguage::german24L);
    const auto root = repository.freshRoot("b");

    struct Case {
        PocketTtsLanguage language;
        bool projectionOnServer;
    };
    for (const auto& [language, projectionOnServer] : std::vector<Case>{{english, false}, {french24, true}, {PocketTtsLanguage::german24L, false}}) {
        const std::string raw(halvenmoor::rawValue(language));
        SCOPED_TRACE(raw);
        // The pack is first fetched in full, and then files are removed to imitate an older cache.
        // The second ensureModels call finds the required models in place and has to fetch just
        // what is gone.
        const auto languageRoot = Repository::languageRoot(root, language);
        Downloader::ensureModels(language, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
        // An older release's cache: no bos_before_voice.bin, no projection, no reprojection matrix.
        fs::remove(languageRoot / "constants_bin/bos_before_voice.bin");
        // fs::remove does not throw for a file that is absent, as this one is for English and
        // German.
        fs::remove(languageRoot / "constants_bin/speaker_proj_weight.bin");
        // This matrix lies in the repository folder that the languages share. Without the removal,
        // the German round would find the copy fetched for French and make no request.
        fs::remove(Repository::repoFolder(root) / "encoder_recover_pinv.bin");
        repository.hub.server.clearRequests();

        LogCapture log;
        Downloader::ensureModels(language, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
        // The 4096 bytes are 1024 floats of four bytes, the length that a cloned-voice prefill
        // demands of this vector.
        EXPECT_EQ(fs::file_size(languageRoot / "constants_bin/bos_before_voice.bin"), 4096u);
        EXPECT_TRUE(loggedAt(log, "Backfilling bos_before_voice.bin for cached " + raw + " pack...", platform::LogLevel::info));
        EXPECT_TRUE(loggedAt(log, "Wrote bos_before_voice.bin (4096 bytes)", platform::LogLevel::info));
        const bool twentyFourLayers = language != english;
        EXPECT_EQ(fs::exists(Repository::repoFolder(root) / "encoder_recover_pinv.bin"), twentyFourLayers);
        EXPECT_EQ(repository.requestsFor("encoder_recover_pinv.bin"), twentyFourLayers ? 1u : 0u);
        EXPECT_EQ(repository.requestsFor("v2.1/" + raw + "/constants_bin/speaker_proj_weight.bin"), twentyFourLayers ? 1u : 0u);
        EXPECT_EQ(fs::exists(languageRoot / "constants_bin/speaker_proj_weight.bin"), projectionOnServer);
        if (twentyFourLayers && !projectionOnServer) {
            // A 404 on the projection is a debug line and nothing louder.
            const auto line = "No speaker_proj_weight.bin for " + raw +
                              " (Unexpected response (status 404) while downloading speaker_proj_weight.bin (" + raw +
                              ")); voice cloning there is unaffected or unsupported.";
            // The list must hold debug once and nothing else, so a repeat at a higher level fails.
            // The loop after it looks at the first level of each downloader message of this round,
            // which has to stay below the default level.
            EXPECT_EQ(log.levelsOf(line), std::vector<platform::LogLevel>{platform::LogLevel::debug});
            for (const auto& message : log.messages("PocketTtsResourceDownloader")) {
                EXPECT_LT(log.levelsOf(message).front(), platform::LogLevel::defaultLevel) << message;
            }
        }
        if (projectionOnServer) {
            EXPECT_TRUE(loggedAt(log, "Backfilled speaker_proj_weight.bin for french_24l (131072 bytes)", platform::LogLevel::info));
        }
    }

    // A hub that answers 404 for bos_before_voice.bin: a warning, and the pack still serves.
    const auto languageRoot = Repository::languageRoot(root, english);
    // The file is removed on both sides: locally so that a back-fill is needed, and on the server
    // so that it fails. The models are still there, so the call returns the folder as usual.
    fs::remove(languageRoot / "constants_bin/bos_before_voice.bin");
    repository.hub.server.removeFile(repository.hub.filePath("v2.1/english/constants_bin/bos_before_voice.bin"));
    LogCapture log;
    EXPECT_EQ(Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu), languageRoot);
    EXPECT_TRUE(loggedAt(log,
                         "Failed to backfill bos_before_voice.bin for english: Unexpected response (status 404) while "
                         "downloading bos_before_voice.bin (english). Cloned-voice v1 prefill will fail until this file "
                         "is available; shipped snapshot voices are unaffected.",
                         platform::LogLevel::error));
    // The failed download leaves nothing under the final name, so a later call still sees the file
    // as missing.
    EXPECT_FALSE(fs::exists(languageRoot / "constants_bin/bos_before_voice.bin"));
}

TEST_F(PocketTtsDownloads, AneStateWithoutTheStateModelFailsAfterEachDownload) {
    Repository repository;
    // The pack lacks a model that the aneState placement needs, so the files that do exist are
    // downloaded and the call fails afterwards.
    repository.addPack(english, {.without = {"pocket_state.mlmodelc"}});
    const auto root = repository.freshRoot("s");
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto failure = thrownBy<halvenmoor::PocketTTSError>(
            [&] { Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState); });
        EXPECT_EQ(failure.kind(), halvenmoor::PocketTTSError::Kind::modelNotFound);
        EXPECT_NE(std::string(failure.what()).find("pocket_state.mlmodelc"), std::string::npos);
        EXPECT_NE(std::string(failure.what()).find("pocket_flowlm_mf_state.mlmodelc"), std::string::npos);
        EXPECT_TRUE(fs::exists(Repository::languageRoot(root, english) / "mimi_decoder.mlmodelc/model.onnx"));
        // cond_prefill is on the server but not in the aneState set, so it was skipped, not lost.
        EXPECT_FALSE(fs::exists(Repository::languageRoot(root, english) / "cond_prefill.mlmodelc"));
    }
    // Never counted as cached: the pack download runs each time.
    EXPECT_EQ(countStartingWith(log, "Downloading PocketTTS english (fp16) language pack"), 2u);
}

TEST_F(PocketTtsDownloads, MimiEncoders) {
    Repository repository;
    repository.addPack(french24, {.without = {}, .withPackEncoder = true});
    repository.addPack(PocketTtsLanguage::spanish);
    const auto root = repository.freshRoot("e");

    const auto shared = Downloader::ensureMimiEncoder(root);
    // The shared encoder lies beside the language packs in the repository folder, and the second
    // call finds it there without a request.
    EXPECT_EQ(shared, Repository::repoFolder(root) / "mimi_encoderv2.mlmodelc");
    EXPECT_TRUE(fs::exists(shared / "model.onnx"));
    repository.hub.server.clearRequests();
    EXPECT_EQ(Downloader::ensureMimiEncoder(root), shared);
    EXPECT_EQ(repository.hub.server.requests().size(), 0u);

    const auto packEncoder = Downloader::ensurePackMimiEncoder(french24, root);
    ASSERT_TRUE(packEncoder.has_value());
    EXPECT_EQ(*packEncoder, Repository::languageRoot(root, french24) / "mimi_encoderv3.mlmodelc");
    EXPECT_TRUE(fs::exists(*packEncoder / "model.onnx"));

    // Not published for Spanish: nil, with a warning, and no error.
    LogCapture log;
    EXPECT_FALSE(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::spanish, root).has_value());
    EXPECT_EQ(countStartingWith(log, "Failed to fetch per-language Mimi encoder for spanish: "), 1u);
    // An unreachable hub is the same; a cancelled task is not.
    halvenmoor::ModelHub::setOfflineMode(true);
    EXPECT_FALSE(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german24L, root).has_value());
    halvenmoor::ModelHub::setOfflineMode(false);
    // The token is cancelled before the call starts. Treating this like a failed fetch and
    // returning nullopt would hide the cancellation from the caller.
    platform::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german24L, root, cancelled.token()),
                 platform::CancellationError);

    // A shared encoder the hub does not serve fails the call.
    repository.hub.server.removeFile(repository.hub.filePath("mimi_encoderv2.mlmodelc/model.onnx"));
    // Unlike ensurePackMimiEncoder, which returns nullopt when a fetch fails, this function has no
    // empty result and lets the error out.
    EXPECT_THROW(Downloader::ensureMimiEncoder(repository.freshRoot("none")), std::exception);
    EXPECT_FALSE(fs::exists(Repository::repoFolder(repository.freshRoot("none")) / "mimi_encoderv2.mlmodelc/model.onnx"));
}

TEST_F(PocketTtsDownloads, SingleVoices) {
    Repository repository;
    repository.addPack(english);
    const auto root = repository.freshRoot("v");
    const auto languageRoot = Downloader::ensureModels(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    // Published after the pack was fetched.
    repository.add("v2.1/english/constants_bin/ab.safetensors",
                   halvenmoor::testing::pockettts::voiceFileBytes(halvenmoor::testing::pockettts::voiceLayers(6, 2, 2)));

    // Cached: read from disk.
    repository.hub.server.clearRequests();
    // alba came with the pack, and its four positions tell it apart from ab, which has two.
    const auto alba = Downloader::ensureVoice("alba", english, languageRoot);
    ASSERT_TRUE(alba.cacheSnapshot.has_value());
    EXPECT_EQ(alba.cacheSnapshot->cacheSeqLen, 4);
    EXPECT_EQ(repository.hub.server.requests().size(), 0u);

    // "a b" is the file ab.safetensors, fetched once.
    LogCapture log;
    const auto ab = Downloader::ensureVoice("a b", english, languageRoot);
    EXPECT_EQ(ab.cacheSnapshot->cacheSeqLen, 2);
    EXPECT_TRUE(fs::exists(languageRoot / "constants_bin/ab.safetensors"));
    EXPECT_TRUE(loggedAt(log, "Downloading voice 'ab' for english from HuggingFace (ab.safetensors)...", platform::LogLevel::info));
    EXPECT_EQ(countStartingWith(log, "Downloaded voice 'ab' ("), 1u);
    Downloader::ensureVoice("ab", english, languageRoot);
    // The requests were last cleared before alba was read, so this one request covers both
    // spellings: the second call reads the file that the first one stored.
    EXPECT_EQ(repository.requestsFor("v2.1/english/constants_bin/ab.safetensors"), 1u);

    const auto invalid = thrownBy<halvenmoor::PocketTTSError>([&] { Downloader::ensureVoice("!!", english, languageRoot); });
    EXPECT_EQ(std::string(invalid.what()), "Processing failed: Invalid voice name: !!");

    repository.hub.server.addFault(repository.hub.filePath("v2.1/english/constants_bin/marius.safetensors"),
                                   testsupport::HttpFault::errorStatus(500));
    // A single voice has no substitute, so the download error reaches the caller with its status
    // code, where a failed back-fill is only logged.
    const auto failed = thrownBy<halvenmoor::AssetDownloader::Error>([&] { Downloader::ensureVoice("marius", english, languageRoot); });
    EXPECT_EQ(failed.statusCode(), 500);
    EXPECT_EQ(failed.description(), "marius voice prompt (english)");
    // Looks for the name anywhere in the folder's file names, so a partly written file under a
    // temporary name that contains it would be caught as well.
    for (const auto& entry : fs::directory_iterator(languageRoot / "constants_bin"))
        EXPECT_EQ(entry.path().filename().string().find("marius"), std::string::npos) << entry.path();
}

} // namespace pocket_download_tests

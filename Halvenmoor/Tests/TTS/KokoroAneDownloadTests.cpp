// The Kokoro resource downloads and the cache migration, through the real download road
// against a fake repository on loopback.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <vector>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelCacheMigration.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneVocab.hpp"
#include "Halvenmoor/Tests/TTS/KokoroFakeRepository.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace {

namespace fs = std::filesystem;
namespace Downloader = halvenmoor::KokoroAneResourceDownloader;
using halvenmoor::DownloadError;
using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneVariant;
using halvenmoor::KokoroAneVoicePack;
using halvenmoor::testing::contains;
using halvenmoor::testing::failureOf;
using halvenmoor::testing::KokoroFakeRepository;

// Looks only at the messages of one category and accepts a match at position 0 only. Callers can
// therefore leave out a tail that varies, such as the sizes or error texts that follow a fixed
// opening.
bool hasLine(const halvenmoor::testing::LogCapture& log, const std::string& start,
             const std::string& category = "KokoroAneResourceDownloader") {
    const auto lines = log.messages(category);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The folder depends on the variant: English, French and Spanish resolve to "ANE", Mandarin to
// "ANE-zh". A folder filled for one variant therefore serves the others that share it.
TEST(KokoroAneResourceDownloader, ModelFoldersDownloadOnceAndAreShared) {
    KokoroFakeRepository repository;
    const auto root = repository.freshRoot("models");
    halvenmoor::testing::LogCapture log;
    const auto english = Downloader::ensureModels(KokoroAneVariant::english, root);
    EXPECT_EQ(english, root / "kokoro-82m-coreml" / "ANE");
    EXPECT_TRUE(fs::exists(english / "KokoroTail_v2.mlmodelc" / "model.onnx"));
    EXPECT_EQ(fs::file_size(english / "af_heart.bin"), 522240u);
    EXPECT_EQ(Downloader::repoDirectory(KokoroAneVariant::mandarin, root), root / "kokoro-82m-coreml" / "ANE-zh");
    // Without a root the path falls back to the default models folder.
    EXPECT_EQ(Downloader::repoDirectory(KokoroAneVariant::spanish, std::nullopt),
              repository.defaultModelsRoot() / "kokoro-82m-coreml" / "ANE");

    // French shares the folder: nothing is fetched, the cache line is logged.
    repository.hub.server.clearRequests();
    // The request log was cleared just before, so the zero count below belongs to this call alone.
    EXPECT_EQ(Downloader::ensureModels(KokoroAneVariant::french, root), english);
    EXPECT_EQ(repository.hub.fileRequests(), 0u);
    EXPECT_TRUE(hasLine(log, "Kokoro french models found in cache at " + english.string()));

    const auto mandarin = Downloader::ensureModels(KokoroAneVariant::mandarin, root);
    EXPECT_TRUE(fs::exists(mandarin / "voices" / "zf_001.bin"));
    EXPECT_TRUE(fs::exists(mandarin / "g2pw" / "g2pw.mlmodelc" / "model.onnx"));

    // A missing required file brings the download back.
    fs::remove(english / "af_heart.bin");
    // The folder itself still exists here, so its presence alone must not count as a complete
    // download.
    Downloader::ensureModels(KokoroAneVariant::english, root);
    EXPECT_TRUE(fs::exists(english / "af_heart.bin"));
}

// A voice pack is looked for on disk, then as a raw file, and for some variants then as JSON that
// is converted. Each voice below is set up to stop at a different point of that path.
TEST(KokoroAneResourceDownloader, VoicePacksRawOrConvertedFromJson) {
    KokoroFakeRepository repository;
    repository.add("voices/af_bella.json", KokoroFakeRepository::voicePackJson(0.25f));
    // Four bytes short of the 522240 that a raw pack must have, so the request succeeds but the
    // body is refused. The JSON pack of the same voice holds 0.5, which shows later which source
    // was used.
    repository.add("ANE/am_short.bin", std::string(522236, '\0'));
    repository.add("voices/am_short.json", KokoroFakeRepository::voicePackJson(0.5f));
    // The same short body, but for a variant that has no second source.
    repository.add("ANE-ja/voices/jm_short.bin", std::string(522236, '\0'));
    auto badRow = nlohmann::json::parse(KokoroFakeRepository::voicePackJson(0.1f));
    // Row "3" loses one value while the other rows stay whole, so the JSON still parses and only
    // the check of the row length can refuse it.
    badRow["3"].erase(0);
    repository.add("voices/af_badrow.json", badRow.dump());
    const auto english = repository.freshRoot("r") / "kokoro-82m-coreml" / "ANE";
    const auto japanese = repository.freshRoot("r") / "kokoro-82m-coreml" / "ANE-ja";

    const auto heart = Downloader::ensureVoicePack("af_heart", english, KokoroAneVariant::english);
    EXPECT_EQ(heart, english / "af_heart.bin");
    EXPECT_EQ(fs::file_size(heart), 522240u);

    halvenmoor::testing::LogCapture log;
    // The repository was given this voice as JSON only, and the Spanish variant takes the same
    // fallback as English. The value 0.25 read back from slice 3 shows that the converted file
    // loads as a normal pack.
    const auto bella = Downloader::ensureVoicePack("af_bella", english, KokoroAneVariant::spanish);
    EXPECT_EQ(KokoroAneVoicePack::load(bella).slice(3).second.front(), 0.25f);
    EXPECT_TRUE(hasLine(log, "Converted voice pack 'af_bella' from voices/af_bella.json ("));
    // A raw body of the wrong size is discarded in favour of the JSON pack.
    EXPECT_EQ(KokoroAneVoicePack::load(Downloader::ensureVoicePack("am_short", english, KokoroAneVariant::english))
                  .slice(1)
                  .second.back(),
              0.5f);

    // Mandarin and Japanese have no JSON fallback.
    const auto shortJapanese = failureOf<KokoroAneError>(
        [&] { Downloader::ensureVoicePack("jm_short", japanese, KokoroAneVariant::japanese); });
    EXPECT_EQ(shortJapanese.kind(), KokoroAneError::Kind::voiceNotFound);
    // A refused body must not stay on disk: a file that is present is used without a check, so the
    // next call would accept it.
    EXPECT_FALSE(fs::exists(japanese / "voices" / "jm_short.bin"));
    EXPECT_EQ(repository.requestsFor("voices/jm_short.json"), 0u);

    const auto rejected = failureOf<KokoroAneError>(
        [&] { Downloader::ensureVoicePack("af_badrow", english, KokoroAneVariant::english); });
    EXPECT_EQ(rejected.kind(), KokoroAneError::Kind::voiceNotFound);
    // The same holds for a failed conversion, which leaves no partial pack behind.
    EXPECT_FALSE(fs::exists(english / "af_badrow.bin"));

    // Names are reduced to letters, digits and "_"; the error names the voice as given.
    const auto path = failureOf<KokoroAneError>([&] { Downloader::ensureVoicePack("../../x", english, KokoroAneVariant::english); });
    EXPECT_EQ(path.kind(), KokoroAneError::Kind::voiceNotFound);
    EXPECT_EQ(path.detail(), "../../x");
    // "../../x" is reduced to "x", so both sources are asked for that name once and the path parts
    // never reach a request. The error above still carries the text as the caller gave it.
    EXPECT_EQ(repository.requestsFor("ANE/x.bin"), 1u);
    EXPECT_EQ(repository.requestsFor("voices/x.json"), 1u);
    // Taken as a baseline, so that the count of one after the next call can only come from
    // "ff.siwis" being reduced to "ffsiwis".
    EXPECT_EQ(repository.requestsFor("voices/ffsiwis.json"), 0u);
    EXPECT_THROW(Downloader::ensureVoicePack("ff.siwis", english, KokoroAneVariant::french), KokoroAneError);
    EXPECT_EQ(repository.requestsFor("voices/ffsiwis.json"), 1u);
    // Nothing is left of these names after the reduction. They fail with a different error from
    // that of an unknown voice, and its message ends with the name as given.
    for (const auto* name : {"", "../..", "-"})
        EXPECT_EQ(std::string(failureOf<KokoroAneError>([&] { Downloader::ensureVoicePack(name, english, KokoroAneVariant::english); }).what()),
                  std::string("KokoroAne download failed: Invalid voice name: ") + name);
    // Only the start of the message is compared, since the list of voices goes on after the two
    // named here; rfind gives 0 when the text begins with it.
    EXPECT_EQ(std::string(shortJapanese.what()).rfind("KokoroAne voice 'jm_short' is not available for the japanese variant. "
                                                     "Available: jf_alpha, jf_gongitsune",
                                                     0),
              0u);

    // A file that is there is used as it is, even when truncated.
    testsupport::TemporaryDirectory folder;
    // Three bytes are far from a valid pack, yet the call below returns this path and sends no
    // request.
    folder.write("af_trunc.bin", "xyz");
    repository.hub.server.clearRequests();
    EXPECT_EQ(Downloader::ensureVoicePack("af_trunc", folder.path(), KokoroAneVariant::english), folder / "af_trunc.bin");
    EXPECT_EQ(repository.hub.fileRequests(), 0u);
}

// A failed write is a local problem and must come out as such. If it were treated like a bad
// download, the caller would be told that the voice does not exist.
TEST(KokoroAneResourceDownloader, AVoicePackThatCannotBeWrittenEndsTheCallWithTheWriteError) {
    KokoroFakeRepository repository;
    repository.add("voices/af_bella.json", KokoroFakeRepository::voicePackJson(0.25f));
    const auto english = repository.freshRoot("limited") / "kokoro-82m-coreml" / "ANE";
    fs::create_directories(english);

    // Files may grow to 100 kB only: neither the raw pack nor the converted one (510 kB) fits.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The copy keeps the hard limit, and only the soft limit is lowered. A process may raise its
    // soft limit again up to the hard one without privileges, which the restore below relies on.
    rlimit limited = previous;
    limited.rlim_cur = 100 * 1024;
    // Writing past this limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, as set above, the write fails with EFBIG instead and can be reported as an error.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Outcomes are only collected while the limit is in force and are compared after it is lifted,
    // so no assertion can leave the test early with the limit still set.
    std::vector<std::string> failures;
    // "af_heart" takes the raw path and "af_bella" the conversion from JSON, so both places that
    // write a pack are covered.
    for (const auto* voice : {"af_heart", "af_bella"}) {
        try {
            Downloader::ensureVoicePack(voice, english, KokoroAneVariant::english);
            failures.push_back("no error");
        } catch (const platform::FileError& error) {
            failures.push_back(error.errorNumber() == EFBIG ? "file too large" : error.what());
        } catch (const std::exception& error) {
            failures.push_back(error.what());
        }
    }
    // The limit goes first and the signal handler second; in the other order a large write in
    // between could end the process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failures, (std::vector<std::string>{"file too large", "file too large"}));
    // A truncated pack left here would be taken as cached by the next call.
    EXPECT_FALSE(fs::exists(english / "af_heart.bin"));
    EXPECT_FALSE(fs::exists(english / "af_bella.bin"));
}

TEST(KokoroAneResourceDownloader, OfflineModeStopsDirectFetchesBeforeTheyAreSent) {
    KokoroFakeRepository repository;
    // These two assets exist in the repository, so their refusal below comes from offline mode and
    // not from a 404.
    repository.add("fr_lexicon_cache.json", R"({"lower": {}})");
    repository.add("ANE-zh/assets/jieba_hmm_start.bin", "s");
    halvenmoor::ModelHub::setOfflineMode(true);
    const auto root = repository.freshRoot("offline");
    const auto folder = root / "kokoro-82m-coreml" / "ANE";
    // Assets that a variant cannot do without throw networkDisabled, which callers can tell apart
    // from a voice that does not exist.
    const auto voice = failureOf<DownloadError>([&] { Downloader::ensureVoicePack("af_heart", folder, KokoroAneVariant::english); });
    EXPECT_EQ(voice.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(failureOf<DownloadError>([&] { Downloader::ensureLexiconCache("fr_lexicon_cache.json", root); }).kind(),
              DownloadError::Kind::networkDisabled);
    EXPECT_EQ(failureOf<DownloadError>([&] { Downloader::ensureMandarinG2P(folder); }).kind(),
              DownloadError::Kind::networkDisabled);
    EXPECT_EQ(failureOf<DownloadError>([&] { Downloader::ensureJapaneseG2P(folder); }).kind(),
              DownloadError::Kind::networkDisabled);
    // Optional assets report the same condition as an empty result instead of an exception.
    EXPECT_FALSE(Downloader::ensureMandarinJiebaHmm(folder).has_value());
    EXPECT_FALSE(Downloader::ensureEnglishLexicon(root).has_value());
    // An empty request log shows that the calls were stopped before sending, not that they were
    // sent and then failed.
    EXPECT_TRUE(repository.hub.server.requests().empty());
}

// Three things are absent from the repository at first: "pinyin_single.bin", "jieba_hmm_emit.bin"
// and the g2pW model bundle. The first is required and throws; the other two are optional and give
// an empty result with a log line.
TEST(KokoroAneResourceDownloader, MandarinTablesKeepWhatArrivedAndDegradeWhenOptional) {
    KokoroFakeRepository repository;
    repository.add("ANE-zh/assets/pinyin_phrases.bin", "phrases");
    repository.add("ANE-zh/assets/jieba_hmm_start.bin", "start");
    repository.add("ANE-zh/assets/jieba_hmm_trans.bin", "trans");
    repository.add("ANE-zh/g2pw/vocab.txt", "[PAD]\n");
    repository.add("ANE-zh/g2pw/POLYPHONIC_CHARS.txt", "行\txing2\n");
    const auto folder = repository.freshRoot("zh") / "kokoro-82m-coreml" / "ANE-zh";

    const auto missingSingle = failureOf<halvenmoor::AssetDownloader::Error>([&] { Downloader::ensureMandarinG2P(folder); });
    EXPECT_EQ(missingSingle.statusCode(), 404);
    EXPECT_EQ(missingSingle.description(), "Mandarin G2P asset pinyin_single.bin");
    // The phrases file arrived before the failure and is kept.
    EXPECT_EQ(halvenmoor::testing::readFile(folder / "g2p" / "pinyin_phrases.bin"), "phrases");
    repository.add("ANE-zh/assets/pinyin_single.bin", "single");
    EXPECT_EQ(Downloader::ensureMandarinG2P(folder), folder / "g2p");
    // The count is still one after two calls, so the second fetched only what was missing.
    EXPECT_EQ(repository.requestsFor("ANE-zh/assets/pinyin_phrases.bin"), 1u);
    repository.hub.server.clearRequests();
    EXPECT_EQ(Downloader::ensureMandarinG2P(folder), folder / "g2p");
    EXPECT_TRUE(repository.hub.server.requests().empty());

    {
        halvenmoor::testing::LogCapture log;
        // The start and trans tables can be fetched, but the segmenter needs all three, so one
        // missing table turns the whole set off.
        EXPECT_FALSE(Downloader::ensureMandarinJiebaHmm(folder).has_value());
        EXPECT_TRUE(hasLine(log, "Jieba HMM asset 'jieba_hmm_emit.bin' unavailable (Unexpected response (status 404) while "
                                 "downloading jieba HMM asset jieba_hmm_emit.bin); HMM segmentation disabled."));
    }
    repository.add("ANE-zh/assets/jieba_hmm_emit.bin", "emit");
    EXPECT_EQ(Downloader::ensureMandarinJiebaHmm(folder), folder / "g2p");
    // The retry reused the tables that the failed call had stored.
    EXPECT_EQ(repository.requestsFor("ANE-zh/assets/jieba_hmm_start.bin"), 1u);

    {
        halvenmoor::testing::LogCapture log;
        // The bundle is looked for locally and is not requested, as the zero count below confirms.
        // The vocabulary and character files being available does not make up for it.
        EXPECT_FALSE(Downloader::ensureMandarinG2pw(folder).has_value());
        EXPECT_TRUE(hasLine(log, "g2pW CoreML bundle missing at " + (folder / "g2pw" / "g2pw.mlmodelc").string() +
                                     " \u2014 Mandarin G2P will run dict-only"));
    }
    EXPECT_EQ(repository.requestsFor("ANE-zh/g2pw/g2pw.mlmodelc/model.onnx"), 0u);
    // An empty directory is enough here: only the presence of the bundle is tested at this point,
    // not its contents.
    fs::create_directories(folder / "g2pw" / "g2pw.mlmodelc");
    EXPECT_EQ(Downloader::ensureMandarinG2pw(folder), folder / "g2pw");
}

// Unlike the voice packs, cached Japanese files have their contents checked, so a damaged set is
// replaced and not handed to the tokenizer.
TEST(KokoroAneResourceDownloader, JapaneseFilesAreValidatedBeforeReuse) {
    KokoroFakeRepository repository;
    for (const auto* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        repository.add(std::string("ANE-ja/assets/") + name, "not a dictionary");
    repository.add("ANE-ja/assets/ja_words.txt", "");
    const auto folder = repository.freshRoot("ja") / "kokoro-82m-coreml" / "ANE-ja";
    EXPECT_EQ(Downloader::ensureJapaneseG2P(folder), folder / "g2p");
    EXPECT_EQ(repository.hub.fileRequests(), 5u); // fresh files are not checked in the same call
    halvenmoor::testing::LogCapture log;
    Downloader::ensureJapaneseG2P(folder);
    // The second call fetches all five again, the word list included: 5 + 5 = 10.
    EXPECT_EQ(repository.hub.fileRequests(), 10u);
    EXPECT_TRUE(hasLine(log, "Cached Japanese G2P asset 'char.bin' rejected ("));
    // Mandarin and Japanese keep separate "g2p" folders.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "ANE-zh" / "g2p" / "sys.dic"));
}

// These assets belong to no single variant and are stored in "kokoro" below the root, apart from
// the folders of the variants.
TEST(KokoroAneResourceDownloader, SharedFolderAssets) {
    KokoroFakeRepository repository;
    repository.add("fr_lexicon_cache.json", R"({"lower": {"bonjour": ["b"]}})");
    const auto root = repository.freshRoot("shared");
    EXPECT_EQ(Downloader::ensureLexiconCache("fr_lexicon_cache.json", root), root / "kokoro" / "fr_lexicon_cache.json");
    // A named lexicon is required, so a 404 comes out as an exception, whereas the English lexicon
    // below only logs it and returns nothing.
    EXPECT_THROW(Downloader::ensureLexiconCache("es_lexicon_cache.json", root), halvenmoor::AssetDownloader::Error);
    {
        halvenmoor::testing::LogCapture log;
        EXPECT_FALSE(Downloader::ensureEnglishLexicon(root).has_value());
        EXPECT_TRUE(hasLine(log, "English lexicon cache unavailable (Unexpected response (status 404)"));
    }
    repository.add("us_lexicon_cache.json", R"({"lower": {}, "caseSensitive": {}})");
    // The earlier failure is not remembered. On success the result is the folder, not the path of
    // the lexicon file.
    EXPECT_EQ(Downloader::ensureEnglishLexicon(root), root / "kokoro");

    // The grapheme-to-phoneme models: present ones are not asked for again.
    for (const auto* name : {"G2PEncoder.mlmodelc/model.onnx", "G2PDecoder.mlmodelc/model.onnx", "g2p_vocab.json",
                             "MultilingualG2PEncoder.mlmodelc/model.onnx", "MultilingualG2PDecoder.mlmodelc/model.onnx"})
        repository.add(name, halvenmoor::testing::kokorotiny::albert().serialize());
    Downloader::ensureG2PAssets(root);
    EXPECT_TRUE(fs::exists(root / "kokoro" / "G2PDecoder.mlmodelc" / "model.onnx"));
    // Removing the file makes sure that the multilingual call has something to fetch, whatever the
    // call before it stored.
    fs::remove(root / "kokoro" / "MultilingualG2PEncoder.mlmodelc" / "model.onnx"); // may not exist yet
    Downloader::ensureMultilingualG2PAssets(root);
    EXPECT_TRUE(fs::exists(root / "kokoro" / "MultilingualG2PEncoder.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(fs::exists(root / "kokoro" / "MultilingualG2PDecoder.mlmodelc" / "model.onnx"));
    // Both calls are repeated with everything in place, so a single request would show that a
    // present model was not recognised.
    repository.hub.server.clearRequests();
    Downloader::ensureG2PAssets(root);
    Downloader::ensureMultilingualG2PAssets(root);
    EXPECT_TRUE(repository.hub.server.requests().empty());
}

// Follows one bundle through the states that decide whether it is replaced: model file present,
// marker only, neither, and no bundle at all.
TEST(KokoroAneModelCacheMigration, BundlesHoldingTheirModelFilesAreCurrent) {
    KokoroFakeRepository repository;
    const auto root = repository.freshRoot("migrate");
    const auto folder = Downloader::ensureModels(KokoroAneVariant::english, root);
    auto& coordinator = halvenmoor::KokoroAneModelCacheMigrationCoordinator::shared();
    repository.hub.server.clearRequests();
    {
        halvenmoor::testing::LogCapture log;
        // Every bundle was just downloaded with its model file, so the migration has to leave
        // without touching the network.
        coordinator.migrateIfNeeded(halvenmoor::Repo::kokoroAne, root, folder);
        EXPECT_TRUE(repository.hub.server.requests().empty());
        EXPECT_FALSE(hasLine(log, "Replacing legacy", "KokoroAneModelCacheMigration"));
    }
    // A bundle written for the other platform counts by its marker; one without either is legacy.
    const auto noise = folder / "KokoroNoise_v2.mlmodelc";
    fs::remove(noise / "model.onnx");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next check reads it.
    std::ofstream(noise / "model.mil") << "program [FlexibleShapeInformation = ...]";
    EXPECT_FALSE(halvenmoor::KokoroAneModelCacheMigrationCoordinator::isLegacyBundle("KokoroNoise_v2.mlmodelc", folder));
    // Opening the file again truncates it, which removes the marker and leaves the bundle with
    // neither sign of being current.
    std::ofstream(noise / "model.mil") << "program";
    EXPECT_TRUE(halvenmoor::KokoroAneModelCacheMigrationCoordinator::isLegacyBundle("KokoroNoise_v2.mlmodelc", folder));
    // The two checks differ for a bundle that does not exist: there is nothing to replace, so it
    // is not legacy, but it does lack the metadata.
    EXPECT_FALSE(halvenmoor::KokoroAneModelCacheMigrationCoordinator::isLegacyBundle("Nothing.mlmodelc", folder));
    EXPECT_TRUE(halvenmoor::KokoroAneModelCacheMigrationCoordinator::lacksFlexibleShapeInformation("Nothing.mlmodelc", folder));

    halvenmoor::testing::LogCapture log;
    coordinator.migrateIfNeeded(halvenmoor::Repo::kokoroAne, root, folder);
    // The model file is back and the bundle moved aside is gone, so the replacement ran to its
    // end.
    EXPECT_TRUE(fs::exists(noise / "model.onnx"));
    EXPECT_FALSE(fs::exists(folder / "KokoroNoise_v2.mlmodelc.pre-flexible-shape-migration"));
    EXPECT_TRUE(contains(log.messages("KokoroAneModelCacheMigration"), "Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: "
                                         "KokoroNoise_v2.mlmodelc"));
    EXPECT_TRUE(contains(log.messages("KokoroAneModelCacheMigration"), "Kokoro ANE flexible-shape cache migration completed"));
}

TEST(KokoroAneModelCacheMigration, InterruptedRunsAreFinishedOrUndoneAndFailuresRollBack) {
    KokoroFakeRepository repository;
    const auto root = repository.freshRoot("recover");
    const auto folder = Downloader::ensureModels(KokoroAneVariant::english, root);
    auto& coordinator = halvenmoor::KokoroAneModelCacheMigrationCoordinator::shared();
    // The suffix has to match the one the coordinator uses, or the states set up below would not
    // be recognised as its own backups.
    const auto backup = [&](const std::string& name) { return folder / (name + ".pre-flexible-shape-migration"); };

    // Stopped after the download: the backup goes. Stopped after moving aside: the bundle comes back.
    fs::copy(folder / "KokoroAlbert.mlmodelc", backup("KokoroAlbert.mlmodelc"), fs::copy_options::recursive);
    // The copy above leaves bundle and backup side by side, while this rename leaves the backup
    // alone. In the first case the backup is surplus; in the second it is the only copy left and
    // must not be deleted.
    fs::rename(folder / "KokoroVocoder.mlmodelc", backup("KokoroVocoder.mlmodelc"));
    {
        halvenmoor::testing::LogCapture log;
        coordinator.migrateIfNeeded(halvenmoor::Repo::kokoroAne, root, folder);
        EXPECT_TRUE(contains(log.messages("KokoroAneModelCacheMigration"), "Recovered interrupted Kokoro ANE cache migration for KokoroVocoder.mlmodelc"));
    }
    EXPECT_FALSE(fs::exists(backup("KokoroAlbert.mlmodelc")));
    EXPECT_FALSE(fs::exists(backup("KokoroVocoder.mlmodelc")));
    EXPECT_TRUE(fs::exists(folder / "KokoroVocoder.mlmodelc" / "model.onnx"));

    // The download fails: the legacy bundle is put back and the download's error comes out.
    fs::remove(folder / "KokoroTail_v2.mlmodelc" / "model.onnx");
    // With neither model file nor marker the bundle counts as legacy, and "old" identifies it
    // after the rollback.
    std::ofstream(folder / "KokoroTail_v2.mlmodelc" / "model.mil") << "old";
    // Offline mode makes the replacement download fail at a known point without any change to the
    // repository.
    halvenmoor::ModelHub::setOfflineMode(true);
    EXPECT_EQ(failureOf<DownloadError>([&] { coordinator.migrateIfNeeded(halvenmoor::Repo::kokoroAne, root, folder); }).kind(),
              DownloadError::Kind::networkDisabled);
    // Downloads are allowed again before the checks.
    halvenmoor::ModelHub::setOfflineMode(false);
    EXPECT_EQ(halvenmoor::testing::readFile(folder / "KokoroTail_v2.mlmodelc" / "model.mil"), "old");
    EXPECT_FALSE(fs::exists(backup("KokoroTail_v2.mlmodelc")));
}

// A download can succeed and still deliver a bundle without model file or marker. The migration
// must notice this afterwards and restore what was there.
TEST(KokoroAneModelCacheMigration, ReplacementsThatStillLackTheirModelAreRolledBack) {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome(home.path().string());
    // This hub is filled by hand because one of its bundles has to be wrong: the tail bundle is
    // published with a "model.mil" that has no marker, the others with a model file.
    halvenmoor::testing::FakeHub hub(KokoroFakeRepository::repository);
    for (const auto& [name, builder] : halvenmoor::testing::kokoroTinyStages())
        hub.addFile("ANE/" + name + (name == "KokoroTail_v2.mlmodelc" ? "/model.mil" : "/model.onnx"),
                    name == "KokoroTail_v2.mlmodelc" ? "still old" : builder.serialize());
    hub.addFile("ANE/vocab.json", "{}");
    hub.addFile("ANE/af_heart.bin", "x");
    hub.publish();
    const auto root = home.path() / "models";
    const auto folder = root / "kokoro-82m-coreml" / "ANE";
    halvenmoor::testing::writeKokoroTinyStages(folder);
    for (const auto* name : {"KokoroTail_v2.mlmodelc", "KokoroProsody_v2.mlmodelc"}) {
        fs::remove(folder / name / "model.onnx");
        // "mine" marks the local bundles and "still old" the published one, so the contents show
        // at the end which of them is in place.
        std::ofstream(folder / name / "model.mil") << "mine";
    }
    const auto failure = failureOf<KokoroAneError>([&] {
        halvenmoor::KokoroAneModelCacheMigrationCoordinator::shared().migrateIfNeeded(halvenmoor::Repo::kokoroAne, root, folder);
    });
    // Only the tail bundle is named, since the replacement for the prosody bundle was good.
    EXPECT_EQ(std::string(failure.what()),
              "KokoroAne download failed: Replacement bundles still lack FlexibleShapeInformation: KokoroTail_v2.mlmodelc");
    // Both bundles are checked because the rollback covers the whole run: the prosody bundle
    // returns to "mine" too, although its own replacement was usable.
    for (const auto* name : {"KokoroTail_v2.mlmodelc", "KokoroProsody_v2.mlmodelc"}) {
        EXPECT_EQ(halvenmoor::testing::readFile(folder / name / "model.mil"), "mine") << name;
        EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".pre-flexible-shape-migration"))) << name;
    }
}

} // namespace

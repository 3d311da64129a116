// The Kokoro Mandarin road end to end: pinyin, jieba and g2pW assets fetched from a fake
// repository on loopback, the pipeline built by the model store, the user lexicon, and Han text
// synthesised by the tiny stage models.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneManager.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/KokoroFakeRepository.hpp"
#include "Halvenmoor/Tests/TTS/MandarinPinyinTables.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2pwModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace kokoro_mandarin_tests {

namespace fs = std::filesystem;
using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneManager;
using halvenmoor::KokoroAneModelStore;
using halvenmoor::KokoroAneVariant;
using halvenmoor::MandarinCustomLexicon;
using halvenmoor::testing::KokoroFakeRepository;

/// The jieba tables of the tests: a four-state model that knows no character.
std::string jiebaTable(int floats) {
    return std::string(static_cast<std::size_t>(floats) * 4, '\0');
}

constexpr const char* g2pwTokens = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n";

struct MandarinAssets {
    bool jieba = true;
    bool g2pw = true;
    std::string emitTable = "";
    std::string g2pwVocab = g2pwTokens;
};

/// The pinyin tables alone.
const MandarinAssets pinyinOnly{false, false, "", g2pwTokens};

/// Publishes the Mandarin front end's assets and a vocabulary that knows their symbols.
void addMandarinAssets(KokoroFakeRepository& repository, const MandarinAssets& assets = {}) {
    using halvenmoor::testing::mandarinPhrasesTable;
    using halvenmoor::testing::mandarinSinglesTable;
    auto& hub = repository.hub;
    hub.addFile("ANE-zh/vocab.json", halvenmoor::testing::mandarinTinyVocabJson());
    hub.addFile("ANE-zh/assets/pinyin_single.bin",
                mandarinSinglesTable({{"你", {"nǐ"}}, {"好", {"hǎo"}}, {"一", {"yī"}}, {"个", {"gè"}},
                                      {"行", {"xíng", "háng"}}, {"长", {"cháng", "zhǎng"}}, {"见", {"jiàn"}}}));
    hub.addFile("ANE-zh/assets/pinyin_phrases.bin", mandarinPhrasesTable({{"你好", {"nǐ", "hǎo"}}}));
    if (assets.jieba) {
        hub.addFile("ANE-zh/assets/jieba_hmm_start.bin", jiebaTable(4));
        hub.addFile("ANE-zh/assets/jieba_hmm_trans.bin", jiebaTable(16));
        hub.addFile("ANE-zh/assets/jieba_hmm_emit.bin", assets.emitTable);
    }
    if (assets.g2pw) {
        testsupport::TemporaryDirectory folder;
        const auto bundle = halvenmoor::testing::TinyG2pwModel().write(folder.path());
        hub.addFile("ANE-zh/g2pw/g2pw.mlmodelc/model.onnx", halvenmoor::testing::readFile(bundle / "model.onnx"));
        hub.addFile("ANE-zh/g2pw/vocab.txt", assets.g2pwVocab);
        // Labels sorted: 0 ㄌㄜ˙, 1 ㄌㄧㄠˇ, 2 ㄏㄤˊ, 3 ㄒㄧㄥˊ; a character at position p picks label p + 1.
        hub.addFile("ANE-zh/g2pw/POLYPHONIC_CHARS.txt", "行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n了 ㄌㄜ˙\n了 ㄌㄧㄠˇ\n");
    }
    hub.publish();
}

KokoroAneManager mandarinManager(const KokoroFakeRepository& repository, const std::string& root) {
    return KokoroAneManager(KokoroAneVariant::mandarin, std::nullopt, repository.freshRoot(root),
                            halvenmoor::KokoroAneComputeUnits::cpuOnly());
}

std::vector<std::string> storeLinesStartingWith(const halvenmoor::testing::LogCapture& log, const std::string& start) {
    auto lines = log.messages("KokoroAneModelStore");
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(start, 0) != 0; });
    return lines;
}

TEST(KokoroMandarin, HanTextIsSynthesisedThroughTheFetchedPipeline) {
    KokoroFakeRepository repository;
    addMandarinAssets(repository);
    auto manager = mandarinManager(repository, "zh");
    halvenmoor::testing::LogCapture log;
    manager.initialize();
    // The front end is built on first use, not by initialize().
    EXPECT_TRUE(storeLinesStartingWith(log, "Loaded Mandarin G2P").empty());

    const auto result = manager.synthesizeDetailed("你好。一行");
    // Third-tone sandhi on 你; g2pW decides 行 (written as its catalog label, not with the
    // table's 应 for ing), so 一 before it is a stretch of its own and keeps tone 1.
    EXPECT_EQ(result.phonemes, "ㄋㄧ2ㄏㄠ3.ㄧ1ㄒㄧㄥ2");
    EXPECT_EQ(result.normalizedText, "你好。一行");
    const auto scalars = halvenmoor::KokoroAneVocab::phonemeLength(result.phonemes);
    EXPECT_EQ(result.inputIds.size(), static_cast<std::size_t>(scalars + 2)); // every symbol known
    EXPECT_EQ(result.samples.size(), 8 * result.inputIds.size());
    EXPECT_NEAR(result.samples.front(), halvenmoor::testing::kokoroTinySampleValue(scalars), 2e-3);
    EXPECT_EQ(storeLinesStartingWith(log, "Loaded Mandarin G2P"),
              std::vector<std::string>{"Loaded Mandarin G2P (phrases=1, singles=7, jieba=true, g2pw=on)"});
    EXPECT_EQ(storeLinesStartingWith(log, "Loaded jieba HMM tables"),
              std::vector<std::string>{"Loaded jieba HMM tables (emit chars=0)"});

    // Built once: later calls, of the manager and of the store, share the cached pipeline.
    const auto pipeline = manager.store()->mandarinG2PPipeline();
    EXPECT_TRUE(pipeline->hasJiebaHmm());
    EXPECT_TRUE(pipeline->hasG2pw());
    repository.hub.server.clearRequests();
    EXPECT_EQ(manager.phonemes("见"), "ㄐ言4");
    EXPECT_FALSE(manager.synthesize("你好").empty());
    EXPECT_EQ(manager.store()->mandarinG2PPipeline(), pipeline);
    EXPECT_EQ(storeLinesStartingWith(log, "Loaded Mandarin G2P").size(), 1u);
    EXPECT_TRUE(repository.hub.server.requests().empty());

    // Text without a Han character still passes through as phonemes.
    EXPECT_EQ(manager.phonemes("abc, abc"), "abc, abc");
}

TEST(KokoroMandarin, TheUserLexiconChangesThePhonemesAndSurvivesCleanup) {
    KokoroFakeRepository repository;
    addMandarinAssets(repository, pinyinOnly);
    auto manager = mandarinManager(repository, "zh");
    EXPECT_EQ(manager.phonemes("行长"), "ㄒ应2ㄔㄤ2");

    // Set after the pipeline was built: the cached pipeline takes it, nothing is rebuilt.
    halvenmoor::testing::LogCapture log;
    const auto before = manager.store()->mandarinG2PPipeline();
    manager.setMandarinCustomLexicon(MandarinCustomLexicon::parse("行长 hang2 zhang3\n"));
    EXPECT_EQ(manager.phonemes("行长"), "ㄏㄤ2ㄓㄤ3");
    EXPECT_EQ(before->customLexicon(), MandarinCustomLexicon::empty()); // a call already holding it is not changed
    EXPECT_TRUE(storeLinesStartingWith(log, "Loaded Mandarin G2P").empty());

    // The store's unload drops the pipeline but keeps the lexicon for the next one.
    manager.cleanup();
    EXPECT_THROW(manager.store()->mandarinG2PPipeline(), KokoroAneError); // repository folder released
    EXPECT_EQ(manager.phonemes("一行长"), "ㄧ4ㄏㄤ2ㄓㄤ3");
    EXPECT_EQ(storeLinesStartingWith(log, "Loaded Mandarin G2P").size(), 1u);

    // Set before any pipeline exists: the first build carries it.
    KokoroAneManager fresh = mandarinManager(repository, "zh-2");
    fresh.setMandarinCustomLexicon(MandarinCustomLexicon::parse("行 @ㄒㄧㄥ1\n"));
    EXPECT_EQ(fresh.phonemes("行长"), "ㄒㄧㄥ1ㄔㄤ2");
}

TEST(KokoroMandarin, MissingOrBrokenOptionalAssetsLeaveADictionaryPipeline) {
    struct Case {
        std::string name;
        MandarinAssets assets;
        std::string loaded;
        std::string warning; // a line of the store's log starting so, or "" for none
    };
    const std::vector<Case> cases = {
        {"no jieba, no g2pW", pinyinOnly, "jieba=false, g2pw=off", ""},
        {"corrupt emit table", {true, false, "short", g2pwTokens}, "jieba=false, g2pw=off",
         "Jieba HMM tables failed to parse (Jieba HMM table emit (size not a multiple of 20) is truncated); "
         "HMM segmentation disabled."},
        {"g2pW vocabulary without [CLS]", {true, true, "", "[PAD]\n[UNK]\n[SEP]\n"}, "jieba=true, g2pw=off",
         "g2pW load failed (BERT vocab is missing required special token '[CLS]') \u2014 Mandarin G2P will run dict-only"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        KokoroFakeRepository repository;
        addMandarinAssets(repository, testCase.assets);
        auto manager = mandarinManager(repository, "zh");
        halvenmoor::testing::LogCapture log;
        // Without g2pW 行 takes its first reading (spelled 应 for ing by the tables), 一 its sandhi.
        EXPECT_EQ(manager.phonemes("一行"), "ㄧ4ㄒ应2");
        EXPECT_EQ(storeLinesStartingWith(log, "Loaded Mandarin G2P"),
                  std::vector<std::string>{"Loaded Mandarin G2P (phrases=1, singles=7, " + testCase.loaded + ")"});
        const auto lines = log.messages("KokoroAneModelStore");
        if (!testCase.warning.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), testCase.warning), lines.end());
        }
        EXPECT_FALSE(manager.store()->mandarinG2PPipeline()->hasG2pw());
    }
}

TEST(KokoroMandarin, ThePipelineNeedsAMandarinStoreItsModelsAndThePinyinTables) {
    KokoroFakeRepository repository;
    const auto english = std::make_shared<KokoroAneModelStore>(repository.freshRoot("en"),
                                                               halvenmoor::KokoroAneComputeUnits::cpuOnly(),
                                                               KokoroAneVariant::english);
    const auto wrongVariant = halvenmoor::testing::failureOf<KokoroAneError>([&] { english->mandarinG2PPipeline(); });
    EXPECT_EQ(wrongVariant.kind(), KokoroAneError::Kind::inputProcessingFailed);
    EXPECT_EQ(wrongVariant.detail(), "Mandarin G2P requested on a non-mandarin store");

    auto manager = mandarinManager(repository, "zh");
    const auto notLoaded = halvenmoor::testing::failureOf<KokoroAneError>([&] { manager.store()->mandarinG2PPipeline(); });
    EXPECT_EQ(notLoaded.kind(), KokoroAneError::Kind::modelNotLoaded);
    EXPECT_EQ(notLoaded.detail(), "Mandarin G2P (repo not initialized)");

    // The pinyin tables are required: their fetch error propagates and nothing is cached.
    const auto missing = halvenmoor::testing::failureOf<halvenmoor::AssetDownloader::Error>([&] { manager.phonemes("你好"); });
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.description(), "Mandarin G2P asset pinyin_phrases.bin");
    addMandarinAssets(repository, pinyinOnly);
    EXPECT_EQ(manager.phonemes("你好"), "ㄋㄧ2ㄏㄠ3");
}

} // namespace kokoro_mandarin_tests

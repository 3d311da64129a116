#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/TinyG2pwModel.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace mandarin_g2p_tests {

using halvenmoor::KokoroAneError;
using halvenmoor::MandarinCustomLexicon;
using halvenmoor::MandarinG2P;
using halvenmoor::MandarinPinyinDict;

MandarinPinyinDict pipelineDict() {
    MandarinPinyinDict::SingleTable singles;
    const std::vector<std::pair<std::string, std::vector<std::string>>> readings = {
        {"你", {"nǐ"}}, {"好", {"hǎo"}}, {"一", {"yī"}},  {"个", {"gè"}},  {"不", {"bù"}},   {"是", {"shì"}},
        {"技", {"jì"}}, {"术", {"shù"}}, {"哪", {"nǎ"}},  {"嗯", {"ńg"}},  {"二", {"èr"}},   {"零", {"líng"}},
        {"四", {"sì"}}, {"年", {"nián"}}, {"三", {"sān"}}, {"月", {"yuè"}}, {"五", {"wǔ"}},   {"日", {"rì"}},
        {"行", {"xíng", "háng"}}, {"儿", {"er", "ér"}}, {"空", {}},
    };
    for (const auto& [character, list] : readings) singles[static_cast<std::uint32_t>(*platform::firstScalar(character))] = list;
    MandarinPinyinDict::PhraseTable phrases{{"你好", {"nǐ", "hǎo"}}, {"技术", {"jì", "shù"}}};
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

std::string phonemesOrError(const MandarinG2P& g2p, const std::string& text) {
    try {
        return g2p.phonemize(text);
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        return "error: " + error.detail();
    }
}

TEST(MandarinG2P, TextBecomesBopomofoSyllablesWithTonesAndPunctuation) {
    const MandarinG2P g2p(pipelineDict());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"你好。", "ㄋㄧ2ㄏㄠ3."},
        {"一个", "ㄧ2ㄍㄜ4"},
        {"不是", "ㄅㄨ2ㄕ十4"},
        {"  你好\n", "ㄋㄧ2ㄏㄠ3"},
        {"你 \t 好", "ㄋㄧ3 ㄏㄠ3"},            // one blank, and no sandhi across it
        {"AI技术", "AIㄐㄧ4ㄕㄨ4"},
        {"你、好，", "ㄋㄧ3,ㄏㄠ3,"},
        {"「你」『好』", "“ㄋㄧ3”“ㄏㄠ3”"},
        {"哪儿", "ㄋㄚㄦ3"},                      // erhua across a character boundary
        {"猫你好", "猫ㄋㄧ2ㄏㄠ3"},               // no reading: passes unchanged
        {"空", "空"},                              // an empty reading list counts as none
        {"…", "…"},
        {" \n\t ", "error: (empty input)"},
        {"", "error: (empty input)"},
        {"嗯", "error: Mandarin G2P produced no phonemes for input '嗯'"},
        {"你好。一个不是2024年3月5日",
         "ㄋㄧ2ㄏㄠ3.ㄧ2ㄍㄜ4ㄅㄨ2ㄕ十ㄦ4ㄌ应ㄦ2ㄙㄭ4ㄋ言2ㄙㄢ1月4ㄨ3ㄖ十4"},
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(phonemesOrError(g2p, text), phonemes) << text;

    testsupport::CapturedLog log(platform::LogLevel::error);
    EXPECT_EQ(phonemesOrError(g2p, "嗯你"), "ㄋㄧ3");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Mandarin G2P dropped untranslatable syllable 'ng2'"});
}

TEST(MandarinG2P, CustomLexiconWordsWinAndJoinTheSyllableStretch) {
    const MandarinG2P g2p(pipelineDict(), MandarinCustomLexicon::parse("行长 hang2 zhang3\n这儿 zhe4 er5\n中 @ㄓㄨㄥ1 @ㄍㄨㄛ2\n好人 hao3 ren2\n"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"你行长", "ㄋㄧ3ㄏㄤ2ㄓㄤ3"},
        {"这儿", "ㄓㄜㄦ4"},
        {"中一个", "ㄓㄨㄥ1ㄍㄨㄛ2ㄧ2ㄍㄜ4"},   // joined bopomofo tokens end the stretch
        {"你好人", "ㄋㄧ2ㄏㄠ3人"},              // the earlier phrase hides the lexicon word
        {"一行长", "ㄧ4ㄏㄤ2ㄓㄤ3"},              // 一 before the word's second tone
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(phonemesOrError(g2p, text), phonemes) << text;

    MandarinG2P replaced = g2p;
    replaced.setCustomLexicon(MandarinCustomLexicon::empty());
    EXPECT_EQ(phonemesOrError(replaced, "行长"), "ㄒ应2长");
}

TEST(MandarinG2P, SegmentationMarksOnlyCharactersWithSeveralReadingsAsTargets) {
    const MandarinG2P g2p(pipelineDict());
    const std::string text = "A你行一儿";
    const auto result = g2p.segment(platform::characters(text));
    ASSERT_EQ(result.segments.size(), 5u);
    EXPECT_EQ(result.segments[0].kind, MandarinG2P::Segment::Kind::literal);
    EXPECT_EQ(result.targets, (std::vector<MandarinG2P::PolyphoneTarget>{{2, 2}, {4, 4}}));
    EXPECT_EQ(result.segments[2].pinyin, std::vector<std::string>{"xíng"});
}

struct PipelineG2pw {
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<const halvenmoor::MandarinG2pwModel> model(const std::string& outputName = "logits") {
        halvenmoor::testing::TinyG2pwModel tiny;
        tiny.outputName = outputName;
        // Labels sorted: 0 ㄌㄜ˙, 1 ㄌㄧㄠˇ, 2 ㄏㄤˊ, 3 ㄒㄧㄥˊ; a character at position p picks label p + 1.
        return std::make_shared<const halvenmoor::MandarinG2pwModel>(
            platform::MLModel::load(tiny.write(folder.path())),
            halvenmoor::MandarinBertTokenizer::load(folder.write("vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n")),
            halvenmoor::MandarinPolyphoneCatalog("行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n了 ㄌㄜ˙\n了 ㄌㄧㄠˇ\n"));
    }
};

TEST(MandarinG2P, G2pwDecisionsReplaceTheDictionaryReadingAndEndTheStretch) {
    PipelineG2pw fixture;
    const MandarinG2P withoutModel(pipelineDict(), std::nullopt, nullptr);
    const MandarinG2P withModel(pipelineDict(), std::nullopt, fixture.model());
    EXPECT_EQ(withoutModel.phonemize("一行"), "ㄧ4ㄒ应2"); // the table spells ing as 应
    // 行 at position 1 picks ㄏㄤˊ; 一 is encoded as a stretch of its own and keeps tone 1.
    EXPECT_EQ(withModel.phonemize("一行"), "ㄧ1ㄏㄤ2");
    // Labels are written as the catalog has them, tone mark turned into a digit.
    // Positions count in the cleaned text: 行 at 2 picks ㄒㄧㄥˊ, 行 at 3 finds no candidate
    // label at 4 and takes its first candidate.
    EXPECT_EQ(withModel.phonemize("A 行行"), "A ㄒㄧㄥ2ㄒㄧㄥ2");

    // The HMM splits the run 行行行 (after A) into 行 and 行行: positions 1, 2, 3 all the same.
    const halvenmoor::MandarinJiebaHmm hmm(halvenmoor::MandarinJiebaHmmTables(halvenmoor::MandarinJiebaHmmTables::Row{}, {}, {}));
    const MandarinG2P withBoth(pipelineDict(), hmm, fixture.model());
    EXPECT_EQ(withBoth.phonemize("A行行行"), "Aㄏㄤ2ㄒㄧㄥ2ㄒㄧㄥ2");
}

TEST(MandarinG2P, AFailingG2pwFallsBackToTheDictionaryWithOneWarning) {
    PipelineG2pw fixture;
    const MandarinG2P failing(pipelineDict(), std::nullopt, fixture.model("scores"));
    testsupport::CapturedLog log(platform::LogLevel::error);
    EXPECT_EQ(failing.phonemize("一行"), MandarinG2P(pipelineDict()).phonemize("一行"));
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "g2pW disambiguation failed (g2pW model output 'logits' is missing) \u2014 falling back to dict pick"});
}

TEST(MandarinG2P, LooksLikeHanziByScalarRanges) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false}, {"hello", false}, {"かな", false}, {"ㄓ", false}, {"a中", true}, {"〇", true},
        {"\u3400", true}, {"\U00020000", true}, {"\U0003134F", true}, {"\uF900", true}, {"\uFF10", false},
    };
    for (const auto& [text, hanzi] : cases) EXPECT_EQ(MandarinG2P::looksLikeHanzi(text), hanzi) << text;
}

} // namespace mandarin_g2p_tests

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::JapaneseG2P;
using halvenmoor::KokoroAneError;

const std::filesystem::path japaneseDictIndex = "/usr/lib/mecab/mecab-dict-index";

// A tiny dictionary in the asset's layout: features "pos,pron,kana"; categories ordered so that
// 3, 6 and 7 are symbol, hiragana and katakana.
bool compileJapaneseFixture(const testsupport::TemporaryDirectory& folder, const std::string& wordList) {
    folder.write("src/char.def",
                 "DEFAULT 0 1 0\nSPACE 0 1 0\nKANJI 0 0 2\nSYMBOL 1 1 0\nNUMERIC 1 1 0\nALPHA 1 1 0\n"
                 "HIRAGANA 0 1 2\nKATAKANA 1 1 2\n0x0020 SPACE\n0x3000 SPACE\n0x3001..0x3002 SYMBOL\n"
                 "0x0028..0x0029 SYMBOL\n0x0030..0x0039 NUMERIC\n0x0041..0x005A ALPHA\n0x0061..0x007A ALPHA\n"
                 "0x3041..0x309F HIRAGANA\n0x30A1..0x30FF KATAKANA\n0x4E00..0x9FFF KANJI\n");
    folder.write("src/unk.def", "DEFAULT,1,1,3000,記号,*,*\nSPACE,1,1,3000,記号,*,*\nKANJI,1,1,5000,名詞,*,*\n"
                                "SYMBOL,1,1,1000,記号,*,*\nNUMERIC,1,1,1000,名詞,*,*\nALPHA,1,1,1000,名詞,*,*\n"
                                "HIRAGANA,1,1,3000,名詞,*,*\nKATAKANA,1,1,1000,名詞,*,*\n");
    folder.write("src/matrix.def", "2 2\n0 0 0\n0 1 0\n1 0 0\n1 1 0\n");
    folder.write("src/words.csv", "学校,1,1,100,名詞,ガッコー,ガッコウ\nに,1,1,100,助詞,ニ,ニ\n"
                                  "行く,1,1,100,動詞,イク,イク\n空,1,1,100,名詞,,ソラ\n");
    folder.write("src/dicrc", "cost-factor = 800\n");
    folder.write("dic/ja_words.txt", wordList);
    const std::string command = "cd '" + (folder / "src").string() + "' && '" + japaneseDictIndex.string() +
                                "' -d . -o ../dic -f utf-8 -t utf-8 > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string inputFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        return error.detail();
    }
    return "(no error)";
}

TEST(JapaneseG2P, TextBecomesSpacedPhonemesFromTheDictionary) {
    if (!std::filesystem::exists(japaneseDictIndex)) GTEST_SKIP() << "mecab-utils is not installed";
    testsupport::TemporaryDirectory folder;
    ASSERT_TRUE(compileJapaneseFixture(folder, "  に行く\u3000\r\n\n\u2028other\n"));
    const JapaneseG2P g2p(folder / "dic");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"学校に行く", "ɡaʔkoː ɲiikɯ"},   // に and 行く merge through the word list
        {"学校", "ɡaʔkoː"},
        {"空", "soɾa"},                   // no pronunciation: read from the kana field
        {"学校(空)", "ɡaʔkoː «soɾa»"},
        {"ヴェルカ", "veɾɯka"},           // unknown katakana read from its surface
        {"3", "saɴ"},
        {"  学校  ", "ɡaʔkoː"},
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(g2p.phonemize(text), phonemes) << text;
    EXPECT_EQ(inputFailure([&] { g2p.phonemize(" \n\t"); }), "Japanese G2P received empty text.");
    EXPECT_EQ(inputFailure([&] { g2p.phonemize(" 漢 "); }), "Japanese G2P produced no phonemes for ' 漢 '.");
}

TEST(JapaneseG2P, WithoutTheWordListNeighboursStayApart) {
    if (!std::filesystem::exists(japaneseDictIndex)) GTEST_SKIP() << "mecab-utils is not installed";
    testsupport::TemporaryDirectory folder;
    ASSERT_TRUE(compileJapaneseFixture(folder, "学校\n"));
    EXPECT_EQ(JapaneseG2P(folder / "dic").phonemize("学校に行く"), "ɡaʔkoː ɲi ikɯ");
    std::filesystem::remove(folder / "dic" / "ja_words.txt");
    EXPECT_ANY_THROW(JapaneseG2P(folder / "dic"));
}

} // namespace

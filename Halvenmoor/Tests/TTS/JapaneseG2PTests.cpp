/*
 * Compiles a small fixture dictionary into a temporary folder, builds the converter on its "dic"
 * subfolder and compares the phoneme strings exactly. The second argument of the fixture call
 * becomes the word list that decides which neighbouring words merge. Without the dictionary
 * compiler both tests skip.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "Halvenmoor/Tests/TTS/JapaneseDictionaryFixture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::JapaneseG2P;
using halvenmoor::KokoroAneError;

using halvenmoor::testing::compileJapaneseFixture;
using halvenmoor::testing::japaneseDictIndex;

// An action that throws nothing yields "(no error)", which matches no expected message; other
// exception types pass through and fail the test.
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
    // The list surrounds its entries with blanks, an ideographic space, CRLF, an empty line and
    // U+2028, so the merged "ɲiikɯ" below also shows that these are not taken as part of a word.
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
    // Blank text and text without a reading fail differently, and the second message quotes the
    // input untrimmed.
    EXPECT_EQ(inputFailure([&] { g2p.phonemize(" \n\t"); }), "Japanese G2P received empty text.");
    EXPECT_EQ(inputFailure([&] { g2p.phonemize(" 漢 "); }), "Japanese G2P produced no phonemes for ' 漢 '.");
}

TEST(JapaneseG2P, WithoutTheWordListNeighboursStayApart) {
    if (!std::filesystem::exists(japaneseDictIndex)) GTEST_SKIP() << "mecab-utils is not installed";
    testsupport::TemporaryDirectory folder;
    ASSERT_TRUE(compileJapaneseFixture(folder, "学校\n"));
    EXPECT_EQ(JapaneseG2P(folder / "dic").phonemize("学校に行く"), "ɡaʔkoː ɲi ikɯ");
    // The word list is required, even though it may hold no useful entry.
    std::filesystem::remove(folder / "dic" / "ja_words.txt");
    EXPECT_ANY_THROW(JapaneseG2P(folder / "dic"));
}

} // namespace

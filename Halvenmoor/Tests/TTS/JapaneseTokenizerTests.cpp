/*
 * Checks the tokenizer's segmentation against the mecab command line run on the same dictionary
 * folder, so the expected splits are computed and not written down. Both sides are reduced to
 * surfaces separated by single spaces before they are compared. The test then covers blank input
 * and the fields of unknown and known words.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/JapaneseTokenizer.hpp"

namespace {

using halvenmoor::JapaneseMecabDictionary;
using halvenmoor::JapaneseTokenizer;

const std::filesystem::path tokenizerIpadic = "/var/lib/mecab/dic/ipadic-utf8";

std::string mecabWakati(const std::string& sentence) {
    // The sentence stands between single quotes in a shell command, so it must not contain a
    // single quote itself.
    const std::string command = "printf '%s\\n' '" + sentence + "' | mecab -Owakati -d " + tokenizerIpadic.string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    // A pipe that cannot be opened gives an empty string, which the caller has to tell apart from
    // a real segmentation.
    if (!pipe) return out;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string joinedSurfaces(const std::vector<JapaneseTokenizer::Word>& words) {
    std::string out;
    // A space goes before every word but the first, as in mecab's wakati output once its trailing
    // space is trimmed.
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word.surface;
    return out;
}

TEST(JapaneseTokenizer, SegmentsLikeMecabWithIpadic) {
    if (!std::filesystem::exists(tokenizerIpadic / "sys.dic")) GTEST_SKIP() << "mecab-ipadic-utf8 is not installed";
    const JapaneseTokenizer tokenizer(std::make_shared<const JapaneseMecabDictionary>(tokenizerIpadic));
    for (const std::string sentence : {"東京都に行く", "今日はいい天気ですね", "私は学生です",
                                       "カタカナとひらがなを書きました", "ヴェルカードの録音を文字に起こす",
                                       "二〇二六年十二月に会議があります"}) {
        const auto expected = mecabWakati(sentence);
        // An empty reference means that mecab did not run properly, so there is nothing to compare
        // with.
        ASSERT_FALSE(expected.empty()) << "mecab gave nothing for " << sentence;
        EXPECT_EQ(joinedSurfaces(tokenizer.tokenize(sentence)), expected) << sentence;
    }
    // White space starts no word and does not break the path.
    EXPECT_EQ(joinedSurfaces(tokenizer.tokenize("  東京都\u3000に行く\n")), mecabWakati("東京都に行く"));
    EXPECT_TRUE(tokenizer.tokenize("").empty());
    EXPECT_TRUE(tokenizer.tokenize(" \u3000\t").empty());
    const auto unknown = tokenizer.tokenize("ヴェルカード");
    ASSERT_FALSE(unknown.empty());
    EXPECT_TRUE(unknown.front().isUnknown);
    EXPECT_TRUE(unknown.front().pron.empty());
    EXPECT_TRUE(unknown.front().kana.empty());
    const auto known = tokenizer.tokenize("東京");
    // The size is asserted before front() is used, which is undefined on an empty vector.
    ASSERT_EQ(known.size(), 1u);
    EXPECT_FALSE(known.front().isUnknown);
    EXPECT_EQ(known.front().pron, "固有名詞"); // ipadic's field 1 is its part-of-speech detail
}

} // namespace

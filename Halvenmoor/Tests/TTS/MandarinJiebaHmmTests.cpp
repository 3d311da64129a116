/*
 * Tests the HMM word segmenter and the binary tables it reads. Hand-made tables, built as bytes by
 * the helpers or passed directly as rows, cover parsing, errors and tie rules. The last test
 * writes jieba's tables to a folder, compares the cuts with jieba's finalseg on whole sentences,
 * then encodes the tables and parses them again to check that nothing changes.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Halvenmoor/Tests/TTS/JiebaReference.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace mandarin_jieba_hmm_tests {

using halvenmoor::MandarinJiebaHmm;
using halvenmoor::MandarinJiebaHmmTables;
using Row = MandarinJiebaHmmTables::Row;

// The slash goes only between words, so "龘/龘龘" means two words and an empty list gives "".
std::string joinedWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : "/") + word;
    return text;
}

// Writes each float as four bytes, lowest first, by shifting its bits, so the result does not
// depend on the byte order of the host. For example 1.0f, bits 0x3F800000, becomes 00 00 80 3F.
std::string floatBytes(std::initializer_list<float> values) {
    std::string bytes;
    for (float value : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    return bytes;
}

// One emission record is the scalar as four little-endian bytes followed by the floats. With four
// values that makes 4 + 16 = 20 bytes, the record size the parser checks.
std::string emitRecord(std::uint32_t scalar, std::initializer_list<float> values) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((scalar >> shift) & 0xFF));
    return bytes + floatBytes(values);
}

// The four states are in the order begin, middle, end, single.
const std::string plainStart = floatBytes({-0.3f, -1.0f, -1.0f, -1.5f});
// Row-major, with the state a path leaves as the row: 4 × 4 floats, 64 bytes. The -9 entries
// penalize steps that make no valid word, such as begin to begin.
const std::string plainTrans = floatBytes({-9, -0.9f, -0.5f, -9, -9, -1.2f, -0.3f, -9, -0.6f, -9, -9, -0.8f, -0.7f, -9, -9, -0.7f});

/// The LoadError text of a parse, or "" when it succeeds.
std::string hmmLoadError(const std::string& start, const std::string& trans, const std::string& emit) {
    try {
        MandarinJiebaHmmTables tables(start, trans, emit);
    } catch (const MandarinJiebaHmmTables::LoadError& error) {
        return error.what();
    }
    return "";
}

TEST(MandarinJiebaHmmTables, ReadsTheThreeFilesAndReportsSizesAndCodePoints) {
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {plainStart.substr(0, 12), "x", "y", "Jieba HMM table start has size 12 bytes, expected 16"},
        {plainStart, plainTrans.substr(0, 60), "y", "Jieba HMM table trans has size 60 bytes, expected 64"},
        {plainStart, plainTrans, std::string(21, '\0'), "Jieba HMM table emit (size not a multiple of 20) is truncated"},
        {plainStart, plainTrans, emitRecord(0xD800, {0, 0, 0, 0}), "Jieba HMM table emit codepoint U+d800 is truncated"},
        {plainStart, plainTrans, emitRecord(0x110000, {0, 0, 0, 0}), "Jieba HMM table emit codepoint U+110000 is truncated"},
        {plainStart, plainTrans, emitRecord(0x10FFFF, {0, 0, 0, 0}) + emitRecord(0xE000, {0, 0, 0, 0}), ""},
        {plainStart, plainTrans, "", ""},
    };
    // The tables are checked in the order start, trans, emit, so the first case reports start
    // although "x" and "y" are bad too. The code points 0x10FFFF and 0xE000 are valid neighbours
    // of the rejected ones, and records need not be sorted.
    for (const auto& [start, trans, emit, message] : cases) EXPECT_EQ(hmmLoadError(start, trans, emit), message) << message;

    const MandarinJiebaHmmTables tables(plainStart, plainTrans, emitRecord(0x4E00, {-1, -2, -3, -4}) + emitRecord(0x4E00, {-5, -6, -7, -8}));
    EXPECT_EQ(tables.emit().at("一"), (Row{-5, -6, -7, -8})); // the later record wins
    // Values are stored as doubles widened from float. Comparing with the literal -0.3 would fail,
    // since -0.3f widens to a slightly different number.
    EXPECT_EQ(tables.start()[0], static_cast<double>(-0.3f));
    // Row 2, column 3 is value 2 · 4 + 3 = 11 of the flat list, which proves that rows are not
    // swapped with columns.
    EXPECT_EQ(tables.trans()[2][3], static_cast<double>(-0.8f));

    testsupport::TemporaryDirectory folder;
    folder.write("jieba_hmm_start.bin", plainStart);
    folder.write("jieba_hmm_trans.bin", plainTrans);
    EXPECT_THROW(MandarinJiebaHmmTables::load(folder.path()), platform::FileError);
    folder.write("jieba_hmm_emit.bin", "");
    // An empty emission file is valid and gives an empty table, while a file that does not exist
    // is an error.
    EXPECT_TRUE(MandarinJiebaHmmTables::load(folder.path()).emit().empty());
}

TEST(MandarinJiebaHmm, UnknownCharactersAreDecidedByTheTieRules) {
    const MandarinJiebaHmm hmm(MandarinJiebaHmmTables(plainStart, plainTrans, ""));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"龘", "龘"}, {"龘龘", "龘龘"}, {"龘龘龘", "龘/龘龘"}, {"龘龘龘龘", "龘龘/龘龘"},
        {"e\u0301e\u0301", "e\u0301e\u0301"}, // two characters of two scalars each, never in the table
    };
    // The start and transition scores alone would keep 龘龘龘 whole: begin-middle-end totals -0.3 -
    // 0.9 - 0.3 = -1.5, single-begin-end -1.5 - 0.7 - 0.5 = -2.7. The expected cut 龘/龘龘 therefore
    // shows that they do not decide for characters without an emission row.
    for (const auto& [text, words] : cases) EXPECT_EQ(joinedWords(hmm.segment(text)), words) << text;
}

TEST(MandarinJiebaHmm, EqualEndAndSingleScoresEndAWord) {
    // All-zero tables: every path scores 0, so the tie rules alone decide.
    const MandarinJiebaHmm hmm(MandarinJiebaHmmTables(Row{}, {}, {{"甲", Row{}}, {"乙", Row{}}}));
    // For the last character, end and single tie. Taking end joins both characters; taking single
    // would give 甲/乙.
    EXPECT_EQ(joinedWords(hmm.segment("甲乙")), "甲乙");
    // A strong single-character emission makes each character a word.
    const MandarinJiebaHmm singles(MandarinJiebaHmmTables(Row{}, {}, {{"甲", Row{-9, -9, -9, 0}}, {"乙", Row{-9, -9, -9, 0}}}));
    // Three singles score 0, while a path through another state loses at least 9.
    EXPECT_EQ(joinedWords(singles.segment("甲乙甲")), "甲/乙/甲");
}

TEST(MandarinJiebaHmm, MatchesJiebaFinalsegOnItsOwnTables) {
    testsupport::TemporaryDirectory folder;
    halvenmoor::testing::writeJiebaTables(folder.path());
    const auto tables = MandarinJiebaHmmTables::load(folder.path());
    // Guards against a nearly empty table, with which the comparison below would say little about
    // real emissions.
    ASSERT_GT(tables.emit().size(), 5000u);
    const MandarinJiebaHmm hmm(tables);

    const std::vector<std::string> sentences = {
        "我们在野生动物园玩", "他来到了网易杭研大厦", "小明硕士毕业于中国科学院计算所后在日本京都大学深造",
        "今天天气不错我们去公园散步吧", "这是一个伸手不见五指的黑夜", "结婚的和尚未结婚的", "研究生命的起源",
        "工信处女干事每月经过下属科室都要亲口交代二十四口交换机等技术性器件的安装工作",
    };
    const auto expected = halvenmoor::testing::jiebaFinalsegCut(sentences);
    // Must stop the test on a mismatch, because the loop indexes expected by sentence.
    ASSERT_EQ(expected.size(), sentences.size());
    for (std::size_t index = 0; index < sentences.size(); ++index) {
        const auto words = hmm.segment(sentences[index]);
        EXPECT_EQ(words, expected[index]) << sentences[index] << ": " << joinedWords(words);
        std::string joined;
        for (const auto& word : words) joined += word;
        // Segmentation may only cut: no character is lost, added or moved.
        EXPECT_EQ(joined, sentences[index]);
    }

    // Written and read back, the tables segment the same way.
    const auto encoded = tables.encoded();
    EXPECT_EQ(encoded.start.size(), 16u);
    EXPECT_EQ(encoded.trans.size(), 64u);
    // A byte-for-byte match is possible because widening a float to double is exact, so narrowing
    // it again restores the same bits.
    EXPECT_EQ(encoded.emit, platform::readFileContents(folder / "jieba_hmm_emit.bin")); // sorted, like jieba's writer here
    const MandarinJiebaHmm reread(MandarinJiebaHmmTables(encoded.start, encoded.trans, encoded.emit));
    for (const auto& sentence : sentences) EXPECT_EQ(reread.segment(sentence), hmm.segment(sentence));
}

} // namespace mandarin_jieba_hmm_tests

// The Mandarin front end's rule tables: pinyin tables and normaliser, syllable rules and
// bopomofo spelling, the custom lexicon and the number normaliser.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinNumberNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinPinyin.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinSyllableRules.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace mandarin_text_rules_tests {

using halvenmoor::KokoroAneError;
using halvenmoor::MandarinCustomLexicon;
using halvenmoor::MandarinPinyinDict;
using halvenmoor::MandarinSyllable;
namespace pinyin = halvenmoor::MandarinPinyinNormalizer;

// Taking ints lets callers write bytes above 0x7F such as 0xC5 without a cast. Zero bytes are
// kept, since push_back doesn't end at them.
std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

/// The `truncated` part a parse throws, or "" when it succeeds.
template <class Parse>
std::string truncatedPart(Parse parse) {
    // Only LoadError is caught; anything else escapes and fails the test, so an empty return means
    // the parse ran to its end.
    try {
        parse();
    } catch (const MandarinPinyinDict::LoadError& error) {
        EXPECT_EQ(std::string(error.what()), "Mandarin G2P dict " + error.part() + " is truncated");
        return error.part();
    }
    return "";
}

TEST(MandarinPinyinDict, ParsesRecordsAndNamesTheTruncatedPart) {
    // One record: a four-byte little-endian code point (2D 4E 00 00 is 0x4E2D), the number of
    // readings, then each reading as a byte length and its UTF-8. The length is 6 because ō takes
    // two bytes.
    const std::string zhong = bytesOf({0x2D, 0x4E, 0x00, 0x00, 0x01, 0x06, 0x7A, 0x68, 0xC5, 0x8D, 0x6E, 0x67});
    const auto singles = MandarinPinyinDict::parseSingles(zhong);
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles.at(0x4E2D), std::vector<std::string>{"zhōng"});

    // A later record replaces an earlier one; N = 0 stores an empty list.
    const auto replaced = MandarinPinyinDict::parseSingles(zhong + bytesOf({0x2D, 0x4E, 0, 0, 0}));
    EXPECT_TRUE(replaced.at(0x4E2D).empty());

    std::string longer = zhong;
    longer[5] = 0x07;
    // A two-byte little-endian length (6 bytes for two characters), the number of readings, then
    // each reading behind its own length.
    const std::string phraseOk = bytesOf({6, 0}) + "你好" + bytesOf({2, 3}) + "nǐ" + bytesOf({4}) + "hǎo";
    // The rows cut records off at different stages, and the part names the stage. Four bytes are
    // one short of the smallest single record, a code point and a count. The utf8 rows have their
    // full length but hold bytes that can't stand alone in UTF-8; the last row is well formed.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"singles", [] { MandarinPinyinDict::parseSingles(std::string(4, '\0')); }},
        {"singles pinyin", [] { MandarinPinyinDict::parseSingles(bytesOf({0x2D, 0x4E, 0, 0, 1})); }},
        {"singles pinyin payload", [&] { MandarinPinyinDict::parseSingles(longer); }},
        {"singles pinyin utf8", [] { MandarinPinyinDict::parseSingles(bytesOf({0x2D, 0x4E, 0, 0, 1, 1, 0xFF})); }},
        {"phrases", [] { MandarinPinyinDict::parsePhrases(bytesOf({1, 0})); }},
        {"phrases payload", [] { MandarinPinyinDict::parsePhrases(bytesOf({9, 0, 'a', 'b', 'c'})); }},
        {"phrases utf8", [] { MandarinPinyinDict::parsePhrases(bytesOf({1, 0, 0xC5, 0})); }},
        {"phrases pinyin", [] { MandarinPinyinDict::parsePhrases(bytesOf({1, 0, 'a', 1})); }},
        {"phrases pinyin payload", [] { MandarinPinyinDict::parsePhrases(bytesOf({1, 0, 'a', 1, 5, 'x'})); }},
        {"phrases pinyin utf8", [] { MandarinPinyinDict::parsePhrases(bytesOf({1, 0, 'a', 1, 1, 0x80})); }},
        {"", [&] { MandarinPinyinDict::parsePhrases(phraseOk); }},
    };
    for (const auto& [part, parse] : cases) EXPECT_EQ(truncatedPart(parse), part) << part;

    const auto phrases = MandarinPinyinDict::parsePhrases(phraseOk);
    EXPECT_EQ(phrases.at("你好"), (std::vector<std::string>{"nǐ", "hǎo"}));
}

TEST(MandarinPinyinDict, LoadsBothFilesAndMeasuresTheLongestPhrase) {
    testsupport::TemporaryDirectory folder;
    // Empty files are valid tables. The longest phrase is then 1, not 0.
    const auto empty = MandarinPinyinDict::load(folder.write("s.bin", ""), folder.write("p.bin", ""));
    EXPECT_TRUE(empty.singles().empty());
    EXPECT_EQ(empty.maxPhraseCharCount(), 1);

    // The second phrase takes 9 bytes but counts as 3 characters, and having no readings doesn't
    // keep it out of the measurement.
    const std::string phrases = bytesOf({6, 0}) + "你好" + bytesOf({2, 3}) + "nǐ" + bytesOf({4}) + "hǎo" +
                                bytesOf({9, 0}) + "中国人" + bytesOf({0});
    const auto dict = MandarinPinyinDict::load(folder.write("s.bin", ""), folder.write("p.bin", phrases));
    EXPECT_EQ(dict.maxPhraseCharCount(), 3);
    // A broken singles file fails before the phrases file is even opened.
    EXPECT_THROW(MandarinPinyinDict::load(folder.write("bad.bin", "abcd"), folder / "missing.bin"), MandarinPinyinDict::LoadError);
    EXPECT_THROW(MandarinPinyinDict::load(folder / "missing.bin", folder / "p.bin"), platform::FileError);
}

TEST(MandarinPinyinNormalizer, ToneMarksAndDigitForms) {
    // normalize() takes the tone from the mark, strips it and writes ü as v. Without a tone mark
    // the tone is 5, and the dots of ü aren't one: lü gives lv with tone 5.
    const std::vector<std::pair<std::string, MandarinSyllable>> marked = {
        {"lǜ", {"lv", 4, false}}, {"ma", {"ma", 5, false}},   {"nǚ", {"nv", 3, false}},
        {"zhōng", {"zhong", 1, false}}, {"lü", {"lv", 5, false}}, {"ḿ", {"m", 2, false}},
        {"ǹg", {"ng", 4, false}}, {"Hǎo", {"Hao", 3, false}}, // nothing is lower-cased
        {"lu\u0308\u0300", {"lv", 4, false}},                       // decomposed ǜ
    };
    for (const auto& [text, syllable] : marked) EXPECT_EQ(pinyin::normalize(text), syllable) << text;

    const std::vector<std::pair<std::string, std::optional<MandarinSyllable>>> digits = {
        {"ZI4", MandarinSyllable{"zi", 4, false}}, {"lü4", MandarinSyllable{"lv", 4, false}},
        {"lu\u03084", MandarinSyllable{"lv", 4, false}},
        {"zi", std::nullopt}, {"zi0", std::nullopt}, {"zi6", std::nullopt}, {"4", std::nullopt},
        {"zì4", std::nullopt}, {"", std::nullopt}, {"zh-i4", std::nullopt},
    };
    for (const auto& [text, syllable] : digits) EXPECT_EQ(pinyin::parseDigitForm(text), syllable) << text;
}

TEST(MandarinBopomofoMap, SpellsSyllablesAsInitialFinalErhuaAndTone) {
    struct Case {
        std::string base;
        int tone;
        bool erhua;
        std::optional<std::string> token;
    };
    // Some finals are written with a Chinese character: 为 serves both wei and gui, 又 both you and
    // liu. The initial matters too: i is 十 after zh and r, ㄭ after s and ㄧ after j, and the u of
    // ju is ü. ㄦ for erhua stands before the tone digit. Tones 0 and 6 drop the digit instead of
    // failing.
    const std::vector<Case> cases = {
        {"zhi", 4, false, "ㄓ十4"}, {"si", 1, false, "ㄙㄭ1"}, {"ri", 4, false, "ㄖ十4"}, {"ji", 1, false, "ㄐㄧ1"},
        {"ju", 4, false, "ㄐㄩ4"}, {"xuan", 2, false, "ㄒ元2"}, {"lv", 4, false, "ㄌㄩ4"}, {"que", 4, false, "ㄑ月4"},
        {"yi", 1, false, "ㄧ1"}, {"wu", 3, false, "ㄨ3"}, {"yuan", 2, false, "元2"}, {"wei", 4, false, "为4"},
        {"you", 3, false, "又3"}, {"gui", 4, false, "ㄍ为4"}, {"dun", 1, false, "ㄉ文1"}, {"liu", 2, false, "ㄌ又2"},
        {"hua", 1, true, "ㄏ穵ㄦ1"}, {"zhong", 1, false, "ㄓ中1"}, {"er", 2, false, "ㄦ2"}, {"m", 2, false, "ㄇ2"},
        {"ng", 2, false, std::nullopt}, {"yo", 1, false, std::nullopt}, {"", 1, false, std::nullopt},
        {"ma", 0, false, "ㄇㄚ"}, {"ma", 6, false, "ㄇㄚ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halvenmoor::MandarinBopomofoMap::encode(c.base, c.tone, c.erhua), c.token) << c.base << c.tone;
    EXPECT_EQ(halvenmoor::MandarinBopomofoMap::allowedPunctuation().size(), 15u);
}

std::vector<MandarinSyllable> syllablesOf(const std::vector<std::pair<std::string, int>>& list) {
    std::vector<MandarinSyllable> syllables;
    for (const auto& [base, tone] : list) syllables.push_back({base, tone, false});
    return syllables;
}

std::vector<int> tonesOf(const std::vector<MandarinSyllable>& syllables) {
    std::vector<int> tones;
    for (const auto& syllable : syllables) tones.push_back(syllable.tone);
    return tones;
}

TEST(MandarinToneSandhi, BuYiAndThirdToneRuns) {
    // In a run of third tones all but the last become 2. yi turns to 2 before a fourth tone and 4
    // before a first, but keeps 1 before the neutral tone 5; bu turns to 2 before a fourth tone
    // and keeps 4 before a third.
    const std::vector<std::pair<std::vector<std::pair<std::string, int>>, std::vector<int>>> cases = {
        {{{"hao", 3}, {"hao", 3}, {"hao", 3}}, {2, 2, 3}},
        {{{"ni", 3}, {"hao", 3}}, {2, 3}},
        {{{"yi", 1}, {"ge", 4}}, {2, 4}},
        {{{"yi", 1}, {"tian", 1}}, {4, 1}},
        {{{"yi", 1}, {"ge", 5}}, {1, 5}},
        {{{"bu", 4}, {"shi", 4}}, {2, 4}},
        {{{"bu", 4}, {"hao", 3}}, {4, 3}},
        {{{"hao", 3}}, {3}},
        {{{"yi", 1}, {"yi", 1}, {"ge", 4}}, {4, 2, 4}}, // each compared with its unchanged neighbour
    };
    for (const auto& [input, tones] : cases) {
        auto syllables = syllablesOf(input);
        halvenmoor::MandarinToneSandhi::apply(syllables);
        EXPECT_EQ(tonesOf(syllables), tones) << input.front().first << input.size();
    }
}

TEST(MandarinErhua, MergesErIntoThePreviousSyllableOnly) {
    auto naer = syllablesOf({{"na", 3}, {"er", 5}});
    halvenmoor::MandarinErhua::merge(naer);
    EXPECT_EQ(naer, (std::vector<MandarinSyllable>{{"na", 3, true}}));
    // A lone er has nothing to merge into. The pair shows that a syllable in front isn't enough by
    // itself.
    for (const auto& list : std::vector<std::vector<std::pair<std::string, int>>>{{{"er", 4}}, {{"er", 2}, {"er", 2}}}) {
        auto syllables = syllablesOf(list);
        const auto before = syllables;
        halvenmoor::MandarinErhua::merge(syllables);
        EXPECT_EQ(syllables, before);
    }
    // Merging shortens the list from four syllables to two; the second er must still be found
    // after the first is gone.
    auto twice = syllablesOf({{"hua", 1}, {"er", 5}, {"wan", 2}, {"er", 5}});
    halvenmoor::MandarinErhua::merge(twice);
    EXPECT_EQ(twice, (std::vector<MandarinSyllable>{{"hua", 1, true}, {"wan", 2, true}}));
}

TEST(MandarinToneSandhiPOS, WordAwareRulesAndCheckedPreconditions) {
    using halvenmoor::MandarinToneSandhiPOS::WordRange;
    // A word is a half-open range of syllable indexes with one tag. Here bu stands between two
    // equal syllables of one word and keeps 4, where MandarinToneSandhi turns bu shi into 2 4.
    auto question = syllablesOf({{"shi", 4}, {"bu", 4}, {"shi", 4}});
    halvenmoor::MandarinToneSandhiPOS::apply(question, {{0, 3}}, {"v"});
    EXPECT_EQ(tonesOf(question), (std::vector<int>{4, 4, 4}));

    auto numeral = syllablesOf({{"yi", 1}, {"ge", 4}});
    halvenmoor::MandarinToneSandhiPOS::apply(numeral, {{0, 1}, {1, 2}}, {"m", "q"});
    EXPECT_EQ(tonesOf(numeral), (std::vector<int>{1, 4}));
    // Same syllables and tag as above, but one word spans both, so the usual rule gives 2; yi
    // alone in a word tagged m keeps 1.
    auto notNumeral = syllablesOf({{"yi", 1}, {"ge", 4}});
    halvenmoor::MandarinToneSandhiPOS::apply(notNumeral, {{0, 2}}, {"m"});
    EXPECT_EQ(tonesOf(notNumeral), (std::vector<int>{2, 4}));

    // Two third-tone words: inside each the run rule, across the boundary the earlier changes.
    auto words = syllablesOf({{"xiao", 3}, {"gou", 3}, {"hen", 3}});
    // The first word goes from 3 3 to 2 3; gou then meets the third tone of hen and becomes 2 as
    // well.
    halvenmoor::MandarinToneSandhiPOS::apply(words, {{0, 2}, {2, 3}}, {"n", "d"});
    EXPECT_EQ(tonesOf(words), (std::vector<int>{2, 2, 3}));

    // Broken preconditions are refused, and the syllables stay as they were.
    const auto original = syllablesOf({{"ni", 3}, {"hao", 3}});
    // In order: two tags for one range, an end past the two syllables, a start after its end, and
    // a range wholly outside.
    const std::vector<std::pair<std::vector<WordRange>, std::vector<std::string>>> refused = {
        {{{0, 2}}, {"v", "n"}}, {{{0, 3}}, {"v"}}, {{{2, 1}}, {"v"}}, {{{5, 9}}, {"v"}},
    };
    for (const auto& [ranges, tags] : refused) {
        // ni hao would become 2 3 if the rules ran, so comparing this copy with the original shows
        // that the checks come before any edit.
        auto syllables = original;
        try {
            halvenmoor::MandarinToneSandhiPOS::apply(syllables, ranges, tags);
            ADD_FAILURE() << "accepted " << ranges.size() << " ranges";
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        }
        EXPECT_EQ(syllables, original);
    }
}

// Gives the error's detail, or an empty string if nothing is thrown; no expected message is empty,
// so a lexicon accepted by mistake fails the comparison.
std::string lexiconError(const std::function<void()>& build) {
    try {
        build();
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        return error.detail();
    }
    return "";
}

TEST(MandarinCustomLexicon, ParsesTheTextFormat) {
    // Blank lines and indented comments give no entry and no error. Without words the longest key
    // is 0, unlike the 1 of an empty MandarinPinyinDict.
    const auto onlyComments = MandarinCustomLexicon::parse("# names\n\n   \n\t# more\n");
    EXPECT_TRUE(onlyComments.isEmpty());
    EXPECT_EQ(onlyComments.maxKeyCharCount(), 0);

    // The first field is the word, the rest are its tokens. A token behind @ is kept as bopomofo;
    // the others are read in digit form, so ZHONG1 is stored as zhong and lü4 as lv.
    const auto lexicon = MandarinCustomLexicon::parse("行长 hang2 zhang3\n   \t  # comment\n中 @ㄓㄨㄥ1 ZHONG1 lü4\n");
    ASSERT_EQ(lexicon.count(), 2u);
    EXPECT_EQ(lexicon.maxKeyCharCount(), 2);
    using Token = MandarinCustomLexicon::Token;
    EXPECT_EQ(lexicon.entries().at("行长"),
              (std::vector<Token>{Token::syllable({"hang", 2, false}), Token::syllable({"zhang", 3, false})}));
    EXPECT_EQ(lexicon.entries().at("中"), (std::vector<Token>{Token::bopomofo("ㄓㄨㄥ1"), Token::syllable({"zhong", 1, false}),
                                                             Token::syllable({"lv", 4, false})}));

    const std::vector<std::pair<std::string, std::string>> failures = {
        {"\n  行长  \n", "MandarinCustomLexicon: line 2 has no tokens: '行长'"},
        {"# x\n行 hang2\n\n\n行 xing2\n", "MandarinCustomLexicon: duplicate word '行' on line 5"},
        {"中 @", "MandarinCustomLexicon: '中' has a bare '@' token"},
        {"中 @A1", "MandarinCustomLexicon: '中' bopomofo token contains char 'A' that is not in the v1.1-zh vocab"},
        {"中 zhong", "MandarinCustomLexicon: '中' has invalid pinyin token 'zhong' (expected base+tone-digit, e.g. 'zi4')"},
        {"中 zhong6", "MandarinCustomLexicon: '中' has invalid pinyin token 'zhong6' (expected base+tone-digit, e.g. 'zi4')"},
        {"中 zhōng1", "MandarinCustomLexicon: '中' has invalid pinyin token 'zhōng1' (expected base+tone-digit, e.g. 'zi4')"},
        {"嗯 ng2", "MandarinCustomLexicon: '嗯' token 'ng2' parsed but MandarinBopomofoMap can't encode it"},
        // Several bad entries: the first in sorted word order is reported, every time.
        {"乙 ng2\n丁 zhong\n", "MandarinCustomLexicon: '丁' has invalid pinyin token 'zhong' (expected base+tone-digit, e.g. 'zi4')"},
    };
    for (const auto& [text, message] : failures)
        EXPECT_EQ(lexiconError([&] { MandarinCustomLexicon::parse(text); }), message) << text;

    // The constructor checks its entries too. It has no line to name, so a word without tokens
    // gets another message than from parse().
    const std::vector<std::pair<std::map<std::string, std::vector<std::string>>, std::string>> entryFailures = {
        {{{"", {"a1"}}}, "MandarinCustomLexicon: empty word"},
        {{{"中", {}}}, "MandarinCustomLexicon: '中' has no tokens"},
        {{{"中", {"zhong1", ""}}}, "MandarinCustomLexicon: '中' has an empty token"},
    };
    for (const auto& [entries, message] : entryFailures)
        EXPECT_EQ(lexiconError([&] { MandarinCustomLexicon lexicon(entries); }), message) << message;
}

TEST(MandarinCustomLexicon, LoadsFilesAndMerges) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.write("lexicon.txt", "行长 hang2 zhang3\n");
    EXPECT_EQ(MandarinCustomLexicon::load(file).count(), 1u);
    // E4 B8 begins a three-byte character whose last byte is missing. The space also ends the hex
    // escape, which would otherwise take in a1.
    const auto broken = folder.write("broken.txt", std::string("\xE4\xB8 a1\n"));
    EXPECT_EQ(lexiconError([&] { MandarinCustomLexicon::load(broken); }),
              "MandarinCustomLexicon: file is not valid UTF-8 at " + broken.string());
    EXPECT_THROW(MandarinCustomLexicon::load(folder / "missing.txt"), platform::FileError);

    const auto first = MandarinCustomLexicon::parse("行长 hang2 zhang3\n");
    const auto second = MandarinCustomLexicon::parse("行长 xing2 zhang3\n银行 yin2 hang2\n");
    // On a shared word the argument's tokens replace the old ones as a whole. second holds every
    // word of first, so the result equals second.
    const auto merged = first.merged(second);
    EXPECT_EQ(merged.count(), 2u);
    EXPECT_EQ(merged.entries().at("行长"), second.entries().at("行长"));
    EXPECT_EQ(merged, second);
}

TEST(MandarinNumberNormalizer, DatesTimesAmountsAndNumbers) {
    // Overlapping patterns are told apart: 2024/1/2 is a date, 3/4 a fraction. Years are read
    // digit by digit, months and days as numbers. Trailing zeros of a decimal are dropped (12.50
    // gives 十二点五), but the minutes of 12:00 stay as 零分. A currency is spoken after its amount,
    // though the sign comes first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024年3月5日", "二零二四年三月五日"},
        {"2024年12月31号", "二零二四年十二月三十一日"},
        {"2024-01-15", "二零二四年一月十五日"},
        {"2024/1/2", "二零二四年一月二日"},
        {"2024年3月", "二零二四年三月"},
        {"1998年", "一九九八年"},
        {"08:05:09", "八点五分九秒"},
        {"12:30", "十二点三十分"},
        {"12:00", "十二点零分"},
        {"¥12.50", "十二点五元"},
        {"￥7", "七元"},
        {"$3", "三美元"},
        {"€0.99", "零点九九欧元"},
        {"£100", "一百英镑"},
        {"50%", "百分之五十"},
        {"12.5%", "百分之十二点五"},
        {"3/4", "四分之三"},
        {"3.14", "三点一四"},
        {"3.0", "三"},
        {"0", "零"},
        {"10", "十"},
        {"15", "十五"},
        {"110", "一百一十"},
        {"115", "一百一十五"},
        {"1001", "一千零一"},
        {"1010", "一千零一十"},
        {"10500", "一万零五百"},
        {"100010", "十万零一十"},
        {"1000000", "一百万"},
        {"100000001", "一亿零一"},
        {"100000100", "一亿零一百"},
        {"100001000", "一亿一千"},
        {"123456789", "一亿二千三百四十五万六千七百八十九"},
        {"10000000000000000", "一零零零零零零零零零零零零零零零零"},
        {"9223372036854775807", "九二二三三七二零三六八五四七七五八零七"},
        {"9223372036854775808", "9223372036854775808"},
        {"12345678901234567890", "12345678901234567890"},
        {"-5", "-五"},
        {"你好", "你好"},
        {"第３名", "第３名"},        // full-width digits match \d but are no 64-bit integer
        {"３.５", "三点五"},         // …and a decimal reads them digit by digit
        {"一共2个，花了¥3", "一共二个，花了三元"},
    };
    // A run of zeros inside an integer gives at most one 零 (1001 is 一千零一, 100001000 just 一亿一千),
    // and the leading 一 is dropped in 10 and 15 but not inside 110. Very large values are read
    // digit by digit, and above the signed 64-bit maximum the text stays unchanged. A minus sign
    // is left in place while the digits behind it are converted.
    for (const auto& [input, output] : cases) EXPECT_EQ(halvenmoor::MandarinNumberNormalizer::normalize(input), output) << input;
}

} // namespace mandarin_text_rules_tests

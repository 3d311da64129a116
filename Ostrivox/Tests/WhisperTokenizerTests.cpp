#include "Ostrivox/Models/WhisperTokenizer.hpp"

#include <gtest/gtest.h>

#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"

namespace ostrivox {
namespace {

const WhisperTokenizerWrapper& multilingualTokenizer() {
    static const auto tokenizer = testing::makeWhisperTokenizer();
    return *tokenizer;
}

std::vector<std::int64_t> joined(const std::vector<std::vector<std::int64_t>>& lists) {
    std::vector<std::int64_t> all;
    for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

TEST(WhisperTokenizer, SpecialTokensByTextAndByFallbackIds) {
    const auto& tokenizer = multilingualTokenizer();
    const SpecialTokens expected{.endToken = 50257, .englishToken = 50259, .noSpeechToken = 50362, .noTimestampsToken = 50363,
                                 .specialTokenBegin = 50257, .startOfPreviousToken = 50361, .startOfTranscriptToken = 50258,
                                 .timeTokenBegin = 50364, .transcribeToken = 50359, .translateToken = 50358,
                                 // the vocabulary spells the space "Ġ", so the fixed id applies
                                 .whitespaceToken = 220};
    EXPECT_EQ(tokenizer.specialTokens(), expected);
    EXPECT_EQ(tokenizer.allLanguageTokens().size(), 99u);
    EXPECT_EQ(*tokenizer.allLanguageTokens().begin(), 50259);
    EXPECT_EQ(tokenizer.encode(" hello"), tokenizer.tokenizer().encode(" hello"));
    EXPECT_EQ(tokenizer.convertIdToToken(50259), "<|en|>");
    // Conversions forward unchanged: a missing string gives what the tokenizer gives (its unknown id).
    EXPECT_EQ(tokenizer.convertTokenToId("<|no such token|>"), tokenizer.tokenizer().convertTokenToId("<|no such token|>"));

    // A vocabulary with every one of the 100 codes, one whose special range starts elsewhere and
    // has no "<|nospeech|>", and an English-only one without language tokens.
    testsupport::WhisperTokenizerOptions all;
    all.languages.push_back("yue");
    EXPECT_EQ(testing::makeWhisperTokenizer(all)->allLanguageTokens().size(), 100u);

    testsupport::WhisperTokenizerOptions older;
    older.withoutNoSpeech = true;
    older.timestampCount = 3;
    const auto withoutNoSpeech = testing::makeWhisperTokenizer(older);
    EXPECT_EQ(withoutNoSpeech->specialTokens().noSpeechToken, 50362);
    EXPECT_EQ(withoutNoSpeech->specialTokens().specialTokenBegin, withoutNoSpeech->specialTokens().endToken);

    testsupport::WhisperTokenizerOptions english;
    english.languages = {};
    const auto englishOnly = testing::makeWhisperTokenizer(english);
    EXPECT_TRUE(englishOnly->allLanguageTokens().empty());
    EXPECT_EQ(englishOnly->specialTokens().englishToken, 50259);  // the fixed id: the vocabulary lacks "<|en|>"
    EXPECT_EQ(englishOnly->specialTokens().transcribeToken, 50260);
}

TEST(WhisperTokenizer, EnglishWordsGroupAtSpacesAndPunctuation) {
    const auto& tokenizer = multilingualTokenizer();
    const auto ids = tokenizer.encode(" The weather in Ostrivox was pleasant, truly.");
    const auto grouped = tokenizer.splitToWordTokens(ids);
    EXPECT_EQ(grouped.words, (std::vector<std::string>{" The", " weather", " in", " Ostrivox", " was", " pleasant", ",", " truly", "."}));
    EXPECT_EQ(joined(grouped.wordTokens), ids);
    EXPECT_GT(grouped.wordTokens[3].size(), 1u);  // a stem and its space-less endings make one word

    // A special token starts a word; the text right after it joins that word; a first piece
    // without a space still starts one.
    const auto time = tokenizer.specialTokens().timeTokenBegin;
    std::vector<std::int64_t> withTimestamp{time};
    for (auto id : tokenizer.encode("Well")) withTimestamp.push_back(id);
    for (auto id : tokenizer.encode(" done")) withTimestamp.push_back(id);
    withTimestamp.push_back(time + 50);
    const auto stamped = tokenizer.splitToWordTokens(withTimestamp);
    EXPECT_EQ(stamped.words, (std::vector<std::string>{"<|0.00|>Well", " done", "<|1.00|>"}));
    EXPECT_EQ(joined(stamped.wordTokens), withTimestamp);

    const auto bare = tokenizer.splitToWordTokens(tokenizer.encode("Hello world"));
    EXPECT_EQ(bare.words, (std::vector<std::string>{"Hello", " world"}));

    for (const auto& empty : {tokenizer.splitToWordTokens({}), tokenizer.splitToWordTokens({tokenizer.specialTokens().endToken})})
        EXPECT_EQ(empty.words.size(), empty.wordTokens.size());
    EXPECT_TRUE(tokenizer.splitToWordTokens({}).words.empty());
    EXPECT_EQ(tokenizer.splitToWordTokens({50257, 50258}).words, (std::vector<std::string>{"<|endoftext|>", "<|startoftranscript|>"}));
}

TEST(WhisperTokenizer, CharacterLanguagesGroupByCompleteCharacters) {
    const auto& tokenizer = multilingualTokenizer();
    const std::string sentence = "我们今天下午去公园散步，天气非常好，大家都很开心。";
    ASSERT_EQ(dominantLanguageCode(sentence), "zh");
    const auto ids = tokenizer.encode(sentence);
    const auto grouped = tokenizer.splitToWordTokens(ids);
    EXPECT_EQ(joined(grouped.wordTokens), ids);
    std::string rejoined;
    for (const auto& word : grouped.words) {
        EXPECT_EQ(word.find("\uFFFD"), std::string::npos) << word;
        rejoined += word;
    }
    EXPECT_EQ(rejoined, sentence);
    // Grouped by characters, not at spaces: more than one word although the text has no space.
    EXPECT_GT(grouped.words.size(), 5u);

    // "你" takes two byte tokens: they come out as one word. A dangling first half at the end
    // decodes to U+FFFD in the whole text as well, so it is kept as a word of its own.
    const auto cut = tokenizer.encode("\u4F60");
    ASSERT_EQ(cut.size(), 2u);
    auto withTail = ids;
    withTail.push_back(cut[0]);
    const auto trailing = tokenizer.splitToWordTokens(withTail);
    EXPECT_EQ(joined(trailing.wordTokens), withTail);
    EXPECT_EQ(trailing.words.back(), "\uFFFD");
    const auto lone = tokenizer.splitToWordTokens(cut);
    EXPECT_EQ(lone.words, std::vector<std::string>{"\u4F60"});
    EXPECT_EQ(lone.wordTokens, std::vector<std::vector<std::int64_t>>{cut});

    // Traditional characters (as Cantonese is written) also group by character.
    EXPECT_EQ(dominantLanguageCode("我哋今日下晝去公園散步，天氣好好，大家都好開心。"), "zh");
    EXPECT_EQ(dominantLanguageCode("今日はとても良い天気ですね。公園に散歩に行きましょう。"), "ja");
    EXPECT_EQ(dominantLanguageCode(""), std::nullopt);
}

TEST(WhisperTokenizer, ReplacementCharacterInTheTextItselfIsKept) {
    const auto& tokenizer = multilingualTokenizer();
    const auto ids = tokenizer.encode(" broken \uFFFD byte here");
    ASSERT_EQ(tokenizer.decode(ids), " broken \uFFFD byte here");
    const auto grouped = tokenizer.splitToWordTokens(ids);
    EXPECT_EQ(joined(grouped.wordTokens), ids);
    std::string rejoined;
    for (const auto& word : grouped.words) rejoined += word;
    EXPECT_EQ(rejoined, " broken \uFFFD byte here");
}

} // namespace
} // namespace ostrivox

/*
 * Checks that SSML text comes out as plain text plus a list of phonetic overrides. The processor
 * replaces phoneme, sub and say-as elements it can read and leaves other markup as it stands. Each
 * phoneme element also yields an override that points at its word by a zero-based index, counted
 * in the text after replacement. The tests follow that order: the text first, then the contents of
 * an override, then the indices, and at last equal results from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/SSMLProcessor.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SSMLTagParser.hpp"

namespace {

using halvenmoor::SSMLProcessor;

TEST(SSMLProcessor, ReplacesElementsAndLeavesOtherMarkup) {
    // Elements without the attribute they need stay as they are, while tag and attribute names
    // match in either case. An attribute value ends at the first quote of either kind, and the
    // first of two equal attributes wins. Replaced text is not processed again: the inner sub
    // becomes "one", but the say-as around it remains. An empty alias removes the element, and
    // entities such as &amp; are not decoded.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello world", "Hello world"},
        {"a < b and <speak>hi</speak> <break time='1s'/>", "a < b and <speak>hi</speak> <break time='1s'/>"},
        {"<phoneme alphabet='x-sampa'>word</phoneme>", "<phoneme alphabet='x-sampa'>word</phoneme>"},
        {"<phoneme>word</phoneme> <sub/>", "<phoneme>word</phoneme> <sub/>"},
        {"<SUB ALIAS='World Wide Web'>WWW</SUB>", "World Wide Web"},
        {"<sub alias=\"it's\">x</sub>", "it"},
        {"<sub alias='a' alias='b'>x</sub>", "a"},
        {"<say-as interpret-as='characters'>SSML</say-as>", "S S M L"},
        {"<say-as interpret-as='date' format='dmy'>25/12/2023</say-as>", "twenty-fifth December twenty twenty-three"},
        {"<say-as interpret-as='cardinal'><sub alias='one'>1</sub></say-as>", "<say-as interpret-as='cardinal'>one</say-as>"},
        {"<sub alias='Doctor'>Dr.</sub> and &amp; <sub alias='é'>e</sub>!", "Doctor and &amp; é!"},
        {"<sub alias=''>gone</sub>x", "x"},
    };
    for (const auto& [input, expected] : cases) {
        const auto result = SSMLProcessor::process(input);
        EXPECT_EQ(result.text, expected) << input;
        EXPECT_TRUE(result.phoneticOverrides.empty()) << input;
    }
}

TEST(SSMLProcessor, PhonemeElementsGiveOverrides) {
    const auto tomato = SSMLProcessor::process("I say <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>.");
    EXPECT_EQ(tomato.text, "I say tomato.");
    ASSERT_EQ(tomato.phoneticOverrides.size(), 1u);
    const auto& made = tomato.phoneticOverrides[0];
    EXPECT_EQ(made.wordIndex, 2u);
    // Without spaces the whole pronunciation is one token, while scalarTokens has one entry for
    // each code point, the stress mark included.
    EXPECT_EQ(made.tokens, std::vector<std::string>{"təˈmeɪtoʊ"});
    EXPECT_EQ(made.scalarTokens, (std::vector<std::string>{"t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ"}));
    EXPECT_EQ(made.raw, "təˈmeɪtoʊ");
    EXPECT_EQ(made.word, "tomato");

    const auto spaced = SSMLProcessor::process("<phoneme ph=' h ə l oʊ '>\t hello \u00A0</phoneme>");
    // Tokens split at spaces and drop the empty parts, giving 4. The scalars keep the spaces: 5 of
    // them and 5 letters make 10. The word is trimmed of the tab and the no-break space.
    ASSERT_EQ(spaced.phoneticOverrides.size(), 1u);
    EXPECT_EQ(spaced.phoneticOverrides[0].tokens, (std::vector<std::string>{"h", "ə", "l", "oʊ"}));
    EXPECT_EQ(spaced.phoneticOverrides[0].scalarTokens.size(), 10u);
    EXPECT_EQ(spaced.phoneticOverrides[0].word, "hello");

    const auto tabbed = SSMLProcessor::process("<phoneme ph='a\tb'>x</phoneme>");
    // Only spaces separate tokens; a tab stays inside one.
    EXPECT_EQ(tabbed.phoneticOverrides.at(0).tokens, std::vector<std::string>{"a\tb"});

    const auto empty = SSMLProcessor::process("<phoneme ph=''>x</phoneme>");
    // An empty pronunciation still makes an override, with one empty token and no scalars, so code
    // that reads tokens must expect an empty string.
    ASSERT_EQ(empty.phoneticOverrides.size(), 1u);
    EXPECT_EQ(empty.phoneticOverrides[0].tokens, std::vector<std::string>{""});
    EXPECT_TRUE(empty.phoneticOverrides[0].scalarTokens.empty());

    const auto tags = halvenmoor::SSMLTagParser::parse("<phoneme ph='a'>x</phoneme>");
    ASSERT_EQ(tags.size(), 1u);
    // The alphabet when the attribute is left out.
    EXPECT_EQ(tags[0].first, "ipa");
}

TEST(SSMLProcessor, WordIndicesCountWordsOfTheFinalText) {
    struct Case {
        const char* input;
        const char* text;
        std::vector<std::size_t> indices;
    };
    // A hyphen separates words, so "rock-n-roll" counts three, but the plain apostrophe in "don't"
    // does not. An element glued to earlier letters shares their word: "prex" has index 0. In the
    // emoji case the words are the emoji pair, a, b, it and s, which puts x at 5.
    const Case cases[] = {
        {"<sub alias='Doctor'>Dr.</sub> <phoneme ph='smɪθ'>Smith</phoneme>", "Doctor Smith", {1}},
        {"<phoneme ph='a'>one</phoneme> <phoneme ph='b'>two</phoneme>", "one two", {0, 1}},
        {"don't <phoneme ph='a'>x</phoneme>", "don't x", {1}},
        {"rock-n-roll <phoneme ph='a'>x</phoneme>", "rock-n-roll x", {3}},
        {"pre<phoneme ph='a'>x</phoneme>", "prex", {0}},
        // An alias of several words before the element moves it by its own words.
        {"<sub alias='the World Wide Web'>WWW</sub>, <phoneme ph='a'>x</phoneme> <sub alias='a b c'>y</sub> "
         "<phoneme ph='b'>z</phoneme>",
         "the World Wide Web, x a b c z", {4, 8}},
        // Emoji join words; full stops and U+2019 separate them.
        {"\U0001F600\U0001F600 a.b it\u2019s <phoneme ph='a'>x</phoneme>", "\U0001F600\U0001F600 a.b it\u2019s x", {5}},
        // Say-as readings count with the words they became.
        {"<say-as interpret-as='cardinal'>21</say-as> <phoneme ph='a'>x</phoneme>", "twenty-one x", {2}},
    };
    for (const auto& c : cases) {
        const auto result = SSMLProcessor::process(c.input);
        EXPECT_EQ(result.text, c.text) << c.input;
        // Collected in the order returned, so {4, 8} also checks that overrides come sorted by
        // word, although the last element is handled first.
        std::vector<std::size_t> indices;
        for (const auto& made : result.phoneticOverrides) indices.push_back(made.wordIndex);
        EXPECT_EQ(indices, c.indices) << c.input;
    }
    // Overrides of one word keep the order they were made in (the last element first).
    const auto joined = SSMLProcessor::process("<phoneme ph='a'>x</phoneme><phoneme ph='b'>y</phoneme>");
    ASSERT_EQ(joined.phoneticOverrides.size(), 2u);
    EXPECT_EQ(joined.phoneticOverrides[0].raw, "b");
    EXPECT_EQ(joined.phoneticOverrides[1].raw, "a");
}

TEST(SSMLProcessor, RunsFromManyThreadsAtOnce) {
    const std::string input = "I say <phoneme ph='x'>tomato</phoneme> <sub alias='again'>2x</sub>";
    // Made before the threads start, as the reference that each of the 50 rounds in each thread is
    // compared with, text and overrides alike.
    const auto expected = SSMLProcessor::process(input);
    std::vector<std::thread> threads;
    std::vector<bool> same(4, false);
    for (std::size_t index = 0; index < same.size(); ++index)
        threads.emplace_back([&, index] {
            bool all = true;
            for (int round = 0; round < 50; ++round) all = all && SSMLProcessor::process(input) == expected;
            same[index] = all;
        });
    for (auto& thread : threads) thread.join();
    for (const bool all : same) EXPECT_TRUE(all);
}

} // namespace

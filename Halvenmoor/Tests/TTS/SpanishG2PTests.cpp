#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/SpanishG2P.hpp"

namespace {

namespace es = halvenmoor::SpanishG2P;

struct SpanishCase {
    std::string text;
    std::string phonemes;
};

std::string spanishRulesOnly(const std::string& text) { return es::phonemize(text, {}, {}); }

TEST(SpanishG2P, WordsFollowLetterSyllableAndStressRules) {
    const std::vector<SpanishCase> cases = {
        {"casa", "kˈasa"},
        {"ciudad", "θjuðˈad"},        // second of two glides is the vowel; final d stays
        {"bien", "bjˈen"},
        {"lago", "lˈaɣo"},
        {"tengo", "tˈɛŋɡo"},          // open e before n + consonant, n assimilates
        {"mente", "mˈɛnte"},          // five letters: ordinary rules
        {"claramente", "klˈaɾamˈente"}, // stem keeps its own stress
        {"muy", "mˈuj"},
        {"hoy", "ˈoɪ"},
        {"rey", "rˈA"},
        {"buey", "bwˈA"},             // glide prefix before a diphthong symbol
        {"riel", "riˈel"},            // hiatus after an initial liquid
        {"universidad", "ˌuniβˌeɾsiðˈad"},
        {"deshacer", "dˌesaθˈeɾ"},    // medial h separates syllables, silent
        {"canción", "kanθjˈon"},      // written accent wins
        {"guerra", "ɡˈera"},
        {"ONU", "ˈonu"},              // has vowels: a word, not an acronym
        {"BBC", "bˌeβˌeθˈe"},         // spelled, only the last name keeps primary stress
        {"B", "bˈe"},
        {"Y", "i"},
        {"Çà", "kˈa"},                // foreign letters lose their diacritics, then c before a is k
        {"brr", "br"},                // no vowel: consonants, no stress
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(spanishRulesOnly(text), phonemes) << text;
}

TEST(SpanishG2P, SentencesCarryStressClassesAllophonesAndPunctuation) {
    const std::vector<SpanishCase> cases = {
        {"casa de papel", "kˈasa ðe papˈel"},
        {"casa de", "kˈasa ðˈe"},
        {"de, casa", "dˈe, kˈasa"},
        {"para ti", "pˌaɾa tˈi"},
        {"pan y vino", "pˈan i βˈino"},
        {"boca", "bˈoka"},
        {"la boca", "la βˈoka"},
        {"la dama", "la ðˈama"},
        {"sin dama", "sin dˈama"},     // after a nasal the stop stays
        {"un beso", "ˈum bˈeso"},
        {"con ganas", "koŋ ɡˈanas"},
        {"usted es", "ustˈeð ˈes"},
        {"Hola, ¿qué tal?", "ˈola, ¿kˈe tˈal?"},
        {"casa 123 casa", "kˈasa kˈasa"},
        {"casa'casa", "kˈasa kˈasa"},
        {"«casa»", "“kˈasa”"},
        {"", ""},
        {"  42 ", ""},
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(spanishRulesOnly(text), phonemes) << text;
}

TEST(SpanishG2P, LexiconOverridesStressedWordsOnly) {
    const es::PhonemeTable lower = {{"dedo", "dˈedo"}, {"de", "XX"}, {"bilbao", "bilwˈao"}};
    const es::PhonemeTable caseSensitive = {{"Bilbao", "bilβˈao"}};
    // The case-sensitive table wins for the word as written; the lower table for the rest.
    EXPECT_EQ(es::phonemize("Bilbao", lower, caseSensitive), "bilβˈao");
    EXPECT_EQ(es::phonemize("BILBAO, bilbao", lower, caseSensitive), "bilwˈao, bilwˈao");
    // Only the first sound of a stored word meets its neighbour; the rest stays as stored.
    EXPECT_EQ(es::phonemize("casa dedo", lower, caseSensitive), "kˈasa ðˈedo");
    // Unstressed function words never reach the lexicon.
    EXPECT_EQ(es::phonemize("casa de papel", lower, caseSensitive), "kˈasa ðe papˈel");
}

TEST(SpanishG2P, PronounceWordMarksStressByMode) {
    EXPECT_EQ(es::pronounceWord("para", es::Stress::primary), "pˈaɾa");
    EXPECT_EQ(es::pronounceWord("para", es::Stress::secondary), "pˌaɾa");
    EXPECT_EQ(es::pronounceWord("para", es::Stress::none), "paɾa");
    EXPECT_EQ(es::pronounceWord("Lago", es::Stress::primary), "lˈaɡo"); // no allophones here
}

} // namespace

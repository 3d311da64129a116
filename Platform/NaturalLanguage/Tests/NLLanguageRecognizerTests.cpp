/*
 * Checks language detection through the recognizer's cycle of feeding text, asking for the
 * dominant language and resetting. Text accumulates inside a recognizer, so what was processed
 * earlier affects later answers until it is reset.
 */
#include <gtest/gtest.h>

#include "Platform/NaturalLanguage/NLLanguageRecognizer.hpp"

using platform::NLLanguageRecognizer;

TEST(NLLanguageRecognizer, TellsTheDominantLanguageInPlatformCodes) {
    struct Case {
        std::string text;
        std::optional<std::string> language;
    };
    // Chinese is expected with its script, "zh-Hans", not a bare "zh". Empty text and text of only
    // digits and punctuation must give no language at all, not a default.
    const std::vector<Case> cases = {
        {"I moved to Leeds after I finished school, and my sister came with me a year later.", "en"},
        {"Je suis arrivée à Lyon quand j'avais six ans, avec ma mère et mes deux frères.", "fr"},
        {"Wir sind nach dem Krieg nach Hamburg gezogen, weil mein Vater dort Arbeit gefunden hatte.", "de"},
        {"我们在北京住了十年，然后搬到了上海，因为我父亲在那里找到了工作。", "zh-Hans"},
        {"אני גר בירושלים כבר עשר שנים ואני עובד בבית חולים גדול בעיר.", "he"},
        {"", std::nullopt},
        {"12 34 56 !!", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new recognizer for each case, as text from the previous one would otherwise count
        // towards this answer.
        NLLanguageRecognizer recognizer;
        recognizer.processString(c.text);
        EXPECT_EQ(recognizer.dominantLanguage(), c.language) << c.text;
    }
}

TEST(NLLanguageRecognizer, ProcessedTextAddsUpUntilReset) {
    NLLanguageRecognizer recognizer;
    recognizer.processString("Je suis arrivée à Lyon quand j'avais six ans,");
    recognizer.processString("avec ma mère et mes deux frères, et nous habitions près de la gare.");
    EXPECT_EQ(recognizer.dominantLanguage(), "fr");
    recognizer.reset();
    EXPECT_EQ(recognizer.dominantLanguage(), std::nullopt);
    // Ill-formed UTF-8 is no failure.
    recognizer.processString(std::string("The interview was recorded at home \xC3( in the kitchen, with the radio on."));
    // In the text above, \xC3 opens a two-byte sequence that "(" cannot continue; the words around
    // it must still decide the language.
    EXPECT_EQ(recognizer.dominantLanguage(), "en");
}

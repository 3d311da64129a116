/*
 * Checks the steps that turn a raw utterance into finished text, mostly as tables of input and
 * exact output. A snippet that matches the whole utterance gives its expansion untouched and ends
 * the work. Otherwise spoken punctuation, where the style uses it, runs before the dictionary, the
 * style then cleans up that result, and a prefix and suffix go around whatever is not empty. The
 * order matters because each step sees the output of the one before.
 */
#include <gtest/gtest.h>

#include "VellacordCore/Dictation/DictationText.hpp"

namespace vellacord {
namespace {

DictionaryEntry entry(std::string heard, std::string replacement) {
    return DictionaryEntry(platform::UUID(), std::move(heard), std::move(replacement));
}

Snippet snippet(std::string trigger, std::string expansion) { return Snippet{platform::UUID(), std::move(trigger), std::move(expansion)}; }

TEST(DictationText, BuiltInStylesProcessUtterancesExactly) {
    struct Case {
        const char* text;
        const DictationStyle& style;
        std::string expected;
    };
    // With clean, "so um i think, uh, it works" loses both fillers and their commas, then gains
    // two capitals and a period. The message style does the same but adds no period, verbatim only
    // trims the ends, and notes makes a bullet of each sentence, where "third," ends in a period
    // in place of its comma. In "yes Comma. no" the period after the spoken word is swallowed,
    // which leaves "Yes, no".
    const Case cases[] = {
        {"", DictationStyle::clean(), ""},
        {" \n\t ", DictationStyle::spoken(), ""},
        {"Um, uh.", DictationStyle::clean(), ""},
        {"um hello", DictationStyle::clean(), "Hello."},
        {"so um i think, uh, it works", DictationStyle::clean(), "So I think it works."},
        {"So, um, I think, uh, yes", DictationStyle::message(), "So I think yes"},
        {"so um i think", DictationStyle::verbatim(), "so um i think"},
        {"  hello  ,world  ", DictationStyle::verbatim(), "hello  ,world"},
        {"hello comma how are you question mark new line thanks", DictationStyle::spoken(), "Hello, how are you?\nThanks"},
        {"yes Comma. no", DictationStyle::spoken(), "Yes, no"},
        {"yes COMMA no", DictationStyle::spoken(), "Yes, no"},
        {"commas and recomma", DictationStyle::spoken(), "Commas and recomma"},
        {"one new paragraph two exclamation point", DictationStyle::spoken(), "One\n\nTwo!"},
        {"comma in words stays", DictationStyle::clean(), "Comma in words stays."},
        {"first point. second point", DictationStyle::notes(), "- First point.\n- Second point."},
        {"first? second!\nthird,", DictationStyle::notes(), "- First?\n- Second!\n- Third."},
        {"um, uh", DictationStyle::notes(), ""},
        {"hello. what? yes! ok", DictationStyle::message(), "Hello. What? Yes! Ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationText::process(c.text, {}, {}, c.style), c.expected) << c.text << " / " << c.style.id;
}

TEST(DictationText, SnippetsMatchTheWholeUtteranceOnly) {
    DictationStyle wrapped = DictationStyle::clean();
    wrapped.prefix = "> ";
    wrapped.suffix = " <";
    // The second and third triggers share the key "e mail sig", so list order decides between
    // them. The empty trigger is there to prove that blank input does not pick it.
    const std::vector<Snippet> snippets = {snippet("my address", "1 Main St\nApt 2"), snippet("e-mail sig", "Best, Ana"),
                                           snippet("E mail SIG!", "second"), snippet("", "never")};
    EXPECT_EQ(DictationText::process(" My address. ", {}, snippets, wrapped), "1 Main St\nApt 2");
    EXPECT_EQ(DictationText::process("my address please", {}, snippets, wrapped), "> My address please. <");
    EXPECT_EQ(DictationText::process("E mail sig", {}, snippets, wrapped), "Best, Ana") << "the first of equal keys wins";
    EXPECT_EQ(DictationText::process("  ", {}, snippets, wrapped), "") << "an empty trigger never matches";
    // Blanks count when keys are compared, so "e mail sig" and "email sig" differ.
    EXPECT_FALSE(DictationText::matchSnippet("E mail sig", {snippet("email sig", "x")}));
    EXPECT_FALSE(DictationText::matchSnippet("!!", snippets)) << "an empty key matches nothing";
    // A snippet beats the dictionary and the style.
    EXPECT_EQ(DictationText::process("my address", {entry("address", "ADDRESS")}, snippets, DictationStyle::notes()),
              "1 Main St\nApt 2");

    // A key is lower-case, with each run of punctuation and white space turned into one blank and
    // the ends trimmed. The no-break space is white space here too, and accents stay.
    EXPECT_EQ(DictationText::normalizedKey("E-mail  Sig!"), "e mail sig");
    EXPECT_EQ(DictationText::normalizedKey("Don't"), "don t");
    EXPECT_EQ(DictationText::normalizedKey(" Café\u00A0NO.\n5 "), "café no 5");
    EXPECT_EQ(DictationText::normalizedKey("?!"), "");

    // Prefix and suffix wrap every non-empty result, and nothing else.
    EXPECT_EQ(DictationText::process("hi", {}, {}, wrapped), "> Hi. <");
    EXPECT_EQ(DictationText::process("um", {}, {}, wrapped), "");
}

TEST(DictationText, DictionaryReplacesWholeWordsLongestFirst) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<DictionaryEntry> entries;
        std::string expected;
    };
    // Entries run one after another, longest heard text first, whatever their place in the list.
    // So "i love new york" becomes "i love New York City", and "york" then makes it "i love New
    // Yorkshire City". Both sides are plain text: "c++" is no pattern and "$1" no group reference.
    // With equal lengths, the first entry turns "ab" into "x" and the second finds nothing left to
    // match.
    const std::vector<Case> cases = {
        {"longer first, shorter sees the result", "i love new york", {entry("york", "Yorkshire"), entry("new york", "New York City")},
         "i love New Yorkshire City"},
        {"any case, any white space between words", "NEW\n  York is big", {entry("new york", "NYC")}, "NYC is big"},
        {"whole words only", "newyork yorker york", {entry("york", "Y")}, "newyork yorker Y"},
        {"replacement taken literally", "pay cash now", {entry("cash", "$1 \\0 \\")}, "pay $1 \\0 \\ now"},
        {"heard text with pattern characters", "use c++ (and) .*", {entry("c++", "C plus plus"), entry(".*", "dot star")},
         "use C plus plus (and) dot star"},
        {"blank heard text changes nothing", "a b", {entry(" \t", "x"), entry("", "y")}, "a b"},
        {"heard text is trimmed", "go west", {entry("  west\n", "East")}, "go East"},
        {"diacritics count", "cafe café", {entry("café", "Coffee")}, "cafe Coffee"},
        {"equal lengths keep list order", "ab", {entry("ab", "x"), entry("AB", "y")}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(DictationText::applyDictionary(c.text, c.entries), c.expected) << c.name;

    // The dictionary runs for every style; an emptied phrase leaves its blanks to the style.
    const std::vector<DictionaryEntry> drop = {entry("foo", "")};
    // Removing "foo" leaves the blank from each side of it; verbatim keeps both, and clean folds
    // them into one.
    EXPECT_EQ(DictationText::process("say foo now", drop, {}, DictationStyle::verbatim()), "say  now");
    EXPECT_EQ(DictationText::process("say foo now", drop, {}, DictationStyle::clean()), "Say now.");
    // A replacement that makes a filler sound is removed with the fillers.
    EXPECT_EQ(DictationText::process("yes hesitate no", {entry("hesitate", "um")}, {}, DictationStyle::clean()), "Yes no.");
    // Spoken punctuation runs first, so the dictionary never sees the word "comma".
    EXPECT_EQ(DictationText::process("a comma b", {entry("comma", "COMMA")}, {}, DictationStyle::spoken()), "A, b");
}

// Calling each step by itself shows what it leaves to the others. Spoken punctuation takes the
// blank before the word and a mark right after it, so "done period." ends in one period, but the
// blank after a new line stays for tidySpacing to remove. endingWithPeriod drops trailing commas
// and blanks, adds nothing after a colon or question mark, and keeps empty text empty.
TEST(DictationText, HelperStepsGiveTheirExactResults) {
    struct Case {
        std::string (*step)(std::string_view);
        const char* name;
        std::string text;
        std::string expected;
    };
    // tidySpacing adds a blank in "a:b" but not in "12:30", "1,000" or "C:/Users". It removes
    // zero-width characters except the joiner U+200D, without which the emoji would fall apart
    // into two. For capitals, an opening quote or bracket may stand before the first letter, while
    // a digit or a closing mark there prevents the change, as in ") x. ) y". A letter with a
    // combining accent keeps it, and "ßig" stays as it is.
    const std::vector<Case> cases = {
        {DictationText::applySpokenPunctuation, "spoken", "hello comma world", "hello, world"},
        {DictationText::applySpokenPunctuation, "spoken", "done period.", "done."},
        {DictationText::applySpokenPunctuation, "spoken", "first new line second", "first\n second"},
        {DictationText::applySpokenPunctuation, "spoken", "a full  stop b semicolon c colon", "a. b; c:"},
        {DictationText::applySpokenPunctuation, "spoken", "periodic colonel", "periodic colonel"},
        {DictationText::tidySpacing, "tidy", "Hello ,world", "Hello, world"},
        {DictationText::tidySpacing, "tidy", "at 12:30 on 1,000 files in C:/Users", "at 12:30 on 1,000 files in C:/Users"},
        {DictationText::tidySpacing, "tidy", "a:b", "a: b"},
        {DictationText::tidySpacing, "tidy", "a  \t b\tc", "a b\tc"},
        {DictationText::tidySpacing, "tidy", "one  \n  two", "one\ntwo"},
        {DictationText::tidySpacing, "tidy", " ,; :hello ", "hello"},
        {DictationText::tidySpacing, "tidy", "a\u200Bb\u2060c\uFEFF", "abc"},
        {DictationText::tidySpacing, "tidy", "coder \U0001F469\u200D\U0001F4BB here", "coder \U0001F469\u200D\U0001F4BB here"},
        {DictationText::capitalizingSentences, "capitals", "hello. what? yes! ok", "Hello. What? Yes! Ok"},
        {DictationText::capitalizingSentences, "capitals", "one\ntwo", "One\nTwo"},
        {DictationText::capitalizingSentences, "capitals", "i'm sure i’ll go", "I'm sure I’ll go"},
        {DictationText::capitalizingSentences, "capitals", "the pi ski i", "The pi ski I"},
        {DictationText::capitalizingSentences, "capitals", "3 apples. 3.5 pears", "3 apples. 3.5 pears"},
        {DictationText::capitalizingSentences, "capitals", "ßig. \"quoted. (open", "ßig. \"Quoted. (Open"},
        {DictationText::capitalizingSentences, "capitals", "end.) more. \u00E9t\u00E9", "End.) More. \u00C9t\u00E9"},
        {DictationText::capitalizingSentences, "capitals", "he said \u201Cstop!\u201D then \"why?\" she", "He said \u201Cstop!\u201D Then \"why?\" She"},
        {DictationText::capitalizingSentences, "capitals", ") x. ) y", ") x. ) y"},
        {DictationText::capitalizingSentences, "capitals", "e\u0301cole", "E\u0301cole"},
        {DictationText::endingWithPeriod, "period", "Hello,,", "Hello."},
        {DictationText::endingWithPeriod, "period", "Hello, ", "Hello."},
        {DictationText::endingWithPeriod, "period", "Done.", "Done."},
        {DictationText::endingWithPeriod, "period", "Wait:", "Wait:"},
        {DictationText::endingWithPeriod, "period", "Really?", "Really?"},
        {DictationText::endingWithPeriod, "period", ", \t", ""},
        {DictationText::endingWithPeriod, "period", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.step(c.text), c.expected) << c.name << ": " << c.text;

    // Closing marks stay with the sentence they close.
    EXPECT_EQ(DictationText::splitSentences("end of it.) more"), (std::vector<std::string>{"end of it.)", "more"}));
    // A mark inside a word ends nothing, so "a.b" stays whole, and several closing quotes in a row
    // all stay with their sentence.
    EXPECT_EQ(DictationText::splitSentences("a.b \"c?\"\u2019 d"), (std::vector<std::string>{"a.b \"c?\"\u2019", "d"}));
    EXPECT_EQ(DictationText::splitSentences(" a. \n\n b?c! \t"), (std::vector<std::string>{"a.", "b?c!"}));
    // Blank text gives no sentence at all, not one empty sentence.
    EXPECT_TRUE(DictationText::splitSentences(" \n\t").empty());
}

} // namespace
} // namespace vellacord

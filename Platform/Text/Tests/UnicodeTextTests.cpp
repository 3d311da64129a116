/*
 * Checks Unicode-aware operations on UTF-8 strings: comparison, counting and splitting by
 * user-perceived characters, trimming, normalisation, case conversion, search and replacement,
 * encoding checks and conversions, and a sort order that reads numbers by value. Much of it rests
 * on canonical equivalence, so that composed and decomposed spellings of one text behave alike,
 * and on never cutting a character in two. Most tests loop over a table of cases and print the
 * case on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"

namespace platform {
namespace {

// The two spellings take five and six bytes, so an ordinary string comparison tells them apart.
// Tests below use the pair where that difference must not show.
const std::string composedE = "caf\u00e9";     // é as one scalar
const std::string decomposedE = "cafe\u0301";  // e + combining acute

TEST(UnicodeText, CanonicallyEquivalentTextsAreEqualAndOrderedAlike) {
    EXPECT_TRUE(canonicallyEqual(composedE, decomposedE));
    EXPECT_EQ(canonicalCompare(composedE, decomposedE), 0);
    EXPECT_FALSE(canonicallyEqual(std::string("cafe"), composedE));
    EXPECT_LT(canonicalCompare("Anna", "Bob"), 0);
    EXPECT_GT(canonicalCompare(decomposedE, "cafe"), 0);

    // Both containers treat canonically equivalent strings as one key: the second insert leaves
    // the set at one element, and an entry stored under one spelling is found under the other.
    TextSet set{composedE};
    set.insert(decomposedE);
    EXPECT_EQ(set.size(), 1u);
    TextMap<int> map{{decomposedE, 1}};
    EXPECT_EQ(map.count(composedE), 1u);
}

TEST(UnicodeText, CaseInsensitiveEqualityFoldsCaseAndKeepsAccentsAndSpaces) {
    // Folding can change the length, as ß equals SS, and it works across spellings: the Greek pair
    // differs both in case and in how its accent is encoded. Accents and a trailing space still
    // make texts differ.
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {{"ana", "Ana", true},           {"STRASSE", "stra\u00dfe", true}, {"CAF\u00c9", decomposedE, true},
                 {"\u03a3\u03bf\u03c6\u03af\u03b1", "\u03c3\u03bf\u03c6\u03b9\u0301\u03b1", true},
                 {"Ana ", "ana", false},         {"cafe", composedE, false},          {"", "", true}};
    for (const auto& c : cases) EXPECT_EQ(caseInsensitiveEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // Counting bytes or scalars would go wrong here: the family emoji is 18 bytes and five
    // scalars, joined by U+200D into one character.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {decomposedE, 4},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // family emoji, one character
        {"\U0001F44D\U0001F3FD", 1},                        // thumbs up with a skin tone
        {"\u4F60\u597D", 2},
        {"\r\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(UnicodeText, SplitsAndTrimsAtUnicodeWhitespace) {
    // The no-break space and the ideographic space separate words too, and white space at either
    // end adds no empty pieces.
    EXPECT_EQ(splitAtWhitespace("  one\ttwo\u00A0three\u3000four\n"),
              (std::vector<std::string>{"one", "two", "three", "four"}));
    // A combining mark stays with its letter; emoji sequences are not split.
    EXPECT_EQ(splitAtWhitespace(decomposedE + " \U0001F468\u200D\U0001F469"),
              (std::vector<std::string>{decomposedE, "\U0001F468\u200D\U0001F469"}));
    EXPECT_TRUE(splitAtWhitespace(" \n\t ").empty());
    // The line separator U+2028 and CR LF are trimmed along with the blanks, while the space
    // between the words stays.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\u2028 Field team \u00A0\r\n"), "Field team");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
    // The paragraph separator U+2029 follows a space, and the two together make a single gap.
    EXPECT_EQ(splitAtWhitespaceAndNewlines("  Field\nteam \u2029x"), (std::vector<std::string>{"Field", "team", "x"}));
}

TEST(UnicodeText, FindsTheFirstScalarOfTheLastCharacter) {
    // The last scalar is the combining accent, but the last character begins at the e before it.
    EXPECT_EQ(firstScalarOfLastCharacter(decomposedE), U'e');
    EXPECT_EQ(firstScalarOfLastCharacter("ab"), U'b');
    EXPECT_EQ(firstScalarOfLastCharacter("x\u6771"), U'\u6771');
    // Empty text has no last character, so there is no value to return.
    EXPECT_FALSE(firstScalarOfLastCharacter("").has_value());
}

TEST(UnicodeText, NormalisesCasesAndFoldsDiacritics) {
    struct Case {
        const char* name;
        // Holds the result already: the rows call the functions while the table is built, and the
        // loop below just compares.
        std::string input;
        std::string output;
    };
    // The canonical forms keep the ligature U+FB01, while the compatibility forms turn it into
    // "fi". Lowercasing looks at context, as a capital sigma at the end of a word becomes the
    // final form U+03C2. Trimming blanks stops at a newline, which is why "a b" keeps its line
    // break. Diacritic folding removes marks that can be separated from their letter; ø has no
    // such decomposition and stays, as does the spacing vowel sign.
    const std::vector<Case> cases = {
        {"nfd", normalized("\u00e9\uFB01", NormalizationForm::nfd), "e\u0301\uFB01"},
        {"nfc", normalized("e\u0301\uFB01", NormalizationForm::nfc), "\u00e9\uFB01"},
        {"nfkd", normalized("\u00e9\uFB01\u2460", NormalizationForm::nfkd), "e\u0301fi1"},
        {"nfkc", normalized("e\u0301\uFB01\u00B2", NormalizationForm::nfkc), "\u00e9fi2"},
        {"ill-formed", normalized("a\xC3", NormalizationForm::nfc), "a\uFFFD"},
        {"lower", lowercased("\u1E9EIG \u0130 ABC"), "\u00dfig i\u0307 abc"},
        {"final sigma", lowercased("\u039F\u0394\u039F\u03A3"), "\u03bf\u03b4\u03bf\u03c2"},
        {"lower ascii", lowercased("Zed QUAY_9 -x"), "zed quay_9 -x"},
        {"lower ascii then more", lowercased("ABC \u00C9T\u00C9 Q"), "abc \u00e9t\u00e9 q"},
        {"upper", uppercased("stra\u00dfe"), "STRASSE"},
        {"case fold", caseFolded("Caf\u00c9 STRA\u00dfE \u0130"), "caf\u00e9 strasse i\u0307"},
        {"trim blanks", trimmingHorizontalWhitespace("\t\u00a0 a b\n \u3000"), "a b\n"},
        {"fold", foldingDiacritics("Cr\u00e8me Bru\u0302le\u0301e \u00f8"), "Creme Brulee \u00f8"},
        {"fold keeps spacing marks", foldingDiacritics("\u0915\u093F"), "\u0915\u093F"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.input, c.output) << c.name;
}

TEST(UnicodeText, ConvertsBetweenUtf8Utf16AndScalars) {
    EXPECT_EQ(utf16FromUtf8("a\u00e9\U0001F600"), std::u16string(u"a\u00e9\U0001F600"));
    EXPECT_EQ(utf8FromUtf16(u"a\U0001F600"), "a\U0001F600");
    // An unpaired surrogate cannot be UTF-8: it becomes U+FFFD.
    EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb");
    // One U+FFFD per maximal ill-formed subpart: a truncated 3-byte sequence is one, a stray
    // continuation byte another.
    EXPECT_EQ(validUtf8("\xE2\x82" "x\x80" "y"), "\uFFFDx\uFFFDy");
    // A surrogate and 0x110000, the first value past the Unicode range, are each replaced by their
    // own U+FFFD and not dropped.
    EXPECT_EQ(utf8FromScalars({U'a', char32_t(0xD800), char32_t(0x110000), U'\U0001F600'}), "a\uFFFD\uFFFD\U0001F600");
    // Offsets are in units of the string passed in, here UTF-16, and include both 0 and the
    // length. Four characters therefore give five boundaries: e with its accent ends at 2, x at 3,
    // CR LF at 5 and the emoji, a surrogate pair, at 7.
    EXPECT_EQ(characterBoundaries(std::u16string_view(u"e\u0301x\r\n\U0001F600")), (std::vector<std::size_t>{0, 2, 3, 5, 7}));
    EXPECT_EQ(characterBoundaries(std::string_view("ab")), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(UnicodeText, TellsCategoriesAndWhitespaceClasses) {
    struct Case {
        char32_t scalar;
        GeneralCategory category;
        bool horizontal;
        bool whitespace;
    };
    // Newline and line separator are white space but not horizontal, whereas the tab is both
    // despite its control category. The zero width space is neither. The Cn row holds as long as
    // U+0378 stays unassigned.
    const std::vector<Case> cases = {
        {U'A', GeneralCategory::Lu, false, false},  {U'\u01C5', GeneralCategory::Lt, false, false},
        {U'\u0301', GeneralCategory::Mn, false, false}, {U'_', GeneralCategory::Pc, false, false},
        {U'\u00BF', GeneralCategory::Po, false, false}, {U' ', GeneralCategory::Zs, true, true},
        {U'\u3000', GeneralCategory::Zs, true, true},  {U'\t', GeneralCategory::Cc, true, true},
        {U'\n', GeneralCategory::Cc, false, true},     {U'\u2028', GeneralCategory::Zl, false, true},
        {U'\u200B', GeneralCategory::Cf, false, false}, {U'\uE000', GeneralCategory::Co, false, false},
        {char32_t(0x0378), GeneralCategory::Cn, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generalCategory(c.scalar), c.category) << std::hex << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(isHorizontalWhitespaceScalar(c.scalar), c.horizontal) << std::hex << static_cast<unsigned>(c.scalar);
        // The white space test takes a character as UTF-8, so the scalar is encoded first.
        // appendUtf8 adds to its target, hence a new string in each round.
        std::string character;
        appendUtf8(character, c.scalar);
        EXPECT_EQ(isWhitespaceCharacter(character), c.whitespace) << std::hex << static_cast<unsigned>(c.scalar);
    }
    // Closing quotation marks count as punctuation, mathematical symbols such as the plus sign do
    // not.
    EXPECT_TRUE(isPunctuationCategory(GeneralCategory::Pf));
    EXPECT_FALSE(isPunctuationCategory(GeneralCategory::Sm));
}

TEST(UnicodeText, SearchesByCanonicalEquivalenceWithoutSplittingCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string target;
        std::vector<TextMatch> matches;
    };
    // Each match is a byte offset and a length in the searched text, not in the target: the
    // five-byte target matches six bytes at 0 and then five at 7. After a match the search resumes
    // behind it, so "aaa" holds "aa" once, and an empty target matches nowhere.
    const std::vector<Case> cases = {
        {"composed finds decomposed", "cafe\u0301 caf\u00e9", "caf\u00e9", {{0, 6}, {7, 5}}},
        {"base letter not inside a character", "cafe\u0301", "cafe", {}},
        {"mark alone not inside a character", "e\u0301", "\u0301", {}},
        {"ascii", "abab", "ab", {{0, 2}, {2, 2}}},
        {"carriage return stays with its line feed", "a\r\nb", "\r", {}},
        {"empty target", "abc", "", {}},
        {"non-overlapping", "aaa", "aa", {{0, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalOccurrences(c.text, c.target), c.matches) << c.name;
    // All six bytes of the decomposed word are replaced; stopping at the target's own five would
    // leave part of the accent behind.
    EXPECT_EQ(replacingCanonicalOccurrences("cafe\u0301 au lait", "caf\u00e9", "tea"), "tea au lait");
}

TEST(UnicodeText, ChecksUtf8Strictly) {
    // Lead and continuation bytes that fit together are not enough: C0 AF works out to 0x2F, ED A0
    // 80 to U+D800 and F4 90 80 80 to U+110000, and all three are refused. Empty text is well
    // formed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"caf\u00e9 \u20ac \U0001F600", true},
        {"\x80", false},                  // a lone continuation byte
        {"\xC3", false},                  // a cut sequence
        {"\xC0\xAF", false},              // an overlong "/"
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // past U+10FFFF
        {"ok\xFF", false},
    };
    for (const auto& [bytes, wellFormed] : cases) EXPECT_EQ(isWellFormedUtf8(bytes), wellFormed) << bytes;
}

TEST(UnicodeText, TellsUppercaseScalars) {
    EXPECT_TRUE(isUppercaseScalar(U'A'));
    EXPECT_TRUE(isUppercaseScalar(U'\u00C9'));
    EXPECT_TRUE(isUppercaseScalar(U'\u2160'));  // ROMAN NUMERAL ONE is Uppercase but no letter Lu
    EXPECT_FALSE(isUppercaseScalar(U'a'));
    EXPECT_FALSE(isUppercaseScalar(U'1'));
}

} // namespace
} // namespace platform

TEST(UnicodeText, LocalizedStandardOrderComparesNumbersByValueAndIgnoresCase) {
    struct Case {
        std::string first;
        std::string second;
    };
    // Compared as plain text, "10" would sort before "9"; here the digits are read as a number. In
    // the fourth row the numbers decide although the accents differ too, and in the last the
    // folders b and c decide before the file names are reached.
    const std::vector<Case> ordered = {
        {"Scan 9.png", "Scan 10.png"},
        {"/a/scan2.png", "/a/SCAN10.png"},
        {"apple", "Banana"},
        {"Résumé 1", "resume 2"},
        {"/in/b/x.png", "/in/c/a.png"},
    };
    // Both directions are checked, since a sort needs the sign to flip when the arguments are
    // swapped.
    for (const Case& c : ordered) {
        EXPECT_LT(platform::localizedStandardCompare(c.first, c.second), 0) << c.first << " / " << c.second;
        EXPECT_GT(platform::localizedStandardCompare(c.second, c.first), 0) << c.first << " / " << c.second;
    }
    // Equal but for case: ordered, never equal, and the same way both ways round.
    const int upperFirst = platform::localizedStandardCompare("SCAN.png", "scan.png");
    // Which of the two names comes first is left open. What counts is that the result is not zero,
    // so sorting gives names that differ in case alone a fixed order, whatever order they arrive
    // in.
    EXPECT_NE(upperFirst, 0);
    EXPECT_EQ(platform::localizedStandardCompare("scan.png", "SCAN.png"), -upperFirst);
    EXPECT_EQ(platform::localizedStandardCompare("same", "same"), 0);
}

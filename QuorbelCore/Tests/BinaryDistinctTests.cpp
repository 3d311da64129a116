/*
 * Checks a string type whose identity is its UTF-16 code units while its positions count
 * user-perceived characters. Nearly every case relies on é having two spellings, one unit or two,
 * that Unicode treats as equivalent but that must stay separate keys. The tests follow that rule
 * through equality, hashing, ordering, affixes, slicing and map merging, and replacement is the
 * exception that matches equivalent text.
 */
#include "QuorbelCore/Tokenizers/BinaryDistinct.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace quorbel {
namespace {

// U+00E9 is one code unit; "e" with the combining accent U+0301 is two. Both display as the same
// single character.
const std::string precomposed = "\u00e9";
const std::string decomposed = "e\u0301";

TEST(BinaryDistinctString, KeepsCanonicallyEquivalentKeysApart) {
    const BinaryDistinctString a(precomposed);
    const BinaryDistinctString b(decomposed);
    EXPECT_NE(a, b);
    // count() gives characters, so it is 1 for both spellings; value() holds the code units, so
    // the sizes are 1 and 2.
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_EQ(a.value().size(), 1u);
    EXPECT_EQ(b.value().size(), 2u);
    BinaryDistinctDictionary<int> map{{a, 1}, {b, 2}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(BinaryDistinctString(decomposed)), 2);

    // The same units are the same key however the value was made.
    const BinaryDistinctString fromUnits(std::u16string(u"e\u0301"));
    const BinaryDistinctString fromLiteral = "e\u0301";
    const BinaryDistinctString fromCharacters(std::vector<BinaryDistinctCharacter>{BinaryDistinctCharacter(decomposed)});
    EXPECT_EQ(fromUnits, b);
    EXPECT_EQ(fromLiteral, b);
    EXPECT_EQ(fromCharacters, b);
    // Equal keys must hash alike, or a map lookup would miss an entry depending on how the key was
    // built.
    EXPECT_EQ(std::hash<BinaryDistinctString>{}(fromUnits), std::hash<BinaryDistinctString>{}(b));
    EXPECT_EQ(b.string(), decomposed);
}

TEST(BinaryDistinctString, OrdersByCodeUnits) {
    struct Case {
        BinaryDistinctString smaller;
        BinaryDistinctString larger;
    };
    // U+1F600 is stored as the surrogates D83D DE00, so it sorts before U+FF21 although its code
    // point is larger. Sorting by code points or by UTF-8 bytes would give the opposite order.
    const std::vector<Case> cases = {
        {"a", "b"}, {"ab", "abc"}, {"", "a"}, {"Z", "a"}, {"\U0001F600", "\uFF21"}, {"\u00e9", "\uE000"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.smaller, c.larger) << c.smaller.string() << " < " << c.larger.string();
        EXPECT_FALSE(c.larger < c.smaller);
        // Nothing is less than itself, which sorting and ordered containers depend on.
        EXPECT_FALSE(c.smaller < c.smaller);
    }
}

TEST(BinaryDistinctString, TestsAffixesAndCombines) {
    const BinaryDistinctString word = "##ing";
    EXPECT_TRUE(word.hasPrefix(""));
    EXPECT_TRUE(word.hasPrefix("##"));
    EXPECT_TRUE(word.hasSuffix("ing"));
    // An affix longer than the word is simply no match; the comparison must not reach before the
    // start of the word.
    EXPECT_FALSE(word.hasSuffix("x##ing"));
    // Affixes compare units, so the two spellings of é do not match here, unlike in the
    // replacement below.
    EXPECT_FALSE(BinaryDistinctString(decomposed).hasPrefix(precomposed));
    // Joining appends units without normalising. The accent attaches to the b for display, but the
    // units remain a, b, U+0301.
    EXPECT_EQ(BinaryDistinctString("ab") + BinaryDistinctString("\u0301"), BinaryDistinctString("ab\u0301"));
    // The capital sharp s, U+1E9E, lowercases to the single letter U+00DF and not to "ss".
    EXPECT_EQ(BinaryDistinctString("\u1E9EIG").lowercased(), BinaryDistinctString("\u00dfig"));
    // Replacement finds canonically equivalent text.
    EXPECT_EQ(BinaryDistinctString("caf" + decomposed + "!").replacingOccurrences("caf" + precomposed, "tea"),
              BinaryDistinctString("tea!"));
}

TEST(BinaryDistinctString, PositionsAndSlicesCountCharacters) {
    // Four code units but three characters, so every position after the first differs between the
    // two ways of counting.
    const BinaryDistinctString text("e\u0301xy");
    EXPECT_EQ(text.count(), 3u);
    struct Case {
        std::size_t lower, upper;
        std::string units;
    };
    // Slice bounds are half-open character positions: 1 to 3 skips both units of é and gives "xy",
    // while 0 to 1 takes both. Equal bounds give an empty string, even at the very end.
    for (const Case& c : {Case{1, 3, "xy"}, Case{0, 1, decomposed}, Case{0, 0, ""}, Case{3, 3, ""}, Case{0, 3, "e\u0301xy"}})
        EXPECT_EQ(text.slice(c.lower, c.upper), BinaryDistinctString(c.units)) << c.lower << "…" << c.upper;
    EXPECT_EQ(text.slice(1), BinaryDistinctString("xy"));

    EXPECT_EQ(text.index(0, 3), 3);
    EXPECT_EQ(text.index(3, -1), 2);
    // The third argument is a limit. Landing exactly on it is allowed, while a move that would
    // pass it gives nothing instead of stopping the program.
    EXPECT_EQ(text.index(0, 2, 2), 2);
    EXPECT_EQ(text.index(0, 3, 2), std::nullopt);

    const auto characters = BinaryDistinctString("e\u0301x").characters();
    ASSERT_EQ(characters.size(), 2u);
    EXPECT_EQ(characters[0].bytes, (std::u16string{0x65, 0x301}));
    EXPECT_EQ(characters[1].bytes, (std::u16string{0x78}));
    EXPECT_EQ(characters[0].description(), "BinaryDistinctCharacter('e\u0301', bytes: [\"0x65\", \"0x301\"])");
    EXPECT_EQ(BinaryDistinctCharacter("a").description(), "BinaryDistinctCharacter('a', bytes: [\"0x61\"])");
}

TEST(BinaryDistinctStringDeathTest, StopsOnPositionsOutOfBounds) {
    // This style runs each death check in a freshly started copy of the test program, which avoids
    // forking a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BinaryDistinctString text("e\u0301x");
    // The text has three units but two characters, so position 3 would pass a check made against
    // units.
    EXPECT_DEATH((void)text.index(0, 3), "Index out of bounds");
    EXPECT_DEATH((void)text.index(1, -2), "Index out of bounds");
    EXPECT_DEATH((void)text.slice(1, 3), "Index out of bounds");
    // Reversed bounds are refused as well, though each of them is within the text.
    EXPECT_DEATH((void)text.slice(2, 1), "Index out of bounds");
}

TEST(BinaryDistinctString, MergesMapsKeyedByEitherStringType) {
    BinaryDistinctDictionary<int> receiver{{"a", 1}, {"b", 2}};
    const std::unordered_map<std::string, int> incoming{{"b", 20}, {decomposed, 30}};
    // The combining function receives the present value first and the incoming one second, and
    // runs for keys found in both maps.
    const auto keepIncoming = [](int, int next) { return next; };
    const auto merged = merging(receiver, incoming, keepIncoming);
    // merging returns a new map and leaves its receiver alone; merge below changes the receiver in
    // place, so "a" becomes 1 + 5 = 6.
    EXPECT_EQ(receiver, (BinaryDistinctDictionary<int>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(merged, (BinaryDistinctDictionary<int>{{"a", 1}, {"b", 20}, {decomposed, 30}}));
    merge(receiver, BinaryDistinctDictionary<int>{{"a", 5}}, [](int present, int next) { return present + next; });
    EXPECT_EQ(receiver.at("a"), 6);
}

} // namespace
} // namespace quorbel

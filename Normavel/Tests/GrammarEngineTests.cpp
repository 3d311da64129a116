/*
 * Checks the grammar engine from the file bytes up: loading, best-path rewriting, the tag text
 * between passes and the spacing around punctuation. Grammars are built by hand: fst_file writes
 * the states as bytes, gzip_member packs them and load_grammar reads them back, a chain that
 * tiny_grammar wraps. The death tests send damaged or unsuitable bytes down the same road and
 * expect the process to end with a message. The tag tests need no grammar and work on field lists
 * built with text and nested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Normavel/fst/driver/Grammar.hpp"
#include "Normavel/fst/driver/Gzip.hpp"
#include "Normavel/fst/driver/Pipeline.hpp"
#include "Normavel/fst/driver/Tags.hpp"

namespace {

using normavel::fst::driver::apply_fst;
using normavel::fst::driver::Field;
using normavel::fst::driver::FieldList;
using normavel::fst::driver::Grammar;
using normavel::fst::driver::PreserveOrder;
using normavel::fst::driver::Val;

// A transducer written in the vector file format by hand, so the tests see the loader read the
// very bytes the format prescribes.
struct TinyArc {
    // Labels are byte values and 0 means no byte: an arc with 0 here reads nothing, and one with 0
    // as its output writes nothing. Weights are costs, so the path with the lowest sum wins.
    std::uint32_t in;
    std::uint32_t out;
    float weight;
    std::uint32_t next;
};
// A state is known by its position in the vector, which is what the start number and the next
// field of an arc refer to.
struct TinyState {
    bool final = false;
    std::vector<TinyArc> arcs;
};

// Copies the value as it lies in memory, in the byte order of the host. Call sites name T
// explicitly because it fixes the width of the field in the file; a deduced type could shift
// everything after it.
template <class T>
void put(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Strings are stored as a 32-bit length and then the bytes, with no terminator.
void put_text(std::string& bytes, const std::string& text) {
    put<std::int32_t>(bytes, static_cast<std::int32_t>(text.size()));
    bytes += text;
}

// The order and width of these fields are the file format itself, so no line may be moved or
// change its type. The type name is a parameter so that a death test can write a well-formed file
// of another kind.
std::string fst_file(const std::vector<TinyState>& states, std::int64_t start, const std::string& type = "vector") {
    std::string bytes;
    put<std::int32_t>(bytes, 2125659606);
    put_text(bytes, type);
    put_text(bytes, "standard");
    put<std::int32_t>(bytes, 2);
    put<std::int32_t>(bytes, 0);
    put<std::uint64_t>(bytes, 0);
    put<std::int64_t>(bytes, start);
    put<std::int64_t>(bytes, static_cast<std::int64_t>(states.size()));
    put<std::int64_t>(bytes, 0);
    for (const TinyState& state : states) {
        // Every state stores a final weight: 0 lets a path end here at no cost, and infinity means
        // that no path may end here.
        put<float>(bytes, state.final ? 0.0f : std::numeric_limits<float>::infinity());
        // The arcs follow their state directly, so the reader needs this count to find where the
        // next state begins.
        put<std::int64_t>(bytes, static_cast<std::int64_t>(state.arcs.size()));
        for (const TinyArc& arc : state.arcs) {
            put<std::int32_t>(bytes, static_cast<std::int32_t>(arc.in));
            put<std::int32_t>(bytes, static_cast<std::int32_t>(arc.out));
            put<float>(bytes, arc.weight);
            put<std::int32_t>(bytes, static_cast<std::int32_t>(arc.next));
        }
    }
    return bytes;
}

Grammar tiny_grammar(const std::vector<TinyState>& states, std::int64_t start = 0) {
    // The packed bytes are gone when this function returns, so the tests rely on the Grammar not
    // pointing into them.
    const std::string member = normavel::fst::driver::gzip_member(fst_file(states, start), "tiny.fst");
    return normavel::fst::driver::load_grammar(reinterpret_cast<const unsigned char*>(member.data()), member.size());
}

// Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char
// would be widened to a huge label.
std::uint32_t byte(char c) { return static_cast<unsigned char>(c); }

TEST(GrammarEngine, BestPathOfTinyTransducers) {
    // 0 -a:A-> 1 (final), 1 -b:B-> 1: "ab+" upper-cased.
    const Grammar upper = tiny_grammar({{false, {{byte('a'), byte('A'), 0, 1}}}, {true, {{byte('b'), byte('B'), 0, 1}}}});
    // The path is a:A into state 1, then b:B twice round its loop, ending in a final state.
    EXPECT_EQ(apply_fst(upper, "abb"), "ABB");
    EXPECT_EQ(apply_fst(upper, "a"), "A");
    EXPECT_EQ(apply_fst(upper, "ba"), std::nullopt) << "no path";
    // The start state is not final and has no arc that reads nothing, so the empty text has no
    // path.
    EXPECT_EQ(apply_fst(upper, ""), std::nullopt);

    // Two readings of "a"; the cheaper wins, negative weights included.
    const Grammar cheaper = tiny_grammar({{false, {{byte('a'), byte('x'), 1.0f, 1}, {byte('a'), byte('y'), -0.5f, 1}}}, {true, {}}});
    EXPECT_EQ(apply_fst(cheaper, "a"), "y");

    // A path that writes nothing gives nothing; the empty text can still write something.
    const Grammar silent = tiny_grammar({{false, {{byte('a'), 0, 0, 1}}}, {true, {}}});
    EXPECT_EQ(apply_fst(silent, "a"), std::nullopt);
    const Grammar from_nothing = tiny_grammar({{false, {{0, byte('z'), 0, 1}}}, {true, {}}});
    EXPECT_EQ(apply_fst(from_nothing, ""), "z");

    // A written byte that is no UTF-8 comes back as U+FFFD.
    const Grammar broken = tiny_grammar({{false, {{byte('a'), 0xFF, 0, 1}}}, {true, {}}});
    EXPECT_EQ(apply_fst(broken, "a"), "\xEF\xBF\xBD");
}

TEST(GrammarEngine, EmptyInputCyclesEndInOnePass) {
    // 1 writes "z" round an empty-input loop: the pass ends and keeps the loop-free path.
    const Grammar cycle = tiny_grammar({{false, {{byte('a'), byte('a'), 0, 1}}}, {true, {{0, byte('z'), 1.0f, 1}}}});
    // Each trip round the loop adds a "z" at a cost of 1.0, so the path that stops at once, with
    // cost 0, is the best.
    EXPECT_EQ(apply_fst(cycle, "a"), "a");
    // A loop of two states writing on both arcs.
    const Grammar pair = tiny_grammar(
        {{false, {{byte('a'), byte('a'), 0, 1}}}, {true, {{0, byte('x'), 0.5f, 2}}}, {false, {{0, byte('y'), 0.5f, 1}}}});
    // Going round costs 0.5 + 0.5 = 1.0 and adds "xy". State 2 is not final, so a path cannot stop
    // after the "x".
    EXPECT_EQ(apply_fst(pair, "a"), "a");
}

TEST(GrammarEngineDeathTest, DamagedGrammarsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string good = fst_file({{true, {}}}, 0);
    std::string member = normavel::fst::driver::gzip_member(good, "x.fst");
    // The first change hits the middle of the member. The second hits the stored checksum, which
    // lies just before the four length bytes at the end, so the member is rejected even if the
    // first change left the unpacked data intact.
    member[member.size() / 2] = static_cast<char>(member[member.size() / 2] ^ 0x55);
    member[member.size() - 5] = static_cast<char>(member[member.size() - 5] ^ 0x01);
    const auto* data = reinterpret_cast<const unsigned char*>(member.data());
    EXPECT_DEATH(normavel::fst::driver::load_grammar(data, member.size()), "bundled grammar is valid gzip");
    // Twelve bytes go barely past the fixed ten-byte gzip header, so the member stops before its
    // checksum and length.
    const std::string cut = normavel::fst::driver::gzip_member(good, "x.fst").substr(0, 12);
    EXPECT_DEATH(normavel::fst::driver::load_grammar(reinterpret_cast<const unsigned char*>(cut.data()), cut.size()),
                 "bundled grammar is valid gzip");
    // The gzip layer is intact here and only the type name inside differs, so the second check
    // must fire, with its own message.
    const std::string other = normavel::fst::driver::gzip_member(fst_file({{true, {}}}, 0, "const"), "x.fst");
    EXPECT_DEATH(normavel::fst::driver::load_grammar(reinterpret_cast<const unsigned char*>(other.data()), other.size()),
                 "bundled grammar is valid OpenFST binary");
}

Val text(const std::string& value) { return Val{value}; }
Val nested(FieldList fields) { return Val{std::move(fields)}; }

TEST(GrammarTags, ParsesTagText) {
    // The cases fix how loose the parser is. A quote followed by another character stays in the
    // value, as in a"b, and a missing brace or closing quote is taken to stand at the end of the
    // text. An unexpected "[" stops the parse but keeps the fields before it. The preserve_order
    // marker is accepted with or without a value.
    const struct {
        std::string tags;
        FieldList expected;
    } cases[] = {
        {R"(tokens { name: "I" } tokens { name: "have" })",
         {{"tokens", nested({{"name", text("I")}})}, {"tokens", nested({{"name", text("have")}})}}},
        {"name: \"a\"b\" ", {{"name", text("a\"b")}}},
        {"m { a: \"1\" preserve_order: true b: \"2\" }",
         {{"m", nested({{"a", text("1")}, {"preserve_order", Val{PreserveOrder{}}}, {"b", text("2")}})}}},
        {"m { preserve_order }", {{"m", nested({{"preserve_order", Val{PreserveOrder{}}}})}}},
        {"tokens { name: \"x\"", {{"tokens", nested({{"name", text("x")}})}}},
        {"a: \"1\" [ b: \"2\"", {{"a", text("1")}}},
        {"a: \"unterminated", {{"a", text("unterminated")}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(normavel::fst::driver::parse_tag_text(c.tags), c.expected) << c.tags;
}

TEST(GrammarTags, SerialisesCandidatesInOrder) {
    const FieldList twelve = {{"tokens", nested({{"cardinal", nested({{"integer", text("twelve")}})}})}};
    EXPECT_EQ(normavel::fst::driver::serialize_fields(twelve),
              std::vector<std::string>{" tokens {  cardinal { integer: \"twelve\"  }  } "});

    // Three fields have 3! = 6 orders, listed by original position: the given order comes first,
    // and the last fields change places before the first one does.
    const FieldList three = {{"a", text("1")}, {"b", text("2")}, {"c", text("3")}};
    EXPECT_EQ(normavel::fst::driver::serialize_fields(three),
              (std::vector<std::string>{"a: \"1\" b: \"2\" c: \"3\" ", "a: \"1\" c: \"3\" b: \"2\" ",
                                        "b: \"2\" a: \"1\" c: \"3\" ", "b: \"2\" c: \"3\" a: \"1\" ",
                                        "c: \"3\" a: \"1\" b: \"2\" ", "c: \"3\" b: \"2\" a: \"1\" "}));
    EXPECT_EQ(normavel::fst::driver::field_permutations(three).size(), 6u);
    EXPECT_EQ(normavel::fst::driver::field_permutations(three)[1],
              (FieldList{{"a", text("1")}, {"c", text("3")}, {"b", text("2")}}));

    // The marker freezes the order of its list, so there is one candidate, and the marker itself
    // is written out as a field.
    const FieldList marked = {{"a", text("1")}, {"preserve_order", Val{PreserveOrder{}}}, {"b", text("2")}};
    EXPECT_EQ(normavel::fst::driver::serialize_fields(marked),
              std::vector<std::string>{"a: \"1\" preserve_order: true b: \"2\" "});

    // Nested candidates run inside each outer prefix.
    const FieldList outer = {{"x", nested({{"p", text("1")}, {"q", text("2")}})}, {"y", text("3")}};
    // The inner order changes before the outer one, so the first two candidates differ only inside
    // x. Two outer orders times two inner ones make four.
    EXPECT_EQ(normavel::fst::driver::serialize_fields(outer)[0], " x { p: \"1\" q: \"2\"  } y: \"3\" ");
    EXPECT_EQ(normavel::fst::driver::serialize_fields(outer)[1], " x { q: \"2\" p: \"1\"  } y: \"3\" ");
    EXPECT_EQ(normavel::fst::driver::serialize_fields(outer).size(), 4u);
}

TEST(GrammarTags, CandidatesStopAtTheFirstAccepted) {
    FieldList many;
    // Seven fields have 5040 orders. The count below shows that candidates are offered one at a
    // time and that the first true from the callback ends the walk.
    for (int i = 0; i < 7; ++i) many.push_back({"f" + std::to_string(i), text(std::to_string(i))});
    int offered = 0;
    const bool accepted = normavel::fst::driver::for_each_candidate(many, [&](const std::string& candidate) {
        ++offered;
        return candidate.rfind("f1", 0) == 0;
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(offered, 721) << "the 720 orders starting with f0, then the first starting with f1";

    // Nine fields would have 362,880 orders, so only the given one is offered.
    FieldList nine = many;
    nine.push_back({"f7", text("7")});
    nine.push_back({"f8", text("8")});
    EXPECT_EQ(normavel::fst::driver::serialize_fields(nine).size(), 1u) << "more than eight fields keep their order";
}

TEST(GrammarPunctuation, RestoresSpacingAroundMarks) {
    // The input is the original text and supplies the spacing; text is the rewritten form with its
    // marks set apart. "(at" in the input closes up "( at", and "dogs'" moves the apostrophe back
    // to the left. With one dash in the input but two in the text, or a mark that the input lacks,
    // the spacing stays as it is. Two backticks in the input pair with an opening double quote.
    // Runs of spaces shrink to one, and a single leading space is kept.
    const struct {
        std::string input;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Call me (at 5pm) today.", "call me ( at five p m ) today.", "call me (at five p m) today."},
        {"3 dogs' toys", "three dogs 'toys", "three dogs' toys"},
        {"x-y", "x - y - z", "x - y - z"},
        {"no question", "what ? now", "what ? now"},
        {"a\xE3\x80\x82" "b", "a \xE3\x80\x82 b", "a \xE3\x80\x82 b"},
        {"say ``hi\"", "say \"hi \"", "say \"hi\""},
        {"plain", "a   b", "a b"},
        {"plain", " a", " a"},
        // Only the ASCII marks are put back; wide ones keep the text's spacing.
        {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0964", "\u0928\u092E\u0938\u094D\u0924\u0947\u0964",
         "\u0928\u092E\u0938\u094D\u0924\u0947\u0964"},
        {"\u00BFQu\u00E9?", "\u00BF Qu\u00E9?", "\u00BF Qu\u00E9?"},
        {"\u201Chi\u201D", "\u201C hi \u201D", "\u201C hi \u201D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normavel::fst::driver::restore_punctuation_spacing(c.input, c.text), c.expected) << c.input;
}

} // namespace

/*
 * Checks the dynamically typed configuration value that tokenizer settings are read into. JSON
 * enters by two routes: configFromJSONObject, which folds booleans into integers, and
 * decodeConfig, which keeps booleans and tokens as kinds of their own and can be reversed by
 * encodeConfig. Between them the tests pin down member lookup, lenient readings, equality across
 * kinds with its matching hash, and the printed form.
 */
#include "QuorbelCore/Tokenizers/Config.hpp"
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace quorbel {
namespace {

Config parse(const std::string& json) { return configFromJSONObject(nlohmann::json::parse(json)); }

TEST(Config, ConvertsJsonNumbersAndBooleans) {
    // The kind follows the value rather than the spelling: 1.0 is whole and becomes an integer,
    // and the largest unsigned 64-bit number does not fit a signed one and becomes floating.
    const Config config = parse(R"({"half": 0.5, "one": 1.0, "oneAndHalf": 1.5, "no": false, "yes": true,
        "big": 18446744073709551615, "tenth": 0.1, "nothing": null})");
    EXPECT_EQ(config["half"].kind(), Config::Kind::floating);
    EXPECT_EQ(config["half"].floating(), 0.5f);
    EXPECT_EQ(config["one"].kind(), Config::Kind::integer);
    EXPECT_EQ(config["one"].integer(), 1);
    // An integer can still be read as floating, but 1.5 has no integer reading and is not rounded.
    EXPECT_EQ(config["one"].floating(), 1.0f);
    EXPECT_EQ(config["oneAndHalf"].integer(), std::nullopt);
    EXPECT_EQ(config["no"].kind(), Config::Kind::integer);
    EXPECT_EQ(config["yes"].integer(), 1);
    EXPECT_EQ(config["big"].kind(), Config::Kind::floating);
    // Floating values are held in single precision, so the comparison is with 0.1f and not with
    // the double 0.1.
    EXPECT_EQ(config["tenth"].floating(), 0.1f);
    EXPECT_TRUE(config["nothing"].isNull());
}

TEST(Config, LooksMembersUpByCamelCaseWithTheSnakeCaseFallback) {
    const Config config = parse(R"({"add_prefix_space": false, "trimOffsets": true, "trim_offsets": false,
        "unk_id": 3, "model": {"vocab": {"a": 0}}})");
    // The default passed in is true, so a false answer proves that add_prefix_space was found
    // through its camel-case name.
    EXPECT_FALSE(config["addPrefixSpace"].boolean(true));
    // Both spellings are present here; the exact key wins and the snake-case one is only a
    // fallback.
    EXPECT_EQ(config["trimOffsets"].boolean(), true);
    EXPECT_EQ(config["unkId"].integer(), 3);
    EXPECT_EQ(config["model"]["vocab"]["a"].integer(), 0);
    // A missing member is a null value that can be looked into again, so a chain of lookups needs
    // no check at each step.
    EXPECT_EQ(config["missing"]["deeper"].string(), std::nullopt);
    EXPECT_EQ(config["missing"].string("fallback"), "fallback");

    // Looking for a member in something that is not a dictionary gives no optional at all, while a
    // dictionary lacking the key gives an optional that holds null.
    for (const Config& receiver : {Config::arrayLiteral({1}), Config("text"), Config()}) {
        EXPECT_TRUE(receiver["a"].isNull());
        EXPECT_EQ(receiver.optionalMember("a"), std::nullopt);
    }
    EXPECT_EQ(config.optionalMember("absent"), Config());

    struct Case {
        const char* key;
        const char* snake;
    };
    // An underscore goes before a capital that follows a small letter or a digit, but not between
    // capitals, so HTTPServer becomes one word. U+01C5 is a title-case letter, and its lower-case
    // form is U+01C6.
    for (const Case c : {Case{"unkId", "unk_id"}, Case{"Type", "type"}, Case{"HTTPServer", "httpserver"}, Case{"a1B", "a1_b"},
                         Case{"plain", "plain"}, Case{"\u01C5x", "\u01C6x"}, Case{"eosToken", "eos_token"}})
        EXPECT_EQ(Config::convertToSnakeCase(c.key), c.snake) << c.key;
}

TEST(Config, ReadsBooleansLeniently) {
    struct Case {
        Config value;
        std::optional<bool> reading;
    };
    // Text is matched without regard to case and only against a few words, so "yes" has no
    // reading. For integers 1 is true and other numbers such as 2 are false, while a floating 1.0
    // has no boolean reading.
    const std::vector<Case> cases = {
        {Config("TRUE"), true}, {Config("t"), true},   {Config("1"), true},      {Config("False"), false},
        {Config("0"), false},   {Config("yes"), {}},   {Config(""), {}},         {Config(1.0f), {}},
        {Config(2), false},     {Config(1), true},     {Config(true), true},     {Config(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.boolean(), c.reading) << c.value.description();
}

TEST(Config, ReadsTokensAndStringArrays) {
    const Config config = parse(R"({"pair": ["s", 2], "reversed": [2, "s"], "three": ["s", 2, 3], "negative": ["s", -1],
        "texts": ["a", 1, "b"], "empty": []})");
    // A token in this form is exactly two elements, the text and then a non-negative id. The
    // reversed, longer and negative arrays therefore give nothing, and ["s", 2] reads as id 2 with
    // text "s".
    EXPECT_EQ(config["pair"].token(), std::make_pair(std::uint64_t{2}, std::string("s")));
    for (const char* member : {"reversed", "three", "negative", "texts"}) EXPECT_EQ(config[member].token(), std::nullopt) << member;
    EXPECT_EQ(Config("s").token(), std::nullopt);
    EXPECT_EQ(Config(Config::Token{2, "s"}).token(), std::make_pair(std::uint64_t{2}, std::string("s")));
    // Elements that are not strings are left out without failing the whole array. An empty array
    // gives an empty list, which differs from the missing result of a non-array.
    EXPECT_EQ(config["texts"].stringArray(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(config["empty"].stringArray(), std::vector<std::string>{});
    EXPECT_EQ(Config("a").stringArray(), std::nullopt);
}

TEST(Config, KeepsCanonicallyEquivalentKeysApart) {
    // The doubled backslashes leave the escapes to the JSON parser, so the two spellings of é
    // arrive as separate keys and neither may overwrite the other.
    const Config config = parse("{\"caf\\u00e9\": 1, \"cafe\\u0301\": 2}");
    EXPECT_EQ(config.dictionaryMembers()->size(), 2u);
    EXPECT_EQ(config["caf\u00e9"].integer(), 1);
    EXPECT_EQ(config["cafe\u0301"].integer(), 2);
    EXPECT_TRUE(parse("{\"caf\\u00e9\": 1}")["cafe\u0301"].isNull());
}

TEST(Config, ComparesAcrossCases) {
    struct Case {
        Config a;
        Config b;
        bool equal;
    };
    // 16777217 is 2^24 + 1, which single precision rounds to 16777216, so it equals that float yet
    // differs from the integer 16777216. Against a boolean the other side is read as one: 5 reads
    // as false and equals false, while "maybe" has no reading and equals neither.
    const std::vector<Case> cases = {
        {Config(std::int64_t{16777217}), Config(16777216.0f), true},
        {Config(std::int64_t{16777217}), Config(std::int64_t{16777216}), false},
        {Config(1), Config(true), true},
        {Config(5), Config(false), true},
        {Config("T"), Config(true), true},
        {Config("maybe"), Config(false), false},
        {Config("1"), Config(1), false},
        {Config(1.0f), Config(true), false},
        {Config(0.0f), Config(-0.0f), true},
        {Config(std::numeric_limits<float>::quiet_NaN()), Config(std::numeric_limits<float>::quiet_NaN()), false},
        {Config(), Config(), true},
        {Config::arrayLiteral({1, "a"}), Config::arrayLiteral({1, "a"}), true},
        {Config::arrayLiteral({1, "a"}), Config::arrayLiteral({"a", 1}), false},
        {Config::dictionaryLiteral({{"a", 1}, {"b", 2}}), Config::dictionaryLiteral({{"b", 2}, {"a", 1}}), true},
        {Config::dictionaryLiteral({{"a", 1}}), Config::dictionaryLiteral({{"a", 1}, {"b", 2}}), false},
        {Config(Config::Token{2, "s"}), Config(Config::Token{2, "s"}), true},
        {Config(Config::Token{2, "s"}), Config::arrayLiteral({"s", 2}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
        // Equality is checked in both directions because mixed kinds could easily be handled on
        // one side only.
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.description() << " vs " << c.a.description();
        // Equal hashes are required only within one kind; values of different kinds may be equal
        // and still hash differently, so they should not be mixed as keys in a hash table.
        if (c.equal && c.a.kind() == c.b.kind()) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.description();
        }
    }
    // The two zeros are equal but have different bits, so hashing the raw bits would break
    // lookups.
    EXPECT_EQ(Config(0.0f).hash(), Config(-0.0f).hash());
    // A repeated key in a literal keeps the later value.
    EXPECT_EQ(Config::dictionaryLiteral({{"a", 1}, {"a", 2}})["a"].integer(), 2);
}

TEST(Config, PrintsItsTextForm) {
    struct Case {
        Config value;
        std::string text;
    };
    // Strings carry quotes except inside a token, and arrays and dictionaries show a second pair
    // of brackets from the list they wrap. Whole floats keep ".0", and 0.1f prints in its shortest
    // form rather than as 0.100000001.
    const std::vector<Case> cases = {
        {Config(Config::Token{2, "s"}), "(2, s)"},
        {Config(), "null"},
        {Config("x"), "\"x\""},
        {Config(1.0f), "1.0"},
        {Config(0.1f), "0.1"},
        {Config(1e-05f), "1e-05"},
        {Config(true), "true"},
        {Config(-3), "-3"},
        {Config::arrayLiteral({1, "ab"}), "[[1, \"ab\"]]"},
        {Config(Config::Array{}), "[[]]"},
        {Config(Config::Dictionary{}), "{[:]}"},
        {Config::dictionaryLiteral({{"k", 1}}), "{[k: 1]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

TEST(Config, StructuredCodingKeepsBooleansAndTokens) {
    // In this form a token is written id first, so [7, "tok"] becomes one, while ["a", 1] begins
    // with text and stays an array.
    const auto json = nlohmann::json::parse(R"({"flag": true, "n": 3, "x": 0.5, "pair": [7, "tok"], "list": ["a", 1], "none": null})");
    const Config decoded = decodeConfig(json);
    EXPECT_EQ(decoded["flag"].kind(), Config::Kind::boolean);
    EXPECT_EQ(decoded["n"].kind(), Config::Kind::integer);
    EXPECT_EQ(decoded["x"].kind(), Config::Kind::floating);
    EXPECT_EQ(decoded["pair"].kind(), Config::Kind::token);
    EXPECT_EQ(decoded["list"].kind(), Config::Kind::array);
    EXPECT_TRUE(decoded["none"].isNull());
    // Encoding restores the exact document, including the null member. The 0.5 survives because it
    // is exact in single precision.
    EXPECT_EQ(encodeConfig(decoded), json);
    // The same document read by the other route gives an integer for the flag, so the two readers
    // are not interchangeable.
    EXPECT_EQ(configFromJSONObject(json)["flag"].kind(), Config::Kind::integer);
}

} // namespace
} // namespace quorbel

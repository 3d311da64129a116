// LuxTTS English G2P: reading the packaged tables, the text pipeline, the group phonemizer and
// the word fallbacks, on small tables made here, and the generated lexicon on real words.

#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Tests/TTS/LuxTtsTestSupport.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

using testing::luxErrorOf;
using Row = LuxTtsG2p::Row;
using Item = LuxTtsG2p::Item;

// Compresses text into the form in which the lexicon is stored, so that a test can write its own.
std::string luxDeflateRaw(const std::string& text) {
    z_stream stream{};
    // The negative window size asks for a raw deflate stream without the zlib header and checksum.
    // It has to match what the loader expects.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings just made, so it is asked for after the init call. A
    // buffer of that size lets one `deflate` call with `Z_FINISH` complete the stream.
    std::string out(deflateBound(&stream, text.size()), '\0');
    // zlib declares its input pointer as non-const but only reads from it when compressing.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The bound is an upper limit, so the string is cut to the bytes really written. The count is
    // read before `deflateEnd` releases the stream state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The least the loader accepts: the four tables must be present even when they are empty.
const char* const luxMinimalAux = R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})";

// Writes a lexicon and an auxiliary table into a temporary folder and loads them as the converter
// would load packaged ones.
class LuxTtsG2pFiles : public ::testing::Test {
protected:
    // With `compress` off the lexicon bytes are written as they stand, which is how a test
    // supplies a stream that cannot be decompressed.
    LuxTtsG2p load(const std::string& lexicon, const std::string& aux = luxMinimalAux, bool compress = true) {
        const auto lexiconPath = folder.write("lexicon.tsv.zz", compress ? luxDeflateRaw(lexicon) : lexicon);
        return LuxTtsG2p::loadTables(lexiconPath, folder.write("aux.json", aux));
    }
    testsupport::TemporaryDirectory folder;
};

TEST_F(LuxTtsG2pFiles, LexiconLinesBecomeRows) {
    // A line is a word followed by up to seven tab-separated forms. An empty column in the middle
    // means that the form is absent, as in `four`, while an empty first form is kept as an empty
    // string. Lines without a tab are skipped, a repeated word takes its last row, case matters,
    // and an eighth form is ignored.
    const auto g2p = load("two\tt\nfour\tf\t\tu\nnotab\n\nread\tɹˈɛd\nread\tɹˈiːd\nUS\tjˌuːˈɛs\nus\tʌs\nempty\t\nall\tm\tf\tu\tv\tp\ts\tr\tx\n");
    const auto& entries = g2p.tables().entries;
    EXPECT_EQ(entries.at("two"), (Row{"t", {}, {}, {}, {}, {}, {}}));
    EXPECT_EQ(entries.at("four"), (Row{"f", {}, "u", {}, {}, {}, {}}));
    EXPECT_EQ(entries.count("notab"), 0u);
    EXPECT_EQ(entries.at("read").mid, "ɹˈiːd");
    EXPECT_EQ(entries.at("US").mid, "jˌuːˈɛs");
    EXPECT_EQ(entries.at("us").mid, "ʌs");
    EXPECT_EQ(entries.at("empty").mid, "");
    EXPECT_EQ(entries.at("all"), (Row{"m", "f", "u", "v", "p", "s", "r"}));
    // Ten non-empty lines give seven words: `notab` is dropped and the two `read` lines share one
    // entry, and the remaining lines each add their own word.
    EXPECT_EQ(entries.size(), 7u);
}

TEST_F(LuxTtsG2pFiles, AuxiliaryTablesAndTheirShapes) {
    auto g2p = load("a\tɐ\n");
    // The longest phrase is counted in words and is 1 when there are no phrases.
    EXPECT_EQ(g2p.tables().maxPhraseLength, 1);
    g2p = load("a\tɐ\n", R"({"phrases": {"as well as": {"mid": 3, "final": "", "flags": ["x", "$atend"]}, "Two  Spaces": {}},
        "homographs": {"read": {"past": "ɹˈɛd", "odd": "x"}}, "letters": {"a": "ˈeɪ"},
        "flag_sets": {"pause": ["and"], "allcaps": ["nasa"], "verbf": ["to"], "other": ["x"]}})");
    const auto& tables = g2p.tables();
    EXPECT_EQ(tables.maxPhraseLength, 3);
    // A form that is not a string, such as the 3, is treated as absent, but an empty string stays
    // a form. The flag `$atend` restricts the phrase to the end of a group.
    const auto& phrase = tables.phrases.at("as well as");
    EXPECT_FALSE(phrase.mid);
    EXPECT_EQ(phrase.final, "");
    EXPECT_TRUE(phrase.atEndOnly);
    EXPECT_EQ(phrase.flagWords, (std::vector<std::string>{"as", "well", "as"}));
    // The key keeps its double space, while the word list made from it has no empty word.
    EXPECT_EQ(tables.phrases.at("Two  Spaces").flagWords, (std::vector<std::string>{"Two", "Spaces"}));
    // Unknown homograph kinds are kept under their own names.
    EXPECT_EQ(tables.homographs.at("read").at("odd"), "x");
    EXPECT_EQ(tables.pauseWords, (std::unordered_set<std::string>{"and"}));
    EXPECT_EQ(tables.allcapsWords, (std::unordered_set<std::string>{"nasa"}));
    EXPECT_EQ(tables.verbf, (std::unordered_set<std::string>{"to"}));
}

TEST_F(LuxTtsG2pFiles, BrokenFilesFailWithTheirMessages) {
    // Each row breaks the shape once: a missing table, a homograph, phrase, flag word or letter of
    // the wrong type, and an array at the top level. All end in the same message.
    const struct {
        std::string aux;
    } malformed[] = {{R"({"phrases": {}, "homographs": {}, "flag_sets": {}})"},
                     {R"({"phrases": {}, "homographs": {"read": 3}, "flag_sets": {}, "letters": {}})"},
                     {R"({"phrases": {"x": 1}, "homographs": {}, "flag_sets": {}, "letters": {}})"},
                     {R"({"phrases": {}, "homographs": {}, "flag_sets": {"other": [1]}, "letters": {}})"},
                     {R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {"a": 1}})"},
                     {R"([1, 2])"}};
    for (const auto& item : malformed)
        EXPECT_EQ(luxErrorOf([&] { load("a\tɐ\n", item.aux); }).detail(), "malformed G2P aux JSON") << item.aux;
    const auto corrupt = luxErrorOf([&] { load("this is not deflate data at all", luxMinimalAux, false); });
    EXPECT_EQ(corrupt.detail().rfind("cannot decompress lexicon: ", 0), 0u) << corrupt.detail();
    // This lexicon decompresses without trouble, so the failure comes from the encoding check that
    // follows.
    EXPECT_EQ(luxErrorOf([&] { load("a\t\xff\xfe\n"); }).detail(), "lexicon is not UTF-8");
    // JSON that does not parse and files that do not exist are reported with the library's own
    // exceptions, not as a `LuxTtsError`.
    EXPECT_THROW(load("a\tɐ\n", "{not json"), nlohmann::json::parse_error);
    EXPECT_THROW(LuxTtsG2p::loadTables(folder.path() / "absent.zz", folder.path() / "absent.json"), std::filesystem::filesystem_error);
}

// A converter over tables written here.
LuxTtsG2p luxTinyG2p(const std::function<void(LuxTtsG2p::Tables&)>& extra = {}) {
    // Filled in memory, so these tests depend neither on files nor on the packaged lexicon. The
    // capitals F, P and V at the end of some forms are no phonemes; they show in the output which
    // form was picked.
    auto tables = std::make_shared<LuxTtsG2p::Tables>();
    auto& e = tables->entries;
    e["hello"] = {"həlˈoʊ", {}, {}, {}, {}, {}, {}};
    e["world"] = {"wˈɜːld", "wˈɜːldF", {}, {}, "wˈɜːldP", {}, {}};
    e["cat"] = {"kˈæt", {}, {}, {}, {}, {}, {}};
    e["dog"] = {"dˈɑːɡ", {}, {}, {}, {}, {}, {}};
    e["bus"] = {"bˈʌs", {}, {}, {}, {}, {}, {}};
    e["bag"] = {"bˈæɡ", {}, {}, {}, {}, {}, {}};
    e["Polish"] = {"pˈoʊlɪʃ", {}, {}, {}, {}, {}, {}};
    e["polish"] = {"pˈɑːlɪʃ", {}, {}, {}, {}, {}, {}};
    e["Donald"] = {"dˈɑːnəld", {}, {}, {}, {}, {}, {}};
    // The forms stand in the order of the lexicon columns. The fourth is used before a vowel, the
    // sixth before a stressed word, and the seventh, as for `to`, before an r.
    e["the"] = {"ðə", {}, {}, "ðɪ", {}, "ðˈə", {}};
    e["to"] = {"tˈuː", {}, "tə", {}, {}, {}, "tʊɹ"};
    e["for"] = {"fɔːɚ", {}, "fɚ", "fɔːɚɹ", {}, {}, {}};
    e["at"] = {"ˈæt", {}, "ət", "ˈæɾ", {}, {}, {}};
    e["apple"] = {"ˈæpəl", {}, {}, {}, {}, {}, {}};
    e["red"] = {"ɹˈɛd", {}, {}, {}, {}, {}, {}};
    e["read"] = {"ɹˈiːd", {}, {}, {}, {}, {}, {}};
    e["will"] = {"wˈɪl", {}, {}, {}, {}, {}, {}};
    e["have"] = {"hˈæv", {}, {}, {}, {}, {}, {}};
    e["not"] = {"nˈɑːt", {}, {}, {}, {}, {}, {}};
    e["he"] = {"hˈiː", {}, {}, {}, {}, {}, {}};
    e["and"] = {"ˈænd", {}, {}, {}, {}, {}, {}};
    e["well-known"] = {"wˈɛlnˈoʊn", {}, {}, {}, {}, {}, {}};
    e["well"] = {"wˈɛl", {}, {}, {}, {}, {}, {}};
    e["known"] = {"nˈoʊn", "nˈoʊnF", {}, {}, {}, {}, {}};
    e["as"] = {"ˈæz", {}, {}, {}, {}, {}, {}};
    e["nasa"] = {"nˈæsə", {}, {}, {}, {}, {}, {}};
    e["example"] = {"ɛɡzˈæmpəl", {}, {}, {}, {}, {}, {}};
    e["com"] = {"kˈɑːm", {}, {}, {}, {}, {}, {}};
    e["one"] = {"wˈʌn", {}, {}, {}, {}, {}, {}};
    // Most letters get a made-up sound with the stress inside, such as `bˈi`; the four below are
    // replaced by realistic ones. Spelled-out words can then be read back letter by letter.
    for (char c = 'a'; c <= 'z'; ++c) tables->letters[std::string(1, c)] = std::string(1, c) + "ˈi";
    tables->letters["h"] = "ˈeɪtʃ";
    tables->letters["t"] = "tˈiː";
    tables->letters["m"] = "ˈɛm";
    tables->letters["l"] = "ˈɛl";
    tables->homographs["read"] = {{"verb", "ɹˈiːdV"}, {"past", "ɹˈɛdP"}};
    // These words decide how a homograph after them is read: `to` and `will` ask for the verb,
    // `have` for the past. `not` passes the request on to the word behind it.
    tables->verbf = {"to", "will"};
    tables->pastf = {"have"};
    tables->verbsf = {"he"};
    tables->verbextend = {"not"};
    tables->pauseWords = {"and"};
    tables->allcapsWords = {"nasa"};
    // The caller's changes come last, so they can replace entries, and before the tables are
    // handed to the converter.
    if (extra) extra(*tables);
    return LuxTtsG2p(std::move(tables));
}

TEST(LuxTtsG2pText, PunctuationGroupsAndGlue) {
    const auto g2p = luxTinyG2p();
    // Punctuation followed by a space or the end is kept, while inside a word it is handled by
    // kind: a dot and an exclamation mark are spoken, a comma becomes a space, and a question mark
    // vanishes without leaving one. Dashes between spaces become a semicolon. `well-known` uses
    // its own entry, but `cat-dog` has none and is joined from its parts.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"hello world", "həlˈoʊ wˈɜːldF"},
        {"hello, world.", "həlˈoʊ, wˈɜːldF."},
        {"hello. world.", "həlˈoʊ.wˈɜːldF."},
        {"example.com", "ɛɡzˈæmpəl dˈɑːt kˈɑːm"},
        {"hello!world", "həlˈoʊ ˈɛkskləmˌeɪʃən wˈɜːldF"},
        {"hello,world", "həlˈoʊ wˈɜːldF"},
        {"hello?world", "həlˈoʊwˈɜːldF"},
        {".hello", ".həlˈoʊ"},
        {"hello … world", "həlˈoʊwˈɜːldF"},
        {"hello — world", "həlˈoʊ; wˈɜːldF"},
        {"hello – world", "həlˈoʊ; wˈɜːldF"},
        {"well-known", "wˈɛlnˈoʊn"},
        {"well - known", "wˈɛl nˈoʊnF"},
        {"cat-dog", "kˈætdˈɑːɡ"},
        {"1-2", ""},
        {"'hello", "həlˈoʊ"},
        {"don't", "dˌiˌoinˌitˈiː"},
        {"cats'", "kˈæts"},
        {"hello @ world", "həlˈoʊ wˈɜːldF"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(g2p.phonemizeNormalized(text), expected) << text;
    // `phonemize` turns numbers into words first. `phonemizeNormalized` expects that to be done
    // already, which is why `1-2` gives nothing above.
    EXPECT_EQ(g2p.phonemize("1 cat"), "wˈʌn kˈæt");
}

TEST(LuxTtsG2pText, RawTokensCountScalars) {
    // Offsets count Unicode scalars, so `é` covers 0 to 1 and `don't` starts at 2; in bytes it
    // would start at 3. The apostrophe stays inside its word, and `42x` is split where digits meet
    // letters.
    const auto tokens = LuxTtsG2p::tokenizeRaw("é don't 42x");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0], (LuxTtsG2p::RawToken{"é", 0, 1}));
    EXPECT_EQ(tokens[1], (LuxTtsG2p::RawToken{"don't", 2, 7}));
    EXPECT_EQ(tokens[2], (LuxTtsG2p::RawToken{"42", 8, 10}));
    EXPECT_EQ(tokens[3], (LuxTtsG2p::RawToken{"x", 10, 11}));
}

TEST(LuxTtsG2pGroup, ContextualFormsFromTheRight) {
    const auto g2p = luxTinyG2p([](LuxTtsG2p::Tables& t) {
        // Each phrase fills a single form, so the cases below show when that form applies and when
        // the group falls back to single words.
        t.phrases["as well as"] = {"æzwɛlæz", {}, {}, {}, {}, {}, {}, false, {"as", "well", "as"}};
        t.phrases["well known"] = {"MID", {}, {}, {}, {}, {}, {}, false, {"well", "known"}};
        t.phrases["hello world"] = {{}, {}, "FINALONLY", {}, {}, {}, {}, false, {"hello", "world"}};
        t.phrases["cat dog"] = {{}, {}, {}, {}, "STARTONLY", {}, {}, true, {"cat", "dog"}};
        // Set by hand because these tables skip the loader, which would work it out from the
        // phrases.
        t.maxPhraseLength = 3;
    });
    // Joins the pieces with a bar, so that a phrase returned as one piece can be told from
    // separate words, even when it contains a space. Missing flags are filled with false.
    const auto group = [&](const std::vector<std::string>& words, std::vector<bool> flags = {}) {
        std::vector<Item> items;
        for (const auto& word : words) items.push_back(Item::word(word));
        flags.resize(words.size(), false);
        std::string joined;
        for (const auto& p : g2p.phonemizeGroup(items, flags)) joined += (joined.empty() ? "" : "|") + p;
        return joined;
    };
    EXPECT_EQ(group({"world"}), "wˈɜːldF");
    // The phrase is not at the end of the group, so its mid form is used for all three words and
    // comes back as one piece.
    EXPECT_EQ(group({"as", "well", "as", "cat"}), "æzwɛlæz|kˈæt");
    EXPECT_EQ(group({"cat", "well", "known"}), "kˈæt|wˈɛl nˈoʊnF"); // mid but no final: word by word
    EXPECT_EQ(group({"cat", "hello", "world"}), "kˈæt|FINALONLY");
    EXPECT_EQ(group({"hello", "world", "cat"}), "həlˈoʊ|wˈɜːld|kˈæt");
    EXPECT_EQ(group({"cat", "dog"}), "STARTONLY");
    EXPECT_EQ(group({"cat", "dog", "cat"}), "kˈæt|dˈɑːɡ|kˈæt"); // start-only at the end only
    // A flag set on the middle word keeps the phrase from matching, and the words are looked up
    // one by one.
    EXPECT_EQ(group({"as", "well", "as"}, {false, true, false}), "ˈæz|wˈɛl|ˈæz");
    // Spelling of capitals.
    EXPECT_EQ(group({"HTM"}), "ˌeɪtʃtˌiːˈɛm");
    // Capitals are normally spelled out, but a word in the all-capitals list is read from its
    // ordinary entry.
    EXPECT_EQ(group({"NASA"}), "nˈæsə");
    EXPECT_EQ(group({"A"}), "ˈai");
    // Homographs from the flag words before them.
    EXPECT_EQ(group({"to", "read", "cat"}), "tʊɹ|ɹˈiːdV|kˈæt");
    // `not` carries the verb request from `will` over to `read`. In the next case `cat` ends it,
    // so `read` keeps its plain entry.
    EXPECT_EQ(group({"will", "not", "read"}), "wˈɪl|nˈɑːt|ɹˈiːdV");
    EXPECT_EQ(group({"will", "cat", "read"}), "wˈɪl|kˈæt|ɹˈiːd");
    EXPECT_EQ(group({"have", "read"}), "hˈæv|ɹˈɛdP");
    // `reads` is no entry, so it is built from the plain `read` plus the plural ending. The
    // missing V shows that the homograph form was not used.
    EXPECT_EQ(group({"he", "reads"}), "hˈiː|ɹˈiːdz");
    // Pauses before pause words after two items.
    EXPECT_EQ(group({"hello", "world", "and", "cat"}), "həlˈoʊ|wˈɜːldP|ˈænd|kˈæt");
    EXPECT_EQ(group({"hello", "and", "cat"}), "həlˈoʊ|ˈænd|kˈæt");
    // Weak forms only while nothing stressed follows; linking r and flap before a vowel.
    EXPECT_EQ(group({"cat", "for"}), "kˈæt|fɔːɚ");
    EXPECT_EQ(group({"for", "cat"}), "fɔːɚ|kˈæt");
    // Nothing stressed comes after `for`, so it takes its weak form. In front of `cat` it keeps
    // the full one.
    EXPECT_EQ(group({"cat", "the", "for", "the"}), "kˈæt|ðə|fɚ|ðə");
    EXPECT_EQ(group({"cat", "for", "apple"}), "kˈæt|fɔːɚɹ|ˈæpəl");
    EXPECT_EQ(group({"to", "red"}), "tʊɹ|ɹˈɛd");
    EXPECT_EQ(group({"the", "apple"}), "ðɪ|ˈæpəl");
    // Directly before a stressed word `the` takes its sixth form; before the unstressed `for`
    // above it stayed plain.
    EXPECT_EQ(group({"the", "cat"}), "ðˈə|kˈæt");
}

TEST(LuxTtsG2pGroup, UnstressedFormsLinkAndFlap) {
    const auto g2p = luxTinyG2p();
    // Literals are passed through unchanged but still count as neighbours. The choice has to run
    // from right to left: `at` must be settled as starting with a vowel before `for` can link to
    // it.
    std::vector<Item> items{Item::word("for"), Item::word("at"), Item::literal("ə"), Item::literal("x")};
    // "for" before "at": weak, linked; "at" before a vowel: weak, flapped.
    EXPECT_EQ(g2p.phonemizeGroup(items, {false, false, false, false}), (std::vector<std::string>{"fɚɹ", "əɾ", "ə", "x"}));
}

TEST(LuxTtsG2pFallbacks, UnknownWordsSpellingAndStress) {
    const auto g2p = luxTinyG2p();
    // The exact spelling is tried first, so `Polish` and `polish` stay different words. `POLISH`
    // has no entry and falls back to lower case.
    EXPECT_EQ(g2p.lookupRow("Polish")->mid, "pˈoʊlɪʃ");
    EXPECT_EQ(g2p.lookupRow("POLISH")->mid, "pˈɑːlɪʃ");
    // The plural sound follows the last sound of the stem: `ɪz` after the s of `bus`, `s` after t
    // and `z` after the voiced end of `dog`. Straight and curly apostrophes count alike. What no
    // stem explains is spelled, with the main stress on the last letter, and mixed capitals are
    // split first, so `McDonald` still finds `Donald`.
    const std::pair<const char*, const char*> unknown[] = {
        {"buss", "bˈʌsɪz"},
        {"cats", "kˈæts"},
        {"dogs", "dˈɑːɡz"},
        {"bus's", "bˈʌsɪz"},
        {"cat’s", "kˈæts"},
        {"dogs'", "dˈɑːɡz"},
        {"XYZ", "xˌiyˌizˈi"},
        {"qzx", "qˌizˌixˈi"},
        {"McDonald", "ˌɛmcˈi dˈɑːnəld"},
        {"iPhone", "ˈii pˌiˌeɪtʃˌoinˌiˈei"},
    };
    for (const auto& [word, expected] : unknown) EXPECT_EQ(g2p.phonemizeUnknown(word), expected) << word;
    // In a run of capitals the last one belongs to the word that follows it, hence `HTML` and
    // `Parser`.
    EXPECT_EQ(LuxTtsG2p::splitCamelCase("HTMLParser"), (std::vector<std::string>{"HTML", "Parser"}));
    EXPECT_EQ(LuxTtsG2p::splitCamelCase("McDonald"), (std::vector<std::string>{"Mc", "Donald"}));
    EXPECT_EQ(LuxTtsG2p::splitCamelCase("iPhone"), (std::vector<std::string>{"i", "Phone"}));
    EXPECT_EQ(LuxTtsG2p::splitCamelCase("don't"), (std::vector<std::string>{"don't"}));
    // All old stress marks are removed and the new one goes in front of the first vowel. Without a
    // vowel it goes to the very front, so even empty input returns the mark alone.
    EXPECT_EQ(LuxTtsG2p::restress("ˈæpˌəl", "ˌ"), "ˌæpəl");
    EXPECT_EQ(LuxTtsG2p::restress("tʃ", "ˈ"), "ˈtʃ");
    EXPECT_EQ(LuxTtsG2p::restress("", "ˈ"), "ˈ");
    EXPECT_EQ(LuxTtsG2p::appendPluralSuffix(""), "");
    // Characters that are not letters are left out, so this reads the same as `HTM`.
    EXPECT_EQ(g2p.spellOut("h-t3m"), "ˌeɪtʃtˌiːˈɛm");
}

TEST(LuxTtsG2pBundle, TheGeneratedLexiconSpeaksRealWords) {
    // Built without arguments, the converter reads the packaged tables, so this test covers the
    // generated data as well as the code.
    const LuxTtsG2p g2p;
    const auto& entries = g2p.tables().entries;
    EXPECT_GT(entries.size(), 50000u);
    EXPECT_EQ(entries.at("hello").mid, "həlˈoʊ");
    EXPECT_EQ(entries.at("better").vowel, "bˈɛɾɚɹ");
    EXPECT_EQ(entries.at("the").vowel, "ðɪ");
    EXPECT_TRUE(entries.at("for").unstr);
    EXPECT_EQ(g2p.phonemize("Hello, world."), "həlˈoʊ, wˈɜːld.");
    // The 2 reaches the lexicon as the word `two`, and `cat's` is built from its stem.
    EXPECT_EQ(g2p.phonemize("The cat's 2 hats"), "ðə kˈæts tˈuː hˈæts");
    const auto readPast = g2p.phonemize("I have read");
    const auto readVerb = g2p.phonemize("I will read");
    // Only the last word of each sentence is compared. The test asks that the two readings differ,
    // without fixing either one, so the lexicon may change its exact forms.
    EXPECT_NE(readPast.substr(readPast.rfind(' ')), readVerb.substr(readVerb.rfind(' ')));
}

} // namespace
} // namespace halvenmoor

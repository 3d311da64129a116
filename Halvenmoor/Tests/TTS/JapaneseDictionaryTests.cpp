/*
 * Checks how compiled MeCab dictionary files are validated and searched. Small files are assembled
 * byte by byte from a spec, written to a temporary folder and loaded, and the resulting error text
 * is compared with the expected one. Further tests walk a hand-made word index and, where the
 * ipadic dictionary is installed, compare lookups with the mecab command and then load damaged
 * copies. Sizes and offsets here follow the binary layout, so the byte builders and the expected
 * messages must change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseMecabDictionary.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::JapaneseMecabDictionary;
using halvenmoor::KokoroAneError;

const std::filesystem::path ipadicFolder = "/var/lib/mecab/dic/ipadic-utf8";

// Stores the value lowest byte first whatever the host's byte order, overwriting in place. The
// caller must have made the string at least at + 4 bytes long.
void putU32(std::string& data, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) data[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

void putU16(std::string& data, std::size_t at, std::uint16_t value) {
    data[at] = static_cast<char>(value & 0xFF);
    data[at + 1] = static_cast<char>(value >> 8);
}

// The defaults give the smallest lexicon whose three sections all hold something, so a test
// changes just the field it is about. A unit is a pair of base and check in the word index.
struct LexiconSpec {
    std::uint32_t version = 102;
    std::uint32_t left = 2, right = 2;
    std::vector<std::pair<std::int32_t, std::uint32_t>> units{{0, 0}};
    std::vector<std::array<std::uint32_t, 3>> tokens{{1, 1, 0}}; // left, right, feature offset
    std::string features = "x";
};

// Layout: a 72-byte header, 8 bytes per unit, 16 per token, then the feature text. The defaults
// give 72 + 8 + 16 + 1 = 97 bytes. Header fields not written here stay zero, and the reader
// accepts them so.
std::string lexiconBytes(const LexiconSpec& spec) {
    const std::size_t d = 8 * spec.units.size(), t = 16 * spec.tokens.size(), f = spec.features.size();
    std::string data(72 + d + t + f, '\0');
    putU32(data, 4, spec.version);
    putU32(data, 12, 1);
    putU32(data, 16, spec.left);
    putU32(data, 20, spec.right);
    putU32(data, 24, static_cast<std::uint32_t>(d));
    putU32(data, 28, static_cast<std::uint32_t>(t));
    putU32(data, 32, static_cast<std::uint32_t>(f));
    for (std::size_t i = 0; i < spec.units.size(); ++i) {
        putU32(data, 72 + 8 * i, static_cast<std::uint32_t>(spec.units[i].first));
        putU32(data, 72 + 8 * i + 4, spec.units[i].second);
    }
    for (std::size_t i = 0; i < spec.tokens.size(); ++i) {
        const std::size_t at = 72 + d + 16 * i;
        putU16(data, at, static_cast<std::uint16_t>(spec.tokens[i][0]));
        putU16(data, at + 2, static_cast<std::uint16_t>(spec.tokens[i][1]));
        // The cost -5 is stored as 0xFFFB and must be read back as a signed number; the lookup
        // test expects -5.
        putU16(data, at + 6, static_cast<std::uint16_t>(-5));
        putU32(data, at + 8, spec.tokens[i][2]);
    }
    data.replace(72 + d + t, f, spec.features);
    return data;
}

// A count, 32 bytes per category name and 4 bytes per character. The default of 65535 entries
// covers 0 to 0xFFFE, so 0xFFFF has none of its own. "DEFAULT" fills 7 of the 32 bytes and the
// zeros behind it end the name.
std::string charBytes(std::uint32_t categories, std::size_t entries = 65535) {
    std::string data(4 + 32 * categories + 4 * entries, '\0');
    putU32(data, 0, categories);
    for (std::uint32_t k = 0; k < categories; ++k) data.replace(4 + 32 * k, 7, "DEFAULT");
    return data;
}

// Two counts followed by one 2-byte cost per pair, all zero here. Widening before the
// multiplication matters, as two large 16-bit counts would overflow int. For 1317 by 1316 the file
// has 3466348 bytes.
std::string matrixBytes(std::uint16_t left, std::uint16_t right) {
    std::string data(4 + 2 * std::size_t(left) * right, '\0');
    putU16(data, 0, left);
    putU16(data, 2, right);
    return data;
}

// Turns the outcome of an action into text that can be compared: the error's detail, "(no error)",
// or a message starting with "other error" for a foreign exception. The damage test below searches
// for that prefix, so keep the two in step.
std::string modelFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
        return error.detail();
    } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
    }
    return "(no error)";
}

// Several inputs are wrong in two ways, which fixes the order of the checks. Both the asset check
// and the lexicon's constructor have to give the same message for the same bytes.
TEST(JapaneseMecabDictionary, FileChecksNameWhatIsWrong) {
    testsupport::TemporaryDirectory folder;
    LexiconSpec wrongTokens;
    std::string tokens24 = lexiconBytes(wrongTokens);
    // 24 bytes is one and a half tokens. The section counts as empty, and this is reported ahead
    // of the total size, which no longer fits either.
    putU32(tokens24, 28, 24);
    LexiconSpec old;
    old.version = 101;
    std::string oldAndZero = lexiconBytes(old);
    // Now both the version and the first section are wrong; the version is the one reported.
    putU32(oldAndZero, 24, 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(71, '\0'), "MeCab dictionary sys.dic is truncated"},
        {[] { std::string d(72, '\0'); putU32(d, 4, 102); return d; }(), "MeCab dictionary sys.dic has an empty section"},
        {oldAndZero, "MeCab dictionary sys.dic has version 101, expected 102"},
        {tokens24, "MeCab dictionary sys.dic has an empty section"},
        {lexiconBytes({}) + "!", "MeCab dictionary sys.dic is " + std::to_string(lexiconBytes({}).size() + 1) +
                                     " bytes, header implies " + std::to_string(lexiconBytes({}).size())},
    };
    for (const auto& [bytes, message] : cases) {
        const auto path = folder.write("sys.dic", bytes);
        EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("sys.dic", path); }), message);
        EXPECT_EQ(modelFailure([&] { JapaneseMecabDictionary::Lexicon lexicon(path); }), message);
    }
    // One entry more than the expected 65535, so the file is 4 bytes too long for its 2
    // categories.
    const auto fullTable = folder.write("char.bin", charBytes(2, 65536));
    EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("char.bin", fullTable); }),
              "MeCab char.bin is " + std::to_string(4 + 64 + 4 * 65536) + " bytes with 2 categories");
    EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("char.bin", folder.write("c", "ab")); }),
              "MeCab char.bin is truncated");
    // The 4 bytes agree with a table of 0 by 5, so the size alone would pass; a count of zero is
    // refused in its own right.
    EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("matrix.bin", folder.write("m", matrixBytes(0, 5))); }),
              "MeCab matrix.bin is 4 bytes for 0\u00D75 contexts");
    EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("ja_words.txt", folder.write("w", "")); }),
              "Japanese G2P asset ja_words.txt is empty");
    // A single byte that is not valid UTF-8 passes, as this check does not look at the encoding.
    EXPECT_EQ(modelFailure([&] { halvenmoor::validateJapaneseG2PAsset("ja_words.txt", folder.write("w2", "\xff")); }),
              "(no error)");
}

// The first matrix fits the unknown-word lexicon but not the system one, the second the other way
// round. The counts in the message therefore tell which lexicon was compared, and that the system
// one comes first.
TEST(JapaneseMecabDictionary, ContextCountsMustMatchTheMatrix) {
    testsupport::TemporaryDirectory folder;
    LexiconSpec system;
    system.left = system.right = 1316;
    LexiconSpec unknown;
    unknown.left = 1317;
    unknown.right = 1316;
    folder.write("sys.dic", lexiconBytes(system));
    folder.write("unk.dic", lexiconBytes(unknown));
    // A valid character table, so loading gets as far as comparing the counts.
    folder.write("char.bin", charBytes(1));
    folder.write("matrix.bin", matrixBytes(1317, 1316));
    EXPECT_EQ(modelFailure([&] { JapaneseMecabDictionary dictionary(folder.path()); }),
              "MeCab dictionary contexts 1316\u00D71316 do not match matrix.bin 1317\u00D71316");
    folder.write("matrix.bin", matrixBytes(1316, 1316));
    // The system lexicon matches now; the unknown-word lexicon is compared next.
    EXPECT_EQ(modelFailure([&] { JapaneseMecabDictionary dictionary(folder.path()); }),
              "MeCab dictionary contexts 1317\u00D71316 do not match matrix.bin 1316\u00D71316");
}

// A step in the index goes to base + byte + 1 and is valid if the unit there has that base as its
// check. From the root this is 1 + 97 + 1 = 99. A key ends at the unit numbered by the base
// itself, here 200, whose negative base holds the value.
TEST(JapaneseMecabDictionary, LookupsStayInsideTheFile) {
    testsupport::TemporaryDirectory folder;
    // Key "a" (0x61): root base 1 leads to unit 99 (check 1, base 200); unit 200 ends the key.
    LexiconSpec spec;
    // Fills the unused units with a check that matches no base in this index, so a stray step
    // finds nothing.
    spec.units.assign(201, {0, 0xFFFFFFFF});
    spec.units[0] = {1, 0};
    spec.units[99] = {200, 1};
    const auto withValue = [&](std::uint32_t value) {
        // Inverts the reader's decoding: value 2 is stored as -3. The value holds the first
        // token's number above the low 8 bits and the number of tokens within them.
        spec.units[200] = {-static_cast<std::int32_t>(value) - 1, 200};
        return JapaneseMecabDictionary::Lexicon(folder.write("unk.dic", lexiconBytes(spec)));
    };
    spec.tokens = {{1, 1, 0}};
    // The length is given because the text contains zero bytes that would otherwise cut it short.
    // Its three records start at 0, 4 and 12, and 19 takes in the zero after the last one.
    spec.features = std::string("a,b\0*,x,y,z\0p,,r,s", 19);
    // Two tokens claimed, one present: only the one inside the section.
    const auto lexicon = withValue((0 << 8) | 2);
    // A lookup finds keys that are prefixes of the text from the given offset, so "ab" yields "a"
    // with byte length 1. The exact lookup below refuses "ab" because the key ends earlier.
    EXPECT_EQ(lexicon.lookup("ab", 0), (std::vector<JapaneseMecabDictionary::Entry>{{1, 1, 1, -5, 0}}));
    EXPECT_EQ(lexicon.exactLookup("a").size(), 1u);
    EXPECT_TRUE(lexicon.exactLookup("ab").empty());
    EXPECT_TRUE(lexicon.lookup("ba", 0).empty());
    EXPECT_EQ(lexicon.lookup("xa", 1).size(), 1u);
    EXPECT_TRUE(withValue(0).lookup("a", 0).empty()); // a count of 0
    // The value points at token 5 while the file has one token, so nothing is returned.
    EXPECT_TRUE(withValue((5 << 8) | 1).lookup("a", 0).empty());

    // Three fields come back whatever the record holds: missing ones and "*" are empty, a fourth
    // is cut off, and an offset past the section gives three empty fields.
    EXPECT_EQ(lexicon.features(0), (std::array<std::string, 3>{"a", "b", ""}));
    EXPECT_EQ(lexicon.features(4), (std::array<std::string, 3>{"", "x", "y"}));
    EXPECT_EQ(lexicon.features(12), (std::array<std::string, 3>{"p", "", "r"}));
    EXPECT_EQ(lexicon.features(999), (std::array<std::string, 3>{}));
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks the mecab command for the word's features as an independent reference. Only the first
// output line is used, so the word has to come out as one token, and it must not contain a single
// quote, since it is quoted for the shell.
std::array<std::string, 3> mecabFeatures(const std::string& word) {
    std::array<std::string, 3> fields;
    const std::string command = "echo '" + word + "' | mecab -d " + ipadicFolder.string();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return fields;
    char line[4096];
    std::string first = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    std::string features = first.substr(first.find('\t') + 1);
    for (auto& field : fields) {
        const auto comma = features.find(',');
        field = features.substr(0, comma);
        // An asterisk becomes an empty field so that the result compares equal to what the
        // dictionary's own reader returns.
        if (field == "*") field.clear();
        features = comma == std::string::npos ? std::string() : features.substr(comma + 1);
    }
    return fields;
}

TEST(JapaneseMecabDictionary, ReadsTheIpadicFilesAndRejectsDamagedCopies) {
    if (!std::filesystem::exists(ipadicFolder / "sys.dic")) GTEST_SKIP() << "mecab-ipadic-utf8 is not installed";
    const JapaneseMecabDictionary dictionary(ipadicFolder);
    const auto& names = dictionary.categoryNames();
    // Gives names.size() for a name that is absent, which is why HIRAGANA is checked against the
    // size before its index is used.
    const auto indexOf = [&](const std::string& name) {
        return static_cast<std::uint32_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    ASSERT_LT(indexOf("HIRAGANA"), names.size());
    // Bits 18 to 25 of the packed character info hold the index of the default category.
    EXPECT_EQ((dictionary.characterInfo(U'あ') >> 18) & 0xFF, indexOf("HIRAGANA"));
    EXPECT_EQ((dictionary.characterInfo(U'ア') >> 18) & 0xFF, indexOf("KATAKANA"));
    // Characters outside the table, from 0xFFFF upwards, share the info of character 0.
    EXPECT_EQ(dictionary.characterInfo(0xFFFF), dictionary.characterInfo(0));
    EXPECT_EQ(dictionary.characterInfo(0x1F600), dictionary.characterInfo(0));
    // The unknown-word lexicon is keyed by category name, not by text.
    EXPECT_FALSE(dictionary.unknown().exactLookup("KANJI").empty());

    const std::string text = "東京都";
    const auto entries = dictionary.system().lookup(text, 0);
    std::vector<std::int64_t> lengths;
    for (const auto& entry : entries) lengths.push_back(entry.byteLength);
    // Matches arrive shortest first. Each of these characters takes 3 bytes, so length 6 is "東京".
    EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), 6), lengths.end());
    const auto expected = mecabFeatures("東京");
    bool found = false;
    for (const auto& entry : entries)
        if (entry.byteLength == 6 && dictionary.system().features(entry.featureOffset) == expected) found = true;
    EXPECT_TRUE(found) << expected[0] << "," << expected[1] << "," << expected[2];
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        EXPECT_NO_THROW(halvenmoor::validateJapaneseG2PAsset(name, ipadicFolder / name)) << name;

    // Damaged copies of the small files next to the real system lexicon.
    testsupport::TemporaryDirectory folder;
    // A link spares copying the system lexicon, which this part leaves undamaged.
    std::filesystem::create_symlink(ipadicFolder / "sys.dic", folder / "sys.dic");
    const std::string unk = readAll(ipadicFolder / "unk.dic");
    const std::string chars = readAll(ipadicFolder / "char.bin");
    const std::string matrix = readAll(ipadicFolder / "matrix.bin");
    // Rewrites the three small files on each call, so damage from an earlier case does not carry
    // over. Reading the features of each category's entries makes damage show that loading alone
    // would miss.
    const auto load = [&](const std::string& u, const std::string& c, const std::string& m) {
        folder.write("unk.dic", u);
        folder.write("char.bin", c);
        folder.write("matrix.bin", m);
        return modelFailure([&] {
            JapaneseMecabDictionary damaged(folder.path());
            for (const auto& name : damaged.categoryNames())
                for (const auto& entry : damaged.unknown().exactLookup(name)) damaged.unknown().features(entry.featureOffset);
        });
    };
    // The undamaged copies must load, or the failures that follow would prove nothing.
    EXPECT_EQ(load(unk, chars, matrix), "(no error)");
    EXPECT_EQ(load(unk.substr(0, unk.size() - 1), chars, matrix),
              "MeCab dictionary unk.dic is " + std::to_string(unk.size() - 1) + " bytes, header implies " +
                  std::to_string(unk.size()));
    // The category count sits in the first bytes and survives the cut, so the message can still
    // name it.
    EXPECT_EQ(load(unk, chars.substr(0, 100), matrix),
              "MeCab char.bin is 100 bytes with " + std::to_string(names.size()) + " categories");
    EXPECT_NE(load(unk, chars, matrix.substr(0, matrix.size() / 2)).find("MeCab matrix.bin is"), std::string::npos);
    std::string wrongVersion = unk;
    // Offset 4 is the low byte of the version; flipping its lowest bit turns 102 into 103.
    wrongVersion[4] ^= 0x01;
    EXPECT_EQ(load(wrongVersion, chars, matrix), "MeCab dictionary unk.dic has version 103, expected 102");
    // Flipped bits in the body either load or fail cleanly; lookups never leave the file.
    for (std::size_t at = 72; at < unk.size(); at += 37) {
        std::string flipped = unk;
        flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
        const auto path = folder.write("flipped.dic", flipped);
        const auto outcome = modelFailure([&] {
            const JapaneseMecabDictionary::Lexicon lexicon(path);
            for (const auto& name : names)
                for (const auto& entry : lexicon.exactLookup(name)) lexicon.features(entry.featureOffset);
        });
        // A refusal with the loader's own error is as acceptable as a successful load; an
        // exception of another type fails the test.
        EXPECT_EQ(outcome.find("other error"), std::string::npos) << outcome;
    }
}

} // namespace

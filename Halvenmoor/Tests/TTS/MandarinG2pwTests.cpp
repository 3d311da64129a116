/*
 * Tests the path from characters to chosen bopomofo labels: the tokenizer turns characters into
 * BERT ids, the catalog lists the candidate labels of each polyphonic character, and the model
 * picks among those candidates by its logits. The model tests run a tiny ONNX model whose
 * preferred label follows the token position, so an expected label can be worked out by hand.
 * G2pwFixture owns a temporary folder, into which the vocabulary and the model are written before
 * they are loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/TinyG2pwModel.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace mandarin_g2pw_tests {

using halvenmoor::MandarinBertTokenizer;
using halvenmoor::MandarinG2pwModel;
using halvenmoor::MandarinPolyphoneCatalog;
using testsupport::OnnxElementType;

// A token's id is its line index: the special tokens take 0 to 3, then 行 is 4, 长 5 and 了 6. The
// expected input ids below rest on this order.
const std::string g2pwVocabText = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n长\n了\n";

std::vector<std::string> repeatedChars(const std::string& character, std::size_t count) {
    return std::vector<std::string>(count, character);
}

TEST(MandarinBertTokenizer, ReadsLinesAsIdsAndEncodesWithPadding) {
    testsupport::TemporaryDirectory folder;
    const auto lf = MandarinBertTokenizer::load(folder.write("lf.txt", g2pwVocabText));
    const auto crlf = MandarinBertTokenizer::load(folder.write("crlf.txt", "[PAD]\r\n[UNK]\r\n[CLS]\r\n[SEP]\r\n行\r\n长\r\n了\r\n"));
    // Equal maps mean that the carriage return is stripped; otherwise the keys would be "[PAD]\r"
    // and so on.
    EXPECT_EQ(lf.vocab(), crlf.vocab());
    EXPECT_EQ(lf.clsId(), 2);
    EXPECT_EQ(lf.padId(), 0);
    const auto unterminated = MandarinBertTokenizer::load(folder.write("end.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n\n行"));
    EXPECT_EQ(unterminated.vocab().at("行"), 5); // the blank line keeps its id
    EXPECT_EQ(unterminated.vocab().at(""), 4);

    // Returns the LoadError text, or "" when the load succeeds. Other exceptions pass through, so
    // a FileError would fail the test instead of being taken for a parse message.
    auto loadError = [&](const std::string& text) -> std::string {
        try {
            MandarinBertTokenizer::load(folder.write("bad.txt", text));
        } catch (const MandarinBertTokenizer::LoadError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(loadError("[CLS]\n[SEP]\n[UNK]\n"), "BERT vocab is missing required special token '[PAD]'");
    // An empty file gets its own message with the path, not the one about a missing special token.
    EXPECT_EQ(loadError(""), "BERT vocab at " + (folder / "bad.txt").string() + " is empty");
    EXPECT_THROW(MandarinBertTokenizer::load(folder / "missing.txt"), platform::FileError);
    // 0xE9 opens a three-byte UTF-8 sequence but a newline follows, so the text is invalid and
    // reported as a file error, not as a LoadError.
    EXPECT_THROW(MandarinBertTokenizer::load(folder.write("latin1.txt", "\xE9\n")), platform::FileError);

    // 猫 is not in the vocabulary and becomes [UNK], id 1. With [CLS] in front and [SEP] behind,
    // three characters fill five of the eight slots; the rest is padding with mask 0.
    const auto encoded = lf.encode({"行", "猫", "长"}, 8);
    EXPECT_EQ(encoded.inputIds, (std::vector<std::int32_t>{2, 4, 1, 5, 3, 0, 0, 0}));
    EXPECT_EQ(encoded.attentionMask, (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(encoded.tokenTypeIds, std::vector<std::int32_t>(8, 0));
    EXPECT_EQ(encoded.tokenPositionForChar, (std::vector<int>{1, 2, 3}));
    // A length of 4 leaves 4 - 2 = 2 slots for characters, because [CLS] and [SEP] are kept even
    // when the text is cut. Characters past the cut get no token position.
    const auto cut = lf.encode(repeatedChars("行", 10), 4);
    EXPECT_EQ(cut.inputIds, (std::vector<std::int32_t>{2, 4, 4, 3}));
    EXPECT_EQ(cut.tokenPositionForChar.size(), 2u);
}

TEST(MandarinPolyphoneCatalog, ParsesLinesSortsLabelsAndKeepsCandidateOrder) {
    const MandarinPolyphoneCatalog catalog("# polyphones\n\n行 ㄒㄧㄥˊ\r\n  长\tㄓㄤˇ  \n行  ㄏㄤˊ\n行 ㄒㄧㄥˊ\n长 ㄔㄤˊ\n了 ㄌㄜ˙\n");
    EXPECT_EQ(catalog.chars(), (std::vector<std::string>{"行", "长", "了"}));
    // Labels are sorted by code point, whereas characters keep the order of their first line.
    EXPECT_EQ(catalog.labels(), (std::vector<std::string>{"ㄌㄜ˙", "ㄏㄤˊ", "ㄒㄧㄥˊ", "ㄓㄤˇ", "ㄔㄤˊ"}));
    // Candidates are label indices in file order, not sorted: ㄒㄧㄥˊ (2) was listed before ㄏㄤˊ (1).
    // The repeated line for ㄒㄧㄥˊ adds no second entry.
    EXPECT_EQ(*catalog.candidates("行"), (std::vector<int>{2, 1}));
    EXPECT_EQ(*catalog.candidates("长"), (std::vector<int>{3, 4}));
    EXPECT_EQ(catalog.candidates("猫"), nullptr);
    EXPECT_EQ(catalog.charIndex().at("了"), 2);
    EXPECT_EQ(catalog.bopomofoDigitForm(3), "ㄓㄤ3");
    // Five labels make 0 to 4 the valid indices, so 5 is the first one past the end.
    EXPECT_EQ(catalog.bopomofo(5), std::nullopt);
    EXPECT_EQ(catalog.bopomofo(-1), std::nullopt);

    auto parseError = [](const std::string& text) -> std::string {
        try {
            MandarinPolyphoneCatalog catalog(text);
        } catch (const MandarinPolyphoneCatalog::LoadError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(parseError("行\n"), "POLYPHONIC_CHARS.txt parse error: expected '<hanzi><sep><bopomofo>', got '行'");
    EXPECT_EQ(parseError("行长 ㄏㄤˊ\n"), "POLYPHONIC_CHARS.txt parse error: expected single hanzi in column 1, got '行长'");

    // Only a tone mark is turned into a digit. A label without a mark gets tone 1, even if it
    // already ends in a digit (ㄏㄤ3 becomes ㄏㄤ31), and an empty label stays empty.
    const std::vector<std::pair<std::string, std::string>> digitForms = {
        {"ㄏㄤˋ", "ㄏㄤ4"}, {"ㄏㄤˊ", "ㄏㄤ2"}, {"ㄏㄤˇ", "ㄏㄤ3"}, {"ㄌㄜ˙", "ㄌㄜ5"}, {"ㄏㄤ", "ㄏㄤ1"}, {"ㄏㄤ3", "ㄏㄤ31"}, {"", ""},
    };
    for (const auto& [label, form] : digitForms) EXPECT_EQ(MandarinPolyphoneCatalog::toneDigitForm(label), form) << label;
}

// The folder must be declared before the tokenizer: members are initialized in declaration order,
// and the tokenizer's initializer writes its vocabulary into that folder.
struct G2pwFixture {
    testsupport::TemporaryDirectory folder;
    MandarinBertTokenizer tokenizer{MandarinBertTokenizer::load(folder.write("vocab.txt", g2pwVocabText))};

    MandarinG2pwModel model(const halvenmoor::testing::TinyG2pwModel& tiny, const std::string& catalogText, int maxLength = 512) {
        return MandarinG2pwModel(platform::MLModel::load(tiny.write(folder.path())), tokenizer,
                                 MandarinPolyphoneCatalog(catalogText), maxLength);
    }
};

// Labels sorted: a1 a2 a3 … a8; the candidates of 行 are label 1 and label 3, of 长 labels 2, 5.
const std::string g2pwCatalogText = "行 a2\n行 a4\n长 a3\n长 a6\n了 a1\n了 a5\n了 a7\n了 a8\n";

TEST(MandarinG2pwModel, PicksTheCandidateTheModelScoresHighestInEveryLogitsType) {
    for (const auto type : {OnnxElementType::float32, OnnxElementType::float16, OnnxElementType::float64}) {
        G2pwFixture fixture;
        halvenmoor::testing::TinyG2pwModel tiny;
        tiny.logitsType = type;
        const auto model = fixture.model(tiny, g2pwCatalogText);
        // 行 at 0 has token position 1 (label a2), 长 at 1 position 2 (a3), 行 at 2 position 3 (a4);
        // 猫 is not polyphonic and -1, 9 are out of range: all three are left out.
        const auto chosen = model.disambiguate({"行", "长", "行", "猫"}, {0, 1, 2, 3, -1, 9});
        // Index 0 is a1, so token position 1 points at a2, position 2 at a3 and position 3 at a4.
        // The same character 行 gets two different labels, which shows that the choice depends on
        // the position and not on the character alone.
        EXPECT_EQ(chosen, (std::map<int, std::string>{{0, "a2"}, {1, "a3"}, {2, "a4"}})) << static_cast<int>(type);
        EXPECT_TRUE(model.disambiguate({"行"}, {}).empty());
    }
}

TEST(MandarinG2pwModel, TiesAndNaNKeepTheFirstCandidateAndCutOffCharactersAreSkipped) {
    G2pwFixture fixture;
    // Position 9 lies past the 8 labels: every candidate scores 0, the first listed wins.
    halvenmoor::testing::TinyG2pwModel tiny;
    const auto model = fixture.model(tiny, g2pwCatalogText);
    auto chars = repeatedChars("了", 12);
    chars[8] = "长";
    // The candidates of 长 are a3 and a6. Character 8 sits at token position 9 behind [CLS], so
    // neither is favoured and the tie goes to a3.
    EXPECT_EQ(model.disambiguate(chars, {8}), (std::map<int, std::string>{{8, "a3"}}));

    // A NaN never wins, not even for the first candidate: 了 at 0 has position 1, label a5.
    halvenmoor::testing::TinyG2pwModel nan;
    nan.on = std::numeric_limits<double>::quiet_NaN();
    G2pwFixture nanFixture;
    const auto nanModel = nanFixture.model(nan, "了 a5\n了 a1\n了 a6\n");
    // The catalog has only a1, a5 and a6, so label 1 is a5 and receives the NaN. Of the two
    // remaining candidates, which tie, a1 is listed before a6.
    EXPECT_EQ(nanModel.disambiguate({"了", "了"}, {0}), (std::map<int, std::string>{{0, "a1"}}));

    // maxLength 512 keeps 510 characters: position 509 resolves with target_position 510.
    halvenmoor::testing::TinyG2pwModel wide;
    wide.labels = 600;
    G2pwFixture wideFixture;
    std::string wideCatalog;
    for (int label = 0; label < 600; ++label) {
        char name[8];
        // Zero padding makes the sorted order equal the numeric order, so label index 510 is b510.
        // Without it, b10 would sort before b2.
        std::snprintf(name, sizeof name, "b%03d", label);
        wideCatalog += std::string("行 ") + name + "\n";
    }
    const auto wideModel = wideFixture.model(wide, wideCatalog);
    // Position 510 is the first character cut off. It is missing from the result instead of
    // falling back to the first candidate.
    EXPECT_EQ(wideModel.disambiguate(repeatedChars("行", 600), {509, 510}), (std::map<int, std::string>{{509, "b510"}}));
}

TEST(MandarinG2pwModel, AModelWithoutLogitsFails) {
    G2pwFixture fixture;
    halvenmoor::testing::TinyG2pwModel tiny;
    tiny.outputName = "scores";
    // Loading a model with a differently named output succeeds; the error comes only when
    // disambiguate looks for the logits.
    const auto model = fixture.model(tiny, g2pwCatalogText);
    try {
        model.disambiguate({"行"}, {0});
        FAIL() << "no error";
    } catch (const MandarinG2pwModel::InferenceError& error) {
        EXPECT_EQ(error.kind(), MandarinG2pwModel::InferenceError::Kind::missingOutput);
        EXPECT_EQ(std::string(error.what()), "g2pW model output 'logits' is missing");
    }
}

} // namespace mandarin_g2pw_tests

#include "PIICore/NerDetector.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "PIICore/NerError.hpp"
#include "PIICore/NerModel.hpp"
#include "PIICore/Tests/TinyTokenClassifier.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pii {
namespace {

using testing::expectedScore;
using testing::standardSpec;

class TinyModel : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    testing::TinyModelSpec spec = standardSpec();

    std::shared_ptr<NerModel> model() {
        testing::writeModelFolder(folder.path(), spec);
        return std::make_shared<NerModel>(folder / "model_q4.onnx", folder / "config.json");
    }
    NerDetector detector(double minScore) {
        auto loaded = model();
        return NerDetector(WordPieceTokenizer(folder / "vocab.txt"), loaded, minScore);
    }
};

void expectSpans(const std::vector<Span>& actual, const std::vector<Span>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].start, expected[i].start) << i;
        EXPECT_EQ(actual[i].end, expected[i].end) << i;
        EXPECT_EQ(actual[i].label, expected[i].label) << i;
        EXPECT_NEAR(actual[i].score, expected[i].score, 1e-6) << i;
        EXPECT_EQ(actual[i].source, SpanSource::ner) << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
    }
}

TEST_F(TinyModel, LogitsComeAsOneRowPerIdWithTheLabelsOfTheConfig) {
    const auto loaded = model();
    EXPECT_EQ(loaded->labels(), spec.labels);
    const LogitRows rows = loaded->logits({2, 4, 3});
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].size(), spec.labels.size());
    EXPECT_EQ(rows[0][0], testing::strong); // [CLS] reads as outside
    EXPECT_EQ(rows[1][1], testing::strong); // "mary" reads as B-GIVEN_NAME
    EXPECT_EQ(rows[1][0], 0.0f);
    EXPECT_TRUE(loaded->logits({}).empty());
}

TEST_F(TinyModel, OutputThatDoesNotFitTheLabelsFailsEveryRun) {
    struct Case {
        int outputClasses;
        const char* outputName;
        const char* message;
    };
    for (const Case& c : {Case{8, "logits", "Unexpected model output: expected 3x9 floats, got 96 bytes"},
                          Case{0, "scores", "Unexpected model output: no logits tensor"}}) {
        spec.outputClasses = c.outputClasses;
        spec.outputName = c.outputName;
        const auto loaded = model();
        try {
            loaded->logits({2, 4, 3});
            ADD_FAILURE() << "expected badOutput: " << c.message;
        } catch (const NerError& error) {
            EXPECT_EQ(error.kind(), NerError::Kind::badOutput);
            EXPECT_STREQ(error.what(), c.message);
        }
        const NerDetector wrong(WordPieceTokenizer(folder / "vocab.txt"), loaded, 0.5);
        EXPECT_THROW(wrong.detect(u"Mary met Paris"), NerError) << c.message;
        EXPECT_NO_THROW(wrong.detect(u"")); // no tokens, no run
    }
}

TEST(NerModelConfig, LabelListFromId2label) {
    EXPECT_EQ(NerModel::labelsFromConfig(R"({"id2label": {"0": "O", "1": "B-CITY", "3": "SSN"}, "other": 1})"),
              (std::vector<std::string>{"O", "B-CITY", "O"}));
    EXPECT_EQ(NerModel::labelsFromConfig(R"({"id2label": {}})"), std::vector<std::string>{});
    for (const char* bad : {R"({"label2id": {"O": 0}})", R"({"id2label": ["O"]})", R"({"id2label": {"0": 1}})",
                            R"({"id2label": {"0": "O", "x": 2}})", "[1]", "nope"})
        EXPECT_THROW(NerModel::labelsFromConfig(bad), platform::JsonError) << bad;
}

TEST_F(TinyModel, EntitiesCoverWholeWordsAcrossHyphensAndPieces) {
    const double mary = expectedScore(spec, "mary", 1);
    const double jane = expectedScore(spec, "jane", 2);
    expectSpans(detector(0.5).detect(u"Mary-Jane met Jones in Paris."),
                {{0, 9, PiiLabel::givenName, (mary + jane) / 2, SpanSource::ner, "Mary-Jane"},
                 {14, 19, PiiLabel::surname, expectedScore(spec, "smith", 3), SpanSource::ner, "Jones"},
                 {23, 28, PiiLabel::city, expectedScore(spec, "paris", 5), SpanSource::ner, "Paris"}});
}

TEST_F(TinyModel, LabelPolicy) {
    const NerDetector lenient = detector(0.1);
    // "GIVENNAME" is an alias; a lower-case prefix is no prefix, so "b-given_name" maps to nothing.
    expectSpans(lenient.detect(u"Ann and Bob"),
                {{0, 3, PiiLabel::givenName, expectedScore(spec, "ann", 7), SpanSource::ner, "Ann"}});
    // The best class wins however weak, but entities below the floor go whatever the minimum.
    expectSpans(lenient.detect(u"faint"), {});
    // Of two equal best classes the first is taken (B-CITY before SSN).
    expectSpans(detector(0.4).detect(u"tie"),
                {{0, 3, PiiLabel::city, expectedScore(spec, "tie", 5), SpanSource::ner, "tie"}});
    // A weak surname survives only joined to a confident one.
    const NerDetector strict = detector(0.5);
    ASSERT_LT(expectedScore(spec, "lee", 3), 0.5);
    expectSpans(strict.detect(u"Smith-Lee"),
                {{0, 9, PiiLabel::surname, expectedScore(spec, "smith", 3), SpanSource::ner, "Smith-Lee"}});
    expectSpans(strict.detect(u"the Lee"), {});
}

TEST_F(TinyModel, LongTextsAreReadInOverlappingWindowsAndEachNameIsReportedOnce) {
    // 1,200 one-token words: windows 0-500, 436-936 and 872-1200. Names in the shared stretches
    // are seen twice and must come back once.
    const std::vector<int> names{0, 440, 470, 499, 880, 935, 1199};
    std::u16string text;
    std::vector<Span> expected;
    const double score = expectedScore(spec, "mary", 1);
    for (int word = 0; word < 1200; ++word) {
        if (word) text += u' ';
        const bool name = std::find(names.begin(), names.end(), word) != names.end();
        const int start = static_cast<int>(text.size());
        text += name ? u"Mary" : u"the";
        if (name) expected.push_back({start, start + 4, PiiLabel::givenName, score, SpanSource::ner, "Mary"});
    }
    expectSpans(detector(0.5).detect(text), expected);
}

TEST_F(TinyModel, EmptyTextGivesNoSpans) { EXPECT_TRUE(detector(0.5).detect(u"").empty()); }

std::vector<Token> tokensOfWords(const std::vector<int>& sizes) {
    std::vector<Token> tokens;
    for (size_t word = 0; word < sizes.size(); ++word)
        for (int piece = 0; piece < sizes[word]; ++piece)
            tokens.push_back({5, "x", 0, 1, static_cast<int>(word)});
    return tokens;
}

TEST(PlanWindows, WordAlignedOverlappingWindows) {
    struct Case {
        const char* name;
        std::vector<int> wordSizes;
        size_t budget, overlap;
        std::vector<TokenWindow> expected;
    };
    const std::vector<Case> cases{
        {"Empty", {}, 500, 64, {}},
        {"FitsInOne", std::vector<int>(500, 1), 500, 64, {{0, 500}}},
        {"ThousandWords", std::vector<int>(1000, 1), 500, 64, {{0, 500}, {436, 936}, {872, 1000}}},
        // Words are never cut: the window stops before a word that would not fit.
        {"WholeWords", {3, 3, 3, 3}, 7, 2, {{0, 6}, {3, 9}, {6, 12}}},
        // A word larger than the budget forms a window of its own.
        {"OversizedWord", {2, 9, 2}, 5, 1, {{0, 2}, {2, 11}, {11, 13}}},
        // The overlap always leaves the next window at a later word.
        {"OverlapNeverStalls", {4, 4, 4}, 4, 64, {{0, 4}, {4, 8}, {8, 12}}},
    };
    for (const Case& c : cases) EXPECT_EQ(planWindows(tokensOfWords(c.wordSizes), c.budget, c.overlap), c.expected) << c.name;
}

TEST(GroupEntities, TagsPrefixesAndPieces) {
    auto p = [](const char* label, double score, const char* piece, int start, int end) {
        return TokenPrediction{label, score, piece, start, end};
    };
    struct Case {
        const char* name;
        std::vector<TokenPrediction> predictions;
        std::vector<Entity> expected;
    };
    const std::vector<Case> cases{
        {"BeginThenInside",
         {p("B-GIVEN_NAME", 0.8, "mary", 0, 4), p("I-GIVEN_NAME", 0.6, "jane", 5, 9)},
         {{"GIVEN_NAME", 0.7, 0, 9}}},
        {"TwoBeginnings",
         {p("B-GIVEN_NAME", 0.8, "mary", 0, 4), p("B-GIVEN_NAME", 0.6, "jane", 5, 9)},
         {{"GIVEN_NAME", 0.8, 0, 4}, {"GIVEN_NAME", 0.6, 5, 9}}},
        {"BeginOnAContinuationPiece",
         {p("B-SURNAME", 0.9, "j", 0, 1), p("B-SURNAME", 0.7, "##ones", 1, 5)},
         {{"SURNAME", 0.8, 0, 5}}},
        {"NoPrefixContinues",
         {p("CITY", 0.5, "new", 0, 3), p("CITY", 0.9, "york", 4, 8)},
         {{"CITY", 0.7, 0, 8}}},
        {"OtherNameCloses",
         {p("B-CITY", 0.5, "paris", 0, 5), p("I-STATE", 0.9, "tx", 6, 8)},
         {{"CITY", 0.5, 0, 5}, {"STATE", 0.9, 6, 8}}},
        {"LowerCasePrefixIsPartOfTheName",
         {p("b-given_name", 0.9, "bob", 0, 3)},
         {{"b-given_name", 0.9, 0, 3}}},
    };
    for (const Case& c : cases) {
        const auto entities = groupEntities(c.predictions);
        ASSERT_EQ(entities.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < entities.size(); ++i) {
            EXPECT_EQ(entities[i].group, c.expected[i].group) << c.name;
            EXPECT_NEAR(entities[i].score, c.expected[i].score, 1e-12) << c.name;
            EXPECT_EQ(entities[i].start, c.expected[i].start) << c.name;
            EXPECT_EQ(entities[i].end, c.expected[i].end) << c.name;
        }
    }
}

TEST(EntitySpans, NamesMapToLabelsAndWeakOnesAreDropped) {
    EXPECT_EQ(labelForEntity("given_name"), PiiLabel::givenName);
    EXPECT_EQ(labelForEntity("GIVENNAME"), PiiLabel::givenName);
    EXPECT_EQ(labelForEntity("LASTNAME"), PiiLabel::surname);
    EXPECT_EQ(labelForEntity("SECADDRESS"), PiiLabel::secondaryAddress);
    EXPECT_EQ(labelForEntity("b-given_name"), std::nullopt);
    EXPECT_EQ(labelForEntity("ORG"), std::nullopt);

    const std::u16string text = u"Anna met Bo";
    const auto spans = entitySpans({{"GIVEN_NAME", 0.9, 0, 4}, {"GIVEN_NAME", 0.14, 9, 11}, {"ORG", 0.9, 5, 8},
                                    {"CITY", 0.9, 8, 8}},
                                   text, 0.1);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "Anna");
    EXPECT_EQ(spans[0].source, SpanSource::ner);
}

} // namespace
} // namespace pii

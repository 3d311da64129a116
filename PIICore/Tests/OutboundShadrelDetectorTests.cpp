#include "PIICore/OutboundShadrelDetector.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "PIICore/NerError.hpp"
#include "PIICore/Tests/TinyTokenClassifier.hpp"
#include "PIICore/Utf16.hpp"
#include "PIICore/resource_bundle_accessor/BundledModel.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pii {
namespace {

using DetectedHit = std::tuple<PiiLabel, std::string, SpanSource>;

std::vector<DetectedHit> hits(const std::vector<Span>& spans) {
    std::vector<DetectedHit> out;
    for (const Span& span : spans) out.emplace_back(span.label, span.text, span.source);
    return out;
}

class FacadeWithModel : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    std::unique_ptr<OutboundShadrelDetector> detector;

    void SetUp() override {
        testing::writeModelFolder(folder.path(), testing::standardSpec());
        detector = std::make_unique<OutboundShadrelDetector>(folder.path(), 0.5);
    }
};

TEST_F(FacadeWithModel, RuleHitsAreMaskedForTheModelAndReportedOnce) {
    // The model tags the "ssn" inside the "[SSN]" sentinel; that span grows to the whole rule hit
    // and the rule hit absorbs it.
    const auto spans = detector->detect(std::string("Mary met Paris, 123-45-6789."));
    EXPECT_EQ(hits(spans), (std::vector<DetectedHit>{{PiiLabel::givenName, "Mary", SpanSource::ner},
                                             {PiiLabel::city, "Paris", SpanSource::ner},
                                             {PiiLabel::ssn, "123-45-6789", SpanSource::heuristic}}));
    EXPECT_EQ(spans[2].score, 1.0);
    EXPECT_EQ(spans[2].start, 16);
}

TEST_F(FacadeWithModel, FormatCharactersInsideIdentifiersStayInTheReportedRanges) {
    const std::u16string text = u"Ma\u200Bry wrote to jane\u200B@example.com today";
    const auto spans = detector->detect(std::u16string_view(text));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].label, PiiLabel::givenName);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 5);
    EXPECT_EQ(spans[0].text, "Ma\u200Bry");
    EXPECT_EQ(spans[1].label, PiiLabel::email);
    EXPECT_EQ(spans[1].start, 15);
    EXPECT_EQ(spans[1].end, 32);
    EXPECT_EQ(spans[1].text, "jane\u200B@example.com");
}

TEST_F(FacadeWithModel, FindingsDropKeptLabelsAndHarmlessLinks) {
    const std::string text = "Mary lives in Paris, see https://example.com and https://example.com/p?id=42";
    EXPECT_EQ(hits(detector->findings(text, {PiiLabel::givenName})),
              (std::vector<DetectedHit>{{PiiLabel::city, "Paris", SpanSource::ner},
                                {PiiLabel::url, "https://example.com/p?id=42", SpanSource::heuristic}}));
    EXPECT_EQ(hits(detector->findings(text, defaultKeepLabels())),
              (std::vector<DetectedHit>{{PiiLabel::givenName, "Mary", SpanSource::ner},
                                {PiiLabel::url, "https://example.com/p?id=42", SpanSource::heuristic}}));
    // detect() keeps the plain host link.
    EXPECT_EQ(detector->detect(text).size(), 4u);
}

TEST_F(FacadeWithModel, EveryDetectionSaysWhichDetectorsLooked) {
    const Detection empty = detector->detectReport(u"");
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_EQ(empty.detectorsRun, (std::vector<SpanSource>{SpanSource::heuristic, SpanSource::ner}));
    const Detection found = detector->findingsReport(std::string("Mary"), {});
    EXPECT_TRUE(found.ran(SpanSource::ner));
    EXPECT_EQ(found.spans.size(), 1u);
    EXPECT_TRUE(detector->hasModel());
    EXPECT_TRUE(detector->modelErrorDescription().empty());

    const Detection rules = OutboundShadrelDetector::rulesOnly().findingsReport(std::string("Mary, 123-45-6789"), {});
    EXPECT_EQ(rules.detectorsRun, std::vector<SpanSource>{SpanSource::heuristic});
    EXPECT_FALSE(rules.ran(SpanSource::ner));
    EXPECT_EQ(hits(rules.spans), (std::vector<DetectedHit>{{PiiLabel::ssn, "123-45-6789", SpanSource::heuristic}}));
}

// What goes wrong with a model folder, how the strict constructor reports it, and that the
// lenient one still runs the rules.
struct FolderFault {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    enum class Expect { missingModel, runtimeRefusal, fileError, jsonError, failsOnRun } expect;
};

void write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

class ModelFolderFaults : public ::testing::TestWithParam<FolderFault> {};

TEST_P(ModelFolderFaults, GiveTheirErrorsAndLeaveTheRulesWorking) {
    const FolderFault& fault = GetParam();
    testsupport::TemporaryDirectory folder;
    testing::TinyModelSpec spec = testing::standardSpec();
    if (std::string(fault.name) == "MismatchedLabelCount") spec.outputClasses = 8;
    testing::writeModelFolder(folder.path(), spec);
    fault.damage(folder.path());

    std::string strictError;
    using E = FolderFault::Expect;
    try {
        OutboundShadrelDetector strict(folder.path(), 0.5);
        ASSERT_EQ(fault.expect, E::failsOnRun) << "construction should have failed";
        strict.detect(std::string("Mary Smith"));
        FAIL() << "the run should have failed";
    } catch (const NerError& error) {
        strictError = error.what();
        if (fault.expect == E::missingModel) {
            EXPECT_EQ(error.kind(), NerError::Kind::missingResource);
            EXPECT_EQ(error.value(), "model_q4.onnx");
            EXPECT_EQ(strictError.rfind("Missing bundled resource model_q4.onnx. ", 0), 0u) << strictError;
        } else {
            EXPECT_EQ(fault.expect, E::failsOnRun) << strictError;
            EXPECT_EQ(error.kind(), NerError::Kind::badOutput);
        }
    } catch (const platform::MLModelError& error) {
        strictError = error.what();
        EXPECT_TRUE(fault.expect == E::runtimeRefusal || fault.expect == E::failsOnRun) << strictError;
    } catch (const platform::FileError& error) {
        strictError = error.what();
        EXPECT_EQ(fault.expect, E::fileError) << strictError;
    } catch (const platform::JsonError& error) {
        strictError = error.what();
        EXPECT_EQ(fault.expect, E::jsonError) << strictError;
    }
    ASSERT_FALSE(strictError.empty());

    const auto lenient = OutboundShadrelDetector::withModelIfAvailable(folder.path(), 0.5);
    EXPECT_FALSE(lenient.hasModel());
    EXPECT_TRUE(lenient.modelError());
    if (fault.expect != E::failsOnRun) {
        EXPECT_EQ(lenient.modelErrorDescription(), strictError);
    }
    const Detection detection = lenient.findingsReport(std::string("Mary paid with 4111 1111 1111 1111, IBAN DE89 3704 0044 0532 0130 00"), {});
    EXPECT_EQ(detection.detectorsRun, std::vector<SpanSource>{SpanSource::heuristic});
    EXPECT_EQ(hits(detection.spans), (std::vector<DetectedHit>{{PiiLabel::creditCard, "4111 1111 1111 1111", SpanSource::heuristic},
                                                       {PiiLabel::iban, "DE89 3704 0044 0532 0130 00", SpanSource::heuristic}}));
}

TEST(FacadeWithoutModel, EachReasonTheModelIsMissingIsLoggedOnce) {
    // Detection looks for the model again for every text: a library of a thousand documents
    // must not log the same sentence a thousand times.
    testsupport::TemporaryDirectory folder;
    testing::writeModelFolder(folder.path(), testing::standardSpec());
    write(folder.path() / "model_q4.onnx", "not a model");
    const testsupport::CapturedLog log(platform::LogLevel::defaultLevel);
    std::set<std::string> reasons;
    for (const auto& modelFolder : {folder.path() / "missing", folder.path(), folder.path() / "missing", folder.path()})
        for (int run = 0; run < 3; ++run) {
            const auto detector = OutboundShadrelDetector::withModelIfAvailable(modelFolder, 0.5);
            ASSERT_FALSE(detector.hasModel());
            reasons.insert(detector.modelErrorDescription());
        }
    ASSERT_EQ(reasons.size(), 2u);
    std::map<std::string, int> told;
    for (const auto& message : log.messages())
        if (message.find("The identifier model is not available") != std::string::npos) ++told[message];
    EXPECT_LE(told.size(), 2u);
    for (const auto& [message, count] : told) EXPECT_EQ(count, 1) << message;
}

using E = FolderFault::Expect;
INSTANTIATE_TEST_SUITE_P(
    Facade, ModelFolderFaults,
    ::testing::Values(
        // Nothing else is read when the model file is missing: the other files are gone too.
        FolderFault{"NoModelFile",
                    [](const auto& f) {
                        std::filesystem::remove(f / "model_q4.onnx");
                        std::filesystem::remove(f / "config.json");
                        std::filesystem::remove(f / "vocab.txt");
                    },
                    E::missingModel},
        FolderFault{"NoFolder", [](const auto& f) { std::filesystem::remove_all(f); }, E::missingModel},
        FolderFault{"CorruptModel", [](const auto& f) { write(f / "model_q4.onnx", "not a model"); }, E::runtimeRefusal},
        FolderFault{"NoConfig", [](const auto& f) { std::filesystem::remove(f / "config.json"); }, E::fileError},
        FolderFault{"ConfigWithoutLabels", [](const auto& f) { write(f / "config.json", R"({"model_type": "bert"})"); },
                    E::jsonError},
        FolderFault{"ConfigNotJson", [](const auto& f) { write(f / "config.json", "id2label"); }, E::jsonError},
        FolderFault{"NoVocabulary", [](const auto& f) { std::filesystem::remove(f / "vocab.txt"); }, E::fileError},
        FolderFault{"VocabularyNotUtf8", [](const auto& f) { write(f / "vocab.txt", "[PAD]\ncaf\xE9\n"); }, E::fileError},
        FolderFault{"MismatchedLabelCount", [](const auto&) {}, E::failsOnRun},
        // Ids beyond the model's table: "mary" moves to a line the network has no row for.
        FolderFault{"VocabularyLargerThanTheModel",
                    [](const auto& f) {
                        std::string vocabulary = platform::readFileContents(f / "vocab.txt");
                        for (int i = 0; i < 50; ++i) vocabulary += "extra" + std::to_string(i) + "\n";
                        write(f / "vocab.txt", vocabulary + "mary\nsmith\n");
                    },
                    E::failsOnRun}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundledModel, FolderSearchOrder) {
    testsupport::TemporaryDirectory root;
    const auto resources = root / "resources";
    const auto executable = root / "bin";
    const std::string bundle = BundledModel::bundleName;
    root.write("bin/" + bundle + "/Contents/Resources/model/vocab.txt", "a\n");
    EXPECT_EQ(BundledModel::directory({resources, executable}, std::nullopt),
              executable / bundle / "Contents/Resources/model");

    // The plain folder comes before the nested one, and the resource folder before the program's.
    root.write("bin/" + bundle + "/model/vocab.txt", "a\n");
    EXPECT_EQ(BundledModel::directory({resources, executable}, std::nullopt), executable / bundle / "model");
    root.write("resources/" + bundle + "/Contents/Resources/model/vocab.txt", "a\n");
    EXPECT_EQ(BundledModel::directory({resources, executable}, std::nullopt),
              resources / bundle / "Contents/Resources/model");

    // A model folder without a vocabulary is passed over; the package bundle's folder is taken as it is.
    testsupport::TemporaryDirectory other;
    other.write(bundle + "/model/config.json", "{}");
    other.write("package/model/config.json", "{}");
    EXPECT_EQ(BundledModel::directory({other.path()}, other / "package"), other / "package" / "model");
}

TEST(BundledModel, NothingInstalledIsAMissingResource) {
    testsupport::TemporaryDirectory empty;
    try {
        BundledModel::directory({empty.path()}, empty / "package");
        FAIL() << "expected missingResource";
    } catch (const NerError& error) {
        EXPECT_EQ(error.kind(), NerError::Kind::missingResource);
        EXPECT_EQ(error.value(), "model/");
        EXPECT_EQ(std::string(error.what()).rfind("Missing bundled resource model/. ", 0), 0u) << error.what();
    }
}

} // namespace
} // namespace pii

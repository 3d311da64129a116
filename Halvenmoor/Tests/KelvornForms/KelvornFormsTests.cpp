/*
 * Checks a scorer that picks one of 2 to 32 text options for a context, using small ONNX graphs
 * written to temporary folders. tinyScorer builds a graph with at most one fault, loadScorer
 * writes and loads it, and the tests hand the model to KelvornFormsManager, which checks its
 * signature when constructed and its output when scoring. Encoding is tested without a model, and
 * loading through local paths, linked packages and the model hub. kelvornErrorOf turns an expected
 * error into a value that can be compared. TMPDIR and the hub's offline mode are shared by the
 * whole process while a test changes them.
 */
#include "Halvenmoor/KelvornForms/KelvornFormsManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

using testsupport::OnnxElementType;
namespace fs = std::filesystem;

// paddedMass and nonfinite keep the declared inputs and outputs intact, so they show up in
// scoring. The other faults change a declared name, shape or type and are refused at construction.
enum class ScorerFault { none, paddedMass, nonfinite, extraInput, wideContext, int64Mask, shortLogits };

/// A scorer whose logit for an option is 0.001 × the sum of its byte ids; its own probabilities
/// are the softmax of twice the logits over the real options (so they differ from the scorer's).
testsupport::OnnxModelBuilder tinyScorer(ScorerFault fault = ScorerFault::none) {
    testsupport::OnnxModelBuilder builder;
    // The context feeds no node, so the logits depend on the options alone and can be worked out
    // by hand in the tests.
    builder.addInput("context_ids", OnnxElementType::int32, {1, fault == ScorerFault::wideContext ? 225 : 224})
        .addInput("option_ids", OnnxElementType::int32, {1, 32, 96})
        .addInput("option_mask", fault == ScorerFault::int64Mask ? OnnxElementType::int64 : OnnxElementType::int32, {1, 32});
    if (fault == ScorerFault::extraInput) builder.addInput("speaker", OnnxElementType::int32, {1, 1});
    builder.addInitializer("byte_axis", OnnxElementType::int64, {1}, {2})
        .addInitializer("scale", OnnxElementType::float32, {1}, {0.001})
        .addInitializer("raw_scale", OnnxElementType::float32, {1}, {2})
        .addInitializer("one", OnnxElementType::float32, {1}, {1})
        .addInitializer("big", OnnxElementType::float32, {1}, {1e9})
        .addInitializer("zero", OnnxElementType::float32, {1}, {0})
        .addNode("Cast", {"option_ids"}, {"ids"}, {{"to", std::int64_t{1}}})
        .addNode("ReduceSum", {"ids", "byte_axis"}, {"sums"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Cast", {"option_mask"}, {"mask"}, {{"to", std::int64_t{1}}})
        .addNode("Sub", {"mask", "one"}, {"masked_off"})
        .addNode("Mul", {"masked_off", "big"}, {"penalty"});
    if (fault == ScorerFault::nonfinite) {
        // For a real option this is a positive sum over zero, an infinity; for a padded one it is
        // 0 / 0, not a number.
        builder.addNode("Div", {"sums", "zero"}, {"logits"});
    } else {
        builder.addNode("Mul", {"sums", "scale"}, {"logits"});
    }
    builder.addNode("Mul", {"logits", "raw_scale"}, {"doubled"});
    if (fault == ScorerFault::paddedMass) {
        // Without the penalty a padded option keeps logit 0 and takes part in the softmax. For "a"
        // and "b" the doubled logits are 0.196 and 0.198, so each of the 30 padded slots gets
        // about 0.03.
        builder.addNode("Softmax", {"doubled"}, {"probabilities"}, {{"axis", std::int64_t{1}}});
    } else {
        // The penalty is (mask - 1) × 1e9: 0 for a real option and -1e9 for a padded one, whose
        // softmax share then underflows to zero.
        builder.addNode("Add", {"doubled", "penalty"}, {"shifted"})
            .addNode("Softmax", {"shifted"}, {"probabilities"}, {{"axis", std::int64_t{1}}});
    }
    // For shortLogits just the declared length changes; the nodes still compute 32 values.
    builder.addOutput("logits", OnnxElementType::float32, {1, fault == ScorerFault::shortLogits ? 31 : 32})
        .addOutput("probabilities", OnnxElementType::float32, {1, 32});
    return builder;
}

std::shared_ptr<platform::MLModel> loadScorer(const fs::path& folder, ScorerFault fault = ScorerFault::none) {
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    return platform::MLModel::load(tinyScorer(fault).writeBundle(folder / "scorer.mlmodelc"), configuration);
}

// The error is returned as a copy, since the caught object ends with its handler. Nothing thrown
// gives nullopt, and exceptions of other types pass through and fail the test.
template <typename Action> std::optional<KelvornFormsError> kelvornErrorOf(Action&& action) {
    try {
        action();
    } catch (const KelvornFormsError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(KelvornForms, BytesAreCutAtTheLimitsEvenInsideACharacter) {
    const std::string context = std::string(223, 'a') + "\xC3\xA9"; // 225 bytes, é straddles the limit
    // The first option has 98 bytes, so of its last character just 0xE2 fits, at index 95. The
    // second has exactly 96 and is not reported as cut. The third needs its length given, because
    // construction from a plain literal would stop at the zero byte.
    const std::vector<std::string> options{std::string(95, 'b') + "\xE2\x82\xAC", std::string(96, 'c'),
                                           std::string("x\0y", 3)};
    const auto encoded = KelvornFormsManager::encodeInputs(context, options);
    EXPECT_TRUE(encoded.contextWasTruncated);
    EXPECT_EQ(encoded.contextIds[222], 'a' + 1);
    EXPECT_EQ(encoded.contextIds[223], 0xC3 + 1);
    EXPECT_EQ(encoded.truncatedOptionIndices, (std::vector<std::int64_t>{0}));
    // The ids are one flat array with 96 places per option, so option 1 starts at 96 and option 2
    // at 192.
    EXPECT_EQ(encoded.optionIds[95], 0xE2 + 1);
    EXPECT_EQ(encoded.optionIds[96 + 95], 'c' + 1);
    EXPECT_EQ((std::vector<int>(encoded.optionIds.begin() + 192, encoded.optionIds.begin() + 196)),
              (std::vector<int>{'x' + 1, 1, 'y' + 1, 0})) << "the byte 0 is id 1, filler is 0";
    EXPECT_EQ(std::accumulate(encoded.optionMask.begin(), encoded.optionMask.end(), 0), 3);
    EXPECT_EQ(encoded.optionMask[2], 1);
    EXPECT_EQ(encoded.optionMask[3], 0);
    EXPECT_FALSE(KelvornFormsManager::encodeInputs(std::string(224, 'a'), {"a", "b"}).contextWasTruncated);

    // Input errors come in a fixed order, before the model runs.
    const std::vector<std::string> forty(40, "x");
    std::vector<std::string> twoEmpty{"a", "b", "c", "", "e", ""};
    const struct {
        std::string context;
        std::vector<std::string> options;
        KelvornFormsError expected;
        const char* text;
    } errors[] = {
        {"ctx", {"one"}, KelvornFormsError::invalidOptionCount(1), "KELVORN-FORMS requires 2\u201332 options; received 1."},
        {"ctx", std::vector<std::string>(33, "x"), KelvornFormsError::invalidOptionCount(33),
         "KELVORN-FORMS requires 2\u201332 options; received 33."},
        {"", forty, KelvornFormsError::emptyContext(), "KELVORN-FORMS requires a nonempty context."},
        {" ", twoEmpty, KelvornFormsError::emptyOption(3), "KELVORN-FORMS option 3 is empty."},
    };
    // The empty context comes with forty options and is still the error reported, so the context
    // is checked before the count. A single space counts as nonempty. Options 3 and 5 are both
    // empty, and the lower index is named.
    for (const auto& e : errors) {
        const auto error = kelvornErrorOf([&] { KelvornFormsManager::encodeInputs(e.context, e.options); });
        ASSERT_TRUE(error) << e.text;
        EXPECT_EQ(*error, e.expected);
        EXPECT_EQ(error->errorDescription(), e.text);
    }
}

TEST(KelvornForms, ScoresNormaliseTheLiveLogitsAndTiesGoToTheFirst) {
    testsupport::TemporaryDirectory folder;
    KelvornFormsManager scorer(loadScorer(folder.path()));
    const std::vector<std::string> options{"c", "ab", "ba", std::string(100, '!')};
    const auto result = scorer.score("Which form fits?", options);
    ASSERT_EQ(result.logits.size(), 4u);
    // The sums are 100 for "c", 197 for both "ab" and "ba", and 96 × 34 = 3264 for the long
    // option, whose last four bytes are cut off. The logits are therefore 0.100, 0.197, 0.197 and
    // 3.264.
    for (std::size_t i = 0; i < options.size(); ++i) {
        double byteSum = 0;
        for (std::size_t b = 0; b < std::min<std::size_t>(options[i].size(), 96); ++b)
            byteSum += static_cast<unsigned char>(options[i][b]) + 1;
        EXPECT_NEAR(result.logits[i], byteSum * 0.001, 1e-5);
    }
    EXPECT_EQ(result.selectedIndex, 3);
    EXPECT_EQ(result.selectedOption, options[3]) << "the whole option, not its truncated bytes";
    EXPECT_EQ(result.truncatedOptionIndices, (std::vector<std::int64_t>{3}));
    EXPECT_FALSE(result.contextWasTruncated);
    EXPECT_NEAR(std::accumulate(result.probabilities.begin(), result.probabilities.end(), 0.0), 1.0, 1e-6);
    // In a softmax the ratio of two probabilities is the exponential of their logit difference,
    // here exp(-0.097), about 0.908. The model's own output works on doubled logits and would give
    // about 0.824.
    EXPECT_NEAR(result.probabilities[0] / result.probabilities[1], std::exp(result.logits[0] - result.logits[1]), 1e-4);
    // The two values are about 0.994 and 0.881, far enough apart to show which one is reported.
    EXPECT_GT(std::abs(result.rawProbabilities[3] - result.probabilities[3]), 1e-2) << "the model's own are reported";

    const auto tie = scorer.score("Pick one", {"c", "ab", "ba"});
    EXPECT_EQ(tie.selectedIndex, 1) << "equal largest logits select the lower index";
    EXPECT_FLOAT_EQ(tie.probabilities[1], tie.probabilities[2]);

    platform::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(scorer.score("ctx", {"a", "b"}, cancelled.token()), platform::CancellationError);
}

TEST(KelvornForms, ModelsThatBreakTheContractAreRefused) {
    const struct {
        ScorerFault fault;
        const char* atConstruction;
        const char* atScoring;
    } cases[] = {
        {ScorerFault::extraInput, "Invalid KELVORN-FORMS model: Unexpected input names", nullptr},
        {ScorerFault::wideContext, "Invalid KELVORN-FORMS model: Unexpected shape or type for context_ids", nullptr},
        {ScorerFault::int64Mask, "Invalid KELVORN-FORMS model: Unexpected shape or type for option_mask", nullptr},
        {ScorerFault::shortLogits, "Invalid KELVORN-FORMS model: Unexpected shape or type for logits", nullptr},
        {ScorerFault::paddedMass, nullptr, "Invalid KELVORN-FORMS output: Padded options received probability mass"},
        {ScorerFault::nonfinite, nullptr, "Invalid KELVORN-FORMS output: Model outputs contain a nonfinite value"},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory folder;
        const auto model = loadScorer(folder.path(), c.fault);
        std::unique_ptr<KelvornFormsManager> scorer;
        const auto built = kelvornErrorOf([&] { scorer = std::make_unique<KelvornFormsManager>(model); });
        // A case without a text for construction must build, and then has to fail in scoring.
        if (c.atConstruction) {
            ASSERT_TRUE(built) << c.atConstruction;
            EXPECT_EQ(built->kind(), KelvornFormsError::Kind::invalidModel);
            EXPECT_STREQ(built->what(), c.atConstruction);
            continue;
        }
        // The message is evaluated on failure alone, when built does hold an error; on success the
        // empty optional is not read.
        ASSERT_FALSE(built) << built->what();
        const auto scored = kelvornErrorOf([&] { scorer->score("ctx", {"a", "b"}); });
        ASSERT_TRUE(scored) << c.atScoring;
        EXPECT_EQ(scored->kind(), KelvornFormsError::Kind::invalidOutput);
        EXPECT_STREQ(scored->what(), c.atScoring);
    }
}

/// Folders in `folder` (the runtime may leave files of its own there).
std::vector<fs::path> foldersIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory()) found.push_back(entry.path());
    return found;
}

TEST(KelvornForms, LocalModelsLoadAndPackagesAreCopiedWithLinksResolved) {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedEnvironment environment;
    const auto tmp = folder.path() / "tmp";
    fs::create_directories(tmp);
    // Set before the first load, so that temporary copies land in a folder of this test's own and
    // leftovers can be found.
    environment.set("TMPDIR", tmp.string());
    const auto cpu = platform::MLComputeUnits::cpuOnly;

    const auto refused = [&](const std::string& url) {
        const auto error = kelvornErrorOf([&] { KelvornFormsManager::loadFrom(url, cpu); });
        return error ? std::string(error->what()) : std::string("loaded");
    };
    // The address ends in a valid suffix, so this refusal comes from the scheme. The two paths
    // after it name files that were not written: the suffix alone refuses them, and its case
    // matters.
    EXPECT_EQ(refused("https://example.org/scorer.mlmodelc"), "Invalid KELVORN-FORMS model: A local file URL is required");
    EXPECT_EQ(refused((folder.path() / "scorer.onnx").string()), "Invalid KELVORN-FORMS model: Expected a .mlpackage or .mlmodelc URL");
    EXPECT_EQ(refused((folder.path() / "scorer.MLMODELC").string()), "Invalid KELVORN-FORMS model: Expected a .mlpackage or .mlmodelc URL");

    const auto compiled = tinyScorer().writeBundle(folder.path() / "compiled" / "scorer.mlmodelc");
    EXPECT_TRUE(KelvornFormsManager::loadFrom("file://" + compiled.string(), cpu));

    // A package whose model file and a folder are links to elsewhere.
    const auto outside = tinyScorer().writeFile(folder.path() / "elsewhere" / "model.onnx");
    fs::create_directories(folder.path() / "elsewhere" / "weights");
    const auto package = folder.path() / "linked.mlpackage";
    fs::create_directories(package);
    fs::create_symlink(outside, package / "model.onnx");
    fs::create_directory_symlink(folder.path() / "elsewhere" / "weights", package / "weights");
    const auto prepared = KelvornFormsPackage::preparePackage(package);
    ASSERT_TRUE(prepared.temporaryDirectory);
    EXPECT_EQ(prepared.url.filename(), "linked.mlpackage");
    EXPECT_FALSE(fs::is_symlink(prepared.url / "model.onnx"));
    EXPECT_TRUE(fs::is_directory(prepared.url / "weights") && !fs::is_symlink(prepared.url / "weights"));
    // preparePackage leaves the copy to its caller. If it stayed, the check for an empty tmp after
    // the next load would fail.
    fs::remove_all(*prepared.temporaryDirectory);

    auto scorer = KelvornFormsManager::loadFrom(package.string(), cpu);
    ASSERT_TRUE(scorer);
    EXPECT_EQ(scorer->score("ctx", {"a", "bb"}).selectedIndex, 1);
    EXPECT_TRUE(foldersIn(tmp).empty()) << "the copy and the compiled bundle are removed once loaded";

    // A package holding a link to itself.
    fs::create_symlink(package, package / "loop");
    // The link points back at the package that holds it, so copying with links resolved would
    // descend without end unless the cycle is noticed.
    const auto cycle = kelvornErrorOf([&] { KelvornFormsManager::loadFrom(package.string(), cpu); });
    ASSERT_TRUE(cycle);
    EXPECT_STREQ(cycle->what(), "Invalid KELVORN-FORMS model: Package contains a symbolic-link cycle");
    EXPECT_TRUE(foldersIn(tmp).empty()) << "no temporary folder is left behind";

    // A package without links is compiled in place.
    const auto plain = folder.path() / "plain.mlpackage";
    tinyScorer().writeBundle(plain);
    const auto inPlace = KelvornFormsPackage::preparePackage(plain);
    EXPECT_FALSE(inPlace.temporaryDirectory);
    // The returned path has its links resolved, so it is compared with the canonical form; the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(inPlace.url, fs::canonical(plain));
}

TEST(KelvornForms, LoadsFromTheModelsFolderThroughTheModelHub) {
    testsupport::TemporaryDirectory cache;
    tinyScorer().writeBundle(cache.path() / "kelvorn-forms" / "kelvorn_forms_fp16_options32.mlmodelc");
    ModelHub::setOfflineMode(true);
    std::unique_ptr<KelvornFormsManager> scorer;
    // A throw is recorded here rather than ending the test, so the next line still switches
    // offline mode off for later tests. The check that may end the test comes after that.
    EXPECT_NO_THROW(scorer = KelvornFormsManager::load(cache.path(), platform::MLComputeUnits::cpuOnly));
    ModelHub::setOfflineMode(false);
    ASSERT_TRUE(scorer);
    EXPECT_EQ(scorer->score("ctx", {"ab", "abc"}).selectedOption, "abc");
}

} // namespace
} // namespace halvenmoor

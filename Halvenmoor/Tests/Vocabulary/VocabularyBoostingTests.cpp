// The boosting session and the keyword booster end to end, over tiny CTC models 30 columns wide
// (the letter tokenizer's ids 0–28, the blank 29) whose encoder emits the scores the samples
// script (see CtcModelFixtures.hpp). 240000 samples give 100 frames of 0.15 s.

#include "Halvenmoor/ASR/EncoderDecoder/CanaryKeywordBooster.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Vocabulary/CtcModelFixtures.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using halvenmoor::CanaryKeywordBooster;
using halvenmoor::CtcModels;
using halvenmoor::CtcModelVariant;
using halvenmoor::CustomVocabularyContext;
using halvenmoor::CustomVocabularyTerm;
using halvenmoor::EnvironmentReader;
using halvenmoor::TokenTiming;
using halvenmoor::VocabularyBoostingSession;
using halvenmoor::VocabularyRescorer;
using halvenmoor::testing::letterIds;
using halvenmoor::testing::spokenWords;
using Ids = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;

// Runs the boosting session and the keyword booster on synthetic audio and checks the text,
// detected terms, replacements and log messages that come out. A fixture writes a small model
// bundle into a temporary home, and audioSaying builds samples that make the encoder emit chosen
// letters at chosen frames. Session tests add word timings made by hand, while the booster tests
// work from a plain transcript. The blank id is shared by the audio and the bundle and must agree
// between them. The last tests load the booster from a published bundle instead of the fixture's
// folder.
constexpr int boostingBlank = 29;

// Starts from silence and writes one token id per frame from the given frame on, so a text at
// frame 10 begins at 10 × 0.15 = 1.5 s. A doubled letter would put the same id on neighbouring
// frames, which CTC reads as a single symbol; the texts spoken here have none.
std::vector<float> audioSaying(const std::vector<std::pair<int, std::string>>& spoken) {
    auto audio = halvenmoor::testing::ctcSilence(240000, boostingBlank);
    for (const auto& [frame, text] : spoken) {
        std::vector<std::pair<int, int>> frames;
        int at = frame;
        for (const auto id : letterIds(text)) frames.emplace_back(at++, static_cast<int>(id));
        halvenmoor::testing::ctcSpeak(audio, 0, boostingBlank, frames);
    }
    return audio;
}


// Leaves the other fields of the context at their defaults; a test that needs one, such as
// minSimilarity, sets it afterwards.
CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext vocabulary;
    vocabulary.terms = std::move(terms);
    return vocabulary;
}

// Gives each test its own home directory with a complete bundle in it. The constructor body runs
// after the members are set up, so the files exist before a test first calls models().
class VocabularyBoostingTest : public ::testing::Test {
protected:
    VocabularyBoostingTest() {
        // The column count is one more than the blank id: 29 tokens plus the blank make 30.
        halvenmoor::testing::writeCtcBundles(folder, boostingBlank + 1);
        halvenmoor::testing::writeNumberedCtcVocabulary(folder, boostingBlank);
        halvenmoor::testing::writeTextFile(folder / "tokenizer.json", halvenmoor::testing::letterTokenizerJson().dump());
    }

    // Goes through the loader on each call instead of keeping a result, so a test can remove or
    // overwrite a file in the folder and build its next session from what is there then.
    CtcModels models() const { return CtcModels::loadDirect(folder, CtcModelVariant::ctc110m); }

    // The order of these three members matters, since they are initialised as declared. The home
    // must be redirected before folder asks for the default cache directory, or the bundle would
    // be written under the user's real home. Destruction runs in reverse, so the redirection ends
    // before the directory goes.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
};

TEST_F(VocabularyBoostingTest, SessionReplacesAMisheardWordFromTheAudio) {
    // Capturing starts before the session is built because the constructor itself logs the
    // tokenizing message checked below.
    halvenmoor::testing::LogCapture logs;
    const VocabularyBoostingSession session(vocabularyOf({CustomVocabularyTerm("orchid")}), models());
    EXPECT_EQ(session.vocabulary().terms.at(0).ctcTokenIds, std::optional<Ids>(letterIds("orchid")));
    EXPECT_EQ(session.spotter().blankId(), boostingBlank);
    EXPECT_EQ(session.rescorer().config(), VocabularyRescorer::Config::defaultConfig());

    // Frame 10 is 1.5 s, the start of the timing given to "Orkid" below, so the spoken term and
    // the misheard word coincide.
    const auto audio = audioSaying({{10, "orchid"}});
    const auto tokens = spokenWords({{"I", 0.0, 0.3}, {"saw", 0.4, 0.8}, {"an", 0.9, 1.2}, {"Orkid", 1.5, 2.4},
                                     {"today", 3.0, 3.5}});
    const auto output = session.rescore("I saw an Orkid today", tokens, audio);
    ASSERT_TRUE(output);
    // The replacement takes the capital of the word it replaces, while detectedTerms keeps the
    // vocabulary's own "orchid".
    EXPECT_EQ(output->text, "I saw an Orchid today");
    EXPECT_TRUE(output->wasModified);
    EXPECT_EQ(output->detectedTerms, Texts{"orchid"});
    ASSERT_EQ(output->replacements.size(), 1u);
    EXPECT_EQ(output->replacements[0].originalWord, "Orkid");
    EXPECT_EQ(logs.messages("VocabBoosting"),
              (Texts{"Tokenized 1 vocabulary term(s) with the CTC tokenizer",
                     "Vocabulary rescoring applied 1 replacement(s)", "  'Orkid' \u2192 'Orchid'"}));

    // Heard but already right: the text as given, with the detected term.
    const auto present = session.rescore("I saw an  orchid today", spokenWords({{"I", 0.0, 0.3}, {"saw", 0.4, 0.8},
                                                                               {"an", 0.9, 1.2}, {"orchid", 1.5, 2.4},
                                                                               {"today", 3.0, 3.5}}),
                                         audio);
    ASSERT_TRUE(present);
    // The double space survives, which shows that an unmodified text is handed back and not
    // rebuilt from its words.
    EXPECT_EQ(present->text, "I saw an  orchid today");
    EXPECT_FALSE(present->wasModified);
    EXPECT_EQ(present->detectedTerms, Texts{"orchid"});
    // Nothing heard and nothing like the term: no result. (Silence alone does not keep "Orkid":
    // both sides score alike there and the boost decides.)
    EXPECT_EQ(session.rescore("apple", spokenWords({{"apple", 1.5, 2.4}}), audioSaying({})), std::nullopt);
    // Text, timings and samples are all needed: the same sentence gave a replacement above, and
    // leaving out the timings or the samples gives no result.
    EXPECT_EQ(session.rescore("I saw an Orkid today", {}, audio), std::nullopt);
    EXPECT_EQ(session.rescore("I saw an Orkid today", tokens, {}), std::nullopt);
}

TEST_F(VocabularyBoostingTest, SessionTermsThresholdsAndTokenizer) {
    {
        // Terms that carry CTC ids are kept as they are; the others are encoded.
        halvenmoor::testing::LogCapture logs;
        // Two ids for a six-letter word differ from what the letter tokenizer would give, so a
        // term encoded again would show in the comparison.
        const CustomVocabularyTerm ready("Marlow", 2.0f, std::nullopt, std::nullopt, Ids{3, 4});
        const VocabularyBoostingSession kept(vocabularyOf({ready}), models());
        EXPECT_EQ(kept.vocabulary().terms, std::vector<CustomVocabularyTerm>{ready});
        EXPECT_TRUE(logs.messages("VocabBoosting").empty());

        // "Orchid" carries Ids{7} in its other id field and an empty CTC list. The empty list
        // counts as missing and is filled in, while the weight, alias, other ids and the 0.7 must
        // come through unchanged.
        auto vocabulary = vocabularyOf({ready, CustomVocabularyTerm("Orchid", 1.5f, Texts{"orkid"}, Ids{7}, Ids{}, 0.7f),
                                        CustomVocabularyTerm("new york")});
        vocabulary.minSimilarity = 0.6f;
        const VocabularyBoostingSession encoded(vocabulary, models(), VocabularyBoostingSession::itnDefaultConfig());
        ASSERT_EQ(encoded.vocabulary().terms.size(), 3u);
        EXPECT_EQ(encoded.vocabulary().terms[1],
                  CustomVocabularyTerm("Orchid", 1.5f, Texts{"orkid"}, Ids{7}, letterIds("orchid"), 0.7f));
        EXPECT_EQ(encoded.vocabulary().terms[2].ctcTokenIds, std::optional<Ids>(letterIds("new york")));
        EXPECT_EQ(encoded.vocabulary().minSimilarity, 0.6f);
        EXPECT_EQ(encoded.rescorer().config(), VocabularyBoostingSession::itnDefaultConfig());
        // Two of the three terms were encoded; the one that already had ids is not counted.
        EXPECT_EQ(logs.messages("VocabBoosting"), Texts{"Tokenized 2 vocabulary term(s) with the CTC tokenizer"});
    }
    {
        halvenmoor::testing::LogCapture logs;
        const VocabularyBoostingSession empty(CustomVocabularyContext{}, models());
        EXPECT_EQ(logs.messages("VocabBoosting"),
                  Texts{"Vocabulary boosting configured with no usable terms; rescoring will be a no-op"});
        // An empty vocabulary falls into the smallest size tier, the same one that holds up to 10
        // terms.
        EXPECT_EQ(empty.vocabSizeConfig(), (halvenmoor::ContextBiasingConstants::VocabSizeConfig{0.5f, 4.5f}));
        EXPECT_EQ(empty.rescore("Orkid", spokenWords({{"Orkid", 1.5, 2.4}}), audioSaying({{10, "orchid"}})),
                  std::nullopt);
    }
    // 10 and 11 are the two sides of the first tier boundary. The terms bring their own ids, so
    // their count is what varies here.
    for (const auto& [count, similarity] : std::vector<std::pair<int, float>>{{10, 0.5f}, {11, 0.55f}}) {
        std::vector<CustomVocabularyTerm> terms;
        for (int index = 0; index < count; ++index)
            terms.emplace_back("term" + std::to_string(index), std::nullopt, std::nullopt, std::nullopt, Ids{1, 2});
        EXPECT_EQ(VocabularyBoostingSession(vocabularyOf(terms), models()).vocabSizeConfig().minSimilarity, similarity);
    }

    // Without a tokenizer no session is made, whether terms need encoding or not.
    fs::remove(folder / "tokenizer.json");
    for (const auto& term : {CustomVocabularyTerm("orchid"),
                             CustomVocabularyTerm("orchid", std::nullopt, std::nullopt, std::nullopt, Ids{1})}) {
        try {
            VocabularyBoostingSession(vocabularyOf({term}), models());
            // Reached only if the constructor returns, so a session made without a tokenizer fails
            // the test instead of passing unnoticed.
            ADD_FAILURE();
        } catch (const halvenmoor::CtcTokenizer::Error& error) {
            EXPECT_EQ(error.kind(), halvenmoor::CtcTokenizer::Error::Kind::tokenizerNotFound);
            EXPECT_EQ(std::string(error.what()), "tokenizer.json not found at " + folder.string());
        }
    }
}

TEST_F(VocabularyBoostingTest, SessionReportsEachTermOnceAndSurvivesASpotterFailure) {
    // Two spellings of one term with their own ids (x y z and q r s), heard at 3.15 s and
    // 1.05 s: the earlier wins.
    const VocabularyBoostingSession session(
        vocabularyOf({CustomVocabularyTerm("Kubernetes", std::nullopt, std::nullopt, std::nullopt, Ids{24, 25, 26}),
                      CustomVocabularyTerm("kubernetes", std::nullopt, std::nullopt, std::nullopt, Ids{17, 18, 19})}),
        models());
    // The term listed first is spoken later, at frame 20 against frame 6. List order and time
    // order therefore disagree, and the expected "kubernetes" can only come from time order.
    const auto output =
        session.rescore("hello", spokenWords({{"hello", 0.0, 0.3}}), audioSaying({{20, "xyz"}, {6, "qrs"}}));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, "hello");
    // A term can be detected without changing the text: "hello" is unlike it, so the result
    // carries the detection alone.
    EXPECT_FALSE(output->wasModified);
    EXPECT_EQ(output->detectedTerms, Texts{"kubernetes"});

    // An encoder without a CTC output: a warning and no result, never an exception.
    testsupport::OnnxModelBuilder broken;
    broken.addInput("melspectrogram_features", testsupport::OnnxElementType::float32, {1, 100, boostingBlank + 1})
        .addNode("Identity", {"melspectrogram_features"}, {"other"})
        .addOutput("other", testsupport::OnnxElementType::float32, {1, 100, boostingBlank + 1});
    // Overwrites the encoder in the fixture's folder before models() reads it. The graph is valid
    // and only its output name is unexpected, so the session can still be built and the failure
    // appears in rescore.
    broken.writeBundle(folder / "AudioEncoder.mlmodelc");
    const VocabularyBoostingSession failing(vocabularyOf({CustomVocabularyTerm("orchid")}), models());
    // Starts after the session is built, which keeps the tokenizing message out of the exact list
    // compared below.
    halvenmoor::testing::LogCapture logs;
    EXPECT_EQ(failing.rescore("Orkid", spokenWords({{"Orkid", 1.5, 2.4}}), audioSaying({{10, "orchid"}})),
              std::nullopt);
    EXPECT_EQ(logs.messages("VocabBoosting"),
              Texts{"Vocabulary rescoring failed: ASR processing failed: Missing CTC head output from encoder model "
                    "(expected ctc_head_raw_output or ctc_head_output)"});
}

TEST(VocabularyBoostingConfig, UnifiedPresetFromTheEnvironment) {
    // Both similarity variables are set to 0.9, yet the expected preset holds no 0.9: this preset
    // does not take them from the environment.
    const auto preset = VocabularyBoostingSession::itnConfigFromEnvironment(EnvironmentReader::fromValues(
        {{"HALVEN_SPOTTER_MIN_SIM", "0.9"}, {"HALVEN_SPOTTER_MIN_SIM_MULTI", "0.9"}}));
    EXPECT_EQ(preset, VocabularyRescorer::Config(true, 3, 1, 2.0f, 0.3f, 0.5f, true));
    // Each row sets one variable and checks only the field it governs. "maybe" and " 2" do not
    // parse, so the rescue stays on and the pivot stays 1.
    for (const auto& [name, value, check] :
         std::vector<std::tuple<std::string, std::string, std::function<bool(const VocabularyRescorer::Config&)>>>{
             {"HALVEN_SPOTTER_RESCUE", "Off", [](const auto& c) { return !c.spotterRescueEnabled(); }},
             {"HALVEN_SPOTTER_RESCUE", "maybe", [](const auto& c) { return c.spotterRescueEnabled(); }},
             {"HALVEN_CBW_TAPER_PIVOT", "+2", [](const auto& c) { return c.shortTermCbwTaperPivot() == 2; }},
             {"HALVEN_CBW_TAPER_PIVOT", " 2", [](const auto& c) { return c.shortTermCbwTaperPivot() == 1; }},
             {"HALVEN_CBW_TAPER_EXP", "1.5", [](const auto& c) { return c.shortTermCbwTaperExponent() == 1.5f; }}})
        EXPECT_TRUE(check(VocabularyBoostingSession::itnConfigFromEnvironment(EnvironmentReader::fromValues({{name, value}}))))
            << name << "=" << value;

    const auto first = VocabularyBoostingSession::itnDefaultConfig();
    testsupport::ScopedEnvironment environment;
    // Sets the opposite of whatever the first call returned, so the check works under any outer
    // environment. A preset that reread the variable would now differ from the first one.
    environment.set("HALVEN_SPOTTER_RESCUE", first.spotterRescueEnabled() ? "off" : "on");
    EXPECT_EQ(VocabularyBoostingSession::itnDefaultConfig(), first);
}

class KeywordBoosterTest : public VocabularyBoostingTest {
protected:
    // Fixes the similarity limits at 0.5 and 0.97 and leaves the insertion settings to the caller.
    // Spotter and tokenizer both come from the fixture's folder, so their ids match.
    CanaryKeywordBooster booster(bool insertOnMiss = true, float insertScoreFloor = -5.0f) const {
        auto spotterModels = models();
        return CanaryKeywordBooster(halvenmoor::CtcKeywordSpotter(std::move(spotterModels), boostingBlank),
                                    halvenmoor::CtcTokenizer::load(folder), -5.0f, 0.5f, 0.97f, insertOnMiss,
                                    insertScoreFloor);
    }
};

TEST_F(KeywordBoosterTest, PatchesHeardTermsIntoAPlainTranscript) {
    const auto newYork = vocabularyOf({CustomVocabularyTerm("New York")});
    const auto orchid = vocabularyOf({CustomVocabularyTerm("orchid")});
    using Result = CanaryKeywordBooster::Result;
    // The vocabulary is held by pointer, so the two contexts above must outlive the table.
    struct Case {
        const char* name;
        std::string transcript;
        std::vector<std::pair<int, std::string>> spoken;
        const CustomVocabularyContext* vocabulary;
        bool insertOnMiss;
        Result result;
    };
    // An inserted term goes to its share of the audio times the word count. Frame 50 of 100 over
    // five words gives 2.5, rounded to 3, so it follows the third word; frame 10 gives 0.5,
    // rounded to 1. Spacing is kept only when nothing is heard; otherwise the words are joined
    // with single spaces, even if no term is patched in. A longer word counts as a match, as
    // "orchids" does for "orchid", and an empty transcript gets no insertion.
    const std::vector<Case> cases = {
        {"nothing heard", "  two  spaces ", {}, &orchid, true, {"  two  spaces ", {}, {}}},
        {"already there", "orchids  are nice ", {{10, "orchid"}}, &orchid, true, {"orchids are nice", {"orchid"}, {}}},
        {"replaced", "in new yorc today", {{10, "new york"}}, &newYork, true,
         {"in New York today", {"New York"}, {"New York"}}},
        {"comma: too alike to replace, inserted at its time", "in new, york today", {{50, "new york"}}, &newYork, true,
         {"in new, New York york today", {"New York"}, {"New York"}}},
        {"comma without insertion", "in  new, york today", {{50, "new york"}}, &newYork, false,
         {"in new, york today", {"New York"}, {}}},
        {"longer than the transcript, heard at the start", "hello", {{0, "new york"}}, &newYork, true,
         {"New York hello", {"New York"}, {"New York"}}},
        {"heard at the end", "hello", {{90, "new york"}}, &newYork, true, {"hello New York", {"New York"}, {"New York"}}},
        {"halfway rounds away from zero", "one two three four five", {{50, "orchid"}}, &orchid, true,
         {"one two three orchid four five", {"orchid"}, {"orchid"}}},
        {"the first of equal detections", "one two three four five", {{10, "orchid"}, {60, "orchid"}}, &orchid, true,
         {"one orchid two three four five", {"orchid"}, {"orchid"}}},
        {"empty transcript", "", {{10, "orchid"}}, &orchid, true, {"", {"orchid"}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(booster(c.insertOnMiss).boost(c.transcript, audioSaying(c.spoken), *c.vocabulary), c.result) << c.name;

    // Two terms: more words first; detected in order of their scalars.
    const auto both = vocabularyOf({CustomVocabularyTerm("orchid"), CustomVocabularyTerm("New York")});
    // "New York" leads both lists although "orchid" comes first in the vocabulary and is heard
    // earlier, at frame 5 against 40: a capital N sorts before a small o.
    const auto result = booster().boost("orkid in new yorc", audioSaying({{5, "orchid"}, {40, "new york"}}), both);
    EXPECT_EQ(result, (Result{"orchid in New York", {"New York", "orchid"}, {"New York", "orchid"}}));
    // Below the insertion floor nothing is inserted.
    EXPECT_EQ(booster(true, 1.0f).boost("hello", audioSaying({{0, "new york"}}), newYork).text, "hello");
}

TEST_F(KeywordBoosterTest, TermsGetTheirCtcIdsAndTextsAreNormalised) {
    // The first term keeps its weight, alias and Ids{9} and gains CTC ids; the second already has
    // CTC ids, which must not be replaced by the letters of "kept".
    const auto prepared = booster().withCtcTokenIds(vocabularyOf(
        {CustomVocabularyTerm("Orchid", 2.0f, Texts{"orkid"}, Ids{9}), CustomVocabularyTerm("kept", std::nullopt,
                                                                                            std::nullopt, std::nullopt,
                                                                                            Ids{5})}));
    EXPECT_EQ(prepared.terms[0], CustomVocabularyTerm("Orchid", 2.0f, Texts{"orkid"}, Ids{9}, letterIds("orchid")));
    EXPECT_EQ(prepared.terms[1].ctcTokenIds, std::optional<Ids>(Ids{5}));
    // Commas, exclamation marks and guillemets are dropped, but "+" and "$" stay. Lowercasing
    // reaches beyond ASCII, turning É into é.
    EXPECT_EQ(CanaryKeywordBooster::normalizeForMatch("New, York! \u00ABCaf\u00C9\u00BB 1+1 $5"), "new york caf\u00E9 1+1 $5");
}

class KeywordBoosterLoadTest : public halvenmoor::testing::CtcHubTest {
protected:
    // The size doubles as the blank id, because the tokens are numbered from 0 and the blank is
    // the column after the last one. The temporary directory is deleted when this returns, so
    // publishFrom must have finished with the files by then.
    void publish(int vocabularySize) {
        testsupport::TemporaryDirectory bundles;
        halvenmoor::testing::writeCtcBundles(bundles.path(), vocabularySize + 1);
        halvenmoor::testing::writeNumberedCtcVocabulary(bundles.path(), vocabularySize);
        halvenmoor::testing::writeTextFile(bundles.path() / "tokenizer.json",
                                           halvenmoor::testing::letterTokenizerJson().dump());
        publishFrom(bundles.path());
    }
};

TEST_F(KeywordBoosterLoadTest, LoadsTheModelsWhoseBlankIsColumn1024) {
    publish(1024);
    const auto booster = CanaryKeywordBooster::load(-5.0f, 0.6f, true, -3.0f);
    EXPECT_EQ(booster.spotter().blankId(), 1024);
    // No argument of load sets this limit; it is the same 0.97 that the other booster tests pass
    // by hand.
    EXPECT_EQ(booster.maxSimilarity(), 0.97f);
    EXPECT_EQ(booster.minSimilarity(), 0.6f);
    EXPECT_EQ(booster.insertScoreFloor(), -3.0f);
    // The tokenizer is loaded along with the models and must be the one published beside them,
    // since its ids index their columns.
    EXPECT_EQ(booster.tokenizer()->encode("ab"), letterIds("ab"));
}

TEST_F(KeywordBoosterLoadTest, RefusesAVocabularyWhoseBlankIsElsewhere) {
    // With 29 tokens the blank is column 29, not 1024. Loading has to fail here, because a booster
    // reading the wrong column as blank would score its terms wrongly.
    publish(29);
    try {
        CanaryKeywordBooster::load(-5.0f, 0.6f, true, -3.0f);
        ADD_FAILURE();
    } catch (const halvenmoor::AsrModelsError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::AsrModelsError::Kind::loadingFailed);
        // Matches only the part that names both counts, so the rest of the message may change
        // without breaking the test.
        EXPECT_NE(std::string(error.what()).find("holds 29 tokens; the keyword booster needs 1024"), std::string::npos)
            << error.what();
    }
}

} // namespace

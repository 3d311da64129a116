// The multilingual Nemotron recognizer's state, loading from model folders, language prompt
// with its forced prefix, and custom vocabulary.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronMultilingualTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using halvenmoor::StreamingNemotronMultilingualAsrManager;
using Loaded = StreamingNemotronMultilingualAsrManager::LoadedModels;
using nemotronmltest::ModelSet;

// The manager and the loading helpers it calls log under this one category, so compile and
// compute-unit lines can be checked through the manager too.
const std::string managerCategory = "NemotronMultilingualStreaming";

// Needs the complete line to be equal; a message that merely contains the text does not count.
bool managerLogHas(const halvenmoor::testing::LogCapture& log, const std::string& line) {
    const auto messages = log.messages(managerCategory);
    return std::find(messages.begin(), messages.end(), line) != messages.end();
}

// Counts messages by how they begin, for checks on how often something happened or on lines whose
// ending is left open.
std::size_t managerLogCount(const halvenmoor::testing::LogCapture& log, const std::string& prefix) {
    const auto messages = log.messages(managerCategory);
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& message) {
        // Searching backwards from position 0 can match just at the start, so text found further
        // inside a message is not counted.
        return message.rfind(prefix, 0) == 0;
    }));
}

/// Clears every switch the loader reads, so the machine's environment does not leak in.
struct CleanNemotronEnvironment {
    // Accessible to the tests, which set single variables through it after the constructor has
    // cleared the list.
    testsupport::ScopedEnvironment environment;
    CleanNemotronEnvironment() {
        // A switch that the loader starts to read belongs in this list too. Otherwise a value set
        // on the machine could change which models are chosen or which lines are logged.
        for (const char* name : {"HALVENMOOR_ENCODER_CU", "HALVENMOOR_DECODER_CU", "HALVENMOOR_JOINT_CU",
                                 "HALVENMOOR_DECODERJOINT_CU", "HALVENMOOR_JOINT_BATCHED_CU",
                                 "HALVENMOOR_ENABLE_SMART_SPECULATIVE", "HALVENMOOR_DISABLE_TOKEN_PREALLOC",
                                 "HALVENMOOR_DISABLE_TRIPLE_STAGE"})
            environment.unset(name);
    }
};

// Pins the state before any load. These values are placeholders for a folder's own: after a load,
// the prompt id, last token and state shape come from the model folder, as the later tests show.
TEST(NemotronMultilingualManager, StartsWithTheDefaultsAndKeepsPromptIdsIn32Bits) {
    StreamingNemotronMultilingualAsrManager manager;
    EXPECT_EQ(manager.promptId(), 101);
    EXPECT_FALSE(manager.forcedPrefixEnabled());
    EXPECT_FALSE(manager.detectedLanguage().has_value());
    EXPECT_FALSE(manager.appendTerminalPunctuation());
    EXPECT_EQ(manager.config().chunkMs, 1120);
    // Counts do not go below zero, so a sum of zero means that each of them is zero.
    EXPECT_EQ(manager.chunkCount() + manager.vadSkipCount() + manager.specWindowsTotal() +
                  manager.detectedBlankSpanCount() + manager.blankRescueCount(),
              0);
    EXPECT_EQ(manager.prepNanos() + manager.encNanos() + manager.decNanos(), 0U);
    EXPECT_EQ(manager.mlConfiguration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(manager.mlConfiguration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(manager.decoderState().lastToken, 13087);

    manager.setPromptId(7);
    EXPECT_EQ(manager.promptId(), 7);
    // 2^40 does not fit in 32 bits and the call is ignored. Cutting it down to its low 32 bits
    // would give 0, so the 7 that remains shows that the value was refused and not shortened.
    manager.setPromptId(std::int64_t{1} << 40);
    EXPECT_EQ(manager.promptId(), 7);

    // Works without loaded models: the state arrays are then made from the default shape, two
    // layers of 640, where the test folders give one layer.
    manager.resetStates();
    const auto state = manager.decoderState();
    ASSERT_NE(state.h, nullptr);
    EXPECT_EQ(state.h->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    EXPECT_EQ(state.lastToken, 13087);
}

// Each row lists the files in a folder and the models that must be held after loading it. Among
// the fused decoders one is chosen: arg-max first, then the one without encoder projection, then
// decoder_joint. The bare pair is loaded beside the chosen one when it is there.
TEST(NemotronMultilingualManager, EachModelCombinationLoadsItsDecodePath) {
    CleanNemotronEnvironment clean;
    struct Case {
        const char* name;
        ModelSet set;
        Loaded expected;
        // Null when the row has no message of its own to look for.
        const char* line;
    };
    // For example, the "all fused" row has three fused decoders on disk, yet expects just the
    // encoder and decoderJointArgmax to be held; the other two stay unloaded.
    const std::vector<Case> cases{
        {"bare pair", {.decoder = true, .joint = true}, {.encoder = true, .decoder = true, .joint = true}, nullptr},
        {"bare pair and argmax",
         {.decoder = true, .joint = true, .argmax = true},
         {.encoder = true, .decoder = true, .joint = true, .decoderJointArgmax = true},
         "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path"},
        {"no projection with batched joint",
         {.decoder = true, .joint = true, .noEncProj = true, .batchedK = 4},
         {.encoder = true, .decoder = true, .joint = true, .decoderJointNoEncProj = true, .jointNoEncProjBatched = true},
         "Smart-spec K = 4 (from joint_noencproj_batched encoder_proj input shape)"},
        {"decoder_joint alone", {.decoderJoint = true}, {.encoder = true, .decoderJoint = true},
         "Loaded decoder_joint \u2014 using merged inner-loop path"},
        {"all fused: argmax wins",
         {.decoderJoint = true, .argmax = true, .noEncProj = true},
         {.encoder = true, .decoderJointArgmax = true},
         "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path"},
        {"no-projection before decoder_joint",
         {.decoderJoint = true, .noEncProj = true},
         {.encoder = true, .decoderJointNoEncProj = true},
         "Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path"},
        {"packages only",
         {.decoder = true, .joint = true, .packages = true},
         {.encoder = true, .decoder = true, .joint = true},
         "Compiling joint.mlpackage to .mlmodelc (first run only)..."},
        {"stateful encoder", {.decoderJoint = true, .stateful = true},
         {.encoder = true, .decoderJoint = true, .statefulEncoder = true},
         "Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder and a manager for each row, so that neither a bundle compiled by an earlier row
        // nor its models can influence this one.
        testsupport::TemporaryDirectory folder;
        nemotronmltest::writeModelSet(folder.path(), c.set);
        halvenmoor::testing::LogCapture log;
        StreamingNemotronMultilingualAsrManager manager;
        // A value that differs from the folder's default of 0, so the check after the load can
        // tell a reset from a prompt that was left alone.
        manager.setPromptId(3);
        manager.loadModels(folder.path());
        // Compares the whole set, so a model loaded without need fails the row just like a missing
        // one.
        EXPECT_EQ(manager.loadedModels(), c.expected);
        // The helper takes a std::string, which must not be built from a null pointer.
        if (c.line) {
            EXPECT_TRUE(managerLogHas(log, c.line)) << c.line;
        }
        EXPECT_TRUE(managerLogHas(log, "Model warm-up complete"));
        EXPECT_TRUE(managerLogHas(log, "Nemotron multilingual models loaded successfully (320ms chunks)."));
        EXPECT_EQ(manager.promptId(), 0); // loading resets the prompt to the folder's default
        EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::blank);
        EXPECT_EQ(manager.decoderState().h->shape(), (std::vector<std::int64_t>{1, 1, 640}));
        // The batched joint fixes K through its input shape, 4 in the one row that has it. Without
        // that model the manager keeps its default of 8.
        EXPECT_EQ(manager.jointNoEncProjBatchedK(), c.set.batchedK > 0 ? c.set.batchedK : 8);
    }
}

// One capture spans both loads. Two packages compiled anew by two managers would give four lines;
// the second manager finds the bundles left by the first, so there are two.
TEST(NemotronMultilingualManager, PackagesCompileOncePerFolder) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true, .packages = true});
    halvenmoor::testing::LogCapture log;
    StreamingNemotronMultilingualAsrManager first;
    first.loadModels(folder.path());
    StreamingNemotronMultilingualAsrManager second;
    second.loadModels(folder.path());
    EXPECT_EQ(managerLogCount(log, "Compiling "), 2U); // encoder and decoder_joint, once each
    EXPECT_TRUE(std::filesystem::exists(folder / "decoder_joint.mlmodelc"));
}

// Each folder lacks or spoils one thing, and the error has to say which, by path, file name or
// metadata key.
TEST(NemotronMultilingualManager, UnusableFoldersAreRefusedWithClearErrors) {
    CleanNemotronEnvironment clean;
    // Uses a new manager for each folder and returns what it still holds after the failure, so
    // that a caller can check that nothing was kept.
    auto expectFailure = [](const std::filesystem::path& folder, const std::string& fragment) {
        StreamingNemotronMultilingualAsrManager manager;
        try {
            manager.loadModels(folder);
            // Records the failure without leaving the lambda; FAIL() would return without a value,
            // which a lambda that returns the loaded set does not allow.
            ADD_FAILURE() << "the load succeeded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
        }
        return manager.loadedModels();
    };
    testsupport::TemporaryDirectory noPath;
    // Names no decoder or joint at all. The encoder is written anyway, so the missing decode path
    // is what the loader stumbles over.
    nemotronmltest::writeModelSet(noPath.path(), {});
    expectFailure(noPath.path(), "No decode path in " + noPath.path().string() +
                                     ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + "
                                     "joint.mlmodelc.");
    testsupport::TemporaryDirectory noMetadata;
    nemotronmltest::writeModelSet(noMetadata.path(), {.decoderJoint = true});
    std::filesystem::remove(noMetadata / "metadata.json");
    expectFailure(noMetadata.path(), "metadata.json not found at " + (noMetadata / "metadata.json").string() +
                                         ". The multilingual variant requires it");
    testsupport::TemporaryDirectory noEncoder;
    nemotronmltest::writeModelSet(noEncoder.path(), {.decoderJoint = true});
    // A compiled model is a folder, so remove_all is needed here, where plain remove was enough
    // for metadata.json.
    std::filesystem::remove_all(noEncoder / "encoder.mlmodelc");
    expectFailure(noEncoder.path(), "Could not find encoder.mlmodelc or encoder.mlpackage in ");
    // 2^33 is too large for 32 bits and -(2^40) too small, so both must be refused and not cut
    // down. The -4 fits, but is no possible number of features.
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"blank_idx", std::int64_t{1} << 33}, {"default_prompt_id", -(std::int64_t{1} << 40)},
             {"mel_features", -4}}) {
        SCOPED_TRACE(key);
        testsupport::TemporaryDirectory badMetadata;
        nemotronmltest::writeModelSet(badMetadata.path(), {.decoderJoint = true});
        // Starts from valid metadata and changes one key, so the failure can come from that key
        // alone.
        auto metadata = nemotronmltest::metadataJson();
        metadata[key] = value;
        nemotronmltest::writeMetadata(badMetadata.path(), metadata);
        // The rejected load leaves the set completely empty, without even the encoder.
        EXPECT_EQ(expectFailure(badMetadata.path(), key), Loaded{});
    }
}

// Loads three folders into one manager. Whatever a folder does not provide must be gone after its
// load, not carried over from the one before.
TEST(NemotronMultilingualManager, AReloadStartsFromAnEmptyModelSet) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory fused;
    // Deliberately richer than the next folder: the fused decoder, the batched joint and the
    // projection all have to disappear again.
    nemotronmltest::writeModelSet(fused.path(), {.decoderJoint = true, .batchedK = 4, .projection = true});
    testsupport::TemporaryDirectory bare;
    nemotronmltest::writeModelSet(bare.path(), {.decoder = true, .joint = true});
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(fused.path());
    EXPECT_EQ(manager.jointNoEncProjBatchedK(), 4);
    manager.loadModels(bare.path());
    EXPECT_EQ(manager.loadedModels(), (Loaded{.encoder = true, .decoder = true, .joint = true}));
    // Back to the default, since the 4 belonged to the first folder's batched joint.
    EXPECT_EQ(manager.jointNoEncProjBatchedK(), 8);
    testsupport::TemporaryDirectory broken;
    // Has no bare decoder, so a decoder still held after the failed load could only come from the
    // folder loaded before it.
    nemotronmltest::writeModelSet(broken.path(), {.decoderJoint = true});
    std::filesystem::remove(broken / "tokenizer.json");
    EXPECT_ANY_THROW(manager.loadModels(broken.path()));
    EXPECT_FALSE(manager.loadedModels().decoder); // nothing of the earlier folder survives
}

// Covers two kinds of switch: the one for smart speculation, whose outcome is logged once per
// load, and the compute-unit overrides, each tied to particular models.
TEST(NemotronMultilingualManager, EnvironmentSwitchesAreReportedAtLoad) {
    struct Case {
        std::optional<std::string> speculative;
        bool batched;
        std::string line;
        bool warning;
    };
    // "No" and "FALSE" switch it off whether or not the batched joint exists, and are logged as
    // written. "off" is not among the disabling words, so the feature stays on. Missing assets
    // give the same text in both cases, but at a higher level when the variable asked for the
    // feature: unset stays below the default level, "1" does not.
    const std::vector<Case> cases{
        {"No", true, "Smart-spec: explicitly disabled via HALVENMOOR_ENABLE_SMART_SPECULATIVE=No", false},
        {"FALSE", false, "Smart-spec: explicitly disabled via HALVENMOOR_ENABLE_SMART_SPECULATIVE=FALSE", false},
        {"off", true, "Smart-spec: enabled (default-on; assets present; K=4)", false},
        {std::nullopt, false,
         "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop", false},
        {"1", false,
         "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CleanNemotronEnvironment clean;
        // Has to follow the construction of clean, which unsets this variable.
        if (c.speculative) clean.environment.set("HALVENMOOR_ENABLE_SMART_SPECULATIVE", *c.speculative);
        testsupport::TemporaryDirectory folder;
        nemotronmltest::writeModelSet(folder.path(), {.decoder = true, .joint = true, .batchedK = c.batched ? 4 : 0});
        halvenmoor::testing::LogCapture log;
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(folder.path());
        const auto levels = log.levelsOf(c.line);
        // The level is read from the first entry below, which must exist; a second one would mean
        // that the outcome was reported twice.
        ASSERT_EQ(levels.size(), 1U);
        EXPECT_EQ(levels.front() >= platform::LogLevel::defaultLevel, c.warning);
    }
    // The fused-decoder variable reaches only the arg-max model.
    for (const bool argmax : {true, false}) {
        CleanNemotronEnvironment clean;
        clean.environment.set("HALVENMOOR_DECODERJOINT_CU", "CPU_ONLY").set("HALVENMOOR_ENCODER_CU", "all");
        testsupport::TemporaryDirectory folder;
        // Without the arg-max model the folder still has two other fused decoders, so the variable
        // is ignored because of the kind of model and not for want of one.
        nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = !argmax, .argmax = argmax, .noEncProj = !argmax});
        halvenmoor::testing::LogCapture log;
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(folder.path());
        EXPECT_EQ(managerLogHas(log, "HALVENMOOR_DECODERJOINT_CU=CPU_ONLY \u2192 MLComputeUnits.0"), argmax);
        // Expected in both rounds: it shows that overrides were read, so the missing decoder line
        // in the second round is not just an environment that went unnoticed.
        EXPECT_TRUE(managerLogHas(log, "HALVENMOOR_ENCODER_CU=ALL \u2192 MLComputeUnits.2"));
    }
}

// Follows one manager through a series of language changes, so the steps depend on their order.
// With the forced prefix on, choosing a language also runs the decoder once on that language's tag
// token, which changes the decoder state.
TEST(NemotronMultilingualManager, LanguageSelectsItsPromptAndSeedsItsTag) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoder = true, .joint = true});
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    halvenmoor::testing::LogCapture log;
    // No language stands for "auto" and selects the default prompt.
    manager.setLanguage(std::nullopt);
    EXPECT_TRUE(managerLogHas(log, "Prompt id set to 0 for language auto"));
    // The switch stays on from here, so the setLanguage calls below seed by themselves.
    manager.setForcedPrefix(true); // no language: nothing happens
    EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::blank);

    // Case and separator do not matter for finding the prompt and the tag, while detectedLanguage
    // gives back the spelling that was passed in.
    manager.setLanguage("PT_br");
    EXPECT_EQ(manager.promptId(), 3);
    auto state = manager.decoderState();
    EXPECT_EQ(state.lastToken, nemotronmltest::tagPtBr);
    // In the test decoder h rises by 1 with each run, so it counts the seedings: 1 here and 2
    // after the explicit one below. Index 639 for c is the last of its 640 values.
    EXPECT_EQ(state.h->value<float>(0), 1.0F);
    EXPECT_EQ(state.c->value<float>(639), 2.0F);
    EXPECT_EQ(manager.detectedLanguage(), "PT_br");
    EXPECT_TRUE(managerLogHas(log, "Forced prefix: seeded decoder with lang-tag token id 8 for PT_br"));

    manager.seedForcedPrefix(); // each seeding advances the state once more
    EXPECT_EQ(manager.decoderState().h->value<float>(0), 2.0F);

    // Changing the language does not clear the decoder state by itself. Since nothing is seeded
    // for "fr", the Portuguese tag remains the last token.
    manager.setLanguage("fr"); // no tag: prompt falls back, state stays
    EXPECT_EQ(manager.promptId(), 0);
    EXPECT_TRUE(managerLogHas(log, "Forced prefix: no lang-tag token for fr; skipping seed"));
    EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::tagPtBr);

    // Clears the two earlier seedings. Without it the seeding for "de" would be added on top of
    // them and h would not read 1.
    manager.resetStates();
    manager.setLanguage("de");
    EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::tagDe);
    EXPECT_EQ(manager.decoderState().h->value<float>(0), 1.0F);
}

// Seeding runs the bare decoder, which this folder lacks. The setting is remembered all the same,
// but the state stays untouched and nothing is logged, not even the message about a missing tag.
TEST(NemotronMultilingualManager, ForcedPrefixNeedsTheBareDecoder) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true});
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    halvenmoor::testing::LogCapture log;
    manager.setLanguage("en");
    manager.setForcedPrefix(true);
    EXPECT_TRUE(manager.forcedPrefixEnabled());
    EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::blank);
    EXPECT_EQ(managerLogCount(log, "Forced prefix: "), 0U);
}

// Terms set before a load are kept and turned into a bias by the load itself. Later calls replace
// the whole list, and with it the bias.
TEST(NemotronMultilingualManager, VocabularySetBeforeLoadingTakesEffectAfterIt) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true});
    StreamingNemotronMultilingualAsrManager manager;
    manager.setCustomVocabulary({halvenmoor::CustomVocabularyTerm("New York")});
    EXPECT_FALSE(manager.hasVocabularyBias());
    manager.loadModels(folder.path());
    ASSERT_TRUE(manager.hasVocabularyBias());

    // ▁new (2) starts the term: a bonus of 4.5 lifts it over a plain winner 4 points ahead.
    auto logits = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, 11},
                                                           platform::MLMultiArrayDataType::float32);
    // With ▁new at 0, its biased score is 0 + 4.5 = 4.5, which beats the blank's 4.0.
    logits->setValue(nemotronmltest::blank, 4.0F);
    EXPECT_EQ(manager.biasedBestToken(*logits), 2);
    // Now both stand at 4.5. A biased token has to be strictly better to replace the plain winner.
    logits->setValue(nemotronmltest::blank, 4.5F);
    EXPECT_EQ(manager.biasedBestToken(*logits), nemotronmltest::blank); // a tie keeps the plain winner

    halvenmoor::testing::LogCapture log;
    // "Big" asks for 9.0, above the limit of 6.0. It is not dropped but given the default weight,
    // and it is the one term counted in the message.
    manager.setCustomVocabulary({halvenmoor::CustomVocabularyTerm("NY"), halvenmoor::CustomVocabularyTerm("Big", 9.0F)});
    EXPECT_TRUE(managerLogHas(log, "Custom vocabulary: 1 term(s) with weight > 6.0 use the 4.5 default instead (a "
                                   "weight that large is a CTC rescoring value, not a per-token logit bonus)"));
    // "NY" does not pass the guards, so nothing usable is left. The earlier bias must go as well,
    // or decoding would still favour terms that are no longer in the list.
    manager.setCustomVocabulary({halvenmoor::CustomVocabularyTerm("NY")});
    EXPECT_FALSE(manager.hasVocabularyBias());
    EXPECT_TRUE(managerLogHas(log, "Custom vocabulary: no usable terms after length/weight guards"));
}

// The arg-max model returns a token and no scores, so there is nothing to add a bonus to. Setting
// a vocabulary therefore loads decoder_joint at that moment, from the folder given to loadModels,
// which must still be there by then.
TEST(NemotronMultilingualManager, ArgmaxOnlyFoldersLoadDecoderJointForTheBias) {
    CleanNemotronEnvironment clean;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true, .argmax = true});
    {
        halvenmoor::testing::LogCapture log;
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(folder.path());
        EXPECT_FALSE(manager.loadedModels().decoderJoint); // the arg-max model wins the load
        manager.setCustomVocabulary({halvenmoor::CustomVocabularyTerm("New York")});
        EXPECT_TRUE(manager.loadedModels().decoderJoint);
        EXPECT_TRUE(manager.hasVocabularyBias());
        EXPECT_TRUE(managerLogHas(log, "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path "
                                       "exposes no logits, so biased decoding uses B1"));
    }
    // The folder still loads through its arg-max model. Setting a vocabulary then has no decoder
    // to turn to, so it logs a message, leaves the bias off and does not throw.
    std::filesystem::remove_all(folder / "decoder_joint.mlmodelc");
    halvenmoor::testing::LogCapture log;
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    manager.setCustomVocabulary({halvenmoor::CustomVocabularyTerm("New York")});
    EXPECT_FALSE(manager.hasVocabularyBias());
    EXPECT_EQ(managerLogCount(log, "Custom vocabulary requires a logits-producing step decoder"), 1U);
}

// Calling this before a load is allowed: it returns without an exception and without claiming
// completion.
TEST(NemotronMultilingualManager, WarmUpNeedsLoadedModels) {
    halvenmoor::testing::LogCapture log;
    StreamingNemotronMultilingualAsrManager manager;
    manager.warmUpModels();
    EXPECT_FALSE(managerLogHas(log, "Model warm-up complete"));
}

} // namespace

/*
 * Pins the set of file names that ModelNames::getRequiredModelNames returns for a repository and
 * an optional variant. requiredRows builds a table from shared name sets plus the files a variant
 * adds or swaps. One test walks that table, compares whole sets and notes the repositories seen,
 * then holds that note against allCases<Repo>(). A second test covers luxtts without a variant,
 * where the answer depends on the HALVENMOOR_LUXTTS_VARIANT environment variable. Names sit in
 * std::set, so their order carries no meaning, and some include a subfolder that is part of the
 * name.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Halvenmoor/ModelHub/RequiredModelNames.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace halvenmoor {
namespace {

using Names = std::set<std::string>;

// One call and its complete answer. The comparison is between whole sets, so a surplus file in the
// answer fails a row just as a missing one does.
struct RequiredRow {
    Repo repo;
    // An empty optional means the caller names no variant. That differs from a string the lookup
    // does not recognise, though both often lead to the same default files.
    std::optional<std::string> variant;
    Names expected;
};

// Shared by the three parakeetEou rows; the 1280 row passes "x" to show that an unknown variant
// leaves the answer unchanged.
const Names eou{"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json"};
// Only the encoder sits in a subfolder here, so the "encoder/" prefix has to be part of the
// returned name.
const Names nemotronStreaming{"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc",
                              "joint.mlmodelc",        "decoder_joint.mlmodelc",        "tokenizer.json",
                              "metadata.json"};
// Besides being the parakeetV3 default, this is what the other v3-style repositories give even for
// "int4" or "int8-v2". Those variants swap the encoder for parakeetV3 alone, so a change that
// applied them more widely would fail these rows.
const Names v3Joint{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"};
// The seven stages common to the three kokoroAne repositories. Their rows add vocab.json and a
// voice file, and the Zh row also adds g2pw/g2pw.mlmodelc.
const Names kokoroStages{"KokoroAlbert.mlmodelc",     "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc",
                         "KokoroProsody_v2.mlmodelc", "KokoroNoise_v2.mlmodelc",   "KokoroVocoder.mlmodelc",
                         "KokoroTail_v2.mlmodelc"};
// The eight files without a length suffix. No variant and "t512" both give exactly this set,
// "t128" replaces it with two suffixed files, and "all" keeps it and adds six more.
const Names styleBase{"text_encoder_fp16.mlmodelc",       "bert_fp16.mlmodelc",
                      "ref_encoder_fp16.mlmodelc",        "fused_diffusion_sampler_fp16.mlmodelc",
                      "duration_predictor_fp16.mlmodelc", "fused_f0n_har_source.mlmodelc",
                      "decoder_pre_fp16.mlmodelc",        "decoder_upsample_fp16.mlmodelc"};
// The answer whenever the variant is not an exact match for one file. "v1.2" is just a prefix and
// "V1.2-256MS" differs in case, so both fall back to all four names instead of narrowing the
// choice.
const Names localVqeAll{"localvqe-v1.3-4.8M-16ms.mlmodelc", "localvqe-v1.3-4.8M-256ms.mlmodelc",
                        "localvqe-v1.2-1.3M-16ms.mlmodelc", "localvqe-v1.2-1.3M-256ms.mlmodelc"};
// One encoder and eight synthesizer sizes. The sizes rise by 128 from 256 to 1024 and then jump
// straight to 2048, so they do not form a single regular series.
const Names morvane{"encoder.mlmodelc",          "synthesizer_f256.mlmodelc",  "synthesizer_f384.mlmodelc",
                    "synthesizer_f512.mlmodelc", "synthesizer_f640.mlmodelc",  "synthesizer_f768.mlmodelc",
                    "synthesizer_f896.mlmodelc", "synthesizer_f1024.mlmodelc", "synthesizer_f2048.mlmodelc"};
// Three of the families come as v2 and v2.1, while Efficient has v2.1 only, which makes seven
// names and not eight.
const Names sortformerFp16{"v3/fp16/Sortformer_v2.mlmodelc",           "v3/fp16/Sortformer_v2.1.mlmodelc",
                           "v3/fp16/SortformerNvidiaLow_v2.mlmodelc",  "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc",
                           "v3/fp16/SortformerNvidiaHigh_v2.mlmodelc", "v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc",
                           "v3/fp16/SortformerEfficient_v2.1.mlmodelc"};

// Builds the default answer for the lseend repositories: four corpora times five steps, 20 names.
// Each repository gets the files of all four corpora, not just its own.
Names allLseend() {
    Names result;
    // The step appears twice in a name, as folder and as suffix: "ch" with "100ms" becomes
    // "100ms/ls_eend_ch_100ms.mlmodelc".
    for (const char* corpus : {"ami", "ch", "dih2", "dih3"})
        for (const char* step : {"100ms", "200ms", "300ms", "400ms", "500ms"})
            result.insert(std::string(step) + "/ls_eend_" + corpus + "_" + step + ".mlmodelc");
    return result;
}

// Takes base by value, so the shared constants stay as they are and can serve several rows. A name
// present in both sets appears once in the result.
Names with(Names base, const Names& extra) {
    base.insert(extra.begin(), extra.end());
    return base;
}

// Every repository at least once, with the variants that change its answer.
std::vector<RequiredRow> requiredRows() {
    const auto none = std::nullopt;
    // The supertonic3 rows differ in the vector estimator alone. Plain "int8" gives the same file
    // as no variant, while "dyn-int8" swaps in one other file and "ane-int8" three, one for each
    // of L128, L256 and L512.
    const Names supertonicShared{"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json",
                                 "unicode_indexer.json"};
    // Four files that do not depend on placement. With the text encoder and decoder from one
    // placement folder they make the six names that the environment test counts.
    const Names luxShared{"vocoder/Vocoder282.mlmodelc", "vocoder/Vocoder555.mlmodelc", "tokens.txt", "config.json"};
    // Both prefill and decode stay the same for chatterboxNano; "extended" changes the flow and
    // vocoder files from N500 and T1000 to N1000 and T2000.
    const Names nanoShared{"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc"};
    // Holds no encoder. An encoder joins the set for the "offline" variants only, so "fp16"
    // without that prefix returns these four files unchanged.
    const Names unifiedBase{"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc",
                            "vocab.json", "metadata.json"};
    // Several rows differ from a known variant by case or one trailing character and expect the
    // fallback: "INT4", "Offline", "FP16", "Extended", "offline-fp16x". They fix matching as
    // case-sensitive. Other rows pass a variant that itself names the file. The sortformer and
    // nemotron3Diarization variants already end in ".mlmodelc" and come back as given, while the
    // lseend ones lack the ending and get it appended: "100ms/ls_eend_ch_100ms" returns
    // "100ms/ls_eend_ch_100ms.mlmodelc".
    return {
        {Repo::kelvornForms, "anything", {"kelvorn_forms_fp16_options32.mlmodelc"}},
        {Repo::vad, none, {"silero-vad-unified-256ms-v6.2.1.mlmodelc"}},
        {Repo::localVqe, "v1.2-256ms", {"localvqe-v1.2-1.3M-256ms.mlmodelc"}},
        {Repo::localVqe, "v1.3-16ms", {"localvqe-v1.3-4.8M-16ms.mlmodelc"}},
        {Repo::localVqe, "v1.2", localVqeAll},
        {Repo::localVqe, "V1.2-256MS", localVqeAll},
        {Repo::localVqe, none, localVqeAll},
        {Repo::parakeetV3,
         none,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3,
         "int4",
         {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "INT4", v3Joint},
        {Repo::parakeetV3,
         "int8-v2",
         {"Preprocessor.mlmodelc", "Encoder_v2.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetBrisel, "int4", v3Joint},
        {Repo::parakeetZelmar, none, v3Joint},
        {Repo::tarvish2, "int8-v2", v3Joint},
        {Repo::parakeetV2,
         none,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::parakeetCtc110m, none, {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}},
        {Repo::parakeetCtc06b, "x", {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}},
        {Repo::senseVoiceSmall, none, {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "int8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}},
        {Repo::senseVoiceSmall, "INT8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "fp32", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc"}},
        {Repo::campPlus, none, {"CamPlusPreprocessor.mlmodelc", "CamPlusPlus.mlmodelc"}},
        {Repo::fsmnVad, none, {"FsmnVadPreprocessor.mlmodelc", "FsmnVad.mlmodelc"}},
        {Repo::paraformerLargeZh,
         none,
         {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
          "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}},
        {Repo::parakeetJa,
         none,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}},
        {Repo::parakeetEou160, none, eou},
        {Repo::parakeetEou320, none, eou},
        {Repo::parakeetEou1280, "x", eou},
        {Repo::nemotronStreaming2240, none, nemotronStreaming},
        {Repo::nemotronStreaming1120, none, nemotronStreaming},
        {Repo::nemotronStreaming560, none, nemotronStreaming},
        {Repo::parakeetUnified, none, unifiedBase},
        {Repo::parakeetUnified, "fp16", unifiedBase},
        {Repo::parakeetUnified, "offline", with(unifiedBase, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::parakeetUnified, "offline-fp16", with(unifiedBase, {"parakeet_unified_encoder.mlmodelc"})},
        {Repo::parakeetUnified, "offline-fp16x", with(unifiedBase, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::nemotronMultilingual,
         none,
         {"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc",
          "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc"}},
        {Repo::diarizer, none, {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer, "Offline", {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer,
         "offline",
         {"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc", "plda-parameters.json"}},
        {Repo::kokoro, none, {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json"}},
        {Repo::kokoroAne, none, with(kokoroStages, {"vocab.json", "af_heart.bin"})},
        {Repo::kokoroAneZh, none, with(kokoroStages, {"vocab.json", "voices/zf_001.bin", "g2pw/g2pw.mlmodelc"})},
        {Repo::kokoroAneJa, none, with(kokoroStages, {"vocab.json", "voices/jf_alpha.bin"})},
        {Repo::sortformer, none, sortformerFp16},
        {Repo::sortformer,
         "v3/palettized/SortformerNvidiaHigh_v2.1.mlmodelc",
         {"v3/palettized/SortformerNvidiaHigh_v2.1.mlmodelc"}},
        {Repo::nemotron3Diarization, none, {"learnable_sil_emb.bin", "pre_encode_proj_t.bin"}},
        {Repo::nemotron3Diarization, "balanced.mlmodelc", {"balanced.mlmodelc"}},
        {Repo::lseendAmi, none, allLseend()},
        {Repo::lseendCallHome, "100ms/ls_eend_ch_100ms", {"100ms/ls_eend_ch_100ms.mlmodelc"}},
        {Repo::lseendDihard2, none, allLseend()},
        {Repo::lseendDihard3, "200ms/ls_eend_dih3_200ms", {"200ms/ls_eend_dih3_200ms.mlmodelc"}},
        {Repo::pocketTts,
         "int8",
         {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
          "constants_bin"}},
        {Repo::multilingualG2p, none, {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}},
        {Repo::parakeetTdtCtc110m, none, {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::cohereTranscribeCoreml,
         none,
         {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2,
         none,
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt4.mlmodelc", "DecoderInt4.mlmodelc",
          "vocab.json"}},
        {Repo::canary1bV2,
         "fp16",
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2,
         "int8",
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt8.mlmodelc", "DecoderInt8.mlmodelc",
          "vocab.json"}},
        {Repo::canary1bV2,
         "FP16",
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt4.mlmodelc", "DecoderInt4.mlmodelc",
          "vocab.json"}},
        {Repo::styletts2, none, styleBase},
        {Repo::styletts2, "t512", styleBase},
        {Repo::styletts2, "t128", {"bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"}},
        {Repo::styletts2, "all",
         with(styleBase, {"bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc", "bert_fp16_t256.mlmodelc",
                          "fused_diffusion_sampler_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc",
                          "fused_diffusion_sampler_fp16_t256.mlmodelc"})},
        {Repo::supertonic3, none, with(supertonicShared, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "int8", with(supertonicShared, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "dyn-int8",
         with(supertonicShared, {"VectorEstimatorVariants/VectorEstimator_int8.mlmodelc"})},
        {Repo::supertonic3, "ane-int8",
         with(supertonicShared, {"VectorEstimatorVariants/VectorEstimator_L128_int8.mlmodelc",
                                 "VectorEstimatorVariants/VectorEstimator_L256_int8.mlmodelc",
                                 "VectorEstimatorVariants/VectorEstimator_L512_int8.mlmodelc"})},
        {Repo::neuTts,
         none,
         {"LM-Prefill-T768-M2048-fp16.mlmodelc", "LM-Decode-M2048-fp16-stateful.mlmodelc",
          "NeuCodec-Decoder-fp16.mlmodelc"}},
        {Repo::luxtts, "ane", with(luxShared, {"ane/TextEncoder.mlmodelc", "ane/FmDecoder.mlmodelc"})},
        {Repo::luxtts, "cpu", with(luxShared, {"cpu/TextEncoder.mlmodelc", "cpu/FmDecoder.mlmodelc"})},
        {Repo::morvaneMicro, none, morvane},
        {Repo::morvaneNano, none, morvane},
        {Repo::chatterbox,
         none,
         {"T3-Prefill-T256-M1024-fp16.mlmodelc", "T3-Decode-M1024-fp16-stateful.mlmodelc", "Flow-N500-fp16.mlmodelc",
          "HiFT-T1000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, none, with(nanoShared, {"FlowMean-N500-fp16.mlmodelc", "HiFT-T1000-fp16.mlmodelc"})},
        {Repo::chatterboxNano, "Extended",
         with(nanoShared, {"FlowMean-N500-fp16.mlmodelc", "HiFT-T1000-fp16.mlmodelc"})},
        {Repo::chatterboxNano, "extended",
         with(nanoShared, {"FlowMean-N1000-fp16.mlmodelc", "HiFT-T2000-fp16.mlmodelc"})},
    };
}

// Uses EXPECT throughout, so one wrong row does not hide the result of the rows after it.
TEST(RequiredModelNames, EveryRepositoryNamesTheFilesItsModelsNeed) {
    testsupport::ScopedEnvironment environment;
    // Cleared so that a value set in the shell running the tests cannot influence the table. The
    // luxtts rows name their variant themselves.
    environment.unset("HALVENMOOR_LUXTTS_VARIANT");
    std::set<Repo> covered;
    for (const auto& row : requiredRows()) {
        // Many rows share an expected set, so a bare mismatch would not tell which one failed; the
        // trace adds repository and variant to the message.
        SCOPED_TRACE(rawValue(row.repo) + " variant " + row.variant.value_or("(none)"));
        EXPECT_EQ(ModelNames::getRequiredModelNames(row.repo, row.variant), row.expected);
        covered.insert(row.repo);
    }
    // Ties the table to the enumeration: once allCases lists a new repository, this fails until a
    // row for it exists. It asks for one row per repository and does not notice a variant that has
    // none.
    for (const auto repo : allCases<Repo>()) EXPECT_TRUE(covered.count(repo)) << rawValue(repo) << " has no case";
}

// The environment value is matched more loosely than an explicit variant: " ANE\n" selects "ane"
// despite its case and the white space around it. "cpu" gives "gpu" here, although the same word
// passed as a variant selects the cpu folder in the table above.
TEST(RequiredModelNames, LuxTtsWithoutVariantFollowsTheEnvironment) {
    const struct {
        // An empty optional stands for an unset variable, which is a different case from one set
        // to an empty string. Both are expected to give "gpu".
        std::optional<std::string> value;
        const char* placement;
    } cases[] = {
        {std::nullopt, "gpu"}, {" ANE\n", "ane"}, {"Gpu", "gpu"}, {"cpu", "gpu"}, {"", "gpu"},
    };
    for (const auto& item : cases) {
        // Created inside the loop, so each case has its own object and the previous one is
        // destroyed before the next case sets its value.
        testsupport::ScopedEnvironment environment;
        if (item.value)
            environment.set("HALVENMOOR_LUXTTS_VARIANT", *item.value);
        else
            environment.unset("HALVENMOOR_LUXTTS_VARIANT");
        const auto names = ModelNames::getRequiredModelNames(Repo::luxtts, std::nullopt);
        const std::string placement = item.placement;
        EXPECT_TRUE(names.count(placement + "/TextEncoder.mlmodelc")) << item.value.value_or("(unset)");
        EXPECT_TRUE(names.count(placement + "/FmDecoder.mlmodelc")) << item.value.value_or("(unset)");
        // Four shared files plus the two looked up above. If the files of a second placement were
        // returned as well, the lookups would still pass but the size would be eight.
        EXPECT_EQ(names.size(), 6u);
    }
}

} // namespace
} // namespace halvenmoor

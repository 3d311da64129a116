#include <gtest/gtest.h>

#include <algorithm>

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"

namespace halvenmoor {
namespace {

using namespace ModelNames;

TEST(ModelNames, PrecisionAndVariantPickers) {
    EXPECT_EQ(ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::int8, "70_13_13"),
              ParakeetUnified::streamingEncoderInt8File);
    EXPECT_EQ(ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_13_13"),
              ParakeetUnified::streamingEncoderFp16File);
    EXPECT_EQ(ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_2_2"),
              "parakeet_unified_encoder_streaming_70_2_2.mlmodelc");

    const auto v2 = ASR::requiredModelsV3(ParakeetEncoderPrecision::int8V2);
    EXPECT_TRUE(v2.count("Encoder_v2.mlmodelc") && v2.count("JointDecisionv3.mlmodelc"));
    EXPECT_FALSE(v2.count("Encoder.mlmodelc") || v2.count("JointDecision.mlmodelc"));

    EXPECT_EQ(LocalVQE::variantKey(LocalVqeVariant::v12, LocalVqeChunk::batch256ms), "v1.2-256ms");
    EXPECT_EQ(LocalVQE::modelFile(LocalVqeVariant::v13, LocalVqeChunk::realtime16ms),
              "localvqe-v1.3-4.8M-16ms.mlmodelc");

    EXPECT_EQ(StyleTTS2::bucketModels(100), NameSet{});
    EXPECT_EQ(StyleTTS2::allModels().size(), 14u);

    EXPECT_EQ(Supertonic3::vectorEstimatorFileFor(std::nullopt, 128),
              "VectorEstimatorVariants/VectorEstimator_L128.mlmodelc");
    EXPECT_EQ(Supertonic3::vectorEstimatorFileFor(std::nullopt, std::nullopt), "VectorEstimator.mlmodelc");
    EXPECT_EQ(Supertonic3::vectorEstimatorName("int8", 256), "VectorEstimator_L256_int8");
    EXPECT_EQ(Supertonic3::requiredFiles("ane-int8").size(), 8u);

    EXPECT_EQ(Morvane::synthesizerFile(1024), "synthesizer_f1024.mlmodelc");
    EXPECT_FALSE(Morvane::requiredModels().count("synthesizer_f1536.mlmodelc"));

    EXPECT_EQ(LuxTts::textEncoderFile("anything"), "anything/TextEncoder.mlmodelc");
}

TEST(ModelNames, PocketTtsPlacementsAndPrecisions) {
    const auto gpuInt8 = PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
    EXPECT_TRUE(gpuInt8.count("flowlm_stepv2.mlmodelc"));
    EXPECT_FALSE(gpuInt8.count("flowlm_step.mlmodelc"));
    EXPECT_EQ(PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::ane),
              PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::ane));
    EXPECT_EQ(PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState),
              (NameSet{"pocket_state.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin"}));
    EXPECT_EQ(PocketTTS::requiredModels(PocketTtsPrecision::fp16), PocketTTS::requiredModels());
    EXPECT_EQ(fromRawValue<PocketTtsModelPlacement>("ane-state"), PocketTtsModelPlacement::aneState);
    EXPECT_EQ(fromRawValue<PocketTtsModelPlacement>("aneState"), std::nullopt);
}

TEST(ModelNames, ChatterboxNanoCapacitiesShareNoFlowOrVocoder) {
    const auto standard = ChatterboxNano::requiredModels(ChatterboxNanoOutputCapacity::standard);
    const auto extended = ChatterboxNano::requiredModels(ChatterboxNanoOutputCapacity::extended);
    for (const auto& name : {ChatterboxNano::flowFile, ChatterboxNano::vocoderFile}) {
        EXPECT_TRUE(standard.count(std::string(name)));
        EXPECT_FALSE(extended.count(std::string(name)));
    }
    EXPECT_EQ(ChatterboxNano::auxFiles().front(), "tables/tables.safetensors");
    EXPECT_EQ(ChatterboxNano::auxFiles().back(), "tokenizer/added_tokens.json");
}

TEST(ModelNames, LseendVariantsStepsAndBundles) {
    EXPECT_EQ(fromRawValue<LSEEND::StepSize>(0), std::nullopt);
    EXPECT_EQ(fromRawValue<LSEEND::StepSize>(6), std::nullopt);
    EXPECT_EQ(fromRawValue<LSEEND::StepSize>(5), LSEEND::StepSize::step500ms);
    EXPECT_EQ(LSEEND::name(LSEEND::Variant::ami, LSEEND::StepSize::step100ms), "ls_eend_ami_100ms");
    EXPECT_EQ(LSEEND::fileName(LSEEND::Variant::callhome, LSEEND::StepSize::step300ms),
              "300ms/ls_eend_ch_300ms.mlmodelc");
    EXPECT_EQ(LSEEND::defaultBundle(), std::vector<std::string>{"100ms/ls_eend_dih3_100ms.mlmodelc"});
    EXPECT_EQ(LSEEND::requiredModels().size(), 20u);
    for (const auto variant : allCases<LSEEND::Variant>())
        EXPECT_EQ(folderName(LSEEND::repo(variant)).substr(0, 8), "ls-eend/");
}

TEST(ModelNames, SortformerBundlesAndCompatibility) {
    EXPECT_EQ(Sortformer::fileName(Sortformer::Variant::highContextV2_1, Sortformer::ModelPrecision::palettized),
              "v3/palettized/SortformerNvidiaHigh_v2.1.mlmodelc");
    EXPECT_EQ(Sortformer::defaultBundle, Sortformer::fileName(Sortformer::defaultVariant));
    EXPECT_EQ(Sortformer::offlineBundle(Sortformer::ModelPrecision::fp16), "v3/fp16/SortformerOffline_v2.1.mlmodelc");
    EXPECT_EQ(Sortformer::requiredModels().size(), 7u);

    for (const auto variant : allCases<Sortformer::Variant>()) {
        const auto preset = Sortformer::defaultConfiguration(variant);
        EXPECT_EQ(preset.modelVariant(), variant);
        EXPECT_EQ(Sortformer::bundle(preset), Sortformer::fileName(variant));
        EXPECT_TRUE(Sortformer::isCompatible(variant, preset));
    }

    auto palettized = SortformerConfig::balancedV2();
    palettized.precision = Sortformer::ModelPrecision::palettized;
    EXPECT_EQ(Sortformer::bundle(palettized), "v3/palettized/SortformerNvidiaLow_v2.mlmodelc");

    const auto base = SortformerConfig::fastV2_1();
    SortformerConfig custom(std::nullopt, Sortformer::ModelPrecision::fp16, base.chunkLen, base.chunkLeftContext + 1,
                            base.chunkRightContext - 1, base.fifoLen, base.spkcacheLen, base.spkcacheUpdatePeriod,
                            base.silenceThreshold, base.spkcacheSilFramesPerSpk, base.predScoreThreshold,
                            base.scoresBoostLatest, base.strongBoostRate, base.weakBoostRate, base.minPosScoresRate,
                            base.debugMode);
    EXPECT_EQ(Sortformer::bundle(custom), std::nullopt);
    EXPECT_TRUE(Sortformer::isCompatible(Sortformer::Variant::fastV2_1, custom));
    custom.spkcacheLen += 1;
    EXPECT_FALSE(Sortformer::isCompatible(Sortformer::Variant::fastV2_1, custom));

    // Same chunk and cache, different FIFO.
    EXPECT_FALSE(Sortformer::isCompatible(Sortformer::Variant::fastV2, SortformerConfig::balancedV2()));
    EXPECT_TRUE(Sortformer::isCompatible(Sortformer::Variant::fastV2, SortformerConfig::defaultPreset()));
    EXPECT_TRUE(Sortformer::isCompatible(Sortformer::Variant::balancedV2_1, SortformerConfig::balancedV2()));
}

TEST(SortformerConfig, PresetsAndNormalisation) {
    EXPECT_EQ(SortformerConfig::defaultPreset(), SortformerConfig::fastV2_1());
    EXPECT_NE(SortformerConfig::fastV2(), SortformerConfig::fastV2_1());
    EXPECT_EQ(SortformerConfig::fastV2().chunkMelFrames(), 112);
    EXPECT_EQ(SortformerConfig::highContextV2().chunkMelFrames(), 3048);
    EXPECT_EQ(SortformerConfig::highContextV2().coreFrames(), 2720);
    EXPECT_EQ(SortformerConfig::efficientV2_1().chunkMelFrames(), 264);
    EXPECT_EQ(SortformerConfig::defaultPreset().frameDurationSeconds(), 8.0f * 160.0f / 16000.0f);

    const struct {
        std::int64_t chunkLen, fifoLen, spkcacheLen, updatePeriod;
        std::int64_t expectedChunk, expectedCache, expectedPeriod;
    } cases[] = {
        {0, 40, 188, 31, 1, 188, 31},
        {6, 40, 10, 31, 6, 16, 31},
        {6, 40, 188, 500, 6, 188, 46},
        {6, 40, 188, 2, 6, 188, 6},
    };
    for (const auto& item : cases) {
        const SortformerConfig config(std::nullopt, Sortformer::ModelPrecision::fp16, item.chunkLen, 1, 7, item.fifoLen,
                                      item.spkcacheLen, item.updatePeriod, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f,
                                      false);
        EXPECT_EQ(config.chunkLen, item.expectedChunk);
        EXPECT_EQ(config.spkcacheLen, item.expectedCache);
        EXPECT_EQ(config.spkcacheUpdatePeriod, item.expectedPeriod);
    }
}

TEST(SubsystemEnumerations, RawValuesRoundTripAndRejectOthers) {
    for (const auto value : allCases<CanaryPrecision>())
        EXPECT_EQ(fromRawValue<CanaryPrecision>(rawValue(value)), value);
    for (const auto value : allCases<UnifiedEncoderPrecision>())
        EXPECT_EQ(fromRawValue<UnifiedEncoderPrecision>(rawValue(value)), value);
    for (const auto value : allCases<LocalVqeVariant>())
        EXPECT_EQ(fromRawValue<LocalVqeVariant>(rawValue(value)), value);
    for (const auto value : allCases<LocalVqeChunk>()) EXPECT_EQ(fromRawValue<LocalVqeChunk>(rawValue(value)), value);
    for (const auto value : allCases<ChatterboxNanoOutputCapacity>())
        EXPECT_EQ(fromRawValue<ChatterboxNanoOutputCapacity>(rawValue(value)), value);
    for (const auto value : allCases<Sortformer::ModelPrecision>())
        EXPECT_EQ(fromRawValue<Sortformer::ModelPrecision>(rawValue(value)), value);
    EXPECT_EQ(allCases<CanaryPrecision>().front(), CanaryPrecision::int4);
    EXPECT_EQ(fromRawValue<CanaryPrecision>("Int8"), std::nullopt);
    EXPECT_EQ(fromRawValue<LocalVqeVariant>("v13"), std::nullopt);
    EXPECT_EQ(fromRawValue<LocalVqeChunk>("16"), std::nullopt);
    EXPECT_EQ(fromRawValue<UnifiedEncoderPrecision>(""), std::nullopt);
}

} // namespace
} // namespace halvenmoor

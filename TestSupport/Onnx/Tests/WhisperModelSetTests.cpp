// The Whisper-shaped model set runs in onnxruntime with the outputs its header promises.

#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {
namespace {

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// Every element is the same, so the expected results below do not depend on element order.
std::shared_ptr<MLMultiArray> filled(const std::vector<std::int64_t>& shape, MLMultiArrayDataType type, double value) {
    auto array = std::make_shared<MLMultiArray>(shape, type);
    array->fill(value);
    return array;
}

// Works on flat indices, which equal token ids here because the logits' leading dimensions are
// both 1. The strict comparison keeps the first of equal maxima, and an empty array gives 0.
std::size_t argMax(const MLMultiArray& logits) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < logits.count(); ++i)
        if (logits.value<float>(i) > logits.value<float>(best)) best = i;
    return best;
}

// Chains the three models as a transcription would: the mel output feeds the encoder, and the
// encoder output feeds each decoder step. A mismatch in name, shape or element type between
// neighbours therefore fails here.
TEST(WhisperModelSet, MelEncoderAndScriptedDecoderRun) {
    TemporaryDirectory folder;
    auto options = WhisperModelSetOptions::small();
    // One token per decoding position, starting at 0.
    options.scriptedTokens = {50259, 220, 50257};
    const auto paths = writeWhisperModelSet(folder.path(), options);

    const auto mel = platform::MLModel::load(paths.melSpectrogram);
    MLDictionaryFeatureProvider audio;
    audio.set("audio", MLFeatureValue(filled({options.audioSamples}, MLMultiArrayDataType::float32, 0.5)));
    const auto features = mel->prediction(audio).multiArray("melspectrogram_features");
    // ASSERT rather than EXPECT, since the following lines dereference the pointer.
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->shape(), (std::vector<std::int64_t>{1, 8, 1, 6}));
    EXPECT_EQ(features->dataType(), MLMultiArrayDataType::float16);
    // The last element is read to show that the input level reaches the end of the array; 0.5 is
    // exact in float16.
    EXPECT_EQ(features->value<float>(features->count() - 1), 0.5f);

    const auto encoder = platform::MLModel::load(paths.audioEncoder);
    MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("melspectrogram_features", MLFeatureValue(features));
    const auto embeds = encoder->prediction(encoderInput).multiArray("encoder_output_embeds");
    ASSERT_NE(embeds, nullptr);
    EXPECT_EQ(embeds->shape(), (std::vector<std::int64_t>{1, 4, 1, 6}));
    EXPECT_EQ(embeds->value<float>(0), 1.5f);

    const auto decoder = platform::MLModel::load(paths.textDecoder);
    const std::int64_t S = options.kvCacheMaxSequenceLength;
    // These inputs are set once and reused. The caches stay zero and the updates are never written
    // back, so the steps differ only in cache_length.
    MLDictionaryFeatureProvider step;
    step.set("input_ids", MLFeatureValue(filled({1}, MLMultiArrayDataType::int32, 50258)));
    step.set("key_cache", MLFeatureValue(filled({1, 8, 1, S}, MLMultiArrayDataType::float16, 0)));
    step.set("value_cache", MLFeatureValue(filled({1, 8, 1, S}, MLMultiArrayDataType::float16, 0)));
    step.set("kv_cache_update_mask", MLFeatureValue(filled({1, S}, MLMultiArrayDataType::int32, 0)));
    step.set("encoder_output_embeds", MLFeatureValue(embeds));
    step.set("decoder_key_padding_mask", MLFeatureValue(filled({1, S}, MLMultiArrayDataType::float16, -10000)));
    // Positions 0 to 2 walk through the three scripted tokens. Position 9 lies past the end, where
    // the last token, 50257, is expected again.
    const std::vector<std::pair<int, std::size_t>> script{{0, 50259}, {1, 220}, {2, 50257}, {9, 50257}};
    for (const auto& [position, token] : script) {
        // Setting the same name again replaces the previous step's position.
        step.set("cache_length", MLFeatureValue(filled({1}, MLMultiArrayDataType::int32, position)));
        const auto output = decoder->prediction(step);
        const auto logits = output.multiArray("logits");
        ASSERT_NE(logits, nullptr);
        EXPECT_EQ(logits->shape(), (std::vector<std::int64_t>{1, 1, 51865}));
        EXPECT_EQ(argMax(*logits), token) << position;
        // Checks the winning score itself, as the arg max alone would accept any margin.
        EXPECT_EQ(logits->value<float>(token), 10.0f);
        EXPECT_EQ(output.multiArray("key_cache_updates")->shape(), (std::vector<std::int64_t>{1, 8, 1, 1}));
        // Index 7 is the last of the eight key elements. The expected value is the position plus
        // one, so even position 0 differs from the zero-filled caches: it gives 1 for keys and -1
        // for values, and position 9 gives 10 and -10.
        EXPECT_EQ(output.multiArray("key_cache_updates")->value<float>(7), position + 1.0f);
        EXPECT_EQ(output.multiArray("value_cache_updates")->value<float>(0), -(position + 1.0f));
        EXPECT_EQ(output.multiArray("alignment_heads_weights")->value<float>(5), position + 1.0f);
    }

    // Without alignment heads the decoder has no such output; production sizes stay the defaults.
    WhisperModelSetOptions plain;
    // Every other option keeps its default, so the shapes below pin those defaults.
    plain.alignmentHeads = false;
    writeWhisperDecoderModel(folder / "Plain.mlmodelc", plain);
    // Only the declared interface is read; no prediction runs, so the test needs no input arrays
    // of production size.
    const auto description = platform::MLModel::load(folder / "Plain.mlmodelc")->modelDescription();
    // The decoder steps above read four outputs; dropping the alignment weights leaves the logits
    // and the two cache updates.
    EXPECT_EQ(description.outputs.size(), 3u);
    EXPECT_EQ(description.inputDescriptionsByName().at("key_cache").multiArrayConstraint->shape,
              (std::vector<std::int64_t>{1, 1536, 1, 224}));
    EXPECT_EQ(description.inputDescriptionsByName().at("encoder_output_embeds").multiArrayConstraint->shape,
              (std::vector<std::int64_t>{1, 384, 1, 1500}));
}

} // namespace
} // namespace testsupport

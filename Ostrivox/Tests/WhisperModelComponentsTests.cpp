// The model-backed components on tiny Whisper-shaped models run by onnxruntime: feature
// providers, loading, the mel extractor and audio encoder, decoder inputs and cache copies, a
// decoder step and language detection.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Encoder/AudioEncoder.hpp"
#include "Ostrivox/Encoder/FeatureExtractor.hpp"
#include "Ostrivox/Models/ModelFeatureProviders.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;

// Builds a shared array with every element set to one value, so a test can tell by a single number
// where an output came from. The value is passed as a double and stored in the array's own element
// type.
MultiArrayRef arrayOf(const Shape& shape, MLMultiArrayDataType type, double value = 0) {
    auto array = std::make_shared<MLMultiArray>(shape, type);
    array->fill(value);
    return array;
}

// Runs the action and returns the message of the WhisperError it throws. An action that throws
// nothing gives "no WhisperError", so the comparison with the expected message fails with a
// readable text. An exception of another type is not caught here and ends the test.
std::string whisperErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const WhisperError& error) {
        return error.message();
    }
    return "no WhisperError";
}

/// A tokenizer stand-in: a few special strings from id 200 on, among them the language "zz" that
/// the library does not know; every id below 200 is text.
class StandInTokenizer final : public WhisperTokenizer {
public:
    // Sets the ids by hand: languages at 201 to 203, task and control tokens from 210, timestamps
    // from 220. The map has no entry for "<|translate|>" although translateToken is 211; the
    // prefill test adds and erases that entry to reach both outcomes of the lookup.
    StandInTokenizer() {
        special_.specialTokenBegin = 200;
        special_.startOfTranscriptToken = 200;
        special_.englishToken = 201;
        special_.transcribeToken = 210;
        special_.translateToken = 211;
        special_.startOfPreviousToken = 212;
        special_.noTimestampsToken = 213;
        special_.endToken = 214;
        special_.timeTokenBegin = 220;
        ids_ = {{"<|en|>", 201}, {"<|fr|>", 202}, {"<|zz|>", 203}, {"<|transcribe|>", 210}};
    }
    std::vector<std::int64_t> encode(const std::string&) const override { return {}; }
    // Searches the map's values for each token and joins the strings found. A token without an
    // entry adds nothing, so {201, 5} gives "<|en|>".
    std::string decode(const std::vector<std::int64_t>& tokens) const override {
        std::string text;
        for (std::int64_t token : tokens)
            for (const auto& [string, id] : ids_)
                if (id == token) text += string;
        return text;
    }
    // Looks the string up in the map as it stands at the time of the call, so entries a test adds
    // or erases later take effect at once.
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override {
        const auto found = ids_.find(token);
        return found == ids_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::string> convertIdToToken(std::int64_t) const override { return std::nullopt; }
    const SpecialTokens& specialTokens() const override { return special_; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return languages_; }
    WordTokens splitToWordTokens(const std::vector<std::int64_t>&) const override { return {}; }

    // Public because the prefill test edits the vocabulary after the tokenizer has been handed to
    // the decoder.
    std::map<std::string, std::int64_t> ids_;

private:
    SpecialTokens special_;
    std::set<std::int64_t> languages_{201, 202, 203};
};

TEST(WhisperModelComponents, FeatureProvidersNameTheModelsFeatures) {
    auto audio = arrayOf({4}, MLMultiArrayDataType::float32);
    MelSpectrogramInput mel(audio);
    EXPECT_EQ(mel.featureValue("audio")->multiArrayValue(), audio);
    // The field is replaced after construction, so the provider has to look up its current array
    // on each call and not keep the one it was built with.
    mel.audio = arrayOf({4}, MLMultiArrayDataType::float32);
    EXPECT_EQ(mel.featureValue("audio")->multiArrayValue(), mel.audio);
    EXPECT_FALSE(mel.featureValue("Audio").has_value());

    // One array stands in for all seven inputs, because only the feature names matter here.
    const TextDecoderInput decoder(audio, audio, audio, audio, audio, audio, audio);
    EXPECT_EQ(decoder.featureNames().size(), 7u);
    EXPECT_TRUE(decoder.featureValue("decoder_key_padding_mask").has_value());
    EXPECT_FALSE(decoder.featureValue("logits").has_value());
    EXPECT_EQ(AudioEncoderInput(audio).featureNames(), std::set<std::string>{"melspectrogram_features"});

    // An output put together from arrays exposes three features. The fourth argument is not among
    // them, so the alignment weights read back as null although an array is passed.
    const auto output = TextDecoderOutput::fromArrays(audio, audio, audio, audio);
    EXPECT_EQ(output.featureNames(), (std::set<std::string>{"logits", "key_cache_updates", "value_cache_updates"}));
    EXPECT_EQ(output.alignment_heads_weights(), nullptr);
    EXPECT_EQ(output.logits(), audio);
    EXPECT_EQ(MelSpectrogramOutput::fromArrays(audio).melspectrogramFeatures(), audio);

    // Shaped arrays: float16 outputs read back as tensors; inputs made from tensors keep their types.
    const auto halves = arrayOf({1, 1, 3}, MLMultiArrayDataType::float16, 1.5);
    const auto halfOutput = TextDecoderOutput::fromArrays(halves, halves, halves, nullptr);
    ASSERT_TRUE(halfOutput.logitsShapedArray().has_value());
    EXPECT_EQ(quorbel::toFloatArray(*halfOutput.logitsShapedArray()), (std::vector<float>{1.5f, 1.5f, 1.5f}));
    EXPECT_FALSE(halfOutput.alignment_heads_weightsShapedArray().has_value());
    EXPECT_FALSE(output.logitsShapedArray().has_value());  // float32 is not read as half
    const platform::MLTensor ids({1}, std::vector<std::int32_t>{50258});
    const platform::MLTensor floats({1, 2}, std::vector<float>{0.5f, -1});
    const auto fromTensors = TextDecoderInput::fromShapedArrays(ids, ids, floats, floats, floats, floats, floats);
    EXPECT_EQ(fromTensors.input_ids->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(fromTensors.input_ids->value<int>(0), 50258);
    EXPECT_EQ(fromTensors.decoder_key_padding_mask->value<float>(1), -1.0f);
    EXPECT_EQ(MelSpectrogramInput::fromShapedArrays(floats).audio->shape(), (Shape{1, 2}));
}

TEST(WhisperModelComponents, MelExtractorAndEncoderReadTheirSizesAndRun) {
    testsupport::TemporaryDirectory folder;
    const auto paths = testsupport::writeWhisperModelSet(folder.path(), testsupport::WhisperModelSetOptions::small());
    FeatureExtractor extractor;
    AudioEncoder encoder;
    // 320 samples is the window length the small model reports once it is loaded.
    const auto samples = arrayOf({320}, MLMultiArrayDataType::float32, 0.25);

    // The input's kind is checked before the model; without a model nothing runs.
    EXPECT_EQ(whisperErrorText([&] { extractor.logMelSpectrogram(nullptr); }), "FeatureExtractor input must be MLMultiArray");
    EXPECT_EQ(whisperErrorText([&] { extractor.logMelSpectrogram(samples); }), "Models are unavailable");
    EXPECT_EQ(whisperErrorText([&] { encoder.encodeFeatures(nullptr); }), "AudioEncoder input must be MLMultiArray");
    EXPECT_EQ(whisperErrorText([&] { encoder.encodeFeatures(samples); }), "Models are unavailable");
    // The sizes come from the loaded model, so before loading they are nullopt and not 0.
    EXPECT_EQ(extractor.melCount(), std::nullopt);
    EXPECT_EQ(encoder.embedSize(), std::nullopt);

    extractor.loadModel(paths.melSpectrogram, platform::MLComputeUnits::cpuOnly, false);
    encoder.loadModel(paths.audioEncoder, platform::MLComputeUnits::cpuAndNeuralEngine, false);
    EXPECT_EQ(extractor.melCount(), 8);
    EXPECT_EQ(extractor.windowSamples(), 320);
    EXPECT_EQ(encoder.embedSize(), 4);
    EXPECT_EQ(encoder.sequenceLength(), 6);

    const auto features = extractor.logMelSpectrogram(samples);
    EXPECT_EQ(features->shape(), (Shape{1, 8, 1, 6}));
    EXPECT_EQ(features->value<float>(0), 0.25f);
    const auto embeds = encoder.encodeFeatures(features);
    EXPECT_EQ(embeds->shape(), (Shape{1, 4, 1, 6}));
    // Index 23 is the last of the 1 * 4 * 1 * 6 = 24 values, so the end of the output is checked
    // as well as its shape. The expected 1.25 is 1 more than the 0.25 seen in the features.
    EXPECT_EQ(embeds->value<float>(23), 1.25f);

    // The token is cancelled before the call starts. The model is loaded and the input is valid,
    // so the exception can only come from the cancellation, and it keeps its own type instead of
    // becoming a WhisperError.
    platform::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(extractor.logMelSpectrogram(samples, cancelled.token()), platform::CancellationError);

    extractor.unloadModel();
    EXPECT_EQ(extractor.melCount(), std::nullopt);
    EXPECT_EQ(extractor.windowSamples(), std::nullopt);
}

TEST(WhisperModelComponents, LoadingPrewarmingAndAFailedLoad) {
    testsupport::TemporaryDirectory folder;
    const auto paths = testsupport::writeWhisperModelSet(folder.path(), testsupport::WhisperModelSetOptions::small());
    AudioEncoder encoder;
    // Unloading with nothing loaded is allowed and leaves the state at unloaded.
    encoder.unloadModel();
    EXPECT_EQ(encoder.modelState(), quorbel::ModelState::unloaded);
    encoder.loadModel(paths.audioEncoder, platform::MLComputeUnits::all, false);
    EXPECT_EQ(encoder.modelState(), quorbel::ModelState::loaded);
    // Kept for comparison: after each failed load the encoder must still hold this same model.
    const auto loaded = encoder.model();
    // A damaged or missing file fails with an error naming it and keeps the model loaded before.
    const auto damaged = folder.write("Damaged.mlmodelc/model.onnx", "not a model");
    // The file written is the model.onnx inside the bundle, so parent_path() gives the
    // Damaged.mlmodelc folder. The second bundle is never created.
    for (const auto& path : {damaged.parent_path(), folder / "Missing.mlmodelc"}) {
        try {
            encoder.loadModel(path, platform::MLComputeUnits::all, false);
            ADD_FAILURE() << path;
        } catch (const platform::MLModelError& error) {
            EXPECT_NE(std::string(error.what()).find(path.filename().string()), std::string::npos) << error.what();
        }
        EXPECT_EQ(encoder.model(), loaded);
    }
    // Prewarming loads fully and keeps nothing.
    encoder.loadModel(paths.audioEncoder, platform::MLComputeUnits::all, true);
    // The model loaded earlier is gone as well. A failed load keeps the previous model, but a
    // successful prewarm leaves the encoder empty.
    EXPECT_EQ(encoder.model(), nullptr);
    EXPECT_EQ(encoder.modelState(), quorbel::ModelState::unloaded);
}

// Follows the decoder from its sizes to the prompt it prepares. One prepared state serves the
// whole test, so each prefill replaces the prompt left by the one before, and the order of the
// cases matters where options or vocabulary entries carry over.
TEST(WhisperModelComponents, DecoderInputsAndPrefill) {
    testsupport::TemporaryDirectory folder;
    testsupport::WhisperModelSetOptions sizes;
    // Only the two cache sizes are set; the window and logits sizes checked further down are not
    // chosen here.
    sizes.kvCacheEmbedDim = 384;
    sizes.kvCacheMaxSequenceLength = 448;
    testsupport::writeWhisperDecoderModel(folder / "TextDecoder.mlmodelc", sizes);
    TextDecoder decoder;
    // Without a model there is no cache width to size the arrays from, so preparing fails instead
    // of returning empty caches.
    EXPECT_EQ(whisperErrorText([&] { decoder.prepareDecoderInputs({1}); }), "Unable to determine kvCacheEmbedDim");
    decoder.loadModel(folder / "TextDecoder.mlmodelc", platform::MLComputeUnits::all, false);
    EXPECT_EQ(decoder.kvCacheEmbedDim(), 384);
    EXPECT_EQ(decoder.kvCacheMaxSequenceLength(), 448);
    EXPECT_EQ(decoder.windowSize(), 1500);
    EXPECT_EQ(decoder.embedSize(), 384);
    EXPECT_EQ(decoder.logitsSize(), 51865);
    EXPECT_TRUE(decoder.supportsWordTimestamps());

    const auto prepared = decoder.prepareDecoderInputs({5, 6, 7});
    // The cast to a reference throws std::bad_cast if the state is of another class. The reference
    // points into the prepared state, so it sees what later prefills change.
    auto& inputs = dynamic_cast<DecodingInputs&>(*prepared);
    EXPECT_EQ(inputs.initialPrompt(), (std::vector<std::int64_t>{5, 6, 7}));
    EXPECT_EQ(inputs.keyCache()->shape(), (Shape{1, 384, 1, 448}));
    EXPECT_EQ(inputs.valueCache()->dataType(), MLMultiArrayDataType::float16);
    // One row for each of the 448 cache positions and one column for each of the 1500 window
    // positions.
    EXPECT_EQ(inputs.alignmentWeights()->shape(), (Shape{448, 1500}));
    EXPECT_EQ(inputs.kvCacheUpdateMask()->shape(), (Shape{1, 448}));
    // At the start only position 0 is open: its update mask is 1 and the next one 0, while the
    // padding mask is 0 there.
    EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(0), 1);
    EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(1), 0);
    EXPECT_EQ(inputs.decoderKeyPaddingMask()->value<float>(0), 0.0f);
    // The 16 stored bits are compared directly, so no conversion to float can blur the check.
    // Index 447 is the last of the 448 positions.
    EXPECT_EQ(inputs.decoderKeyPaddingMask()->data<std::uint16_t>()[447], 0xF0E2);

    // The prompt rules, on a stand-in tokenizer.
    EXPECT_EQ(whisperErrorText([&] { decoder.prefillDecoderInputs(prepared, DecodingOptions{}); }), "Tokenizer is unavailable");
    auto words = std::make_shared<StandInTokenizer>();
    decoder.setTokenizer(words);
    // Prefills the shared state with the options and returns the resulting prompt. The first entry
    // of the update mask is cleared beforehand, so the check after the call proves that prefilling
    // sets it to 1 and does not merely find a value left by an earlier call.
    const auto promptFor = [&](bool multilingual, const DecodingOptions& options) {
        decoder.setIsModelMultilingual(multilingual);
        inputs.kvCacheUpdateMask()->setValue(0, 0);
        decoder.prefillDecoderInputs(prepared, options);
        EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(0), 1);
        return inputs.initialPrompt();
    };
    DecodingOptions french;
    french.language = "fr";
    french.task = DecodingTask::translate;
    words->ids_["<|translate|>"] = 211;
    // Start 200, French 202, translate 211, then 220, the first timestamp token. The task token is
    // found by its string, which is why the entry had to be added to the map first.
    EXPECT_EQ(promptFor(true, french), (std::vector<std::int64_t>{200, 202, 211, 220}));
    french.withoutTimestamps = true;
    EXPECT_EQ(promptFor(true, french), (std::vector<std::int64_t>{200, 202, 211, 213}));
    // A model that is not multilingual gets neither a language nor a task token, although the
    // options name both.
    EXPECT_EQ(promptFor(false, french), (std::vector<std::int64_t>{200, 213}));
    words->ids_.erase("<|translate|>");
    french.language = "xx";
    french.withoutTimestamps = false;
    // Both lookups miss. The unknown language falls back to the English token 201, and the erased
    // translate entry to the transcribe token 210, although the task is still translate.
    EXPECT_EQ(promptFor(true, french), (std::vector<std::int64_t>{200, 201, 210, 220}));
    // Without options the prompt is the start token alone: no language, task or timestamp token
    // follows, even though the model is still marked multilingual.
    decoder.prefillDecoderInputs(prepared, std::nullopt);
    EXPECT_EQ(inputs.initialPrompt(), std::vector<std::int64_t>{200});

    DecodingOptions context;
    std::vector<std::int64_t> previous(150);
    // Each token equals its own index, so the prompt shows directly which part of the context was
    // kept.
    for (std::size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<std::int64_t>(i);
    context.promptTokens = previous;
    auto prompt = promptFor(false, context);
    ASSERT_EQ(prompt.size(), 1u + 111u + 2u);  // start of previous, the last 111, start, timestamps
    EXPECT_EQ(prompt[0], 212);
    // The first token kept is 150 - 111 = 39 and the last is 149, so trimming drops the oldest
    // tokens.
    EXPECT_EQ(prompt[1], 39);
    EXPECT_EQ(prompt[111], 149);
    // 205 is not below specialTokenBegin, which is 200, so all 150 tokens are dropped. The
    // start-of-previous token 212 then goes too, because there is no context left for it to
    // introduce.
    context.promptTokens = std::vector<std::int64_t>(150, 205);  // all special: no previous context
    EXPECT_EQ(promptFor(false, context), (std::vector<std::int64_t>{200, 220}));

    DecodingOptions prefix;
    prefix.prefixTokens = std::vector<std::int64_t>(300, 7);
    // Start, language, task and timestamp make 4 tokens. Of the 300 prefix tokens 112 are kept.
    EXPECT_EQ(promptFor(true, prefix).size(), 4u + 112u);
    prefix.promptTokens = previous;  // 116 tokens before the prefix: 222 − 116 = 106 of it
    // The 116 are 1 + 111 tokens of context plus the 4 of the start sequence. The limit of 222 on
    // the whole prompt now applies before the 112 that a prefix gets without context.
    EXPECT_EQ(promptFor(true, prefix).size(), 116u + 106u);
}

TEST(WhisperModelComponents, CacheCopiesWriteOnlyTheirColumnAndRow) {
    const auto key = arrayOf({1, 4, 1, 8}, MLMultiArrayDataType::float16);
    const auto value = arrayOf({1, 4, 1, 8}, MLMultiArrayDataType::float16);
    // The key and value slices have opposite signs, so a copy that swapped the two caches would
    // show.
    const auto keySlice = arrayOf({1, 4, 1, 1}, MLMultiArrayDataType::float16, 3);
    const auto valueSlice = arrayOf({1, 4, 1, 1}, MLMultiArrayDataType::float16, -3);
    TextDecoding::updateKVCache(*key, *keySlice, *value, *valueSlice, 5);
    for (std::size_t i = 0; i < key->count(); ++i) {
        // With 8 columns, element i lies in column i % 8. Position 5 therefore means elements 5,
        // 13, 21 and 29, one for each of the 4 channels, and the others must stay 0.
        const bool column5 = i % 8 == 5;
        EXPECT_EQ(key->value<float>(i), column5 ? 3.0f : 0.0f) << i;
        EXPECT_EQ(value->value<float>(i), column5 ? -3.0f : 0.0f) << i;
    }
    const auto weights = arrayOf({4, 3}, MLMultiArrayDataType::float16);
    // Index 0 fills row 1, not row 0. With 3 columns that is elements 3 to 5, while elements 2 and
    // 6 on either side keep their 0.
    TextDecoding::updateAlignmentWeights(*weights, *arrayOf({1, 3}, MLMultiArrayDataType::float16, 2), 0);
    EXPECT_EQ(weights->value<float>(2), 0.0f);
    EXPECT_EQ(weights->value<float>(3), 2.0f);
    EXPECT_EQ(weights->value<float>(5), 2.0f);
    EXPECT_EQ(weights->value<float>(6), 0.0f);

    // Every copy that would leave its arrays is refused, and nothing is written.
    const auto before = key->value<float>(7);
    // Position 8 is one past the last column, and -1 lies before the first. For the weights, index
    // 3 would land on row 4 of an array with rows 0 to 3, and a row of 4 values does not fit 3
    // columns.
    const std::vector<std::function<void()>> refused{
        [&] { TextDecoding::updateKVCache(*key, *keySlice, *value, *valueSlice, 8); },
        [&] { TextDecoding::updateKVCache(*key, *keySlice, *value, *valueSlice, -1); },
        [&] {
            // Column 7 exists, but a slice two columns wide would run on into column 8. The check
            // has to count the slice's width and not only its start.
            const auto wide = arrayOf({1, 4, 1, 2}, MLMultiArrayDataType::float16);
            TextDecoding::updateKVCache(*key, *wide, *value, *wide, 7);
        },
        [&] {
            // The shape is right and only the element type differs from the float16 caches.
            const auto floats = arrayOf({1, 4, 1, 1}, MLMultiArrayDataType::float32);
            TextDecoding::updateKVCache(*key, *floats, *value, *floats, 0);
        },
        [&] { TextDecoding::updateKVCache(*key, *arrayOf({1, 5, 1, 1}, MLMultiArrayDataType::float16), *value, *valueSlice, 0); },
        [&] { TextDecoding::updateAlignmentWeights(*weights, *arrayOf({1, 3}, MLMultiArrayDataType::float16), 3); },
        [&] { TextDecoding::updateAlignmentWeights(*weights, *arrayOf({1, 4}, MLMultiArrayDataType::float16), 0); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        try {
            refused[i]();
            ADD_FAILURE() << i;
        } catch (const WhisperError& error) {
            // Refusals share one kind whatever the cause, so a caller can handle them without
            // reading the message.
            EXPECT_EQ(error.kind(), WhisperError::Kind::prepareDecoderInputsFailed) << i;
        }
    }
    EXPECT_EQ(key->value<float>(7), before);
}

// Runs the decoder the way a decoding loop does: set cacheLength, predict, then copy the returned
// slices and weights into the state at the same position. It then covers two predictions at once,
// language detection and the behaviour after unloading.
TEST(WhisperModelComponents, DecoderStepsAndLanguageDetection) {
    const auto words = testing::makeWhisperTokenizer();
    const std::int64_t french = *words->convertTokenToId("<|fr|>");
    testsupport::TemporaryDirectory folder;
    auto options = testsupport::WhisperModelSetOptions::small();
    // The model raises the token at index n to a logit of 10 when cacheLength is n: French at 0,
    // 220 at 1 and the end token at 2. The expected result of a step therefore follows from its
    // position alone.
    options.scriptedTokens = {french, 220, words->specialTokens().endToken};
    const auto paths = testsupport::writeWhisperModelSet(folder.path(), options);

    TextDecoder decoder;
    // Without a model a step returns an empty output and does not throw. Detection, checked next,
    // reports an error instead.
    EXPECT_EQ(decoder.predictLogits(TextDecoderMLMultiArrayInputType{}).logits, nullptr);
    decoder.setTokenizer(words);
    GreedyTokenSampler sampler(quorbel::Float16{}, words->specialTokens().endToken, DecodingOptions{});
    // The embeddings and the state are null too, but the missing logits size is reported first.
    EXPECT_EQ(whisperErrorText([&] { decoder.detectLanguage(nullptr, nullptr, sampler, {}, {}); }),
              "Failed to read logits size from model");
    decoder.loadModel(paths.textDecoder, platform::MLComputeUnits::all, false);

    const auto state = decoder.prepareDecoderInputs({});
    auto& inputs = dynamic_cast<DecodingInputs&>(*state);
    const auto embeds = arrayOf({1, 4, 1, 6}, MLMultiArrayDataType::float16, 1);
    // Gathers the arrays anew for each step from the state captured by reference, so changes to
    // the position and caches between steps are seen. The values are positional and must follow
    // the order of the struct's fields.
    const auto stepInput = [&] {
        return TextDecoderMLMultiArrayInputType{inputs.inputIds(), inputs.cacheLength(), inputs.keyCache(),
                                                inputs.valueCache(), inputs.kvCacheUpdateMask(), embeds,
                                                inputs.decoderKeyPaddingMask()};
    };
    // Steps 0 and 1: the scripted tokens, and the step's markers copied into its cache column.
    for (int position : {0, 1}) {
        inputs.cacheLength()->setValue(0, position);
        const auto output = decoder.predictLogits(stepInput());
        ASSERT_NE(output.logits, nullptr);
        ASSERT_TRUE(output.cache.has_value());
        EXPECT_EQ(output.logits->value<float>(static_cast<std::size_t>(options.scriptedTokens[position])), 10.0f);
        ASSERT_NE(output.cache->alignmentWeights, nullptr);
        // The slices go in at the position just predicted. The checks after the loop read the
        // markers of both steps from these caches.
        TextDecoding::updateKVCache(*inputs.keyCache(), *output.cache->keyCache, *inputs.valueCache(),
                                    *output.cache->valueCache, position);
        TextDecoding::updateAlignmentWeights(*inputs.alignmentWeights(), *output.cache->alignmentWeights, position);
    }
    EXPECT_EQ(inputs.keyCache()->value<float>(1), 2.0f);   // channel 0, column 1: step 1's marker
    EXPECT_EQ(inputs.valueCache()->value<float>(16), -1.0f);  // channel 1, column 0
    // Element 2 * 6 is row 2, column 0, with 6 columns to a row. Step 1 wrote it, because weights
    // go one row below the index given.
    EXPECT_EQ(inputs.alignmentWeights()->value<float>(2 * 6), 2.0f);

    // Two predictions at once on one model.
    auto other = decoder.prepareDecoderInputs({});
    // The second prediction gets a state of its own, so the decoder and the embeddings are shared
    // but no cache is. Position 2 against position 0 gives different winning tokens, so mixed-up
    // results would show.
    auto& second = dynamic_cast<DecodingInputs&>(*other);
    second.cacheLength()->setValue(0, 2);
    // std::launch::async starts the call on another thread. A deferred call would run only inside
    // get(), after the first prediction had finished.
    auto concurrent = std::async(std::launch::async, [&] {
        return decoder.predictLogits(second.inputIds(), second.cacheLength(), second.keyCache(), second.valueCache(),
                                     second.kvCacheUpdateMask(), embeds, second.decoderKeyPaddingMask());
    });
    inputs.cacheLength()->setValue(0, 0);
    const auto mine = decoder.predictLogits(stepInput());
    const auto theirs = concurrent.get();
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(theirs->first->value<float>(static_cast<std::size_t>(options.scriptedTokens[2])), 10.0f);
    EXPECT_EQ(mine.logits->value<float>(static_cast<std::size_t>(french)), 10.0f);

    // Detection: the scripted French token, one model step at position 0.
    inputs.cacheLength()->setValue(0, 7);
    testing::LoggedLines log;
    const auto detected = decoder.detectLanguage(embeds, state, sampler, DecodingOptions{}, quorbel::Float16{});
    EXPECT_EQ(detected.language, "fr");
    ASSERT_EQ(detected.languageProbs.size(), 1u);
    // The value lies below 0, so it is not a plain probability between 0 and 1.
    EXPECT_LT(detected.languageProbs.at("fr"), 0.0f);
    EXPECT_TRUE(detected.tokens.empty());
    ASSERT_TRUE(detected.timings.has_value());
    EXPECT_GT(detected.timings->decodingPredictions, 0.0);
    EXPECT_EQ(inputs.cacheLength()->value<int>(0), 0);
    EXPECT_EQ(inputs.inputIds()->value<std::int64_t>(0), words->specialTokens().startOfTranscriptToken);
    // The filter exists after the first detection, is the same object after the second, and is
    // gone once the model is unloaded.
    const auto filter = decoder.languageLogitsFilter();
    ASSERT_NE(filter, nullptr);
    decoder.detectLanguage(embeds, state, sampler, DecodingOptions{}, quorbel::Float16{});
    EXPECT_EQ(decoder.languageLogitsFilter(), filter);
    decoder.unloadModel();
    EXPECT_EQ(decoder.languageLogitsFilter(), nullptr);
    // After unloading, both calls act as they did before the first load: the step gives empty
    // logits and detection reports the missing size.
    EXPECT_FALSE(decoder.predictLogits(stepInput()).logits);

    EXPECT_EQ(whisperErrorText([&] { decoder.detectLanguage(embeds, state, sampler, {}, {}); }),
              "Failed to read logits size from model");
}

TEST(WhisperModelComponents, AnUnsupportedLanguageOrAnIncompleteModelIsReported) {
    // A language token whose text the library does not know: detection falls back to English.
    const auto words = std::make_shared<StandInTokenizer>();
    testsupport::TemporaryDirectory folder;
    auto options = testsupport::WhisperModelSetOptions::small();
    options.vocabularySize = 300;
    options.scriptedTokens = {203};
    const auto paths = testsupport::writeWhisperModelSet(folder.path(), options);
    TextDecoder decoder;
    decoder.setTokenizer(words);
    decoder.loadModel(paths.textDecoder, platform::MLComputeUnits::all, false);
    const auto state = decoder.prepareDecoderInputs({});
    const auto embeds = arrayOf({1, 4, 1, 6}, MLMultiArrayDataType::float16, 1);
    GreedyTokenSampler sampler(quorbel::Float16{}, words->specialTokens().endToken, DecodingOptions{});
    testing::LoggedLines log(quorbel::Logging::LogLevel::error);
    const auto detected = decoder.detectLanguage(embeds, state, sampler, DecodingOptions{}, quorbel::Float16{});
    // The reported language is the fallback, while the probabilities keep the detected string as
    // their key. Looking up the reported language in them would miss here.
    EXPECT_EQ(detected.language, "en");
    EXPECT_EQ(detected.languageProbs.count("zz"), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Detected language zz is not supported, defaulting to en"});
    // With a model loaded the logits size is known, so this time the missing embeddings are what
    // is reported.
    EXPECT_EQ(whisperErrorText([&] { decoder.detectLanguage(nullptr, state, sampler, {}, {}); }), "Input must be MLMultiArray");

    // A decoder whose logits are float32: the step fails instead of handing on a wrong array.
    const auto bundle = testsupport::OnnxModelBuilder()
                            .addInput("input_ids", testsupport::OnnxElementType::int32, {1})
                            .addNode("Cast", {"input_ids"}, {"logits"}, {{"to", std::int64_t{1}}})
                            .addOutput("logits", testsupport::OnnxElementType::float32, {1})
                            .writeBundle(folder / "Bad.mlmodelc");
    TextDecoder bad;
    // Loading succeeds, as the type of the logits is not checked until a step reads them.
    bad.loadModel(bundle, platform::MLComputeUnits::all, false);
    EXPECT_EQ(whisperErrorText([&] {
                  // The model declares input_ids as its only input, so the other six arguments can
                  // be null and the step still gets as far as its output.
                  bad.predictLogits(arrayOf({1}, MLMultiArrayDataType::int32), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
              }),
              "The decoder model gave \"logits\" as float32, not float16");
}

} // namespace
} // namespace ostrivox

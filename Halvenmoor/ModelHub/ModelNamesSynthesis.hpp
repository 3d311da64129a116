#pragma once
// File names of the speech-synthesis engines and their grapheme-to-phoneme models, under the
// same rules as ModelNames.hpp.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsPrecision.hpp"

namespace halvenmoor::ModelNames {

/// Streaming synthesis and voice cloning.
namespace PocketTTS {
inline constexpr std::string_view condStep = "cond_step";
inline constexpr std::string_view condStepFile = "cond_step.mlmodelc";
inline constexpr std::string_view condPrefill = "cond_prefill";
inline constexpr std::string_view condPrefillFile = "cond_prefill.mlmodelc";
inline constexpr std::string_view condPrefillAne = "cond_prefill_ane";
inline constexpr std::string_view condPrefillAneFile = "cond_prefill_ane.mlmodelc";
inline constexpr std::string_view flowlmStep = "flowlm_step";
inline constexpr std::string_view flowlmStepFile = "flowlm_step.mlmodelc";
inline constexpr std::string_view flowlmStepV2 = "flowlm_stepv2";
inline constexpr std::string_view flowlmStepV2File = "flowlm_stepv2.mlmodelc";
inline constexpr std::string_view flowlmStepAne = "flowlm_step_ane";
inline constexpr std::string_view flowlmStepAneFile = "flowlm_step_ane.mlmodelc";
inline constexpr std::string_view flowDecoder = "flow_decoder";
inline constexpr std::string_view flowDecoderFile = "flow_decoder.mlmodelc";
inline constexpr std::string_view flowDecoderFused = "flow_decoder_fused";
inline constexpr std::string_view flowDecoderFusedFile = "flow_decoder_fused.mlmodelc";
inline constexpr std::string_view pocketState = "pocket_state";
inline constexpr std::string_view pocketStateFile = "pocket_state.mlmodelc";
inline constexpr std::string_view mimiDecoder = "mimi_decoder";
inline constexpr std::string_view mimiDecoderFile = "mimi_decoder.mlmodelc";
inline constexpr std::string_view mimiEncoder = "mimi_encoderv2";
inline constexpr std::string_view mimiEncoderFile = "mimi_encoderv2.mlmodelc";
inline constexpr std::string_view mimiEncoderV3 = "mimi_encoderv3";
inline constexpr std::string_view mimiEncoderV3File = "mimi_encoderv3.mlmodelc";
/// A folder of constant tensors.
inline constexpr std::string_view constantsBinDir = "constants_bin";
inline constexpr std::string_view speakerProjWeightFile = "speaker_proj_weight.bin";
inline constexpr std::string_view encoderRecoverPinvFile = "encoder_recover_pinv.bin";

/// Function names of the stateful model.
namespace StateFunction {
inline constexpr std::string_view writeState = "write_state";
inline constexpr std::string_view prefill = "prefill";
inline constexpr std::string_view generate = "generate";
} // namespace StateFunction

const NameSet& requiredModels();
std::string_view flowlmStepFileFor(PocketTtsPrecision precision);
/// The precision matters only for the `gpu` placement.
NameSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement);
NameSet requiredModels(PocketTtsPrecision precision);
} // namespace PocketTTS

/// The StyleTTS2 engine; bert and the fused diffusion sampler also come in fixed-length buckets.
namespace StyleTTS2 {
inline constexpr std::string_view textEncoder = "text_encoder_fp16";
inline constexpr std::string_view textEncoderFile = "text_encoder_fp16.mlmodelc";
inline constexpr std::string_view bert = "bert_fp16";
inline constexpr std::string_view bertFile = "bert_fp16.mlmodelc";
inline constexpr std::string_view bertT64File = "bert_fp16_t64.mlmodelc";
inline constexpr std::string_view bertT128File = "bert_fp16_t128.mlmodelc";
inline constexpr std::string_view bertT256File = "bert_fp16_t256.mlmodelc";
inline constexpr std::string_view refEncoder = "ref_encoder_fp16";
inline constexpr std::string_view refEncoderFile = "ref_encoder_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSampler = "fused_diffusion_sampler_fp16";
inline constexpr std::string_view fusedDiffusionSamplerFile = "fused_diffusion_sampler_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT64File = "fused_diffusion_sampler_fp16_t64.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT128File = "fused_diffusion_sampler_fp16_t128.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT256File = "fused_diffusion_sampler_fp16_t256.mlmodelc";
inline constexpr std::string_view durationPredictor = "duration_predictor_fp16";
inline constexpr std::string_view durationPredictorFile = "duration_predictor_fp16.mlmodelc";
inline constexpr std::string_view fusedF0nHarSource = "fused_f0n_har_source";
inline constexpr std::string_view fusedF0nHarSourceFile = "fused_f0n_har_source.mlmodelc";
inline constexpr std::string_view decoderPre = "decoder_pre_fp16";
inline constexpr std::string_view decoderPreFile = "decoder_pre_fp16.mlmodelc";
inline constexpr std::string_view decoderUpsample = "decoder_upsample_fp16";
inline constexpr std::string_view decoderUpsampleFile = "decoder_upsample_fp16.mlmodelc";
/// The eight unbucketed bundles.
const NameSet& requiredModels();
/// The required bundles and the six bucket bundles.
const NameSet& allModels();
/// The bert and sampler pair of a bucket of 64, 128 or 256 tokens; empty for any other length.
NameSet bucketModels(int tokenLength);
} // namespace StyleTTS2

/// The Supertonic 3 engine. Its vector estimator exists in a plain form at the repository root
/// and in variant forms inside a sub-folder.
namespace Supertonic3 {
inline constexpr std::string_view textEncoder = "TextEncoder";
inline constexpr std::string_view textEncoderFile = "TextEncoder.mlmodelc";
inline constexpr std::string_view durationPredictor = "DurationPredictor";
inline constexpr std::string_view durationPredictorFile = "DurationPredictor.mlmodelc";
inline constexpr std::string_view vectorEstimator = "VectorEstimator";
inline constexpr std::string_view vectorEstimatorFile = "VectorEstimator.mlmodelc";
inline constexpr std::string_view vocoder = "Vocoder";
inline constexpr std::string_view vocoderFile = "Vocoder.mlmodelc";
inline constexpr std::string_view configFile = "tts.json";
inline constexpr std::string_view unicodeIndexerFile = "unicode_indexer.json";
inline constexpr std::string_view variantsSubdir = "VectorEstimatorVariants";
inline constexpr std::array<int, 3> aneBuckets{128, 256, 512};
const NameSet& requiredModels();
const NameSet& requiredFiles();
const NameSet& sharedModelFiles();
const NameSet& companionFiles();
/// "VectorEstimator", then "_L" and the bucket, then "_" and the suffix.
std::string vectorEstimatorName(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket);
/// The name and ".mlmodelc", inside "VectorEstimatorVariants/" when a suffix or bucket is given.
std::string vectorEstimatorFileFor(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket);
/// The shared models and companion files with the vector estimator a variant names: "dyn-"
/// and a suffix, "ane-" and a suffix (one file per bucket), or the plain estimator.
NameSet requiredFiles(const std::optional<std::string>& veVariant);
} // namespace Supertonic3

/// The Morvane engine; its synthesizer comes in fixed frame capacities.
namespace Morvane {
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
/// "synthesizer_f" and the frame count, ".mlmodelc".
std::string synthesizerFile(int frames);
/// The encoder and the synthesizers for 256, 384, 512, 640, 768, 896, 1024 and 2048 frames.
const NameSet& requiredModels();
} // namespace Morvane

/// The LuxTTS engine: the text encoder and the decoder exist once per compute placement, each in
/// a folder named after it; the vocoders are shared.
namespace LuxTts {
inline constexpr std::string_view gpuVariant = "gpu";
inline constexpr std::string_view aneVariant = "ane";
inline constexpr std::string_view tokensFile = "tokens.txt";
inline constexpr std::string_view configFile = "config.json";
inline constexpr std::string_view vocoder282File = "vocoder/Vocoder282.mlmodelc";
inline constexpr std::string_view vocoder555File = "vocoder/Vocoder555.mlmodelc";
/// The placement named by HALVENMOOR_LUXTTS_VARIANT (trimmed, lower-cased) when it is "gpu" or
/// "ane", else "gpu". Read afresh on every call.
std::string defaultVariant();
/// The variant text is used unchanged, without checking.
std::string textEncoderFile(std::string_view variant);
std::string fmDecoderFile(std::string_view variant);
/// Without a variant, the default one.
NameSet requiredFiles(const std::optional<std::string>& variant);
} // namespace LuxTts

/// The multilingual grapheme-to-phoneme model.
namespace MultilingualG2P {
inline constexpr std::string_view encoder = "MultilingualG2PEncoder";
inline constexpr std::string_view encoderFile = "MultilingualG2PEncoder.mlmodelc";
inline constexpr std::string_view decoder = "MultilingualG2PDecoder";
inline constexpr std::string_view decoderFile = "MultilingualG2PDecoder.mlmodelc";
const NameSet& requiredModels();
} // namespace MultilingualG2P

/// The English grapheme-to-phoneme model, published in the Kokoro repository.
namespace G2P {
inline constexpr std::string_view encoder = "G2PEncoder";
inline constexpr std::string_view encoderFile = "G2PEncoder.mlmodelc";
inline constexpr std::string_view decoder = "G2PDecoder";
inline constexpr std::string_view decoderFile = "G2PDecoder.mlmodelc";
inline constexpr std::string_view vocabulary = "g2p_vocab";
inline constexpr std::string_view vocabularyFile = "g2p_vocab.json";
const NameSet& requiredModels();
} // namespace G2P

/// The Kokoro engine split into seven chained stage models for the Neural Engine.
namespace KokoroAne {
inline constexpr std::string_view albert = "KokoroAlbert.mlmodelc";
inline constexpr std::string_view postAlbert = "KokoroPostAlbert.mlmodelc";
inline constexpr std::string_view alignment = "KokoroAlignment.mlmodelc";
inline constexpr std::string_view prosody = "KokoroProsody_v2.mlmodelc";
inline constexpr std::string_view noise = "KokoroNoise_v2.mlmodelc";
inline constexpr std::string_view vocoder = "KokoroVocoder.mlmodelc";
inline constexpr std::string_view tail = "KokoroTail_v2.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view defaultVoiceFile = "af_heart.bin";
inline constexpr std::string_view defaultVoiceFileZh = "voices/zf_001.bin";
inline constexpr std::string_view defaultVoiceFileJa = "voices/jf_alpha.bin";
inline constexpr std::string_view g2pwModelZh = "g2pw/g2pw.mlmodelc";
const NameSet& requiredCoreMLModels();
NameSet requiredModels();
NameSet requiredModelsZh();
NameSet requiredModelsJa();
} // namespace KokoroAne

/// The NeuTTS language-model-and-codec engine.
namespace NeuTts {
inline constexpr std::string_view prefillFile = "LM-Prefill-T768-M2048-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "LM-Decode-M2048-fp16-stateful.mlmodelc";
inline constexpr std::string_view codecFile = "NeuCodec-Decoder-fp16.mlmodelc";
inline constexpr std::string_view tokenizerFile = "tokenizer.json";
/// The three bundles; the tokenizer is not part of it.
const NameSet& requiredModels();
} // namespace NeuTts

/// Multilingual Chatterbox synthesis.
namespace Chatterbox {
inline constexpr std::string_view prefillFile = "T3-Prefill-T256-M1024-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3-Decode-M1024-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "Flow-N500-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view tokenizerFile = "tokenizer/grapheme_mtl_merged_expanded_v1.json";
const NameSet& requiredModels();
const std::vector<std::string>& auxFiles();
} // namespace Chatterbox

/// Chatterbox Nano synthesis, in a standard and an extended output capacity.
namespace ChatterboxNano {
inline constexpr std::string_view prefillFile = "T3Nano-Prefill-T512-M1536-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3Nano-Decode-M1536-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "FlowMean-N500-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
inline constexpr std::string_view flowFileExtended = "FlowMean-N1000-fp16.mlmodelc";
inline constexpr std::string_view vocoderFileExtended = "HiFT-T2000-fp16.mlmodelc";
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view vocabFile = "tokenizer/vocab.json";
inline constexpr std::string_view mergesFile = "tokenizer/merges.txt";
inline constexpr std::string_view addedTokensFile = "tokenizer/added_tokens.json";
/// The standard capacity's four bundles.
const NameSet& requiredModels();
NameSet requiredModels(ChatterboxNanoOutputCapacity capacity);
const std::vector<std::string>& auxFiles();
} // namespace ChatterboxNano

} // namespace halvenmoor::ModelNames

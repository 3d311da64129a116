#pragma once
// The names under which each model family's files are published in its repository and stored in
// its local folder: model stems, compiled bundles (stem + ".mlmodelc"), vocabularies and
// metadata, the sets of files that must be present, and small functions that pick a file by
// precision, variant or step size. Names are case-sensitive; a name holding "/" is a path inside
// the repository folder. Stored sets are built once on first use; the order of a set carries no
// meaning. This header holds the recognition, diarization, speaker-embedding, voice-activity,
// speech-enhancement and option-scoring families; ModelNamesSynthesis.hpp the synthesis ones.

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ASR/EncoderDecoder/CanaryPrecision.hpp"
#include "Halvenmoor/ASR/Streaming/UnifiedEncoderPrecision.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/VAD/LocalVqeVariant.hpp"

namespace halvenmoor {

struct SortformerConfig;

namespace ModelNames {

using NameSet = std::set<std::string>;

/// A set of the given names.
NameSet makeNameSet(std::initializer_list<std::string_view> items);

/// The Parakeet token-and-duration transducer batch set.
namespace ASR {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoder = "Decoder";
inline constexpr std::string_view decoderFile = "Decoder.mlmodelc";
inline constexpr std::string_view joint = "JointDecision";
inline constexpr std::string_view jointFile = "JointDecision.mlmodelc";
inline constexpr std::string_view jointV3File = "JointDecisionv3.mlmodelc";
inline constexpr std::string_view encoderV2File = "Encoder_v2.mlmodelc";
inline constexpr std::string_view encoderInt4File = "EncoderInt4.mlmodelc";
/// The CTC head is in no required set.
inline constexpr std::string_view ctcHead = "CtcHead";
inline constexpr std::string_view ctcHeadFile = "CtcHead.mlmodelc";
inline constexpr std::string_view vocabularyFile = "parakeet_vocab.json";
const NameSet& requiredModels();
/// The fused set: no separate encoder bundle.
const NameSet& requiredModelsFused();
/// The v3 set: the precision's encoder and the v3 joint.
NameSet requiredModelsV3(ParakeetEncoderPrecision precision);
/// The vocabulary file of a repository: the same for every repository.
std::string_view vocabulary(Repo repo);
} // namespace ASR

/// The Japanese Parakeet set.
namespace TDTJa {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoder = "Decoderv2";
inline constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
inline constexpr std::string_view joint = "Jointerv2";
inline constexpr std::string_view jointFile = "Jointerv2.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
const NameSet& requiredModels();
} // namespace TDTJa

/// The CTC keyword-spotting models.
namespace CTC {
inline constexpr std::string_view melSpectrogram = "MelSpectrogram";
inline constexpr std::string_view melSpectrogramPath = "MelSpectrogram.mlmodelc";
inline constexpr std::string_view audioEncoder = "AudioEncoder";
inline constexpr std::string_view audioEncoderPath = "AudioEncoder.mlmodelc";
inline constexpr std::string_view vocabularyPath = "vocab.json";
/// The two bundles; the vocabulary is not part of it.
const NameSet& requiredModels();
} // namespace CTC

/// The end-of-utterance streaming recognizer.
namespace ParakeetEOU {
inline constexpr std::string_view encoder = "streaming_encoder";
inline constexpr std::string_view encoderFile = "streaming_encoder.mlmodelc";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view joint = "joint_decision";
inline constexpr std::string_view jointFile = "joint_decision.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
const NameSet& requiredModels();
} // namespace ParakeetEOU

/// The English Nemotron streaming recognizer.
namespace NemotronStreaming {
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
inline constexpr std::string_view encoderInt8File = "encoder/encoder_int8.mlmodelc";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view joint = "joint";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
inline constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
/// Names the int8 encoder in its "encoder/" sub-folder, not "encoder.mlmodelc".
const NameSet& requiredModels();
} // namespace NemotronStreaming

/// The multilingual Nemotron streaming recognizer: compiled bundles and the uncompiled packages
/// of the same models. Its repository's required set is given per repository.
namespace NemotronMultilingualStreaming {
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view preprocessorPackage = "preprocessor.mlpackage";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
inline constexpr std::string_view encoderPackage = "encoder.mlpackage";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view decoderPackage = "decoder.mlpackage";
inline constexpr std::string_view joint = "joint";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
inline constexpr std::string_view jointPackage = "joint.mlpackage";
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
} // namespace NemotronMultilingualStreaming

/// The unified streaming and offline English recognizer.
namespace ParakeetUnified {
inline constexpr std::string_view streamingEncoderInt8File =
    "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc";
inline constexpr std::string_view streamingEncoderFp16File = "parakeet_unified_encoder_streaming_70_13_13.mlmodelc";
inline constexpr std::string_view offlineEncoderInt8File = "parakeet_unified_encoder_int8.mlmodelc";
inline constexpr std::string_view offlineEncoderFp16File = "parakeet_unified_encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "parakeet_unified_decoder.mlmodelc";
inline constexpr std::string_view jointDecisionFile = "parakeet_unified_joint_decision_single_step.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view metadata = "metadata.json";
/// The streaming encoder for a context suffix such as "70_13_13".
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix);
std::string_view offlineEncoderFile(UnifiedEncoderPrecision precision);
/// Decoder, joint, vocabulary and metadata; a variant beginning with "offline" adds the offline
/// encoder (fp16 when the variant also ends with "fp16", else int8).
NameSet requiredModels(const std::optional<std::string>& variant);
} // namespace ParakeetUnified

/// The Canary encoder-decoder recognizer.
namespace Canary {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view projection = "Projection";
inline constexpr std::string_view projectionFile = "Projection.mlmodelc";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view encoderInt4 = "EncoderInt4";
inline constexpr std::string_view encoderInt8 = "EncoderInt8";
inline constexpr std::string_view decoder = "Decoder";
inline constexpr std::string_view decoderInt4 = "DecoderInt4";
inline constexpr std::string_view decoderInt8 = "DecoderInt8";
inline constexpr std::string_view vocabularyFile = "vocab.json";
NameSet requiredModels(CanaryPrecision precision);
} // namespace Canary

/// The Cohere encoder-decoder recognizer.
namespace CohereTranscribe {
inline constexpr std::string_view encoder = "cohere_encoder";
inline constexpr std::string_view encoderCompiledFile = "cohere_encoder.mlmodelc";
inline constexpr std::string_view decoderCacheExternal = "cohere_decoder_cache_external";
inline constexpr std::string_view decoderCacheExternalCompiledFile = "cohere_decoder_cache_external.mlmodelc";
inline constexpr std::string_view decoderCacheExternalV2 = "cohere_decoder_cache_external_v2";
inline constexpr std::string_view decoderCacheExternalV2CompiledFile = "cohere_decoder_cache_external_v2.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
const NameSet& requiredModels();
const NameSet& requiredModelsLegacy();
} // namespace CohereTranscribe

/// The Chinese Paraformer recognizer.
namespace ParaformerZh {
inline constexpr std::string_view preprocessor = "ParaformerPreprocessor";
inline constexpr std::string_view preprocessorFile = "ParaformerPreprocessor.mlmodelc";
inline constexpr std::string_view encoder = "ParaformerEncoder";
inline constexpr std::string_view encoderFile = "ParaformerEncoder.mlmodelc";
inline constexpr std::string_view encoderInt8 = "ParaformerEncoder_int8";
inline constexpr std::string_view encoderInt8File = "ParaformerEncoder_int8.mlmodelc";
inline constexpr std::string_view cifAlphas = "ParaformerCifAlphas";
inline constexpr std::string_view cifAlphasFile = "ParaformerCifAlphas.mlmodelc";
inline constexpr std::string_view decoder = "ParaformerDecoder";
inline constexpr std::string_view decoderFile = "ParaformerDecoder.mlmodelc";
inline constexpr std::string_view decoderInt8 = "ParaformerDecoder_int8";
inline constexpr std::string_view decoderInt8File = "ParaformerDecoder_int8.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
/// The six bundles, both precisions of encoder and decoder; the vocabulary is not part of it.
const NameSet& requiredModels();
} // namespace ParaformerZh

/// The SenseVoice CTC recognizer.
namespace SenseVoice {
inline constexpr std::string_view preprocessor = "SenseVoicePreprocessor";
inline constexpr std::string_view preprocessorFile = "SenseVoicePreprocessor.mlmodelc";
inline constexpr std::string_view encoder = "SenseVoiceSmall";
inline constexpr std::string_view encoderFile = "SenseVoiceSmall.mlmodelc";
inline constexpr std::string_view encoderInt8 = "SenseVoiceSmall_int8";
inline constexpr std::string_view encoderInt8File = "SenseVoiceSmall_int8.mlmodelc";
inline constexpr std::string_view encoderFp32 = "SenseVoiceSmall_fp32";
inline constexpr std::string_view encoderFp32File = "SenseVoiceSmall_fp32.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
const NameSet& requiredModels();
/// The preprocessor and the encoder named by the text: exactly "int8" or "fp32", else the plain
/// encoder.
NameSet requiredModels(const std::optional<std::string>& precision);
} // namespace SenseVoice

/// The Kelvorn forms option scorer.
namespace KelvornForms {
inline constexpr std::string_view model = "kelvorn_forms_fp16_options32";
inline constexpr std::string_view modelFile = "kelvorn_forms_fp16_options32.mlmodelc";
const NameSet& requiredModels();
} // namespace KelvornForms

/// The CAM++ speaker embedder.
namespace CampPlus {
inline constexpr std::string_view preprocessor = "CamPlusPreprocessor";
inline constexpr std::string_view preprocessorFile = "CamPlusPreprocessor.mlmodelc";
inline constexpr std::string_view model = "CamPlusPlus";
inline constexpr std::string_view modelFile = "CamPlusPlus.mlmodelc";
const NameSet& requiredModels();
} // namespace CampPlus

/// The FSMN voice-activity detector.
namespace FsmnVad {
inline constexpr std::string_view preprocessor = "FsmnVadPreprocessor";
inline constexpr std::string_view preprocessorFile = "FsmnVadPreprocessor.mlmodelc";
inline constexpr std::string_view scorer = "FsmnVad";
inline constexpr std::string_view scorerFile = "FsmnVad.mlmodelc";
const NameSet& requiredModels();
} // namespace FsmnVad

/// The Silero voice-activity detector.
namespace VAD {
inline constexpr std::string_view sileroVad = "silero-vad-unified-256ms-v6.2.1";
inline constexpr std::string_view sileroVadFile = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
const NameSet& requiredModels();
} // namespace VAD

/// The speech enhancer: every name is computed from a generation and a block size.
namespace LocalVQE {
std::string modelFile(LocalVqeVariant variant, LocalVqeChunk chunk);
std::string variantKey(LocalVqeVariant variant, LocalVqeChunk chunk);
NameSet allModels();
/// The one model whose variant key equals the text exactly; all four when none does.
NameSet requiredModels(const std::optional<std::string>& variant);
} // namespace LocalVQE

/// The segmentation-and-embedding diarizer.
namespace Diarizer {
inline constexpr std::string_view segmentation = "pyannote_segmentation";
inline constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
inline constexpr std::string_view embedding = "wespeaker_v2";
inline constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
const NameSet& requiredModels();
} // namespace Diarizer

/// The offline diarization pipeline; its models sit beside the diarizer's in one repository.
namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view fbankFile = "FBank.mlmodelc";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
inline constexpr std::string_view segmentationPath = segmentationFile;
inline constexpr std::string_view fbankPath = fbankFile;
inline constexpr std::string_view embeddingPath = embeddingFile;
inline constexpr std::string_view pldaRhoPath = pldaRhoFile;
inline constexpr std::string_view pldaParameters = "plda-parameters.json";
const NameSet& requiredModels();
} // namespace OfflineDiarizer

/// The assets of the Nemotron 3 diarizer beside its per-preset bundles.
namespace Nemotron3 {
/// The learned silence embedding.
inline constexpr std::string_view silenceEmbeddingFile = "learnable_sil_emb.bin";
/// The pre-encoder projection matrix of the split-graph presets.
inline constexpr std::string_view preEncodeProjectionFile = "pre_encode_proj_t.bin";
inline constexpr std::string_view weightsVersion = "ga-2026-09-23";
/// The marker file that records the weights version of a cached model folder.
inline constexpr std::string_view weightsVersionFile = ".halvenmoor-nemotron3-weights";
const NameSet& requiredAssets();
} // namespace Nemotron3

/// The Sortformer streaming and offline diarizers.
namespace Sortformer {

enum class ModelPrecision { fp16, palettized };

enum class Variant { fastV2, fastV2_1, balancedV2, balancedV2_1, highContextV2, highContextV2_1, efficientV2_1 };

/// "fp16" or "palettized".
std::string_view rawValue(ModelPrecision precision);

/// The bundle's folder of a precision: "v3/fp16" or "v3/palettized".
std::string_view subdirectory(ModelPrecision precision);
/// The bundle name of a variant, such as "Sortformer_v2.1".
std::string_view name(Variant variant);
/// The precision's sub-folder, "/", the variant's name and ".mlmodelc".
std::string fileName(Variant variant, ModelPrecision precision);
/// The variant's fp16 bundle.
std::string fileName(Variant variant);
/// The configuration preset of the same name as the variant.
SortformerConfig defaultConfiguration(Variant variant);
/// True when the configuration has the variant's chunk size in mel frames, FIFO length and
/// speaker-cache length; everything else is ignored.
bool isCompatible(Variant variant, const SortformerConfig& config);

inline constexpr std::string_view modelsSubdirectory = "v3/fp16";
inline constexpr Variant defaultVariant = Variant::fastV2_1;
inline constexpr std::string_view defaultBundle = "v3/fp16/Sortformer_v2.1.mlmodelc";
inline constexpr std::string_view offlineModelName = "SortformerOffline_v2.1";
/// The seven fp16 bundles.
NameSet requiredModels();
std::string bundle(Variant variant);
std::string bundle(Variant variant, ModelPrecision precision);
/// Nothing for a configuration without a model variant.
std::optional<std::string> bundle(const SortformerConfig& config);
std::string offlineBundle(ModelPrecision precision);

} // namespace Sortformer

/// The LS-EEND end-to-end diarizer: one repository per training corpus, one model per step.
namespace LSEEND {

enum class Variant { ami, callhome, dihard2, dihard3 };

enum class StepSize { step100ms = 1, step200ms = 2, step300ms = 3, step400ms = 4, step500ms = 5 };

/// 1 to 5.
int rawValue(StepSize step);

/// The variant's name, also its text description ("ls_eend_ami").
std::string_view name(Variant variant);
Repo repo(Variant variant);
/// "100ms" … "500ms".
std::string_view description(StepSize step);
/// "ls_eend_ami_100ms".
std::string name(Variant variant, StepSize step);
/// "100ms/ls_eend_ami_100ms.mlmodelc".
std::string fileName(Variant variant, StepSize step);
std::vector<std::string> bundle(Variant variant, StepSize step);

inline constexpr Variant defaultVariant = Variant::dihard3;
inline constexpr StepSize defaultStep = StepSize::step100ms;
std::vector<std::string> defaultBundle();
/// Every variant with every step: twenty bundles.
NameSet requiredModels();

} // namespace LSEEND

} // namespace ModelNames

// Declared in the types' own namespaces, where fromRawValue finds them.
namespace ModelNames::LSEEND {
std::optional<StepSize> caseForRawValue(std::type_identity<StepSize>, int value);
}
namespace ModelNames::Sortformer {
std::optional<ModelPrecision> caseForRawValue(std::type_identity<ModelPrecision>, std::string_view text);
}
template <> std::span<const ModelNames::Sortformer::ModelPrecision> allCases<ModelNames::Sortformer::ModelPrecision>();
template <> std::span<const ModelNames::Sortformer::Variant> allCases<ModelNames::Sortformer::Variant>();
template <> std::span<const ModelNames::LSEEND::Variant> allCases<ModelNames::LSEEND::Variant>();
template <> std::span<const ModelNames::LSEEND::StepSize> allCases<ModelNames::LSEEND::StepSize>();

} // namespace halvenmoor

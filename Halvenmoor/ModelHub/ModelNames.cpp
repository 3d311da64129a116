/*
 * Turns a model family, precision, variant or step size into the file names to look for in a
 * repository folder. Many fixed sets are function-local statics returned by reference; sets that
 * depend on an argument or are put together in a loop are returned by value. For Sortformer and
 * LS-EEND, constant arrays of enum values drive the listings and the allCases spans, while
 * switches map each value to its text, so a new variant or step has to be added to both.
 */
#include "Halvenmoor/ModelHub/ModelNames.hpp"

#include <array>

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"

namespace halvenmoor::ModelNames {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (const auto part : parts) result += part;
    return result;
}

// substr cuts the length down to the text's, so a text shorter than the prefix compares unequal
// instead of failing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

NameSet makeNameSet(std::initializer_list<std::string_view> items) {
    NameSet result;
    for (const auto item : items) result.emplace(item);
    return result;
}

// MARK: Parakeet

const NameSet& ASR::requiredModels() {
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // the other static sets here work the same way.
    static const NameSet value = makeNameSet({preprocessorFile, encoderFile, decoderFile, jointFile});
    return value;
}

const NameSet& ASR::requiredModelsFused() {
    static const NameSet value = makeNameSet({preprocessorFile, decoderFile, jointFile});
    return value;
}

// Returned by value, because the encoder entry changes with the precision; a stored static would
// freeze the first caller's choice.
NameSet ASR::requiredModelsV3(ParakeetEncoderPrecision precision) {
    return makeNameSet({preprocessorFile, encoderFileName(precision), decoderFile, jointV3File});
}

std::string_view ASR::vocabulary(Repo) { return vocabularyFile; }

// Holds bundles only, so a caller that needs vocab.json has to ask for it separately.
const NameSet& TDTJa::requiredModels() {
    static const NameSet value = makeNameSet({preprocessorFile, encoderFile, decoderFile, jointFile});
    return value;
}

const NameSet& CTC::requiredModels() {
    static const NameSet value = makeNameSet({melSpectrogramPath, audioEncoderPath});
    return value;
}

// MARK: Streaming recognizers

const NameSet& ParakeetEOU::requiredModels() {
    static const NameSet value = makeNameSet({encoderFile, decoderFile, jointFile, vocab});
    return value;
}

const NameSet& NemotronStreaming::requiredModels() {
    static const NameSet value =
        makeNameSet({preprocessorFile, encoderInt8File, decoderFile, jointFile, decoderJointFile, tokenizer, metadata});
    return value;
}

// For int8 and "70_13_13" this gives parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc,
// the same text as streamingEncoderInt8File. The suffix is inserted unchecked.
std::string ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix) {
    return concat({"parakeet_unified_encoder_streaming_", contextSuffix,
                   precision == UnifiedEncoderPrecision::int8 ? "_int8.mlmodelc" : ".mlmodelc"});
}

std::string_view ParakeetUnified::offlineEncoderFile(UnifiedEncoderPrecision precision) {
    return precision == UnifiedEncoderPrecision::int8 ? offlineEncoderInt8File : offlineEncoderFp16File;
}

NameSet ParakeetUnified::requiredModels(const std::optional<std::string>& variant) {
    auto result = makeNameSet({decoderFile, jointDecisionFile, vocab, metadata});
    // "offline-fp16" adds the fp16 encoder and plain "offline" the int8 one; no variant, or
    // another beginning, leaves the four names, without an encoder.
    if (variant && startsWith(*variant, "offline"))
        result.emplace(endsWith(*variant, "fp16") ? offlineEncoderFp16File : offlineEncoderInt8File);
    return result;
}

// MARK: Encoder-decoder recognizers

NameSet Canary::requiredModels(CanaryPrecision precision) {
    // Starts from the plain stems, which stay for a precision other than int4 and int8. For int4
    // the set ends up with EncoderInt4.mlmodelc and DecoderInt4.mlmodelc beside the three shared
    // files, so encoder and decoder change precision together.
    std::string_view encoderStem = encoder;
    std::string_view decoderStem = decoder;
    if (precision == CanaryPrecision::int4) {
        encoderStem = encoderInt4;
        decoderStem = decoderInt4;
    } else if (precision == CanaryPrecision::int8) {
        encoderStem = encoderInt8;
        decoderStem = decoderInt8;
    }
    auto result = makeNameSet({preprocessorFile, projectionFile, vocabularyFile});
    result.insert(concat({encoderStem, ".mlmodelc"}));
    result.insert(concat({decoderStem, ".mlmodelc"}));
    return result;
}

const NameSet& CohereTranscribe::requiredModels() {
    static const NameSet value = makeNameSet({encoderCompiledFile, decoderCacheExternalV2CompiledFile, vocab});
    return value;
}

// Differs from requiredModels in the decoder alone: it names the bundle without the v2 ending.
const NameSet& CohereTranscribe::requiredModelsLegacy() {
    static const NameSet value = makeNameSet({encoderCompiledFile, decoderCacheExternalCompiledFile, vocab});
    return value;
}

const NameSet& ParaformerZh::requiredModels() {
    static const NameSet value =
        makeNameSet({preprocessorFile, encoderFile, encoderInt8File, cifAlphasFile, decoderFile, decoderInt8File});
    return value;
}

const NameSet& SenseVoice::requiredModels() {
    static const NameSet value = makeNameSet({preprocessorFile, encoderFile});
    return value;
}

NameSet SenseVoice::requiredModels(const std::optional<std::string>& precision) {
    std::string_view encoderName = encoderFile;
    // Comparing an empty optional with text is simply false, so passing no value leads to the
    // plain encoder, the same set as the overload without a parameter.
    if (precision == "int8")
        encoderName = encoderInt8File;
    else if (precision == "fp32")
        encoderName = encoderFp32File;
    return makeNameSet({preprocessorFile, encoderName});
}

// MARK: Scoring, embedding, voice activity and enhancement

const NameSet& KelvornForms::requiredModels() {
    static const NameSet value = makeNameSet({modelFile});
    return value;
}

const NameSet& CampPlus::requiredModels() {
    static const NameSet value = makeNameSet({preprocessorFile, modelFile});
    return value;
}

const NameSet& FsmnVad::requiredModels() {
    static const NameSet value = makeNameSet({preprocessorFile, scorerFile});
    return value;
}

const NameSet& VAD::requiredModels() {
    static const NameSet value = makeNameSet({sileroVadFile});
    return value;
}

std::string LocalVQE::modelFile(LocalVqeVariant variant, LocalVqeChunk chunk) {
    return concat({modelName(variant), "-", rawValue(chunk), ".mlmodelc"});
}

// Built from rawValue where modelFile uses modelName, so a key cannot be assumed to be the start
// of a file name.
std::string LocalVQE::variantKey(LocalVqeVariant variant, LocalVqeChunk chunk) {
    return concat({rawValue(variant), "-", rawValue(chunk)});
}

NameSet LocalVQE::allModels() {
    NameSet result;
    for (const auto variant : allCases<LocalVqeVariant>())
        for (const auto chunk : allCases<LocalVqeChunk>()) result.insert(modelFile(variant, chunk));
    return result;
}

NameSet LocalVQE::requiredModels(const std::optional<std::string>& variant) {
    // Rebuilds the key of each combination and compares whole texts, so no parsing is needed and
    // any key variantKey can produce is found. Text that matches nothing falls through to the full
    // set, as a missing variant does.
    if (variant)
        for (const auto generation : allCases<LocalVqeVariant>())
            for (const auto chunk : allCases<LocalVqeChunk>())
                if (variantKey(generation, chunk) == *variant) return {modelFile(generation, chunk)};
    return allModels();
}

// MARK: Diarizers

const NameSet& Diarizer::requiredModels() {
    static const NameSet value = makeNameSet({segmentationFile, embeddingFile});
    return value;
}

const NameSet& OfflineDiarizer::requiredModels() {
    // Shares no name with Diarizer::requiredModels, so both sets can lie in one folder. The PLDA
    // parameters are a JSON file, not a bundle.
    static const NameSet value = makeNameSet({segmentationFile, fbankFile, embeddingFile, pldaRhoFile, pldaParameters});
    return value;
}

const NameSet& Nemotron3::requiredAssets() {
    static const NameSet value = makeNameSet({silenceEmbeddingFile, preEncodeProjectionFile});
    return value;
}

namespace {
// An array with fewer entries than its written size is filled up with zero values and still
// compiles, so size and list have to change together. Zero means fp16 here, but it is no valid
// StepSize.
constexpr std::array<Sortformer::ModelPrecision, 2> sortformerPrecisions{Sortformer::ModelPrecision::fp16,
                                                                         Sortformer::ModelPrecision::palettized};
constexpr std::array<Sortformer::Variant, 7> sortformerVariants{
    Sortformer::Variant::fastV2,       Sortformer::Variant::fastV2_1,      Sortformer::Variant::balancedV2,
    Sortformer::Variant::balancedV2_1, Sortformer::Variant::highContextV2, Sortformer::Variant::highContextV2_1,
    Sortformer::Variant::efficientV2_1};
constexpr std::array<LSEEND::Variant, 4> lseendVariants{LSEEND::Variant::ami, LSEEND::Variant::callhome,
                                                        LSEEND::Variant::dihard2, LSEEND::Variant::dihard3};
constexpr std::array<LSEEND::StepSize, 5> lseendSteps{LSEEND::StepSize::step100ms, LSEEND::StepSize::step200ms,
                                                      LSEEND::StepSize::step300ms, LSEEND::StepSize::step400ms,
                                                      LSEEND::StepSize::step500ms};
} // namespace

std::string_view Sortformer::rawValue(ModelPrecision precision) {
    return precision == ModelPrecision::fp16 ? "fp16" : "palettized";
}

std::string_view Sortformer::subdirectory(ModelPrecision precision) {
    return precision == ModelPrecision::fp16 ? "v3/fp16" : "v3/palettized";
}

std::string_view Sortformer::name(Variant variant) {
    // The texts do not follow the enumerators: balanced becomes "NvidiaLow" and highContext
    // "NvidiaHigh". They are parts of file names, so a changed text points to a different bundle.
    switch (variant) {
    case Variant::fastV2: return "Sortformer_v2";
    case Variant::fastV2_1: return "Sortformer_v2.1";
    case Variant::balancedV2: return "SortformerNvidiaLow_v2";
    case Variant::balancedV2_1: return "SortformerNvidiaLow_v2.1";
    case Variant::highContextV2: return "SortformerNvidiaHigh_v2";
    case Variant::highContextV2_1: return "SortformerNvidiaHigh_v2.1";
    case Variant::efficientV2_1: return "SortformerEfficient_v2.1";
    }
    return "Sortformer_v2.1";
}

std::string Sortformer::fileName(Variant variant, ModelPrecision precision) {
    // fastV2_1 with fp16 gives v3/fp16/Sortformer_v2.1.mlmodelc, which defaultBundle repeats as a
    // literal, so the two have to be changed together.
    return concat({subdirectory(precision), "/", name(variant), ".mlmodelc"});
}

std::string Sortformer::fileName(Variant variant) { return fileName(variant, ModelPrecision::fp16); }

SortformerConfig Sortformer::defaultConfiguration(Variant variant) {
    switch (variant) {
    case Variant::fastV2: return SortformerConfig::fastV2();
    case Variant::fastV2_1: return SortformerConfig::fastV2_1();
    case Variant::balancedV2: return SortformerConfig::balancedV2();
    case Variant::balancedV2_1: return SortformerConfig::balancedV2_1();
    case Variant::highContextV2: return SortformerConfig::highContextV2();
    case Variant::highContextV2_1: return SortformerConfig::highContextV2_1();
    case Variant::efficientV2_1: return SortformerConfig::efficientV2_1();
    }
    return SortformerConfig::defaultPreset();
}

bool Sortformer::isCompatible(Variant variant, const SortformerConfig& config) {
    return defaultConfiguration(variant).isCompatible(config);
}

NameSet Sortformer::requiredModels() {
    NameSet result;
    // The one-argument fileName picks fp16, so palettized bundles and the offline model are never
    // listed.
    for (const auto variant : sortformerVariants) result.insert(fileName(variant));
    return result;
}

std::string Sortformer::bundle(Variant variant) { return fileName(variant); }

std::string Sortformer::bundle(Variant variant, ModelPrecision precision) { return fileName(variant, precision); }

std::optional<std::string> Sortformer::bundle(const SortformerConfig& config) {
    if (!config.modelVariant()) return std::nullopt;
    // The precision comes from the configuration, so unlike bundle(variant) this can name a
    // palettized bundle.
    return fileName(*config.modelVariant(), config.precision);
}

std::string Sortformer::offlineBundle(ModelPrecision precision) {
    return concat({subdirectory(precision), "/", offlineModelName, ".mlmodelc"});
}

int LSEEND::rawValue(StepSize step) { return static_cast<int>(step); }

std::string_view LSEEND::name(Variant variant) {
    switch (variant) {
    case Variant::ami: return "ls_eend_ami";
    case Variant::callhome: return "ls_eend_ch";
    case Variant::dihard2: return "ls_eend_dih2";
    case Variant::dihard3: return "ls_eend_dih3";
    }
    return "ls_eend_dih3";
}

Repo LSEEND::repo(Variant variant) {
    switch (variant) {
    case Variant::ami: return Repo::lseendAmi;
    case Variant::callhome: return Repo::lseendCallHome;
    case Variant::dihard2: return Repo::lseendDihard2;
    case Variant::dihard3: return Repo::lseendDihard3;
    }
    // The same fallback as in name(variant) and as defaultVariant, so a value outside the enum
    // still yields a name and a repository that belong together.
    return Repo::lseendDihard3;
}

std::string_view LSEEND::description(StepSize step) {
    switch (step) {
    case StepSize::step100ms: return "100ms";
    case StepSize::step200ms: return "200ms";
    case StepSize::step300ms: return "300ms";
    case StepSize::step400ms: return "400ms";
    case StepSize::step500ms: return "500ms";
    }
    return "100ms";
}

std::string LSEEND::name(Variant variant, StepSize step) { return concat({name(variant), "_", description(step)}); }

std::string LSEEND::fileName(Variant variant, StepSize step) {
    // The step text appears twice, as the folder and in the name: dihard3 with step300ms gives
    // 300ms/ls_eend_dih3_300ms.mlmodelc.
    return concat({description(step), "/", name(variant, step), ".mlmodelc"});
}

std::vector<std::string> LSEEND::bundle(Variant variant, StepSize step) { return {fileName(variant, step)}; }

std::vector<std::string> LSEEND::defaultBundle() { return bundle(defaultVariant, defaultStep); }

NameSet LSEEND::requiredModels() {
    NameSet result;
    // Four variants times five steps; since repo maps each variant to its own repository, the set
    // spans four of them.
    for (const auto variant : lseendVariants)
        for (const auto step : lseendSteps) result.insert(fileName(variant, step));
    return result;
}

} // namespace halvenmoor::ModelNames

namespace halvenmoor {

std::optional<ModelNames::LSEEND::StepSize> ModelNames::LSEEND::caseForRawValue(std::type_identity<StepSize>, int value) {
    // The range is tested before the cast, which would let other numbers through: 3 becomes
    // step300ms, while 0 and 6 give nothing. The bounds are literals and have to grow with the
    // enum. The unnamed first parameter only selects the overload by type.
    if (value < 1 || value > 5) return std::nullopt;
    return static_cast<ModelNames::LSEEND::StepSize>(value);
}

std::optional<ModelNames::Sortformer::ModelPrecision> ModelNames::Sortformer::caseForRawValue(std::type_identity<ModelPrecision>, std::string_view text) {
    return caseWithRawValue(ModelNames::sortformerPrecisions, text);
}

// The span points into a constant array that lives as long as the program, so callers may keep it;
// the three below do the same.
template <> std::span<const ModelNames::Sortformer::ModelPrecision> allCases<ModelNames::Sortformer::ModelPrecision>() {
    return ModelNames::sortformerPrecisions;
}
template <> std::span<const ModelNames::Sortformer::Variant> allCases<ModelNames::Sortformer::Variant>() {
    return ModelNames::sortformerVariants;
}
template <> std::span<const ModelNames::LSEEND::Variant> allCases<ModelNames::LSEEND::Variant>() {
    return ModelNames::lseendVariants;
}
template <> std::span<const ModelNames::LSEEND::StepSize> allCases<ModelNames::LSEEND::StepSize>() {
    return ModelNames::lseendSteps;
}

} // namespace halvenmoor

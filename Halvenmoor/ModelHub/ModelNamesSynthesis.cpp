/*
 * Builds the sets of bundle and data file names that each speech engine needs, out of the name
 * constants in the header. Functions that return a reference hand out a function-local static,
 * filled on the first call and shared by all callers after that; those that return a set by value
 * build or copy one on each call. Larger sets grow from smaller ones, so a name added to a base
 * list also reaches the lists derived from it. Where an engine has a precision, placement, bucket,
 * capacity or variant, that choice decides which of its names go in.
 */
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"

#include <algorithm>
#include <cctype>

#include "Halvenmoor/Shared/Environment.hpp"

namespace halvenmoor::ModelNames {
namespace {

// Works on a copy of the base, so the shared static sets passed in stay unchanged.
NameSet joined(const NameSet& base, std::initializer_list<std::string_view> extra) {
    NameSet result = base;
    for (const auto item : extra) result.emplace(item);
    return result;
}

// The unsigned parameter matters: std::isspace is undefined for negative values other than EOF,
// which a plain char above 127 can become.
bool isTrimmed(unsigned char character) { return std::isspace(character) != 0; }

} // namespace

// MARK: PocketTTS

const NameSet& PocketTTS::requiredModels() {
    static const NameSet value = requiredModels(PocketTtsPrecision::fp16);
    return value;
}

std::string_view PocketTTS::flowlmStepFileFor(PocketTtsPrecision precision) {
    // Every precision other than fp16 gets the v2 step file.
    return precision == PocketTtsPrecision::fp16 ? flowlmStepFile : flowlmStepV2File;
}

NameSet PocketTTS::requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement) {
    switch (placement) {
    case PocketTtsModelPlacement::gpu:
        return makeNameSet(
            {condPrefillFile, flowlmStepFileFor(precision), flowDecoderFusedFile, mimiDecoderFile, constantsBinDir});
    case PocketTtsModelPlacement::ane:
        return makeNameSet(
            {condPrefillAneFile, flowlmStepAneFile, flowDecoderFusedFile, mimiDecoderFile, constantsBinDir});
    // The single stateful bundle takes the place of the separate prefill, step and flow decoder
    // bundles, leaving three names.
    case PocketTtsModelPlacement::aneState: return makeNameSet({pocketStateFile, mimiDecoderFile, constantsBinDir});
    }
    // Reached only when the placement matches no case above; the caller then gets an empty set,
    // not an error.
    return {};
}

NameSet PocketTTS::requiredModels(PocketTtsPrecision precision) {
    return requiredModels(precision, PocketTtsModelPlacement::gpu);
}

// MARK: StyleTTS2

const NameSet& StyleTTS2::requiredModels() {
    static const NameSet value =
        makeNameSet({textEncoderFile, bertFile, refEncoderFile, fusedDiffusionSamplerFile, durationPredictorFile,
                     fusedF0nHarSourceFile, decoderPreFile, decoderUpsampleFile});
    return value;
}

const NameSet& StyleTTS2::allModels() {
    static const NameSet value =
        joined(requiredModels(), {bertT64File, bertT128File, bertT256File, fusedDiffusionSamplerT64File,
                                  fusedDiffusionSamplerT128File, fusedDiffusionSamplerT256File});
    return value;
}

// Lengths must match a bucket exactly and are not rounded up: 100 gives an empty set, not the 128
// pair.
NameSet StyleTTS2::bucketModels(int tokenLength) {
    switch (tokenLength) {
    case 64: return makeNameSet({bertT64File, fusedDiffusionSamplerT64File});
    case 128: return makeNameSet({bertT128File, fusedDiffusionSamplerT128File});
    case 256: return makeNameSet({bertT256File, fusedDiffusionSamplerT256File});
    default: return {};
    }
}

// MARK: Supertonic 3

const NameSet& Supertonic3::requiredModels() {
    static const NameSet value =
        makeNameSet({textEncoderFile, durationPredictorFile, vectorEstimatorFile, vocoderFile});
    return value;
}

const NameSet& Supertonic3::requiredFiles() {
    static const NameSet value = joined(requiredModels(), {configFile, unicodeIndexerFile});
    return value;
}

// Leaves out the vector estimator, because the requiredFiles overload that takes a variant adds
// the estimator files itself.
const NameSet& Supertonic3::sharedModelFiles() {
    static const NameSet value = makeNameSet({textEncoderFile, durationPredictorFile, vocoderFile});
    return value;
}

const NameSet& Supertonic3::companionFiles() {
    static const NameSet value = makeNameSet({configFile, unicodeIndexerFile});
    return value;
}

// The bucket comes before the suffix: suffix "int8" with bucket 256 gives
// "VectorEstimator_L256_int8", and with neither the bare name remains.
std::string Supertonic3::vectorEstimatorName(const std::optional<std::string>& precisionSuffix,
                                             std::optional<int> bucket) {
    std::string result(vectorEstimator);
    if (bucket) result += "_L" + std::to_string(*bucket);
    if (precisionSuffix) result += "_" + *precisionSuffix;
    return result;
}

std::string Supertonic3::vectorEstimatorFileFor(const std::optional<std::string>& precisionSuffix,
                                                std::optional<int> bucket) {
    const auto file = vectorEstimatorName(precisionSuffix, bucket) + ".mlmodelc";
    // Only the plain estimator sits at the root; a bucket or a suffix alone is enough to move the
    // path into the sub-folder.
    if (!precisionSuffix && !bucket) return file;
    return std::string(variantsSubdir) + "/" + file;
}

NameSet Supertonic3::requiredFiles(const std::optional<std::string>& veVariant) {
    NameSet result = sharedModelFiles();
    result.insert(companionFiles().begin(), companionFiles().end());
    // The view points into the caller's string, so nothing is copied here. A missing variant
    // becomes an empty view, which matches neither prefix.
    const std::string_view variant = veVariant ? std::string_view(*veVariant) : std::string_view();
    // Both prefixes are four characters long, hence substr(4): "dyn-int8" leaves "int8" and adds
    // one file without a bucket.
    if (variant.starts_with("dyn-")) {
        result.insert(vectorEstimatorFileFor(std::string(variant.substr(4)), std::nullopt));
    } else if (variant.starts_with("ane-")) {
        // "ane-int8" adds three files, for buckets 128, 256 and 512, making eight names with the
        // three shared models and two companion files.
        for (const int bucket : aneBuckets)
            result.insert(vectorEstimatorFileFor(std::string(variant.substr(4)), bucket));
    } else {
        // Text with neither prefix also ends here, so an unknown variant selects the plain
        // estimator without any error.
        result.emplace(vectorEstimatorFile);
    }
    return result;
}

// MARK: Morvane

std::string Morvane::synthesizerFile(int frames) { return "synthesizer_f" + std::to_string(frames) + ".mlmodelc"; }

const NameSet& Morvane::requiredModels() {
    // The lambda runs once, while the static is initialised, because the synthesizer names are
    // computed in a loop. The result holds nine names.
    static const NameSet value = [] {
        NameSet result{std::string(encoderFile)};
        for (const int frames : {256, 384, 512, 640, 768, 896, 1024, 2048}) result.insert(synthesizerFile(frames));
        return result;
    }();
    return value;
}

// MARK: LuxTTS

std::string LuxTts::defaultVariant() {
    const auto value = EnvironmentReader().string("HALVENMOOR_LUXTTS_VARIANT");
    if (!value) return std::string(gpuVariant);
    std::string text = *value;
    const auto first = std::find_if_not(text.begin(), text.end(), isTrimmed);
    // The base of the reverse iterator is one past the last non-space character, so " ANE " yields
    // the range holding "ANE".
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmed).base();
    // For text that is all spaces, first is the end and last is the beginning; the comparison
    // avoids building a string from that reversed range and gives an empty one, which later falls
    // back to "gpu".
    text = first < last ? std::string(first, last) : std::string();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == gpuVariant || text == aneVariant) return text;
    return std::string(gpuVariant);
}

std::string LuxTts::textEncoderFile(std::string_view variant) { return std::string(variant) + "/TextEncoder.mlmodelc"; }

std::string LuxTts::fmDecoderFile(std::string_view variant) { return std::string(variant) + "/FmDecoder.mlmodelc"; }

NameSet LuxTts::requiredFiles(const std::optional<std::string>& variant) {
    // An explicit variant bypasses the environment and its check against the two known names.
    // Without one, the result can differ between calls if the variable changes.
    const std::string placement = variant ? *variant : defaultVariant();
    NameSet result = makeNameSet({vocoder282File, vocoder555File, tokensFile, configFile});
    result.insert(textEncoderFile(placement));
    result.insert(fmDecoderFile(placement));
    return result;
}

// MARK: Grapheme-to-phoneme models

const NameSet& MultilingualG2P::requiredModels() {
    static const NameSet value = makeNameSet({encoderFile, decoderFile});
    return value;
}

const NameSet& G2P::requiredModels() {
    static const NameSet value = makeNameSet({encoderFile, decoderFile, vocabularyFile});
    return value;
}

// MARK: Kokoro on the Neural Engine

const NameSet& KokoroAne::requiredCoreMLModels() {
    static const NameSet value = makeNameSet({albert, postAlbert, alignment, prosody, noise, vocoder, tail});
    return value;
}

// Adds the vocabulary and one voice to a copy of the seven stage models, giving nine names; the
// other two language sets start from the same seven.
NameSet KokoroAne::requiredModels() { return joined(requiredCoreMLModels(), {vocab, defaultVoiceFile}); }

NameSet KokoroAne::requiredModelsZh() {
    return joined(requiredCoreMLModels(), {vocab, defaultVoiceFileZh, g2pwModelZh});
}

NameSet KokoroAne::requiredModelsJa() { return joined(requiredCoreMLModels(), {vocab, defaultVoiceFileJa}); }

// MARK: NeuTTS and Chatterbox

const NameSet& NeuTts::requiredModels() {
    static const NameSet value = makeNameSet({prefillFile, decodeFile, codecFile});
    return value;
}

const NameSet& Chatterbox::requiredModels() {
    static const NameSet value = makeNameSet({prefillFile, decodeFile, flowFile, vocoderFile});
    return value;
}

// These files are not in requiredModels, so a caller that needs everything must take both lists.
// Unlike the sets, the vector keeps the order written here.
const std::vector<std::string>& Chatterbox::auxFiles() {
    static const std::vector<std::string> value{std::string(tablesFile), std::string(defaultVoiceFile),
                                                std::string(tokenizerFile)};
    return value;
}

const NameSet& ChatterboxNano::requiredModels() {
    static const NameSet value = makeNameSet({prefillFile, decodeFile, flowFile, vocoderFile});
    return value;
}

// Prefill and decode are the same for both capacities; only the flow and vocoder bundles change,
// from N500 and T1000 to N1000 and T2000. Any capacity other than standard gets the extended pair.
NameSet ChatterboxNano::requiredModels(ChatterboxNanoOutputCapacity capacity) {
    if (capacity == ChatterboxNanoOutputCapacity::standard) return requiredModels();
    return makeNameSet({prefillFile, decodeFile, flowFileExtended, vocoderFileExtended});
}

const std::vector<std::string>& ChatterboxNano::auxFiles() {
    static const std::vector<std::string> value{std::string(tablesFile), std::string(defaultVoiceFile),
                                                std::string(vocabFile), std::string(mergesFile),
                                                std::string(addedTokensFile)};
    return value;
}

} // namespace halvenmoor::ModelNames

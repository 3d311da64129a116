/*
 * Picks the set of file names that a repository case requires, mostly by handing over to the table
 * of its model family. The meaning of `variant` depends on the case: it may be ignored, parsed as
 * an enumeration's raw value, compared with fixed words, taken as a file name or stem, or passed
 * on untouched. Where it is parsed or compared here, unknown text quietly selects the default set;
 * where it is taken as a name, it enters the result unchecked.
 */
#include "Halvenmoor/ModelHub/RequiredModelNames.hpp"

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"

namespace halvenmoor::ModelNames {

NameSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant) {
    // Lets the cases below compare or parse without testing for absence. Cases that must tell an
    // absent variant from an empty one use `variant` itself.
    const std::string text = variant.value_or(std::string());
    switch (repo) {
    case Repo::kelvornForms: return KelvornForms::requiredModels();
    case Repo::vad: return VAD::requiredModels();
    case Repo::localVqe: return LocalVQE::requiredModels(variant);
    case Repo::parakeetV3:
        // Matching is exact: "int8-v2" selects int8V2, while an absent variant or "INT8" ends up
        // as int8.
        return ASR::requiredModelsV3(
            fromRawValue<ParakeetEncoderPrecision>(text).value_or(ParakeetEncoderPrecision::int8));
    case Repo::parakeetBrisel:
    case Repo::parakeetZelmar:
    case Repo::tarvish2:
        // Assembled here from the common ASR file names with the v3 joint; the variant plays no
        // part.
        return makeNameSet({ASR::preprocessorFile, ASR::encoderFile, ASR::decoderFile, ASR::jointV3File});
    case Repo::parakeetV2: return ASR::requiredModels();
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b: return CTC::requiredModels();
    case Repo::senseVoiceSmall: return SenseVoice::requiredModels(variant);
    case Repo::campPlus: return CampPlus::requiredModels();
    case Repo::fsmnVad: return FsmnVad::requiredModels();
    case Repo::paraformerLargeZh: return ParaformerZh::requiredModels();
    case Repo::parakeetJa: return TDTJa::requiredModels();
    // The three cases require the same names; the separate sub-folders and local folders in the
    // Repo table keep their files apart.
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
    case Repo::parakeetEou1280: return ParakeetEOU::requiredModels();
    case Repo::nemotronStreaming2240:
    case Repo::nemotronStreaming1120:
    case Repo::nemotronStreaming560: return NemotronStreaming::requiredModels();
    case Repo::parakeetUnified: return ParakeetUnified::requiredModels(variant);
    case Repo::nemotronMultilingual:
        // The two bundles without the encoder projection appear in no family table.
        return makeNameSet({NemotronMultilingualStreaming::preprocessorFile, NemotronMultilingualStreaming::encoderFile,
                            NemotronMultilingualStreaming::decoderFile, NemotronMultilingualStreaming::jointFile,
                            "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc",
                            "joint_noencproj_batched.mlmodelc"});
    // Only the exact word "offline" selects the offline set; other text, misspellings included,
    // gives the standard one.
    case Repo::diarizer: return text == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
    case Repo::kokoro: return G2P::requiredModels();
    case Repo::kokoroAne: return KokoroAne::requiredModels();
    case Repo::kokoroAneZh: return KokoroAne::requiredModelsZh();
    case Repo::kokoroAneJa: return KokoroAne::requiredModelsJa();
    // For these two a variant is a complete file path that replaces the default set.
    case Repo::sortformer: return variant ? NameSet{*variant} : Sortformer::requiredModels();
    // The name goes in as given, so it has to include its extension, unlike the LS-EEND stems
    // below.
    case Repo::nemotron3Diarization: return variant ? NameSet{*variant} : Nemotron3::requiredAssets();
    // For LS-EEND a variant is a bundle stem; without one, every corpus's bundles.
    case Repo::lseendAmi:
    case Repo::lseendCallHome:
    case Repo::lseendDihard2:
    // The suffix is added here, so the stem "x" requires "x.mlmodelc", and a variant that already
    // ends in ".mlmodelc" would get it twice.
    case Repo::lseendDihard3: return variant ? NameSet{*variant + ".mlmodelc"} : LSEEND::requiredModels();
    case Repo::pocketTts: return PocketTTS::requiredModels();
    case Repo::multilingualG2p: return MultilingualG2P::requiredModels();
    case Repo::parakeetTdtCtc110m: return ASR::requiredModelsFused();
    case Repo::cohereTranscribeCoreml: return CohereTranscribe::requiredModels();
    case Repo::canary1bV2:
        // The fallback here is int4, not int8 as for parakeetV3.
        return Canary::requiredModels(fromRawValue<CanaryPrecision>(text).value_or(CanaryPrecision::int4));
    case Repo::styletts2:
        // "t128" requests the models of bucket 128 alone and "all" the full list. Other text, such
        // as "128" or "T128", falls through to the required set.
        if (text == "all") return StyleTTS2::allModels();
        if (text == "t64") return StyleTTS2::bucketModels(64);
        if (text == "t128") return StyleTTS2::bucketModels(128);
        if (text == "t256") return StyleTTS2::bucketModels(256);
        return StyleTTS2::requiredModels();
    // The optional is passed on whole, so the family's own function decides what an absent or
    // unknown variant means.
    case Repo::supertonic3: return Supertonic3::requiredFiles(variant);
    case Repo::neuTts: return NeuTts::requiredModels();
    case Repo::luxtts: return LuxTts::requiredFiles(variant);
    case Repo::morvaneMicro:
    case Repo::morvaneNano: return Morvane::requiredModels();
    case Repo::chatterbox: return Chatterbox::requiredModels();
    case Repo::chatterboxNano:
        return ChatterboxNano::requiredModels(
            fromRawValue<ChatterboxNanoOutputCapacity>(text).value_or(ChatterboxNanoOutputCapacity::standard));
    }
    // Reached only for a value outside the enumeration. Leaving out a default label lets compilers
    // warn when a new Repo case has no branch, instead of it quietly getting this empty set.
    return {};
}

} // namespace halvenmoor::ModelNames

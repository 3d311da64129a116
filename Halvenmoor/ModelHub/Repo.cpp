/*
 * Maps each Repo case to its hub name, remote repository, sub-folder and local folder through one
 * constant table indexed by the enumerator's numeric value. A compile-time check ties the row
 * order to the enumeration, and the accessors rely on it when they fetch a row by position.
 * caseForRawValue goes the other way, stripping the owner and scanning the names. The
 * encoder-precision functions at the end stand apart from the table and use switches and a short
 * case list.
 */
#include "Halvenmoor/ModelHub/Repo.hpp"

#include <array>
#include <cstddef>

namespace halvenmoor {
namespace {

// The views point at string literals, which live as long as the program, so accessors can hand
// them out without copying.
struct RepoEntry {
    Repo repo;
    // Identifies the case and has to be unique, since caseForRawValue returns the first row whose
    // name matches.
    std::string_view name;
    // Repository name on the hub when the case is a sub-folder of it; empty otherwise.
    std::string_view remoteRepository;
    // Not derivable from `name`: nemotronStreaming560 has a name ending in "/560ms" but the
    // sub-folder "nemotron_coreml_560ms".
    std::string_view subPath;
    // Chosen row by row, not computed: parakeetV3 drops the "-coreml" ending while parakeetCtc110m
    // keeps it. Changing one moves where that case's files are looked for.
    std::string_view folderName;
};

// A new case needs a row at its enum position and a larger size here and in repoCases. Missing
// rows would be zero-filled, carry the first enumerator and fail the order check. A case appended
// to the enum with no change here still compiles, and entry() then throws for it.
constexpr std::array<RepoEntry, 47> entries{{
    {Repo::kelvornForms, "kelvorn-forms-coreml", "", "", "kelvorn-forms"},
    {Repo::vad, "silero-vad-coreml", "", "", "silero-vad"},
    {Repo::localVqe, "localvqe-coreml", "", "", "localvqe"},
    {Repo::parakeetV3, "parakeet-tdt-0.6b-v3-coreml", "", "", "parakeet-tdt-0.6b-v3"},
    {Repo::parakeetBrisel, "parakeet-brisel-coreml", "", "", "parakeet-brisel"},
    {Repo::parakeetZelmar, "parakeet-zelmar-coreml", "", "", "parakeet-zelmar"},
    {Repo::tarvish2, "tarvish-2-coreml", "", "", "tarvish-2"},
    {Repo::parakeetV2, "parakeet-tdt-0.6b-v2-coreml", "", "", "parakeet-tdt-0.6b-v2"},
    {Repo::parakeetCtc110m, "parakeet-ctc-110m-coreml", "", "", "parakeet-ctc-110m-coreml"},
    {Repo::parakeetCtc06b, "parakeet-ctc-0.6b-coreml", "", "", "parakeet-ctc-0.6b-coreml"},
    {Repo::senseVoiceSmall, "sensevoice-small-coreml", "", "", "sensevoice-small"},
    {Repo::campPlus, "campplus-coreml", "", "", "campplus"},
    {Repo::fsmnVad, "fsmn-vad-coreml", "", "", "fsmn-vad"},
    {Repo::paraformerLargeZh, "paraformer-large-zh-coreml", "", "", "paraformer-large-zh"},
    {Repo::parakeetJa, "parakeet-0.6b-ja-coreml", "", "", "parakeet-ja"},
    {Repo::parakeetEou160, "parakeet-realtime-eou-120m-coreml/160ms", "parakeet-realtime-eou-120m-coreml", "160ms",
     "parakeet-eou-streaming/160ms"},
    {Repo::parakeetEou320, "parakeet-realtime-eou-120m-coreml/320ms", "parakeet-realtime-eou-120m-coreml", "320ms",
     "parakeet-eou-streaming/320ms"},
    {Repo::parakeetEou1280, "parakeet-realtime-eou-120m-coreml/1280ms", "parakeet-realtime-eou-120m-coreml", "1280ms",
     "parakeet-eou-streaming/1280ms"},
    {Repo::nemotronStreaming2240, "nemotron-speech-streaming-en-0.6b-coreml/2240ms",
     "nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms", "nemotron-streaming/2240ms"},
    {Repo::nemotronStreaming1120, "nemotron-speech-streaming-en-0.6b-coreml/1120ms",
     "nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms", "nemotron-streaming/1120ms"},
    {Repo::nemotronStreaming560, "nemotron-speech-streaming-en-0.6b-coreml/560ms",
     "nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms", "nemotron-streaming/560ms"},
    {Repo::parakeetUnified, "parakeet-unified-en-0.6b-coreml", "", "", "parakeet-unified-en-0.6b"},
    {Repo::nemotronMultilingual, "Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", "", "",
     "nemotron-multilingual"},
    {Repo::diarizer, "speaker-diarization-coreml", "", "", "speaker-diarization"},
    {Repo::kokoro, "kokoro-82m-coreml", "", "", "kokoro"},
    {Repo::kokoroAne, "kokoro-82m-coreml/ANE", "kokoro-82m-coreml", "ANE", "kokoro-82m-coreml/ANE"},
    {Repo::kokoroAneZh, "kokoro-82m-coreml/ANE-zh", "kokoro-82m-coreml", "ANE-zh", "kokoro-82m-coreml/ANE-zh"},
    {Repo::kokoroAneJa, "kokoro-82m-coreml/ANE-ja", "kokoro-82m-coreml", "ANE-ja", "kokoro-82m-coreml/ANE-ja"},
    {Repo::sortformer, "diar-streaming-sortformer-coreml", "", "", "sortformer"},
    {Repo::nemotron3Diarization, "nemotron-3-diarization-coreml", "", "", "nemotron-3-diarization"},
    {Repo::lseendAmi, "ls-eend-coreml/optimized/ami", "ls-eend-coreml", "optimized/ami", "ls-eend/ami"},
    {Repo::lseendCallHome, "ls-eend-coreml/optimized/ch", "ls-eend-coreml", "optimized/ch", "ls-eend/ch"},
    {Repo::lseendDihard2, "ls-eend-coreml/optimized/dih2", "ls-eend-coreml", "optimized/dih2", "ls-eend/dih2"},
    {Repo::lseendDihard3, "ls-eend-coreml/optimized/dih3", "ls-eend-coreml", "optimized/dih3", "ls-eend/dih3"},
    {Repo::pocketTts, "pocket-tts-coreml", "", "", "pocket-tts"},
    {Repo::multilingualG2p, "charsiu-g2p-byt5-coreml", "", "", "charsiu-g2p-byt5"},
    {Repo::parakeetTdtCtc110m, "parakeet-tdt-ctc-110m-coreml", "", "", "parakeet-tdt-ctc-110m"},
    {Repo::cohereTranscribeCoreml, "cohere-transcribe-03-2026-coreml/q8", "cohere-transcribe-03-2026-coreml", "q8",
     "cohere-transcribe/q8"},
    {Repo::canary1bV2, "canary-1b-v2-coreml", "", "", "canary-1b-v2"},
    {Repo::styletts2, "StyleTTS-2-coreml/iteration_3/compiled", "StyleTTS-2-coreml", "iteration_3/compiled",
     "styletts2"},
    {Repo::supertonic3, "supertonic-3-coreml", "", "", "supertonic-3"},
    {Repo::neuTts, "neutts-2e-coreml", "", "", "neutts-2e"},
    {Repo::luxtts, "luxtts-coreml", "", "", "luxtts"},
    {Repo::morvaneMicro, "morvane-v2-coreml/micro", "morvane-v2-coreml", "micro", "morvane-v2-coreml/micro"},
    {Repo::morvaneNano, "morvane-v2-coreml/nano", "morvane-v2-coreml", "nano", "morvane-v2-coreml/nano"},
    {Repo::chatterbox, "chatterbox-multilingual-coreml", "", "", "chatterbox-multilingual"},
    {Repo::chatterboxNano, "chatterbox-nano-coreml", "", "", "chatterbox-nano"},
}};

// Compares each row's enumerator with its index, so vad has to stand at index 1. Two swapped rows
// stop the build instead of giving one model the paths of another.
constexpr bool entriesFollowDeclarationOrder() {
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (static_cast<std::size_t>(entries[index].repo) != index) return false;
    return true;
}
static_assert(entriesFollowDeclarationOrder(), "the repository table must list the cases in declaration order");

// Copied from the table at compile time, so the list behind allCases follows the same checked
// order. Its static storage keeps the returned span valid.
constexpr std::array<Repo, 47> repoCases = [] {
    std::array<Repo, 47> cases{};
    for (std::size_t index = 0; index < entries.size(); ++index) cases[index] = entries[index].repo;
    return cases;
}();

// `at` throws std::out_of_range for a value beyond the table, where plain indexing would read past
// its end.
const RepoEntry& entry(Repo repo) { return entries.at(static_cast<std::size_t>(repo)); }

std::string ownerPrefixed(std::string_view repositoryName) {
    std::string id(repoOwner);
    id += '/';
    id += repositoryName;
    return id;
}

// Kept by hand in declaration order with no compile-time check. A precision left out here would be
// missing from allCases and could not be read back from its raw value.
constexpr std::array<ParakeetEncoderPrecision, 3> precisionCases{
    ParakeetEncoderPrecision::int8, ParakeetEncoderPrecision::int8V2, ParakeetEncoderPrecision::int4};

} // namespace

// For a variant this is an identifier, not something to fetch: kokoroAne gives
// "Dravenholt/kokoro-82m-coreml/ANE", while remotePath gives "Dravenholt/kokoro-82m-coreml".
std::string rawValue(Repo repo) { return ownerPrefixed(entry(repo).name); }

std::string_view name(Repo repo) { return entry(repo).name; }

std::string remotePath(Repo repo) {
    const auto& item = entry(repo);
    // An empty remoteRepository means the name is itself the repository. Several cases can share
    // one result, as kokoro and kokoroAne do, so a remote path does not identify a case.
    return ownerPrefixed(item.remoteRepository.empty() ? item.name : item.remoteRepository);
}

std::optional<std::string> subPath(Repo repo) {
    const auto& item = entry(repo);
    // Callers can test for presence alone. A present value may itself contain "/", such as
    // "iteration_3/compiled" for styletts2.
    if (item.subPath.empty()) return std::nullopt;
    return std::string(item.subPath);
}

std::string_view folderName(Repo repo) { return entry(repo).folderName; }

// Gives the built-in default only; the revision overrides of ModelRegistry are not consulted here.
std::string_view revision(Repo repo) {
    return repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main";
}

std::optional<Repo> caseForRawValue(std::type_identity<Repo>, std::string_view text) {
    // The length test demands at least one character after the "/" and, being first, keeps the
    // index below in range. With the ten-letter owner, texts of up to 11 characters are turned
    // away.
    if (text.size() <= repoOwner.size() + 1 || text.substr(0, repoOwner.size()) != repoOwner ||
        text[repoOwner.size()] != '/')
        return std::nullopt;
    // Later slashes stay in the remainder, so "kokoro-82m-coreml/ANE" can match the name of
    // kokoroAne.
    const auto repositoryName = text.substr(repoOwner.size() + 1);
    // Only full names match: "Dravenholt/ls-eend-coreml" finds nothing, because that repository
    // appears in the table only through its variants.
    for (const auto& item : entries)
        if (item.name == repositoryName) return item.repo;
    return std::nullopt;
}

template <> std::span<const Repo> allCases<Repo>() { return repoCases; }

std::string_view rawValue(ParakeetEncoderPrecision precision) {
    // With no default label, compilers can warn when a new precision is not handled.
    switch (precision) {
    case ParakeetEncoderPrecision::int8: return "int8";
    case ParakeetEncoderPrecision::int8V2: return "int8-v2";
    case ParakeetEncoderPrecision::int4: return "int4";
    }
    // Reached only for a value outside the enumeration, which is treated as int8.
    return "int8";
}

// File names do not follow the raw values ("int8-v2" goes with "Encoder_v2.mlmodelc"), so a new
// precision needs an entry in both switches and in precisionCases.
std::string_view encoderFileName(ParakeetEncoderPrecision precision) {
    switch (precision) {
    case ParakeetEncoderPrecision::int8: return "Encoder.mlmodelc";
    case ParakeetEncoderPrecision::int8V2: return "Encoder_v2.mlmodelc";
    case ParakeetEncoderPrecision::int4: return "EncoderInt4.mlmodelc";
    }
    return "Encoder.mlmodelc";
}

// The otherwise unused tag parameter selects the overload, since the text alone does not say which
// enumeration is meant.
std::optional<ParakeetEncoderPrecision> caseForRawValue(std::type_identity<ParakeetEncoderPrecision>, std::string_view text) {
    return caseWithRawValue(precisionCases, text);
}

template <> std::span<const ParakeetEncoderPrecision> allCases<ParakeetEncoderPrecision>() { return precisionCases; }

} // namespace halvenmoor

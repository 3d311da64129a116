#pragma once
// The catalogue of the audio-models library's model repositories on the model hub. Each case
// names one repository, or one sub-folder of a repository that holds several variants, and
// carries the strings the downloaders, caches and loaders derive their paths from.

#include <optional>
#include <string>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

enum class Repo {
    kelvornForms,
    vad,
    localVqe,
    parakeetV3,
    parakeetBrisel,
    parakeetZelmar,
    tarvish2,
    parakeetV2,
    parakeetCtc110m,
    parakeetCtc06b,
    senseVoiceSmall,
    campPlus,
    fsmnVad,
    paraformerLargeZh,
    parakeetJa,
    parakeetEou160,
    parakeetEou320,
    parakeetEou1280,
    nemotronStreaming2240,
    nemotronStreaming1120,
    nemotronStreaming560,
    parakeetUnified,
    nemotronMultilingual,
    diarizer,
    kokoro,
    kokoroAne,
    kokoroAneZh,
    kokoroAneJa,
    sortformer,
    nemotron3Diarization,
    lseendAmi,
    lseendCallHome,
    lseendDihard2,
    lseendDihard3,
    pocketTts,
    multilingualG2p,
    parakeetTdtCtc110m,
    cohereTranscribeCoreml,
    canary1bV2,
    styletts2,
    supertonic3,
    neuTts,
    luxtts,
    morvaneMicro,
    morvaneNano,
    chatterbox,
    chatterboxNano,
};

/// The owner of every repository of the catalogue.
inline constexpr std::string_view repoOwner = "Dravenholt";

/// "Dravenholt/" followed by `name`.
std::string rawValue(Repo repo);
/// The repository name without the owner; a variant case includes its sub-folder after a "/".
std::string_view name(Repo repo);
/// The hub repository id to fetch from: the owner, "/" and the repository name without any
/// sub-folder.
std::string remotePath(Repo repo);
/// The folder inside the remote repository that holds this case's files; absent for every case
/// that is a whole repository (never an empty string).
std::optional<std::string> subPath(Repo repo);
/// The folder, relative to a models directory, in which the case's files are stored. May hold
/// a "/": variants of one remote repository share a parent folder.
std::string_view folderName(Repo repo);
/// The revision fetched when no override applies: "main", except for the diarizer, which is
/// pinned to a commit.
std::string_view revision(Repo repo);

std::optional<Repo> caseForRawValue(std::type_identity<Repo>, std::string_view text);
template <> std::span<const Repo> allCases<Repo>();

/// Encoder precision of the Parakeet v3 model set; its raw values are also the variant keys
/// that pick the v3 encoder file of the repository's required files.
enum class ParakeetEncoderPrecision { int8, int8V2, int4 };

std::string_view rawValue(ParakeetEncoderPrecision precision);
/// The compiled encoder bundle of the precision.
std::string_view encoderFileName(ParakeetEncoderPrecision precision);

std::optional<ParakeetEncoderPrecision> caseForRawValue(std::type_identity<ParakeetEncoderPrecision>, std::string_view text);
template <> std::span<const ParakeetEncoderPrecision> allCases<ParakeetEncoderPrecision>();

} // namespace halvenmoor

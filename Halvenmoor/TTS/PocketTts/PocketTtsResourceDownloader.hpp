#pragma once
// Makes sure everything a PocketTTS language pack needs is in the local model cache before the
// model store loads it: the pack's stage models and constants ("v2.1/<language>"), the shared and
// the per-language Mimi encoders for voice cloning, the two cloning matrices, and single voices.
// Missing pieces come from the model hub: whole folders through the hub's folder download (which
// takes the folder's lock), single files through the hub's session, written atomically under the
// lock of the folder they land in. Packs cached by older releases are repaired by fetching files
// published later. Holds no state of its own except the process-wide record of which step-model
// precisions live model stores use, so that one store never deletes another's model.
//
// Layout: <root>/Models/pocket-tts/{mimi_encoderv2.mlmodelc, encoder_recover_pinv.bin,
// v2.1/<language>/{<stage bundles>, constants_bin/, mimi_encoderv3.mlmodelc}}; the root defaults
// to TtsCacheDirectory::ensure().

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {

struct PocketTtsVoiceData;

namespace PocketTtsResourceDownloader {

/// `directory` (or the default cache root) + "Models" + "pocket-tts". Throws the file system's
/// error when the default root cannot be made.
std::filesystem::path repositoryFolder(const std::optional<std::filesystem::path>& directory);

/// The skip rule of a pack download, for a file's (or folder's) path in the repository: true for
/// ".DS_Store" and "verify.wav", anything ".mlpackage", anything inside a compiled bundle that is
/// not among `required`, and anything below a folder named "constants".
bool skipsPackPath(const std::string& path, const std::set<std::string>& required);

/// Makes the pack for the precision and placement present and returns its language root.
/// A cached pack gets its late files back-filled; the other precision's step model is removed
/// unless a live store uses it. Throws the cache root's and the download's errors, and
/// PocketTTSError::modelNotFound when an ane-state pack lacks "pocket_state.mlmodelc".
std::filesystem::path ensureModels(PocketTtsLanguage language, const std::optional<std::filesystem::path>& directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   const DownloadProgressHandler& progressHandler = nullptr,
                                   const platform::CancellationToken& token = {});

/// The shared encoder "mimi_encoderv2.mlmodelc". Throws the download's errors and
/// PocketTTSError::downloadFailed when it is still missing afterwards.
std::filesystem::path ensureMimiEncoder(const std::optional<std::filesystem::path>& directory,
                                        const platform::CancellationToken& token = {});

/// The pack's own encoder "mimi_encoderv3.mlmodelc", or none when the shared one is to be used
/// (unavailable, unreachable or still incomplete after one clean retry). Throws only a
/// cancellation.
std::optional<std::filesystem::path> ensurePackMimiEncoder(PocketTtsLanguage language,
                                                           const std::optional<std::filesystem::path>& directory,
                                                           const platform::CancellationToken& token = {});

/// The named voice of the pack, fetched into "constants_bin" when missing. Throws
/// PocketTTSError::processingFailed for a name without letters, numbers or "_", the fetch's
/// errors (AssetDownloader::Error for a status outside 2xx) and the voice reader's errors.
PocketTtsVoiceData ensureVoice(const std::string& name, PocketTtsLanguage language,
                               const std::filesystem::path& languageRoot);

/// While one lives, the step model of its language and precision counts as in use: ensureModels
/// for the other precision leaves it on disk. Model stores hold one for their whole life.
class StepModelInUse {
public:
    StepModelInUse(PocketTtsLanguage language, PocketTtsPrecision precision);
    ~StepModelInUse();
    StepModelInUse(const StepModelInUse&) = delete;
    StepModelInUse& operator=(const StepModelInUse&) = delete;

private:
    PocketTtsLanguage language_;
    PocketTtsPrecision precision_;
};

/// True while a StepModelInUse of the language and precision lives.
bool isStepModelInUse(PocketTtsLanguage language, PocketTtsPrecision precision);

} // namespace PocketTtsResourceDownloader
} // namespace halvenmoor

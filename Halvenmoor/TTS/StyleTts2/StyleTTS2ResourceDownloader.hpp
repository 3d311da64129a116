#pragma once
// Puts the StyleTTS2 engine's files on disk, fetching what is missing from the model hub: the
// eight default stage bundles, the bundles of one token bucket, the English grapheme-to-phoneme
// assets and the English lexicon cache. The last two always go to the Kokoro folder of the
// default models root, where the shared grapheme-to-phoneme model and the lexicon are read.

#include <filesystem>
#include <optional>

#include "Halvenmoor/ModelHub/DownloadError.hpp"

namespace halvenmoor::StyleTTS2ResourceDownloader {

/// The synthesis cache's "Models" folder, created when missing; file-system errors pass through.
std::filesystem::path defaultModelsRoot();

/// The "styletts2" folder under `directory` (or the default root). Throws StyleTTS2Error
/// (downloadFailed) when the download fails.
std::filesystem::path ensureDefaultModels(const std::optional<std::filesystem::path>& directory,
                                          const DownloadProgressHandler& progressHandler = nullptr);

/// Fetches the bucket's two bundles into `folder` (a "styletts2" folder) when one is missing.
/// Throws StyleTTS2Error: noBucketAvailable for a size other than 64, 128, 256; downloadFailed.
void ensureBucket(int tokenSize, const std::filesystem::path& folder);

/// "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc" and "g2p_vocab.json" in the default Kokoro folder.
/// Throws StyleTTS2Error (downloadFailed "kokoro G2P assets: …").
void ensureG2PAssets(const DownloadProgressHandler& progressHandler = nullptr);

/// "us_lexicon_cache.json" in the default Kokoro folder, which is returned. Throws StyleTTS2Error
/// (downloadFailed "us_lexicon_cache.json: …"); file-system errors pass through.
std::filesystem::path ensureLexiconCache();

} // namespace halvenmoor::StyleTTS2ResourceDownloader

#pragma once
// Shared vocabulary of the Nemotron cache-aware streaming models (English and multilingual): the
// English chunk sizes with their repositories, the model geometry read from a model folder's
// "metadata.json", the multilingual prompt ids, and the log-mel front end that packs features
// into the encoder's "mel" input.

#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {
class MLMultiArray;
}

namespace halvenmoor {

class AudioMelSpectrogram;

/// Milliseconds of audio per chunk of the English models.
enum class NemotronChunkSize { ms2240, ms1120, ms560 };

/// 2240, 1120, 560.
int rawValue(NemotronChunkSize size);
std::optional<NemotronChunkSize> caseForRawValue(std::type_identity<NemotronChunkSize>, int value);
template <> std::span<const NemotronChunkSize> allCases<NemotronChunkSize>();
/// The repository variant that holds the chunk size's models.
Repo repository(NemotronChunkSize size);
/// "nemotron_coreml_<raw value>ms".
std::string subdirectory(NemotronChunkSize size);

/// Geometry of the English model. The default values are those of the 2240 ms model; a
/// "metadata.json" that lacks a key gives that key the 1120 ms model's value instead.
struct NemotronStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 224;
    std::int64_t chunkMs = 2240;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 233;
    std::int64_t vocabSize = 1024;
    std::int64_t blankIdx = 1024;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 70, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};

    /// Reads a "metadata.json". File and JSON errors pass unchanged; a top level other than an
    /// object, or a value out of range (a size that is not positive or too large, an id that
    /// does not fit 32 bits), is ASRError::processingFailed; a missing or wrong-typed key takes
    /// its default.
    static NemotronStreamingConfig fromFile(const std::filesystem::path& metadataPath);

    /// Audio samples per chunk: chunkMelFrames × 160.
    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }

    bool operator==(const NemotronStreamingConfig&) const = default;
};

/// Geometry, language prompts and language-tag tokens of the multilingual model.
struct NemotronMultilingualStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 112;
    std::int64_t chunkMs = 1120;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 121;
    std::int64_t vocabSize = 13087;
    std::int64_t blankIdx = 13087;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 56, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};
    std::int64_t numPrompts = 128;
    std::int64_t defaultPromptId = 101;
    std::map<std::string, std::int64_t> promptDictionary{{"auto", 101}};
    std::set<std::int64_t> langTagTokenIds;

    /// As NemotronStreamingConfig::fromFile; a missing "chunk_ms" is chunk_mel_frames × 10,
    /// "total_mel_frames" chunk_mel_frames + 9 and "blank_idx" the vocabulary size read.
    static NemotronMultilingualStreamingConfig fromFile(const std::filesystem::path& metadataPath);

    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }

    /// The prompt id of a language code: tried as given, with "_" as "-", as "ll-RR" and as
    /// "ll"; no code, an empty one or one that matches nothing gives defaultPromptId.
    std::int64_t promptId(const std::optional<std::string>& language) const;

    bool operator==(const NemotronMultilingualStreamingConfig&) const = default;
};

/// Log-mel features of a chunk as the encoder's "mel" input.
struct NemotronMelExtractor {
    /// Shared when the record is copied; one extractor computes one chunk at a time.
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128;
    std::int64_t hopLength = 160;

    /// An extractor over a new spectrogram with the models' settings (16 kHz, 512-point FFT,
    /// hop 160, 400-point symmetric Hann window, pre-emphasis 0.97, additive floor 2^-24,
    /// 0–8000 Hz).
    static NemotronMelExtractor make(std::int64_t nMels);

    /// A float32 array [1, nMels, frames] (mel-major) of centre-padded frames; no samples give
    /// one frame. Array creation errors pass.
    std::shared_ptr<platform::MLMultiArray> melFeatureArray(std::span<const float> samples) const;
};

} // namespace halvenmoor

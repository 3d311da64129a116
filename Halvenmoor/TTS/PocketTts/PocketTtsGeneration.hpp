#pragma once
// Per-chunk generation of PocketTTS on the separate stage models: the chunk's text is tokenized
// and embedded, the cache is conditioned on the voice and the text, and the flow-LM steps run one
// 80 ms frame at a time — flow decoder with seeded noise, then the streaming Mimi decoder — until
// the end of speech and its tail, the frame cap or the cache's end. Every frame goes to the sink
// as soon as it is decoded.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsMimiState.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTextChunker.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Halvenmoor/TTS/PocketTts/SeededRNG.hpp"

namespace platform {
class CancellationToken;
} // namespace platform

namespace halvenmoor::PocketTtsSynthesizer {

struct AudioFrame {
    /// 1920 samples at 24 kHz.
    std::vector<float> samples;
    /// The generation step within its chunk.
    int frameIndex = 0;
    int chunkIndex = 0;
    int chunkCount = 0;
    /// The number of the session's text; absent outside sessions.
    std::optional<int> utteranceIndex;
    bool operator==(const AudioFrame&) const = default;
};

using FrameSink = std::function<void(AudioFrame)>;

/// One 1024-float row of the embedding table per id; ids outside the table are clamped into it
/// with a warning.
std::vector<std::vector<float>> textEmbeddings(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants);
/// A [1, 1, 32] float32 array of the first 32 values. Throws processingFailed for fewer.
ArrayRef makeLatentInput(const std::vector<float>& values);
/// A [1, 1, 32] float32 array of quiet NaNs.
ArrayRef makeNaNLatentInput();
/// A [32] float32 array of the first 32 values. Throws processingFailed for fewer.
ArrayRef makeBosEmbeddingArray(const std::vector<float>& values);
/// The ids of a prepared chunk text: none for "", else "▁" in front and each space as "▁".
std::vector<int> chunkTokenIds(const std::string& prepared, const PocketTtsConstantsBundle& constants);
/// The 32 noise values of one flow step: √temperature × √(−2 ln u1) × cos(2π u2) in 32-bit
/// arithmetic, u1 (plus the smallest subnormal) drawn before u2.
std::array<float, 32> flowNoise(SeededRNG& rng, float temperature);
/// The flow decoder's 32 latent values for one transformer output. Throws processingFailed when
/// the output is missing, not a float array, or holds fewer than 32 values.
std::vector<float> runFlowDecoder(const platform::MLMultiArray& transformerOut, const platform::MLModel& model,
                                  float temperature, SeededRNG& rng);

/// True when a chunk whose step loop has stopped ended well: cancelled, limited by its frame cap
/// rather than the cache, or its end of speech and tail fitted the steps allowed.
bool chunkEndedWell(bool cancelled, int position, int frameCap, std::optional<int> eosStep, int tail);
/// "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended
/// at position P, capacity 512".
PocketTTSError cacheExhaustedError(int position);

/// The stage models and their tensor names.
struct StageModels {
    std::shared_ptr<platform::MLModel> condModel;
    /// The batched use; the step model when the store has none.
    std::shared_ptr<platform::MLModel> condPrefillModel;
    bool useCondPrefill = false;
    std::shared_ptr<platform::MLModel> stepModel;
    std::shared_ptr<platform::MLModel> flowModel;
    std::shared_ptr<platform::MLModel> mimiModel;
    PocketTtsLayerKeys condLayerKeys;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
    PocketTtsLayerKeys flowlmLayerKeys;
    PocketTtsMimiKeys mimiKeys;
};

/// What generation reads, fixed for a whole text or session.
struct GenerationContext {
    std::shared_ptr<const PocketTtsConstantsBundle> constants;
    StageModels models;
    ArrayRef bosEmb;
    float temperature = PocketTtsConstants::temperature;
    PocketTtsLanguage language = PocketTtsLanguage::english;
};

/// How the frames of one chunk are labelled and logged.
struct ChunkLabels {
    int chunkIndex = 0;
    int chunkCount = 1;
    std::optional<int> utteranceIndex;
    /// "Stream chunk 2" or "Session chunk 1": the start of the end-of-speech log line.
    std::string logName;
};

/// Steps 6–10 of a chunk on a conditioned cache: frames until the end of speech and its tail,
/// the frame cap of the unprepared text, or the cache's room. Throws the capacity error when
/// the cache ran out first; a cancellation ends the chunk early without error.
void generateFromCache(KVCacheState& cache, const std::string& unpreparedText, int padFrames,
                       const GenerationContext& context, MimiState& mimi, SeededRNG& rng, const ChunkLabels& labels,
                       const FrameSink& sink, const platform::CancellationToken& token);

/// The whole per-chunk generation for chunk `index` of `count` of a text.
void generateChunk(const TextChunk& chunk, int index, int count, const PocketTtsVoiceData& voice,
                   const GenerationContext& context, MimiState& mimi, SeededRNG& rng, const FrameSink& sink,
                   const platform::CancellationToken& token);

} // namespace halvenmoor::PocketTtsSynthesizer

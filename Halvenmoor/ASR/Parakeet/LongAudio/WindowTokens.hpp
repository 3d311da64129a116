#pragma once
// One window of a long recording decoded on a decoder state of its own, through the
// recognizer's decode with empty-decode recovery, and the window's hypothesis as token tuples.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"

namespace halvenmoor::longaudio {

/// Pads `samples` with zeros to `modelInputSamples` and decodes them on a fresh, zeroed state
/// of `decoderLayers` layers. A state that cannot be allocated fails the window with
/// "Failed to allocate decoder state: " and the reason.
WindowDecodeResult decodeOnFreshState(AsrManager& manager, std::vector<float> samples,
                                      std::int64_t modelInputSamples, int decoderLayers,
                                      const WindowDecodeOptions& options, const platform::CancellationToken& token);

/// Whether the hypothesis has as many timestamps and confidences as tokens.
bool tokenListsAligned(const TdtHypothesis& hypothesis);

/// The window's tokens: none when it decoded nothing or its encoder length is 0; durations
/// that do not line up become zeros. Throws ASRError processingFailed "Token, timestamp, and
/// confidence arrays are misaligned".
std::vector<TokenTuple> tokenTuples(const WindowDecodeResult& decoded);

/// One window ready to decode: its samples and how its decode is told where they lie.
struct WindowJob {
    std::vector<float> samples;
    /// Mel context at the start of `samples` (skipped by the decoder).
    std::int64_t contextUsed = 0;
    /// Global frame of the first sample of `samples`.
    int globalFrameOffset = 0;
    bool isLastChunk = false;
    /// Global frame before which no token is emitted (a window with a warm-up prefix).
    std::optional<int> emissionStartFrame;
};

/// Reads the window's audio.
WindowJob makeWindowJob(const ChunkProcessor& processor, const ChunkProcessor::WindowGeometry& window);

/// The window's tokens on global frames; none for a window without samples.
std::vector<TokenTuple> decodeWindowJob(WindowJob job, AsrManager& manager, int decoderLayers,
                                        std::int64_t modelInputSamples, std::optional<Language> language,
                                        const platform::CancellationToken& token);

} // namespace halvenmoor::longaudio

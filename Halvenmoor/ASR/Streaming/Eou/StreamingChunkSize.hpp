#pragma once
// Chunk geometry of the Parakeet end-of-utterance streaming models, one model per chunk size.

#include "Halvenmoor/ModelHub/Repo.hpp"

#include <cstdint>
#include <string_view>

namespace halvenmoor {

enum class StreamingChunkSize { ms160, ms320, ms1280 };

/// Samples fed to the encoder per chunk: 2560, 10080, 20480.
std::int64_t chunkSamples(StreamingChunkSize size);
/// Mel frames of one chunk: 1 + (chunkSamples + 112) / 160.
std::int64_t melFrames(StreamingChunkSize size);
/// Length of one chunk in ms: 160, 630 (not 320), 1280.
std::int64_t durationMs(StreamingChunkSize size);
/// Encoder frames of a chunk that are decoded: 2, 4, 16.
std::int64_t validOutputLen(StreamingChunkSize size);
/// Mel frames of the encoder's pre-cache: 16, 9, 16.
std::int64_t preCacheSize(StreamingChunkSize size);
/// Samples the stream advances per chunk: 1280, 5120, 20480.
std::int64_t shiftSamples(StreamingChunkSize size);
/// "160ms", "320ms", "1280ms".
std::string_view modelSubdirectory(StreamingChunkSize size);
/// Milliseconds one decoded encoder frame stands for: 40, 80, 80.
std::int64_t msPerEncoderFrame(StreamingChunkSize size);
/// The model repository of the chunk size.
Repo repository(StreamingChunkSize size);

} // namespace halvenmoor

#pragma once
// Array helpers of the multilingual Nemotron decode loops: the encoder's mel window built from
// the carried mel frames and a chunk's features, the next mel carry, and single encoder frames
// copied out of channel-major [1, D, T] or time-major [1, T, D] outputs. Every array here holds
// 32-bit floats; sources are read through their own strides, so transposed outputs read right.

#include "Halvenmoor/Shared/Environment.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace halvenmoor {

using NemotronArray = std::shared_ptr<platform::MLMultiArray>;

/// A zeroed [1, channels, length] window: every frame of `prefix` from frame 0, then
/// min(length − offset, F) frames of `frames` from frame `offset`.
NemotronArray nemotronAssembleWindow(const platform::MLMultiArray* prefix, const platform::MLMultiArray& frames,
                                     std::int64_t length, std::int64_t channels, std::int64_t offset);
/// The last min(F, maxFrames) frames of a [1, channels, F] array, in order.
NemotronArray nemotronTailFrames(const platform::MLMultiArray& source, std::int64_t channels, std::int64_t maxFrames);

/// Column t of a channel-major [1, D, T] array into `destination` (at least D floats).
void copyChannelMajorFrame(const platform::MLMultiArray& source, std::int64_t frame, float* destination);
/// Column t as a new [1, D, 1] array.
NemotronArray channelMajorFrame(const platform::MLMultiArray& source, std::int64_t frame);
/// Row t of a time-major [1, T, D] array into `destination` (at least D floats).
void copyTimeMajorFrame(const platform::MLMultiArray& source, std::int64_t frame, float* destination);
/// Row t as a new [1, 1, D] array.
NemotronArray timeMajorFrame(const platform::MLMultiArray& source, std::int64_t frame);
/// Elements [0, i, 0] of a [1, N, …] array as a new [1, N, 1] array.
NemotronArray columnCopy(const platform::MLMultiArray& source);

/// Size of axis `axis`, or 0 when the array has fewer axes.
std::int64_t nemotronAxis(const platform::MLMultiArray& array, std::size_t axis);

/// The energy gate's settings, read once per process from the environment.
struct NemotronGateSettings {
    /// HALVENMOOR_VAD_RMS_THRESHOLD when 0 < value < 1; 0 (the gate off) otherwise.
    float rmsThreshold = 0;
    /// HALVENMOOR_VAD_HANGOVER_CHUNKS when positive; 2 otherwise.
    std::int64_t hangoverChunks = 2;

    static float thresholdFrom(const EnvironmentReader& environment);
    static std::int64_t hangoverFrom(const EnvironmentReader& environment);
    /// The process's threshold (read at the first call).
    static float processThreshold();
    /// The process's hangover (read at the first call).
    static std::int64_t processHangover();
};

/// Root mean square of the samples; 0 for none.
float nemotronRms(std::span<const float> samples);

/// One chunk through the gate. Returns true when the chunk is dropped; `consecutiveLow`,
/// `skipCount` and `frameBase` are updated as a drop requires. The hangover is asked for only
/// on a quiet chunk.
bool nemotronGateDropsChunk(std::span<const float> samples, float threshold,
                            const std::function<std::int64_t()>& hangover, std::int64_t& consecutiveLow,
                            std::int64_t& skipCount, std::int64_t& frameBase);

/// Samples of one encoder frame (0.08 s at 16 kHz).
inline constexpr std::int64_t nemotronSamplesPerEncoderFrame = 1280;
inline constexpr double nemotronSecondsPerEncoderFrame = 0.08;

} // namespace halvenmoor

#pragma once
// Tiny stand-ins for the diarizer's segmentation and embedding models, and audio that scripts
// them. Each 270-sample frame of a 10 s chunk carries two things:
//   - its mean (a DC level of class × 0.1) picks the powerset class the segmentation model
//     reports for the frame;
//   - its spread (an alternating ±amplitude) is the voice: the embedding model averages, over
//     the masked frames, a bump per voice amplitude and spreads it onto 256 values, so one voice
//     always gives the same embedding and different voices are orthogonal (norm 5 each).
// The models see 589 frames per chunk (159030 samples; the last 970 samples of a chunk are
// ignored, as the real model's frame grid does).

#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace halvenmoor::testing {

inline constexpr std::size_t chunkSamples = 160000;
inline constexpr std::size_t frameSamples = 270;
inline constexpr std::size_t framesPerChunk = 589;
/// The voices the tiny embedding model tells apart.
inline constexpr float voiceAmplitudes[] = {0.05f, 0.10f, 0.15f, 0.20f};
/// Norm of every embedding the tiny model gives for a single voice.
inline constexpr float embeddingNorm = 5.0f;

/// Writes "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc" into `folder`.
void writeTinyDiarizerBundles(const std::filesystem::path& folder);
/// Loads the bundles written into a fresh folder.
DiarizerModels loadTinyDiarizerModels(const std::filesystem::path& folder);

/// Audio made frame by frame on the grid of the chunks the diarizer cuts (10 s, no overlap,
/// unless another chunk step is given).
class ScriptedAudio {
public:
    explicit ScriptedAudio(std::size_t samples, std::size_t chunkStep = chunkSamples);

    /// Frames [firstFrame, endFrame) of chunk `chunk` get the powerset class and the voice
    /// (an index into voiceAmplitudes, or -1 for none).
    ScriptedAudio& frames(std::size_t chunk, std::size_t firstFrame, std::size_t endFrame, int powersetClass, int voice);

    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    std::size_t chunkStep_;
};

} // namespace halvenmoor::testing

/*
 * Runs the embedding model once for each sufficiently active speaker mask over a single shared
 * audio window. The audio is written once into row 0 of the waveform buffer, then the loop
 * rewrites row 0 of one mask buffer before each prediction. Audio and masks that fall short of the
 * window are tiled by the same helper, so repeated sound stays under repeated mask frames. Skipped
 * masks still yield a zero vector, which keeps result positions equal to mask positions.
 */
#include "Halvenmoor/Diarizer/Core/EmbeddingExtractor.hpp"

#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

/// Repeats data[0, filled) until `length` values are filled, doubling each round.
void repeatToFill(float* data, std::size_t filled, std::size_t length) {
    // With nothing to repeat, the amount below would stay 0 and the loop would not end.
    if (filled == 0) return;
    while (filled < length) {
        // Capping the amount at what is already filled keeps source and destination from
        // overlapping, as memcpy requires. With 3 values and a length of 10, the rounds copy 3 and
        // then 4.
        const std::size_t amount = std::min(length - filled, filled);
        std::memcpy(data + filled, data, amount * sizeof(float));
        filled += amount;
    }
}

/// The first 256 values of the output (zeros where it has fewer).
std::vector<float> firstRow(const MLMultiArray& output) {
    std::vector<float> embedding(EmbeddingExtractor::embeddingSize, 0.0f);
    const std::size_t available = std::min(output.count(), EmbeddingExtractor::embeddingSize);
    // A raw copy is valid only for float values lying next to each other; other layouts or types
    // are read element by element.
    if (output.dataType() == MLMultiArrayDataType::float32 && output.isContiguous()) {
        std::memcpy(embedding.data(), output.data<float>(), available * sizeof(float));
    } else {
        for (std::size_t i = 0; i < available; ++i) embedding[i] = output.value<float>(i);
    }
    return embedding;
}

} // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<platform::MLModel> embeddingModel)
    : wespeakerModel(std::move(embeddingModel)), memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()) {
    logger.info("EmbeddingExtractor ready with ANE memory optimizer");
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(std::span<const float> audio,
                                                                  const std::vector<std::vector<float>>& masks,
                                                                  float minActivityThreshold) const {
    std::vector<std::vector<float>> embeddings;
    if (masks.empty()) return embeddings;

    // The first mask sets the buffer width for all. A longer mask is cut to it, a shorter one is
    // repeated from its own length.
    const std::size_t frames = masks.front().size();
    auto waveform = memoryOptimizer->createAlignedArray({3, static_cast<std::int64_t>(windowSamples)},
                                                        MLMultiArrayDataType::float32);
    auto maskArray = memoryOptimizer->createAlignedArray({3, static_cast<std::int64_t>(frames)},
                                                         MLMultiArrayDataType::float32);

    // Row 0 holds the audio; short audio is repeated to fill the window.
    memoryOptimizer->optimizedCopy(audio, *waveform, 0, false);
    // For example, 64000 samples grow to 128000 and then to 160000.
    if (!audio.empty() && audio.size() < windowSamples) repeatToFill(waveform->data<float>(), audio.size(), windowSamples);

    // Mask frames covered by the real (unrepeated) audio, rounded to the nearest frame.
    const auto n = static_cast<unsigned long long>(audio.size());
    // Adding half the window before the integer division rounds to nearest. With 500 frames and
    // 64200 samples, 32180000 / 160000 gives 201 (200.625 before rounding).
    const auto covered = (static_cast<unsigned long long>(frames) * n + windowSamples / 2) / windowSamples;
    // Audio longer than the window would cover more frames than the mask has, hence the cap.
    const std::size_t validFrames = std::min<std::size_t>(frames, static_cast<std::size_t>(covered));

    // Built once for all masks, so the loop relies on the feature values referring to these two
    // buffers and not to copies.
    const ZeroCopyDiarizerFeatureProvider provider(
        {{"waveform", platform::MLFeatureValue(waveform)}, {"mask", platform::MLFeatureValue(maskArray)}});
    float* maskRow = maskArray->data<float>(); // row 0 is the first `frames` storage elements

    embeddings.reserve(masks.size());
    for (const auto& mask : masks) {
        const float activity = std::accumulate(mask.begin(), mask.end(), 0.0f);
        // A sum equal to the threshold still runs the model: with a threshold of 10, a sum of 9.5
        // is skipped and 10 is not.
        if (activity < minActivityThreshold) {
            embeddings.emplace_back(embeddingSize, 0.0f);
            continue;
        }
        // Clears what the previous mask left behind. This matters when no frame is copied below,
        // as row 0 then stays zero for the prediction.
        fill(*maskArray, 0.0);
        const std::size_t copied = std::min(validFrames, mask.size());
        if (copied > 0) {
            std::memcpy(maskRow, mask.data(), copied * sizeof(float));
            repeatToFill(maskRow, copied, frames);
        }
        prefetchToNeuralEngine(*waveform);
        prefetchToNeuralEngine(*maskArray);
        const auto output = wespeakerModel->prediction(provider, platform::MLPredictionOptions{});
        if (const auto embedding = output.multiArray("embedding")) {
            embeddings.push_back(firstRow(*embedding));
        } else {
            embeddings.emplace_back(embeddingSize, 0.0f);
        }
    }
    return embeddings;
}

} // namespace halvenmoor

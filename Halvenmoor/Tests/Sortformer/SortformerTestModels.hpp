#pragma once
// Tiny stand-ins for the streaming Sortformer model (see Nemotron3TestModels.hpp for what they
// compute): the model's input and output names, its geometry in the metadata, 4 speaker slots.

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor::testing {

/// The shape of the streaming model for `config`, with its five geometry values as metadata.
inline TinyCacheModelSpec sortformerModelSpec(const SortformerConfig& config) {
    TinyCacheModelSpec spec(config.chunkMelFrames(), config.spkcacheLen, config.fifoLen,
                            config.chunkMelFrames() / SortformerConfig::subsamplingFactor, SortformerConfig::numSpeakers);
    spec.predsName = "speaker_preds_out";
    spec.hiresName.clear();
    spec.embsName = "chunk_pre_encoder_embs_out";
    spec.lengthsName = "chunk_pre_encoder_lengths_out";
    spec.metadata = {{"chunk_len", std::to_string(config.chunkLen)},
                     {"chunk_left_context", std::to_string(config.chunkLeftContext)},
                     {"chunk_right_context", std::to_string(config.chunkRightContext)},
                     {"fifo_len", std::to_string(config.fifoLen)},
                     {"spkcache_len", std::to_string(config.spkcacheLen)}};
    return spec;
}

/// With this logit stride the slots of the tiny model listen to mel bands 0, 30, 60 and 90.
constexpr std::int64_t sortformerSlotBandStride = 30;

/// A tone at the centre of the mel band that slot `slot` (1 to 3) of the stride model listens
/// to: the voice of that slot. `sampleRate` only changes how finely it is sampled.
inline std::vector<float> slotVoice(std::int64_t slot, std::size_t samples, float amplitude = 0.5f,
                                    int sampleRate = 16000) {
    const auto mel = makeNemotron3MelSpectrogram(0.97f);
    const auto& row = mel->getFilterbank()[static_cast<std::size_t>(slot * sortformerSlotBandStride)];
    const auto peak = std::max_element(row.begin(), row.end()) - row.begin();
    const double step = 2.0 * 3.14159265358979323846 * static_cast<double>(peak) * 16000.0 / 512.0 / sampleRate;
    std::vector<float> voice(samples);
    for (std::size_t i = 0; i < samples; ++i) voice[i] = amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)));
    return voice;
}

/// Turns of (slot, seconds) at 16 kHz; slot 0 is silence.
inline std::vector<float> slotConversation(std::initializer_list<std::pair<std::int64_t, double>> turns) {
    std::vector<float> audio;
    for (const auto& [slot, seconds] : turns) {
        const auto samples = static_cast<std::size_t>(seconds * 16000.0);
        if (slot == 0) {
            audio.insert(audio.end(), samples, 0.0f);
        } else {
            const auto voice = slotVoice(slot, samples);
            audio.insert(audio.end(), voice.begin(), voice.end());
        }
    }
    return audio;
}

} // namespace halvenmoor::testing

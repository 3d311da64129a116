#pragma once
// A Whisper-shaped model set for tests: the mel model, the audio encoder and the text decoder as
// tiny ONNX bundles with the real feature names, element types and shapes, and outputs a test can
// predict.
//
// - MelSpectrogram: "audio" float32 [N] → "melspectrogram_features" float16 [1, M, 1, F], every
//   element the mean of the audio.
// - AudioEncoder: "melspectrogram_features" float16 [1, M, 1, F] → "encoder_output_embeds" float16
//   [1, E, 1, W], every element the features' mean plus 1.
// - TextDecoder: the seven inputs ("input_ids" int32 [1], "cache_length" int32 [1], "key_cache"
//   and "value_cache" float16 [1, C, 1, S], "kv_cache_update_mask" int32 [1, S],
//   "encoder_output_embeds" float16 [1, E, 1, W], "decoder_key_padding_mask" float16 [1, S]) →
//   "logits" float16 [1, 1, V], zero except `scriptedLogit` at the scripted token of the step:
//   scriptedTokens[cache_length] (the last entry for any later step). "key_cache_updates" and
//   "value_cache_updates" float16 [1, C, 1, 1] hold cache_length + 1 and −(cache_length + 1), and
//   "alignment_heads_weights" float16 [1, W] (when asked for) holds cache_length + 1, so a test
//   sees which step's columns were copied where; with an alignment stride it holds
//   −|frame − cache_length × stride| instead, a diagonal along which words get rising times.
//
// The token table keeps the file small at any vocabulary size; float16 is cast to float32 inside,
// where onnxruntime's kernels are.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

struct WhisperModelSetOptions {
    std::int64_t audioSamples = 480000;   ///< N
    std::int64_t melCount = 80;           ///< M
    std::int64_t melFrames = 3000;        ///< F
    std::int64_t embedSize = 384;         ///< E, the encoder output width
    std::int64_t encoderFrames = 1500;    ///< W
    std::int64_t kvCacheEmbedDim = 1536;  ///< C, one cache column
    std::int64_t kvCacheMaxSequenceLength = 224;  ///< S
    std::int64_t vocabularySize = 51865;  ///< V
    bool alignmentHeads = true;
    /// Above 0: the alignment row of step s peaks at frame s × alignmentStride.
    std::int64_t alignmentStride = 0;
    std::vector<std::int64_t> scriptedTokens{50257};
    float scriptedLogit = 10.0f;

    /// Small sizes for fast tests; the vocabulary stays as given.
    static WhisperModelSetOptions small();
};

struct WhisperModelSetPaths {
    std::filesystem::path melSpectrogram;  ///< folder/MelSpectrogram.mlmodelc
    std::filesystem::path audioEncoder;    ///< folder/AudioEncoder.mlmodelc
    std::filesystem::path textDecoder;     ///< folder/TextDecoder.mlmodelc
};

/// Writes the three bundles into `folder` (created when missing).
WhisperModelSetPaths writeWhisperModelSet(const std::filesystem::path& folder, const WhisperModelSetOptions& options = {});

/// The bundles one at a time, for tests that vary a single model.
void writeWhisperMelModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& options);
void writeWhisperEncoderModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& options);
void writeWhisperDecoderModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& options);

} // namespace testsupport

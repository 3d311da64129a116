#pragma once
// The second Whisper model: a window's log-mel spectrogram to the encoder's output embeddings,
// which the text decoder attends to. Windows may be encoded at once on several threads.

#include <cstdint>
#include <optional>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/WhisperMLModel.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace ostrivox {

class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;
    virtual std::optional<std::int64_t> embedSize() const = 0;
    virtual MultiArrayRef encodeFeatures(const MultiArrayRef& features, const platform::CancellationToken& cancellation = {}) = 0;
};

class AudioEncoder : public AudioEncoding, public WhisperMLModel {
public:
    /// Dimension 1 of the output "encoder_output_embeds" ([1, embedSize, 1, sequenceLength]).
    std::optional<std::int64_t> embedSize() const override;
    /// Dimension 3 of that output.
    std::optional<std::int64_t> sequenceLength() const;
    /// The model's "encoder_output_embeds". Throws WhisperError: audioProcessingFailed ("AudioEncoder
    /// input must be MLMultiArray") for a null array (and with its own message for an output
    /// without the embeddings), modelsUnavailable ("Models are unavailable") without a model;
    /// platform::CancellationError when cancelled before the prediction; the model layer's errors.
    MultiArrayRef encodeFeatures(const MultiArrayRef& features, const platform::CancellationToken& cancellation = {}) override;
};

} // namespace ostrivox

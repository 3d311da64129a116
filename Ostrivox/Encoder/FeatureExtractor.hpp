#pragma once
// The first Whisper model: one window of 16 kHz samples to its log-mel spectrogram. The mel model
// does the computation; this component owns it, reads its window size and band count, and runs
// it. Windows may be processed at once on several threads with one extractor.

#include <cstdint>
#include <optional>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/WhisperMLModel.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace ostrivox {

class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;
    virtual std::optional<std::int64_t> melCount() const = 0;
    virtual std::optional<std::int64_t> windowSamples() const = 0;
    virtual MultiArrayRef logMelSpectrogram(const MultiArrayRef& audio,
                                            const platform::CancellationToken& cancellation = {}) = 0;
};

class FeatureExtractor : public FeatureExtracting, public WhisperMLModel {
public:
    /// Dimension 1 of the output "melspectrogram_features"; absent without a model or that shape.
    std::optional<std::int64_t> melCount() const override;
    /// Dimension 0 of the input "audio".
    std::optional<std::int64_t> windowSamples() const override;
    /// The model's "melspectrogram_features" for the window. Throws WhisperError:
    /// audioProcessingFailed ("FeatureExtractor input must be MLMultiArray") for a null array (and
    /// with its own message for an output without the features), modelsUnavailable ("Models are unavailable") without a
    /// model; platform::CancellationError when cancelled before the prediction; the model layer's
    /// errors unchanged.
    MultiArrayRef logMelSpectrogram(const MultiArrayRef& audio, const platform::CancellationToken& cancellation = {}) override;
};

} // namespace ostrivox

#pragma once
// The Parakeet Unified models, run streaming (fixed windows of left context, a chunk of new
// frames and a right look-ahead) or offline (overlapping windows of just under 15 s): their
// geometry, the named inputs of their three models, the normalised log-mel front end, and the
// two window planners. Audio is 16 kHz mono float; an encoder frame is `frameSamples` samples,
// a mel frame a hop of 160 samples.

#include "Halvenmoor/ASR/Streaming/UnifiedEncoderPrecision.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor {

class AudioMelSpectrogram;

struct UnifiedConfig {
    std::int64_t leftFrames;
    std::int64_t chunkFrames;
    std::int64_t rightFrames;
    std::int64_t sampleRate;
    std::int64_t frameSamples;
    std::int64_t melFeatures;
    std::int64_t decoderLayers;
    std::int64_t decoderHidden;
    std::int64_t blankIdx;
    std::int64_t maxSymbolsPerFrame;

    /// 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10.
    static UnifiedConfig standard();

    /// "70_13_13": names the streaming encoder file.
    std::string contextSuffix() const;
    std::int64_t windowSamples() const { return (leftFrames + chunkFrames + rightFrames) * frameSamples; }
    std::int64_t chunkSamples() const { return chunkFrames * frameSamples; }
    std::int64_t rightSamples() const { return rightFrames * frameSamples; }
    std::int64_t latencyMs() const { return (chunkFrames + rightFrames) * frameSamples * 1000 / sampleRate; }

    /// Throws ASRError (processingFailed) unless the frame size, the rate and the frame counts are
    /// positive (the right look-ahead may be 0), `blankIdx` fits a 32-bit id and 15 s of samples
    /// fit the integer type.
    void validate() const;

    bool operator==(const UnifiedConfig&) const = default;
};

/// Feature providers of the three models: each holds its values, set once, and answers only its
/// own input names.
class UnifiedEncoderFeatureProvider final : public platform::MLFeatureProvider {
public:
    UnifiedEncoderFeatureProvider(platform::MLFeatureValue mel, platform::MLFeatureValue melLength);
    static const std::set<std::string>& inputNames();
    std::set<std::string> featureNames() const override { return inputNames(); }
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

private:
    platform::MLFeatureValue mel_;
    platform::MLFeatureValue melLength_;
};

class UnifiedDecoderFeatureProvider final : public platform::MLFeatureProvider {
public:
    UnifiedDecoderFeatureProvider(platform::MLFeatureValue hIn, platform::MLFeatureValue cIn,
                                  platform::MLFeatureValue targets, platform::MLFeatureValue targetLength);
    static const std::set<std::string>& inputNames();
    std::set<std::string> featureNames() const override { return inputNames(); }
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

private:
    platform::MLFeatureValue hIn_;
    platform::MLFeatureValue cIn_;
    platform::MLFeatureValue targets_;
    platform::MLFeatureValue targetLength_;
};

class UnifiedJointDecisionFeatureProvider final : public platform::MLFeatureProvider {
public:
    UnifiedJointDecisionFeatureProvider(platform::MLFeatureValue encoderStep, platform::MLFeatureValue decoderStep);
    static const std::set<std::string>& inputNames();
    std::set<std::string> featureNames() const override { return inputNames(); }
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

private:
    platform::MLFeatureValue encoderStep_;
    platform::MLFeatureValue decoderStep_;
};

/// Normalised log-mel features of one fixed-length window, ready for the encoder.
struct UnifiedMelExtractor {
    /// Shared when the record is copied; one extractor serves one recognizer at a time.
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128;
    std::int64_t hopLength = 160;
    std::int64_t windowSamples = 0;
    std::int64_t totalFrames = 0;

    /// An extractor for windows of `windowSamples` samples over a new spectrogram with the
    /// models' settings (512-point FFT, 400-point symmetric Hann window, pre-emphasis 0.97,
    /// additive floor 2^-24, 0–8000 Hz).
    static UnifiedMelExtractor make(std::int64_t nMels, std::int64_t windowSamples);

    /// `samples` must hold exactly `windowSamples` values, the real audio first. Returns "mel"
    /// [1, nMels, totalFrames] (each bin normalised over the first valid frames, later frames 0)
    /// and "mel_length" [1] (the valid frame count). Throws std::invalid_argument for a wrong
    /// length; array creation errors pass.
    std::pair<std::shared_ptr<platform::MLMultiArray>, std::shared_ptr<platform::MLMultiArray>>
    extract(std::span<const float> samples, std::int64_t validSampleCount) const;
};

/// Plans the streaming windows: the first ends at chunk + look-ahead, each later one a chunk
/// further, and once the stream ends one last window reaches the last sample.
struct UnifiedStreamingWindower {
    struct Window {
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        std::int64_t startFrame = 0;
        std::int64_t rightContextFrames = 0;
        bool operator==(const Window&) const = default;
    };

    UnifiedConfig config;
    std::int64_t consumedSamples = 0;
    /// Advanced by the recognizer as it decodes, never by the windower.
    std::int64_t decodedFrames = 0;
    bool finalFlushEmitted = false;

    std::optional<Window> nextWindow(std::int64_t availableSamples, bool isFinal);
};

/// Plans the offline windows: just under 15 s each, overlapping by 2 s, in whole frames.
struct UnifiedBatchLayout {
    UnifiedConfig config;

    std::int64_t batchWindowSamples() const;
    std::int64_t overlapSamples() const;
    /// Window starts for a recording of `totalSamples`; each covers [start, min(start + window, total)).
    std::vector<std::int64_t> windowStarts(std::int64_t totalSamples) const;
};

} // namespace halvenmoor

/*
 * Holds the arithmetic and input preparation around the Parakeet Unified models: configuration
 * checks, the named model inputs, normalised mel features and the two window planners. The
 * streaming planner keeps its position between calls and hands out one window whenever enough
 * samples have arrived; the offline planner computes its starts in one go from the total length.
 * Both place window starts on encoder frame boundaries, so a start converts exactly into a frame
 * number. The mel extractor accepts one fixed length and reports separately how many of its frames
 * hold real audio.
 */
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedConfig.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvenmoor {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// 70 + 13 + 13 = 96 frames of 1280 samples make a streaming window of 122880 samples, 7.68 s.
// Chunk and look-ahead together give a latency of 2080 ms.
UnifiedConfig UnifiedConfig::standard() { return {70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10}; }

std::string UnifiedConfig::contextSuffix() const {
    return std::to_string(leftFrames) + "_" + std::to_string(chunkFrames) + "_" + std::to_string(rightFrames);
}

// The order matters: `fail` throws, so the division at the end relies on the frame size having
// been found positive first. Left and right context may be 0, but a chunk needs at least one
// frame.
void UnifiedConfig::validate() const {
    const auto fail = [](const std::string& what) { throw ASRError::processingFailed("Invalid unified configuration: " + what); };
    if (frameSamples < 1) fail("frame size must be positive");
    // The upper bound keeps 15 * sampleRate, used for the offline window, from overflowing.
    if (sampleRate < 1 || sampleRate > std::numeric_limits<std::int64_t>::max() / 15) fail("sample rate out of range");
    if (leftFrames < 0 || chunkFrames < 1 || rightFrames < 0) fail("frame counts must be positive");
    if (melFeatures < 1 || decoderLayers < 1 || decoderHidden < 1 || maxSymbolsPerFrame < 1) fail("model sizes must be positive");
    if (blankIdx < std::numeric_limits<std::int32_t>::min() || blankIdx > std::numeric_limits<std::int32_t>::max())
        fail("blank id does not fit a 32-bit id");
    const std::int64_t frames = leftFrames + chunkFrames + rightFrames;
    // Dividing the limit avoids overflow in the product itself. With 1280-sample frames up to
    // 1677721 frames pass.
    if (frames > std::numeric_limits<std::int32_t>::max() / frameSamples) fail("window too large");
}

// Feature providers: the models ask only for their declared names, which the name's length and
// first letter tell apart.

UnifiedEncoderFeatureProvider::UnifiedEncoderFeatureProvider(MLFeatureValue mel, MLFeatureValue melLength)
    : mel_(std::move(mel)), melLength_(std::move(melLength)) {}

const std::set<std::string>& UnifiedEncoderFeatureProvider::inputNames() {
    static const std::set<std::string> names{"mel", "mel_length"};
    return names;
}

std::optional<MLFeatureValue> UnifiedEncoderFeatureProvider::featureValue(const std::string& name) const {
    return name.size() == 3 ? mel_ : melLength_;
}

UnifiedDecoderFeatureProvider::UnifiedDecoderFeatureProvider(MLFeatureValue hIn, MLFeatureValue cIn,
                                                             MLFeatureValue targets, MLFeatureValue targetLength)
    : hIn_(std::move(hIn)), cIn_(std::move(cIn)), targets_(std::move(targets)), targetLength_(std::move(targetLength)) {}

const std::set<std::string>& UnifiedDecoderFeatureProvider::inputNames() {
    static const std::set<std::string> names{"targets", "target_length", "h_in", "c_in"};
    return names;
}

// Told apart by length: "targets" has 7 characters, "h_in" and "c_in" have 4, and everything else
// is answered with the target length. A new input of 4 or 7 characters would need a further test
// here.
std::optional<MLFeatureValue> UnifiedDecoderFeatureProvider::featureValue(const std::string& name) const {
    if (name.size() == 7) return targets_;
    if (name.size() == 4) return name.front() == 'h' ? hIn_ : cIn_;
    return targetLength_;
}

UnifiedJointDecisionFeatureProvider::UnifiedJointDecisionFeatureProvider(MLFeatureValue encoderStep,
                                                                         MLFeatureValue decoderStep)
    : encoderStep_(std::move(encoderStep)), decoderStep_(std::move(decoderStep)) {}

const std::set<std::string>& UnifiedJointDecisionFeatureProvider::inputNames() {
    static const std::set<std::string> names{"encoder_step", "decoder_step"};
    return names;
}

std::optional<MLFeatureValue> UnifiedJointDecisionFeatureProvider::featureValue(const std::string& name) const {
    // The empty check comes first because front() on an empty string is undefined.
    return !name.empty() && name.front() == 'e' ? encoderStep_ : decoderStep_;
}

UnifiedMelExtractor UnifiedMelExtractor::make(std::int64_t nMels, std::int64_t windowSamples) {
    UnifiedMelExtractor extractor;
    // The spectrogram's defaults are the models' settings.
    extractor.mel = std::make_shared<AudioMelSpectrogram>(16000, static_cast<int>(nMels));
    extractor.nMels = nMels;
    extractor.hopLength = 160;
    extractor.windowSamples = windowSamples;
    // Centred framing yields one frame more than the number of hops: 122880 samples give 769
    // frames, 240000 give 1501.
    extractor.totalFrames = windowSamples / 160 + 1;
    return extractor;
}

std::pair<std::shared_ptr<MLMultiArray>, std::shared_ptr<MLMultiArray>>
UnifiedMelExtractor::extract(std::span<const float> samples, std::int64_t validSampleCount) const {
    // Shorter audio must be padded by the caller, with `validSampleCount` giving the real part.
    if (static_cast<std::int64_t>(samples.size()) != windowSamples)
        throw std::invalid_argument("mel window must hold " + std::to_string(windowSamples) + " samples");
    const auto flat = mel->computeFlatTransposed(samples, 0, AudioMelSpectrogram::PaddingMode::center,
                                                 static_cast<int>(totalFrames));
    // Only whole hops count: 239360 real samples in a 240000-sample window make 1496 valid frames
    // of 1501. The clamp keeps the count between 0 and the array's frames for any argument.
    const std::int64_t valid = std::max<std::int64_t>(0, std::min(totalFrames, validSampleCount / hopLength));

    auto melArray = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, nMels, totalFrames},
                                                   MLMultiArrayDataType::float32);
    float* out = melArray->data<float>(); // zero-filled: frames after the valid ones stay 0
    // With less than one hop of real audio the features stay zero and the length is 0, which also
    // avoids dividing by zero in the mean.
    if (valid >= 1) {
        const auto bins = static_cast<std::size_t>(nMels);
        const auto frames = static_cast<std::size_t>(totalFrames);
        const auto validFrames = static_cast<std::size_t>(valid);
        // Sample variance divides by n - 1; a single frame uses 1, since n - 1 would be 0.
        const double divisor = valid > 1 ? static_cast<double>(valid - 1) : 1.0;
        // Each bin gets its own mean and deviation from the valid frames alone, so padding does
        // not shift them. The spectrogram is stored frame by frame and the output bin by bin,
        // hence the two different index formulas.
        for (std::size_t bin = 0; bin < bins; ++bin) {
            double sum = 0;
            for (std::size_t t = 0; t < validFrames; ++t) sum += flat.mel[t * bins + bin];
            const double mean = sum / static_cast<double>(valid);
            double squares = 0;
            for (std::size_t t = 0; t < validFrames; ++t) {
                const double deviation = flat.mel[t * bins + bin] - mean;
                squares += deviation * deviation;
            }
            // The small addend keeps a bin with constant values from dividing by zero; such a bin
            // comes out as 0.
            const double deviation = std::sqrt(squares / divisor) + 1e-5;
            for (std::size_t t = 0; t < validFrames; ++t)
                out[bin * frames + t] = static_cast<float>((flat.mel[t * bins + bin] - mean) / deviation);
        }
    }
    auto lengthArray = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    lengthArray->data<std::int32_t>()[0] = static_cast<std::int32_t>(valid);
    return {melArray, lengthArray};
}

// Returns at most one window and advances the position, so callers repeat it until it returns
// nothing. `availableSamples` counts from the start of the stream, not from the last window.
std::optional<UnifiedStreamingWindower::Window> UnifiedStreamingWindower::nextWindow(std::int64_t availableSamples,
                                                                                      bool isFinal) {
    if (finalFlushEmitted) return std::nullopt;
    // The first window must also fill the look-ahead: 33280 samples in the standard configuration,
    // then 16640 for each further chunk.
    const std::int64_t need = consumedSamples == 0 ? config.chunkSamples() + config.rightSamples() : config.chunkSamples();
    const std::int64_t target = consumedSamples + need;
    std::int64_t end = 0;
    bool last = false;
    if (availableSamples < target) {
        if (!isFinal) return std::nullopt;
        // The equal case matters when the stream stops right at a window's end. That window held
        // back its look-ahead frames, so the same end is issued again with no right context to let
        // them be decoded. An empty stream gets no window.
        if (consumedSamples < availableSamples || (consumedSamples == availableSamples && availableSamples >= 1)) {
            end = availableSamples;
            last = true;
        } else {
            return std::nullopt;
        }
    } else {
        end = target;
        // A final chunk that ends exactly on the last sample is already the closing window, so no
        // extra one follows.
        last = isFinal && target == availableSamples;
    }
    // Without this flag the equal case above would return the same window on every further final
    // call.
    if (last) finalFlushEmitted = true;
    std::int64_t start = std::max<std::int64_t>(0, end - config.windowSamples());
    // Rounded up to a frame boundary, so the window never exceeds its maximum length. A last end
    // at 200000 gives 77120, rounded to 78080: frame 61, with 121920 samples in the window.
    start = (start + config.frameSamples - 1) / config.frameSamples * config.frameSamples;
    consumedSamples = end;
    return Window{start, end, start / config.frameSamples, last ? 0 : config.rightFrames};
}

std::int64_t UnifiedBatchLayout::batchWindowSamples() const {
    // Rounded down to whole frames: 240000 / 1280 gives 187 frames, 239360 samples.
    return (15 * config.sampleRate / config.frameSamples) * config.frameSamples;
}

std::int64_t UnifiedBatchLayout::overlapSamples() const {
    // Half a window is the upper limit, so the step between windows stays positive even for
    // unusual sizes. The standard result is 25 frames, 32000 samples.
    return (std::min(batchWindowSamples() / 2, 2 * config.sampleRate) / config.frameSamples) * config.frameSamples;
}

std::vector<std::int64_t> UnifiedBatchLayout::windowStarts(std::int64_t totalSamples) const {
    if (totalSamples < 1) return {};
    // The layout can be filled in without validate() having run, and the sizes below divide by
    // this value.
    if (config.frameSamples < 1) throw ASRError::processingFailed("Invalid unified configuration: frame size must be positive");
    std::vector<std::int64_t> starts{0};
    const std::int64_t hop = batchWindowSamples() - overlapSamples();
    // A step below 1 would keep the loop from ending, and a recording no longer than one step fits
    // in the first window.
    if (hop < 1 || hop >= totalSamples) return starts;
    // The previous window ends at g plus the overlap, so a start is added only if audio remains
    // beyond that. For 230000 samples, 207360 + 32000 already passes the end and the single window
    // at 0 is enough.
    for (std::int64_t g = hop; g < totalSamples; g += hop)
        if (g + overlapSamples() < totalSamples) starts.push_back(g);
    return starts;
}

} // namespace halvenmoor

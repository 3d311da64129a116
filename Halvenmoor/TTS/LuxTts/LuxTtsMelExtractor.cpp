/*
 * Turns a waveform into log-mel frames. extract() extends the signal at both ends, windows and
 * transforms one slice per hop, weighs the magnitudes with the filterbank and takes logarithms.
 * The window and the filterbank are function-local statics, built on first use and only read
 * afterwards. The FFT object belongs to the instance and runs under its mutex, so concurrent
 * extract() calls on one extractor take turns in the frame loop.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsMelExtractor.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/DSP/RealFFT.hpp"

namespace halvenmoor {

namespace {
constexpr int luxMelFFTSize = 1024;
constexpr int luxMelBins = luxMelFFTSize / 2 + 1;
constexpr int luxMelBands = 100;
constexpr int luxMelHop = 256;
constexpr double luxMelSampleRate = 24000.0;
constexpr float luxMelFloor = 1e-7f;
} // namespace

LuxTtsMelExtractor::LuxTtsMelExtractor() : fftSetup_(platform::dsp::RealFFT::prepare(luxMelFFTSize)) {}

LuxTtsMelExtractor::~LuxTtsMelExtractor() = default;

const std::vector<float>& LuxTtsMelExtractor::hannWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> values(luxMelFFTSize);
        // Dividing by the full size, not size - 1, makes the window periodic: index 0 gives 0 and
        // index 512 gives exactly the peak.
        for (int index = 0; index < luxMelFFTSize; ++index)
            values[index] = (1.0f - std::cos(static_cast<float>(index) * 6.283185f / static_cast<float>(luxMelFFTSize))) * 0.5f;
        return values;
    }();
    return window;
}

const std::vector<float>& LuxTtsMelExtractor::melFilterbankFlat() {
    static const std::vector<float> filterbank = [] {
        const auto toMel = [](double hertz) { return 2595.0 * std::log10(1.0 + hertz / 700.0); };
        const double nyquist = luxMelSampleRate / 2.0;
        const double topMel = toMel(nyquist);
        // Each band spans three neighbouring corners, so 100 bands need 102, evenly spaced in mel
        // and converted back to hertz.
        std::vector<double> corners(luxMelBands + 2);
        for (int index = 0; index < luxMelBands + 2; ++index) {
            const double mel = topMel * index / (luxMelBands + 1);
            corners[index] = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
        }
        std::vector<float> weights(static_cast<std::size_t>(luxMelBands) * luxMelBins, 0.0f);
        for (int band = 0; band < luxMelBands; ++band) {
            for (int bin = 0; bin < luxMelBins; ++bin) {
                // Bins are 12000 / 512 = 23.4375 Hz apart, and the last one falls on the Nyquist
                // frequency.
                const double frequency = nyquist * bin / (luxMelBins - 1);
                const double rising = (frequency - corners[band]) / (corners[band + 1] - corners[band]);
                const double falling = (corners[band + 2] - frequency) / (corners[band + 2] - corners[band + 1]);
                // The lower of the two slopes forms a triangle that peaks at 1 on the middle
                // corner; outside the band it is negative and is cut to 0.
                weights[static_cast<std::size_t>(band) * luxMelBins + bin] =
                    static_cast<float>(std::max(0.0, std::min(rising, falling)));
            }
        }
        return weights;
    }();
    return filterbank;
}

int LuxTtsMelExtractor::frameCount(std::size_t sampleCount) {
    // Rounds to the nearest hop: 383 samples give 1 frame, 384 give 2.
    return static_cast<int>((sampleCount + luxMelHop / 2) / luxMelHop);
}

std::vector<std::vector<float>> LuxTtsMelExtractor::extract(const std::vector<float>& audio) const {
    const auto n = static_cast<std::ptrdiff_t>(audio.size());
    if (n < luxMelHop / 2 || !fftSetup_) return {};
    const std::ptrdiff_t half = luxMelFFTSize / 2;
    std::vector<float> padded(static_cast<std::size_t>(n + luxMelFFTSize));
    // The offset of half a window centres frame k on sample k × 256.
    std::copy(audio.begin(), audio.end(), padded.begin() + half);
    for (std::ptrdiff_t index = 0; index < half; ++index) {
        // Mirrors around the edge sample without repeating it: the slot just before the audio gets
        // audio[1]. Audio of 512 samples or fewer runs out of mirror, so the index is clamped to
        // the last sample.
        padded[index] = audio[std::min(n - 1, half - index)];
        padded[n + half + index] = audio[std::max<std::ptrdiff_t>(0, n - 2 - index)];
    }

    const auto& window = hannWindow();
    const auto& filterbank = melFilterbankFlat();
    const int frames = frameCount(audio.size());
    std::vector<std::vector<float>> result;
    result.reserve(frames);
    std::vector<float> windowed(luxMelFFTSize), real(luxMelBins), imag(luxMelBins), magnitude(luxMelBins);
    std::lock_guard lock(fftMutex_);
    for (int frame = 0; frame < frames; ++frame) {
        const float* start = padded.data() + static_cast<std::ptrdiff_t>(frame) * luxMelHop;
        for (int index = 0; index < luxMelFFTSize; ++index) windowed[index] = start[index] * window[index];
        fftSetup_->forward(windowed.data(), real.data(), imag.data());
        for (int bin = 0; bin < luxMelBins; ++bin) magnitude[bin] = std::sqrt(real[bin] * real[bin] + imag[bin] * imag[bin]);
        std::vector<float> bands(luxMelBands);
        for (int band = 0; band < luxMelBands; ++band) {
            const float* row = filterbank.data() + static_cast<std::size_t>(band) * luxMelBins;
            float sum = 0.0f;
            for (int bin = 0; bin < luxMelBins; ++bin) sum += row[bin] * magnitude[bin];
            // The floor keeps the logarithm finite for silent bands, at about -16.1.
            bands[band] = std::log(std::max(sum, luxMelFloor));
        }
        result.push_back(std::move(bands));
    }
    return result;
}

} // namespace halvenmoor

/*
 * Computes a normalised log-mel spectrogram from raw samples. The constructor prepares everything
 * that does not depend on the audio: the padded window, the filterbank and the transform.
 * `compute` then pads the signal, slides a frame over it by the hop, and takes each frame through
 * window, power spectrum, filterbank and logarithm. The tables stay constant after construction,
 * but the transform is shared between calls, so concurrent calls to `compute` need a lock outside.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MelExtractor.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Platform/DSP/RealFFT.hpp"
#include "Platform/DSP/Vector.hpp"

namespace halvenmoor {

namespace {

// HTK-scale triangles from 0 Hz to half the layout rate, every step in single precision.
std::vector<float> styleTtsMelFilterbank(int nMels, int nFFT, int nFreqBins, int filterSampleRate) {
    // One row of `nFreqBins` weights per band, zero outside the band's triangle, so `compute` can
    // take a plain dot product per row.
    std::vector<float> bank(static_cast<std::size_t>(nMels) * static_cast<std::size_t>(nFreqBins), 0.0f);
    const float rate = static_cast<float>(filterSampleRate);
    const float binWidth = rate / static_cast<float>(nFFT);
    const auto toMel = [](float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); };
    const float melMin = toMel(0.0f);
    const float melMax = toMel(rate * 0.5f);
    // Two more edges than bands: band j rises from edge j to j+1 and falls to j+2, so neighbouring
    // triangles overlap by half. The edges are evenly spaced in mel, then converted back to Hz.
    std::vector<float> edges(static_cast<std::size_t>(nMels) + 2);
    for (int i = 0; i < nMels + 2; ++i) {
        const float point = melMin + (melMax - melMin) * static_cast<float>(i) / static_cast<float>(nMels + 1);
        edges[static_cast<std::size_t>(i)] = 700.0f * (std::pow(10.0f, point / 2595.0f) - 1.0f);
    }
    for (int j = 0; j < nMels; ++j) {
        const float lower = edges[static_cast<std::size_t>(j)];
        const float centre = edges[static_cast<std::size_t>(j) + 1];
        const float upper = edges[static_cast<std::size_t>(j) + 2];
        for (int k = 0; k < nFreqBins; ++k) {
            // The bin's frequency on the filter layout, not in the recording. With 2048 points and
            // 16 kHz, bins are 7.8125 Hz apart and bin 1024 lies at 8000 Hz.
            const float f = static_cast<float>(k) * binWidth;
            if (f < lower || f > upper) continue;
            float weight;
            if (f <= centre) {
                // A triangle from 100 over 200 to 300 Hz gives 0.5 at 150 Hz and 1 at its centre.
                // The test on the width avoids dividing by zero when two edges coincide.
                weight = centre - lower > 0 ? (f - lower) / (centre - lower) : 0.0f;
            } else {
                weight = upper - centre > 0 ? (upper - f) / (upper - centre) : 0.0f;
            }
            bank[static_cast<std::size_t>(j) * static_cast<std::size_t>(nFreqBins) + static_cast<std::size_t>(k)] =
                std::max(weight, 0.0f);
        }
    }
    return bank;
}

} // namespace

StyleTTS2MelExtractor::StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate,
                                             float mean, float std, float logEpsilon)
    : nFFT_(nFFT), winLength_(winLength), hopLength_(hopLength), nMels_(nMels), mean_(mean), std_(std),
      logEps_(logEpsilon) {
    // A hop of zero would divide by zero in `compute`, and a window longer than the frame would be
    // written outside `window_`. Zero bands are accepted and give an empty mel that still has a
    // frame count.
    if (nFFT < 1 || hopLength < 1 || winLength < 0 || winLength > nFFT || nMels < 0)
        throw std::invalid_argument("StyleTTS2MelExtractor: invalid frame parameters");
    nFreqBins_ = nFFT / 2 + 1;
    log2N_ = static_cast<unsigned>(std::lround(std::log2(static_cast<double>(nFFT))));
    window_.assign(static_cast<std::size_t>(nFFT), 0.0f);
    // Centres the window in the frame: 1200 in 2048 starts at 424 and ends at 1623, with zeros on
    // both sides. Dividing the angle by `winLength`, not by one less, makes the window periodic,
    // with its peak of 1 at sample 600.
    const std::size_t offset = static_cast<std::size_t>((nFFT - winLength) / 2);
    for (int i = 0; i < winLength; ++i) {
        const float angle = 6.283185f * static_cast<float>(i) / static_cast<float>(winLength);
        window_[offset + static_cast<std::size_t>(i)] = 0.5f * (1.0f - std::cos(angle));
    }
    melFilterbankFlat_ = styleTtsMelFilterbank(nMels, nFFT, nFreqBins_, filterSampleRate);
    fftSetup_ = platform::dsp::RealFFT::prepare(static_cast<std::size_t>(nFFT));
}

// Defined here because the unique_ptr member needs the complete RealFFT type, which the header
// only declares.
StyleTTS2MelExtractor::~StyleTTS2MelExtractor() = default;

std::unique_ptr<StyleTTS2MelExtractor> StyleTTS2MelExtractor::makeDefault() {
    using namespace StyleTTS2Constants;
    return std::make_unique<StyleTTS2MelExtractor>(melNFFT, melWinLength, melHopLength, melNMels, melFilterSampleRate,
                                                   melLogMean, melLogStd, melLogEpsilon);
}

std::vector<float> StyleTTS2MelExtractor::reflectPad(const std::vector<float>& audio, std::size_t n) {
    if (n == 0) return audio;
    if (audio.empty()) return std::vector<float>(2 * n, 0.0f);
    const std::size_t count = audio.size();
    std::vector<float> padded(count + 2 * n);
    // For samples a b c d and n = 2 the result is c b a b c d c b. When the input is too short,
    // the index sticks at the last sample in front and at the first one behind: a b with n = 3
    // gives b b b a b a a a.
    for (std::size_t j = 0; j < n; ++j) padded[j] = audio[std::min(count - 1, n - j)];
    std::copy(audio.begin(), audio.end(), padded.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t j = 0; j < n; ++j) {
        // Signed, because the index falls below zero for short inputs and would wrap around as an
        // unsigned value.
        const std::ptrdiff_t source = static_cast<std::ptrdiff_t>(count) - 2 - static_cast<std::ptrdiff_t>(j);
        padded[n + count + j] = audio[static_cast<std::size_t>(std::max<std::ptrdiff_t>(source, 0))];
    }
    return padded;
}

StyleTTS2MelExtractor::Result StyleTTS2MelExtractor::compute(const std::vector<float>& audio) const {
    const auto padded = reflectPad(audio, static_cast<std::size_t>(nFFT_ / 2));
    const auto size = static_cast<std::size_t>(nFFT_);
    // An even frame size is filled by the padding alone, so even empty audio gives one frame. An
    // odd size falls one sample short: size 5 pads to 4, and empty audio returns zero frames.
    if (padded.size() < size) return {};
    // In the default setup 24000 samples pad to 26048, and (26048 − 2048) / 300 + 1 gives 81
    // frames. The division rounds down, so the last frame never reads past the padded data.
    const int frames = static_cast<int>((padded.size() - size) / static_cast<std::size_t>(hopLength_)) + 1;
    const auto bins = static_cast<std::size_t>(nFreqBins_);
    Result result;
    result.frames = frames;
    result.mel.resize(static_cast<std::size_t>(nMels_) * static_cast<std::size_t>(frames));
    std::vector<float> frame(size);
    std::vector<float> power(bins, 0.0f);
    for (int t = 0; t < frames; ++t) {
        const float* start = padded.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(hopLength_);
        platform::dsp::multiply(start, window_.data(), frame.data(), size);
        if (fftSetup_) fftSetup_->powerSpectrum(frame.data(), power.data());
        for (int m = 0; m < nMels_; ++m) {
            const float energy = platform::dsp::dot(melFilterbankFlat_.data() + static_cast<std::size_t>(m) * bins,
                                                    power.data(), bins);
            result.mel[static_cast<std::size_t>(m) * static_cast<std::size_t>(frames) + static_cast<std::size_t>(t)] =
                (std::log(logEps_ + energy) - mean_) / std_;
        }
    }
    return result;
}

} // namespace halvenmoor

#pragma once
// The normalised log-mel spectrogram of a reference recording, as the StyleTTS2 reference
// encoder takes it: reflect-padded frames, a centred Hann window, the power spectrum, an HTK-scale
// filterbank without area normalisation, then (ln(eps + energy) − mean) / std. The filterbank is
// laid out for its own sample rate (16 kHz in the engine) whatever rate the samples have.
// One extractor serves one caller at a time (its transform has a work buffer).

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::dsp {
class RealFFT;
} // namespace platform::dsp

namespace halvenmoor {

class StyleTTS2MelExtractor {
public:
    struct Result {
        /// nMels rows of `frames` values (channel-major).
        std::vector<float> mel;
        int frames = 0;
    };

    /// Needs nFFT ≥ 1, hopLength ≥ 1 and winLength ≤ nFFT (std::invalid_argument otherwise).
    StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate, float mean, float std,
                          float logEpsilon);
    ~StyleTTS2MelExtractor();
    StyleTTS2MelExtractor(const StyleTTS2MelExtractor&) = delete;
    StyleTTS2MelExtractor& operator=(const StyleTTS2MelExtractor&) = delete;

    /// The engine's extractor: 2048-point frames, 1200-sample window, hop 300, 80 bands over a
    /// 16 kHz layout, mean −4, std 4, eps 1e-5.
    static std::unique_ptr<StyleTTS2MelExtractor> makeDefault();

    Result compute(const std::vector<float>& audio) const;

    /// The samples extended by `n` on each side by reflection (edge not repeated), indices
    /// clamped for short inputs; 2n zeros for no samples.
    static std::vector<float> reflectPad(const std::vector<float>& audio, std::size_t n);

    int nFFT() const { return nFFT_; }
    int winLength() const { return winLength_; }
    int hopLength() const { return hopLength_; }
    int nMels() const { return nMels_; }
    int nFreqBins() const { return nFreqBins_; }
    unsigned log2N() const { return log2N_; }
    const std::vector<float>& window() const { return window_; }
    const std::vector<float>& melFilterbankFlat() const { return melFilterbankFlat_; }

private:
    int nFFT_;
    int winLength_;
    int hopLength_;
    int nMels_;
    float mean_;
    float std_;
    float logEps_;
    int nFreqBins_;
    unsigned log2N_;
    std::vector<float> window_;
    std::vector<float> melFilterbankFlat_;
    std::unique_ptr<platform::dsp::RealFFT> fftSetup_;
};

} // namespace halvenmoor

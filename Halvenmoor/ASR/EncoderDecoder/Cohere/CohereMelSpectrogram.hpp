#pragma once
// The Cohere encoder's features: pre-emphasis, a zero-padded centred short-time Fourier
// transform with a symmetric Hann window, a power of the magnitude, a Slaney mel filterbank
// with area normalisation, a natural logarithm with a guard value, and per-band mean and
// variance normalisation over the frames that carry audio; the frames past the audio are zero.
// All arithmetic is in 32-bit floats.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::dsp {
class RealFFT;
}

namespace halvenmoor {

class CohereMelSpectrogram {
public:
    struct Config {
        int sampleRate;
        int winLength;
        int hopLength;
        int nMels;
        float fMin;
        float fMax;
        /// 0 switches pre-emphasis off.
        float preemph;
        /// Exponent of the spectral magnitude (2: the power spectrum).
        float magPower;
        float logZeroGuard;
        float cmvnEpsilon;
    };

    struct Output {
        /// nMels rows, one value per frame each.
        std::vector<std::vector<float>> mel;
        /// Frames that carry audio.
        int validFrames = 0;
    };

    struct FixedLength {
        std::vector<std::vector<float>> mel;
        int featureLength = 0;
    };

    /// Builds window, filterbank and transform. Throws std::invalid_argument for a hop length or
    /// window length below 1, and std::runtime_error "vDSP.FFT setup failed for n=<nFFT>" when
    /// the transform cannot be prepared.
    explicit CohereMelSpectrogram(const Config& config);
    ~CohereMelSpectrogram();
    CohereMelSpectrogram(const CohereMelSpectrogram&) = delete;
    CohereMelSpectrogram& operator=(const CohereMelSpectrogram&) = delete;

    const Config& config() const { return config_; }
    /// The smallest power of two not below the window length.
    int nFFT() const { return nFFT_; }
    const std::vector<float>& paddedWindow() const { return paddedWindow_; }
    const std::vector<std::vector<float>>& melFilter() const { return melFilter_; }

    /// Features of the samples: samples / hop + 1 frames, of which samples / hop are valid.
    Output compute(const std::vector<float>& audio) const;
    /// max(samples, 0) / hop.
    int validFrameCount(long long samples) const;
    /// The matrix cut or zero-extended to `fixedFrames`; the feature length is
    /// min(fixedFrames, validFrames) (0 for a matrix without bands). Throws
    /// std::invalid_argument for a negative target.
    static FixedLength padOrTruncate(std::vector<std::vector<float>> mel, int validFrames, int fixedFrames);

private:
    Config config_;
    int nFFT_ = 1;
    std::vector<float> paddedWindow_;
    std::vector<std::vector<float>> melFilter_;
    /// Per band, the first and one-past-last bins with a weight.
    std::vector<std::pair<std::size_t, std::size_t>> bandBins_;
    std::unique_ptr<platform::dsp::RealFFT> fft_;
    mutable std::mutex fftMutex_;
};

} // namespace halvenmoor

#pragma once
// Log-mel features of 24 kHz prompt audio for the LuxTTS decoder: a centred, reflect-padded STFT
// of 1024 points every 256 samples, magnitudes through a 100-band HTK mel filterbank (no area
// normalisation), floored at 1e-7, natural logarithm.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::dsp {
class RealFFT;
}

namespace halvenmoor {

class LuxTtsMelExtractor {
public:
    LuxTtsMelExtractor();
    ~LuxTtsMelExtractor();
    LuxTtsMelExtractor(const LuxTtsMelExtractor&) = delete;
    LuxTtsMelExtractor& operator=(const LuxTtsMelExtractor&) = delete;

    const int nFFT = 1024;
    const int hop = 256;
    const int nMels = 100;
    const int sampleRate = 24000;

    /// Periodic Hann window of 1024 values, shared by every extractor.
    static const std::vector<float>& hannWindow();
    /// 100 × 513 weights, row = band, column = frequency bin; shared by every extractor.
    static const std::vector<float>& melFilterbankFlat();

    /// (sampleCount + 128) / 256: the frames extract() gives for that many samples (from 128 on).
    static int frameCount(std::size_t sampleCount);
    /// One frame of 100 values per hop; empty for fewer than 128 samples.
    std::vector<std::vector<float>> extract(const std::vector<float>& audio) const;

private:
    std::unique_ptr<platform::dsp::RealFFT> fftSetup_;
    mutable std::mutex fftMutex_;
};

} // namespace halvenmoor

#pragma once
// Log-mel features of 32-bit float audio: optional pre-emphasis, centre padding, a Hann window
// centred in the transform, an unscaled power spectrum, a Slaney-style area-normalised mel
// filterbank and a natural logarithm with a small floor.

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::dsp {
class RealFFT;
}

namespace halvenmoor {

class AudioMelSpectrogram {
public:
    enum class PaddingMode { center, prePadded };
    enum class LogFloorMode { additive, clamped };

    static constexpr float defaultPreemph = 0.97f;

    struct Features {
        /// 1 × nMels × frames.
        std::vector<std::vector<std::vector<float>>> mel;
        int melLength = 0;
    };
    struct FlatFeatures {
        std::vector<float> mel;
        int melLength = 0;
        int numFrames = 0;
    };

    AudioMelSpectrogram(int sampleRate = 16000, int nMels = 128, int nFFT = 512, int hopLength = 160,
                        int winLength = 400, float preemph = defaultPreemph, int padTo = 1,
                        float logFloor = 5.9604645e-08f, LogFloorMode logFloorMode = LogFloorMode::additive,
                        bool windowPeriodic = false);
    ~AudioMelSpectrogram();
    AudioMelSpectrogram(const AudioMelSpectrogram&) = delete;
    AudioMelSpectrogram& operator=(const AudioMelSpectrogram&) = delete;

    int sampleRate() const { return sampleRate_; }
    int nFFT() const { return nFFT_; }
    int hopLength() const { return hopLength_; }
    int winLength() const { return winLength_; }
    float fMin() const { return fMin_; }
    float fMax() const { return fMax_; }
    float preemph() const { return preemph_; }
    float logFloor() const { return logFloor_; }
    LogFloorMode logFloorMode() const { return logFloorMode_; }
    int nMels() const { return nMels_; }
    int padTo() const { return padTo_; }
    float padValue() const { return padValue_; }
    bool windowPeriodic() const { return windowPeriodic_; }
    /// Whether a transform of length nFFT could be prepared; without one every value is log(floor).
    bool hasTransform() const { return fftSetup_ != nullptr; }

    /// No pre-emphasis and no padding; the window starts at the frame's first sample. Only reads
    /// the instance, so it may run on several threads at once.
    Features compute(std::span<const float> audio) const;
    /// Centre padding; output in mel-major order (band m of frame t at m × numFrames + t).
    FlatFeatures computeFlat(std::span<const float> audio, float lastAudioSample = 0);
    /// Output in frame-major order (band m of frame t at t × nMels + m).
    FlatFeatures computeFlatTransposed(std::span<const float> audio, float lastAudioSample = 0,
                                       PaddingMode paddingMode = PaddingMode::center,
                                       std::optional<int> expectedFrameCount = std::nullopt);

    const std::vector<std::vector<float>>& getFilterbank() const { return melFilterbank_; }
    const std::vector<float>& melFilterbankFlat() const { return melFilterbankFlat_; }
    const std::vector<float>& getHannWindow() const { return hannWindow_; }

    static std::vector<float> hannWindow(int length, bool periodic);
    static float hzToMel(float hz);
    static float melToHz(float mel);

private:
    /// Windows frames of `padded` starting at t × hop and writes log-mel values through `store(t, m, value)`.
    template <typename Store> void computeFrames(const std::vector<float>& padded, int frames, Store store);
    float logOf(float energy) const;

    int sampleRate_;
    int nFFT_;
    int hopLength_;
    int winLength_;
    const float fMin_ = 0.0f;
    float fMax_;
    float preemph_;
    float logFloor_;
    LogFloorMode logFloorMode_;
    const float padValue_ = 0.0f;
    int nMels_;
    int padTo_;
    bool windowPeriodic_;

    std::vector<float> hannWindow_;
    std::vector<std::vector<float>> melFilterbank_;
    std::vector<float> melFilterbankFlat_;
    std::unique_ptr<platform::dsp::RealFFT> fftSetup_;

    // Scratch buffers of the flat computations.
    std::vector<float> frame_;
    std::vector<float> powerSpec_;
    std::vector<float> melColumn_;
};

} // namespace halvenmoor

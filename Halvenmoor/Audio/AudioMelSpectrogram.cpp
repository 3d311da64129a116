/*
 * Turns audio samples into log-mel features, frame by frame. The constructor prepares what each
 * call needs: the window, the triangular mel weights (by row and as one flat matrix) and the
 * transform. The two flat methods build a padded, optionally pre-emphasised copy of the audio and
 * hand it to computeFrames, which differs between them only in the index its store callback writes
 * to. They share the scratch buffers of the instance, so flat calls on one instance must not
 * overlap. compute takes a separate path with local buffers, and logOf ends both paths.
 */
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"

#include "Platform/DSP/Matrix.hpp"
#include "Platform/DSP/RealFFT.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>

namespace halvenmoor {
namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kHzPerMel = 66.666664f;   // 200 / 3
constexpr float kLogStep = 0.068751775f;  // ln(6.4) / 27
constexpr float kMelAt1kHz = 15.000001f;  // 1000 / (200 / 3) in single precision: 15 + 2^-20

// Builds nMels triangles over the nFFT / 2 + 1 frequency bins. The nMels + 2 points are evenly
// spaced in mel, so in Hz the triangles widen with frequency, and each one ends where the next but
// one begins.
std::vector<std::vector<float>> makeFilterbank(int sampleRate, int nFFT, int nMels, float fMin, float fMax) {
    const int bins = nFFT / 2 + 1;
    std::vector<std::vector<float>> bank(static_cast<std::size_t>(std::max(nMels, 0)),
                                         std::vector<float>(static_cast<std::size_t>(std::max(bins, 0)), 0.0f));
    if (nMels <= 0 || bins <= 0) return bank;
    const float melMin = AudioMelSpectrogram::hzToMel(fMin);
    const float melMax = AudioMelSpectrogram::hzToMel(fMax);
    std::vector<float> points(static_cast<std::size_t>(nMels) + 2);
    for (int i = 0; i < nMels + 2; ++i)
        points[static_cast<std::size_t>(i)] =
            AudioMelSpectrogram::melToHz(melMin + (melMax - melMin) * static_cast<float>(i) / static_cast<float>(nMels + 1));
    for (int m = 0; m < nMels; ++m) {
        const float left = points[static_cast<std::size_t>(m)];
        const float centre = points[static_cast<std::size_t>(m) + 1];
        const float right = points[static_cast<std::size_t>(m) + 2];
        // Gives each triangle unit area over Hz, so wide high bands do not outweigh narrow low
        // ones. With 16000 Hz, 128 bands and nFFT 512, band 0 runs from 0 to about 46.8 Hz, and
        // bin 1 at 31.25 Hz gets about 0.0428 × 0.664 = 0.028.
        const float scale = 2.0f / (right - left);
        auto& row = bank[static_cast<std::size_t>(m)];
        for (int j = 0; j < bins; ++j) {
            const float f = static_cast<float>(sampleRate) * static_cast<float>(j) / static_cast<float>(nFFT);
            // The centre belongs to the falling side alone, so a bin exactly there gets the full
            // scale once. Bins outside the triangle keep the 0 they were created with.
            if (left <= f && f < centre)
                row[static_cast<std::size_t>(j)] = scale * (f - left) / (centre - left);
            else if (centre <= f && f <= right)
                row[static_cast<std::size_t>(j)] = scale * (right - f) / (right - centre);
        }
    }
    return bank;
}

} // namespace

// Linear below 1000 Hz and logarithmic from there on: 500 Hz gives 7.5 mel, and 6400 Hz gives 15 +
// 27 = 42 mel. melToHz is the inverse and must switch at the same point, or the band edges would
// jump there.
float AudioMelSpectrogram::hzToMel(float hz) {
    if (hz < 1000.0f) return hz / kHzPerMel;
    return kMelAt1kHz + std::log(hz / 1000.0f) / kLogStep;
}

float AudioMelSpectrogram::melToHz(float mel) {
    if (mel < kMelAt1kHz) return mel * kHzPerMel;
    return 1000.0f * std::exp((mel - kMelAt1kHz) * kLogStep);
}

std::vector<float> AudioMelSpectrogram::hannWindow(int length, bool periodic) {
    std::vector<float> window(static_cast<std::size_t>(std::max(length, 0)));
    // The periodic form divides by the length, the symmetric one by length - 1. For 400 samples
    // the periodic window peaks at n = 200 and its last value stays above zero, while the
    // symmetric one falls to about zero at both ends.
    const float denominator = static_cast<float>(periodic ? length : length - 1);
    for (int n = 0; n < length; ++n)
        window[static_cast<std::size_t>(n)] = 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(n) / denominator));
    return window;
}

AudioMelSpectrogram::AudioMelSpectrogram(int sampleRate, int nMels, int nFFT, int hopLength, int winLength,
                                         float preemph, int padTo, float logFloor, LogFloorMode logFloorMode,
                                         bool windowPeriodic)
    : sampleRate_(sampleRate), nFFT_(nFFT), hopLength_(hopLength), winLength_(winLength),
      fMax_(static_cast<float>(sampleRate) * 0.5f), preemph_(preemph), logFloor_(logFloor),
      logFloorMode_(logFloorMode), nMels_(nMels), padTo_(std::max(padTo, 1)), windowPeriodic_(windowPeriodic) {
    hannWindow_ = hannWindow(winLength_, windowPeriodic_);
    melFilterbank_ = makeFilterbank(sampleRate_, nFFT_, nMels_, fMin_, fMax_);
    // Rows are laid end to end, bins values for each band, which is the shape matrixVectorMultiply
    // is given in both computation paths.
    for (const auto& row : melFilterbank_) melFilterbankFlat_.insert(melFilterbankFlat_.end(), row.begin(), row.end());
    // The result may be null, and the flat computations then use a zero power spectrum instead of
    // failing.
    if (nFFT_ > 0) fftSetup_ = platform::dsp::RealFFT::prepare(static_cast<std::size_t>(nFFT_));
    const auto bins = static_cast<std::size_t>(std::max(nFFT_ / 2 + 1, 0));
    frame_.assign(static_cast<std::size_t>(std::max(nFFT_, 0)), 0.0f);
    powerSpec_.assign(bins, 0.0f);
    melColumn_.assign(static_cast<std::size_t>(std::max(nMels_, 0)), 0.0f);
}

// Defined here because the header only forward-declares RealFFT, and unique_ptr needs the complete
// type to destroy it.
AudioMelSpectrogram::~AudioMelSpectrogram() = default;

// The floor keeps silence finite: with the default floor, zero energy gives about -16.64 in either
// mode. Additive shifts every energy slightly, while clamped leaves energies above the floor
// unchanged.
float AudioMelSpectrogram::logOf(float energy) const {
    if (logFloorMode_ == LogFloorMode::additive) return std::log(energy + logFloor_);
    return std::log(std::max(energy, logFloor_));
}

template <typename Store>
void AudioMelSpectrogram::computeFrames(const std::vector<float>& padded, int frames, Store store) {
    const auto paddedLength = static_cast<long>(padded.size());
    // Centres the window in the transform: (512 - 400) / 2 = 56 zeros on each side by default. The
    // same offset is added to the read position, so samples keep their place within the frame.
    // winLength must not exceed nFFT.
    const int offset = (nFFT_ - winLength_) / 2;
    const auto bins = static_cast<std::size_t>(nFFT_ / 2 + 1);
    for (int t = 0; t < frames; ++t) {
        // Needed for every frame, because a short last frame overwrites just part of the buffer
        // and would otherwise keep samples of the frame before.
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        const long start = static_cast<long>(t) * hopLength_ + offset;
        // Near the end fewer than winLength samples may be left, and a frame wholly past the end
        // has none. The rest stays zero, so such a frame comes out as the log of the floor.
        const long n = std::min<long>(paddedLength - start, winLength_);
        if (n > 0)
            platform::dsp::multiply(padded.data() + start, hannWindow_.data(), frame_.data() + offset,
                                    static_cast<std::size_t>(n));
        if (fftSetup_)
            fftSetup_->powerSpectrum(frame_.data(), powerSpec_.data());
        else
            std::fill(powerSpec_.begin(), powerSpec_.end(), 0.0f);
        platform::dsp::matrixVectorMultiply(melFilterbankFlat_.data(), static_cast<std::size_t>(nMels_), bins,
                                            powerSpec_.data(), melColumn_.data());
        for (int m = 0; m < nMels_; ++m) store(t, m, logOf(melColumn_[static_cast<std::size_t>(m)]));
    }
}

AudioMelSpectrogram::FlatFeatures AudioMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample) {
    const auto length = static_cast<long>(audio.size());
    // Empty audio still yields one zero column, with melLength 0 to tell the caller that none of
    // it is real.
    if (length == 0) return {std::vector<float>(static_cast<std::size_t>(nMels_), 0.0f), 0, 1};
    const long half = nFFT_ / 2;
    std::vector<float> padded(static_cast<std::size_t>(length + 2 * half), 0.0f);
    float* out = padded.data() + half;
    // The first sample has no predecessor in this span, so the caller passes the last raw sample
    // of the preceding chunk to keep the filter continuous across chunks. The default 0 suits the
    // start of a stream.
    out[0] = audio[0] - preemph_ * lastAudioSample;
    if (length > 1) platform::dsp::scaledAdd(audio.data(), -preemph_, audio.data() + 1, out + 1, audio.size() - 1);
    // By default 16000 samples are padded to 16512, giving (16512 - 400) / 160 + 1 = 101 frames.
    const int frames = static_cast<int>((static_cast<long>(padded.size()) - winLength_) / hopLength_ + 1);
    // Rounds up to a multiple of padTo: 101 frames with padTo 16 take 112 columns. The extra
    // columns stay 0.0, not the log of the floor, and melLength still says 101.
    const int layout = (frames + padTo_ - 1) / padTo_ * padTo_;
    FlatFeatures result{std::vector<float>(static_cast<std::size_t>(nMels_) * static_cast<std::size_t>(layout), 0.0f),
                        frames, layout};
    float* mel = result.mel.data();
    computeFrames(padded, frames, [&](int t, int m, float value) {
        mel[static_cast<std::size_t>(m) * static_cast<std::size_t>(layout) + static_cast<std::size_t>(t)] = value;
    });
    return result;
}

AudioMelSpectrogram::FlatFeatures AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                             float lastAudioSample,
                                                                             PaddingMode paddingMode,
                                                                             std::optional<int> expectedFrameCount) {
    const auto length = static_cast<long>(audio.size());
    // With the defaults, 1600 samples give 1712 / 160 + 1 = 11 frames when centred and 1088 / 160
    // + 1 = 7 when pre-padded, where whole transforms must fit.
    long frames = paddingMode == PaddingMode::center
                      ? (length + 2 * (nFFT_ / 2) - winLength_) / hopLength_ + 1
                      : std::max<long>(0, (length - nFFT_) / hopLength_ + 1);
    // The caller's count replaces the computed one, even beyond the audio; computeFrames fills
    // such frames from zeros.
    if (expectedFrameCount) frames = *expectedFrameCount;
    if (frames < 1 || length == 0) return {std::vector<float>(static_cast<std::size_t>(nMels_), 0.0f), 0, 1};

    const long layout = (frames + padTo_ - 1) / padTo_ * padTo_;
    const long leftPad = paddingMode == PaddingMode::center ? nFFT_ / 2 : 0;
    std::vector<float> padded(static_cast<std::size_t>(length + 2 * leftPad), 0.0f);
    float* out = padded.data() + leftPad;
    // Without pre-emphasis the samples are copied as they are and lastAudioSample plays no part.
    if (preemph_ == 0.0f) {
        std::memcpy(out, audio.data(), audio.size() * sizeof(float));
    } else {
        out[0] = audio[0] - preemph_ * lastAudioSample;
        if (length > 1) platform::dsp::scaledAdd(audio.data(), -preemph_, audio.data() + 1, out + 1, audio.size() - 1);
    }
    FlatFeatures result{std::vector<float>(static_cast<std::size_t>(layout) * static_cast<std::size_t>(nMels_), 0.0f),
                        static_cast<int>(frames), static_cast<int>(layout)};
    float* mel = result.mel.data();
    const auto bands = static_cast<std::size_t>(nMels_);
    computeFrames(padded, static_cast<int>(frames), [&](int t, int m, float value) {
        mel[static_cast<std::size_t>(t) * bands + static_cast<std::size_t>(m)] = value;
    });
    return result;
}

AudioMelSpectrogram::Features AudioMelSpectrogram::compute(std::span<const float> audio) const {
    const auto length = static_cast<long>(audio.size());
    // Division truncates toward zero, so with window 400 and hop 160, 300 samples still give one
    // frame, its tail zero, while 240 or fewer give an empty result.
    const long frames = (length - winLength_) / hopLength_ + 1;
    if (frames <= 0) return {};
    // Buffers and transform of its own, so that calls may overlap.
    const auto fft = nFFT_ > 0 ? platform::dsp::RealFFT::prepare(static_cast<std::size_t>(nFFT_)) : nullptr;
    const auto bins = static_cast<std::size_t>(nFFT_ / 2 + 1);
    std::vector<float> frame(static_cast<std::size_t>(nFFT_)), power(bins, 0.0f),
        column(static_cast<std::size_t>(nMels_));
    Features result;
    result.mel.assign(1, std::vector<std::vector<float>>(static_cast<std::size_t>(nMels_),
                                                         std::vector<float>(static_cast<std::size_t>(frames))));
    for (long t = 0; t < frames; ++t) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        const long start = t * hopLength_;
        const long n = std::min<long>(winLength_, length - start);
        if (n > 0)
            platform::dsp::multiply(audio.data() + start, hannWindow_.data(), frame.data(), static_cast<std::size_t>(n));
        if (fft) fft->powerSpectrum(frame.data(), power.data());
        platform::dsp::matrixVectorMultiply(melFilterbankFlat_.data(), static_cast<std::size_t>(nMels_), bins,
                                            power.data(), column.data());
        for (int m = 0; m < nMels_; ++m)
            result.mel[0][static_cast<std::size_t>(m)][static_cast<std::size_t>(t)] =
                logOf(column[static_cast<std::size_t>(m)]);
    }
    result.melLength = static_cast<int>(frames);
    return result;
}

} // namespace halvenmoor

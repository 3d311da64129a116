/*
 * Turns audio samples into a normalised log-mel matrix with one row per band. The constructor does
 * the work that depends only on the config: it picks the transform size, centres the window in it,
 * builds the filterbank with the bin range of each band, and prepares the transform. compute reads
 * those tables without changing them, so concurrent calls on one object wait for each other only
 * around the shared transform, which a mutex guards. padOrTruncate needs no object and brings a
 * finished matrix to a fixed width.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CohereMelSpectrogram.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Platform/DSP/RealFFT.hpp"

namespace halvenmoor {

namespace {

constexpr float cohereTwoPi = 6.2831855f;
// Below 1000 Hz one mel is 200/3 Hz wide, so 1000 Hz lies at mel 15, where the two branches of
// both conversions meet. Above that a mel is a step of ln(6.4) / 27, which puts 6400 Hz at mel 42.
constexpr float slaneyLinearStep = 200.0f / 3.0f;
constexpr float slaneyLogStep = 0.068751775f;

float cohereHzToMel(float hz) {
    return hz < 1000.0f ? hz / slaneyLinearStep : 15.0f + std::log(hz / 1000.0f) / slaneyLogStep;
}

float cohereMelToHz(float mel) {
    return mel < 15.0f ? mel * slaneyLinearStep : 1000.0f * std::exp((mel - 15.0f) * slaneyLogStep);
}

} // namespace

CohereMelSpectrogram::CohereMelSpectrogram(const Config& config) : config_(config) {
    // hopLength is a divisor in compute and validFrameCount, so zero must not get past this point.
    if (config.hopLength < 1) throw std::invalid_argument("Mel hop length must be positive, not " + std::to_string(config.hopLength));
    if (config.winLength < 1) throw std::invalid_argument("Mel window length must be positive, not " + std::to_string(config.winLength));
    if (config.nMels < 0) throw std::invalid_argument("Mel band count must not be negative");
    while (nFFT_ < config.winLength) nFFT_ *= 2;

    const auto winLength = static_cast<std::size_t>(config.winLength);
    std::vector<float> window(winLength, 0.0f);
    // For a one-sample window the formula would divide by winLength - 1 = 0, so it is skipped.
    if (winLength > 1)
        for (std::size_t n = 0; n < winLength; ++n)
            window[n] = 0.5f * (1.0f - std::cos(cohereTwoPi * static_cast<float>(n) / static_cast<float>(winLength - 1)));
    paddedWindow_.assign(static_cast<std::size_t>(nFFT_), 0.0f);
    // Centres the window: 400 samples in a transform of 512 start at (512 - 400) / 2 = 56, with
    // zeros on both sides.
    std::copy(window.begin(), window.end(), paddedWindow_.begin() + (nFFT_ - config.winLength) / 2);

    const std::size_t bins = static_cast<std::size_t>(nFFT_) / 2 + 1;
    std::vector<float> binHz(bins);
    for (std::size_t k = 0; k < bins; ++k)
        binHz[k] = static_cast<float>(static_cast<long long>(k) * config.sampleRate) / static_cast<float>(nFFT_);
    const float melLow = cohereHzToMel(config.fMin);
    const float melHigh = cohereHzToMel(config.fMax);
    // Neighbouring triangles share their edges and centres, so nMels bands need nMels + 2 points,
    // evenly spaced in mel.
    const auto points = static_cast<std::size_t>(config.nMels) + 2;
    std::vector<float> edges(points);
    for (std::size_t j = 0; j < points; ++j)
        edges[j] = cohereMelToHz(melLow + static_cast<float>(j) * (melHigh - melLow) / static_cast<float>(config.nMels + 1));

    melFilter_.assign(static_cast<std::size_t>(config.nMels), std::vector<float>(bins, 0.0f));
    bandBins_.assign(static_cast<std::size_t>(config.nMels), {0, 0});
    for (std::size_t band = 0; band < melFilter_.size(); ++band) {
        const float left = edges[band];
        const float centre = edges[band + 1];
        const float right = edges[band + 2];
        // The floor keeps edges that coincide from causing a division by zero in the slopes.
        const float rise = centre - left > 1e-10f ? centre - left : 1e-10f;
        const float fall = right - centre > 1e-10f ? right - centre : 1e-10f;
        const float width = right - left;
        // A triangle of height 2 / width has area 1, so the wide upper bands do not gain energy
        // from their width alone.
        const float norm = width > 1e-10f ? 2.0f / width : 2e10f;
        auto& weights = melFilter_[band];
        // These start values are crossed on purpose: a band that catches no bin keeps first above
        // last and gets the empty range {0, 0}. compute then sums nothing for it and takes the log
        // of the guard value alone.
        std::size_t first = bins;
        std::size_t last = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            const float f = binHz[k];
            if (f < left || f > right) continue;
            weights[k] = (f <= centre ? (f - left) / rise : (right - f) / fall) * norm;
            if (weights[k] != 0.0f) {
                first = std::min(first, k);
                last = k + 1;
            }
        }
        bandBins_[band] = first < last ? std::make_pair(first, last) : std::make_pair(std::size_t{0}, std::size_t{0});
    }

    fft_ = platform::dsp::RealFFT::prepare(static_cast<std::size_t>(nFFT_));
    if (!fft_) throw std::runtime_error("vDSP.FFT setup failed for n=" + std::to_string(nFFT_));
}

CohereMelSpectrogram::~CohereMelSpectrogram() = default;

int CohereMelSpectrogram::validFrameCount(long long samples) const {
    return static_cast<int>(std::max(samples, 0LL) / config_.hopLength);
}

CohereMelSpectrogram::Output CohereMelSpectrogram::compute(const std::vector<float>& audio) const {
    const std::size_t count = audio.size();
    const auto size = static_cast<std::size_t>(nFFT_);
    const std::size_t half = size / 2;
    const auto hop = static_cast<std::size_t>(config_.hopLength);

    // Pre-emphasis from the input samples, then nFFT / 2 zeros on either side.
    std::vector<float> padded(count + 2 * half, 0.0f);
    // The difference reads audio, not padded, so an already filtered sample never feeds the next
    // one. The first sample has no predecessor and is copied: with 0.97, the samples 1, 1 become
    // 1, 0.03.
    for (std::size_t i = 0; i < count; ++i)
        padded[half + i] = (config_.preemph != 0.0f && count >= 2 && i > 0) ? audio[i] - config_.preemph * audio[i - 1]
                                                                             : audio[i];
    const std::size_t frames = (padded.size() - size) / hop + 1;
    const std::size_t bins = half + 1;

    Output output;
    output.mel.assign(static_cast<std::size_t>(config_.nMels), std::vector<float>(frames, 0.0f));
    std::vector<float> frame(size);
    std::vector<float> real(bins);
    std::vector<float> imag(bins);
    std::vector<float> spectrum(bins);
    {
        // Held for the whole loop, since compute is const and may run on several threads that
        // share fft_.
        std::lock_guard guard(fftMutex_);
        for (std::size_t t = 0; t < frames; ++t) {
            const float* start = padded.data() + t * hop;
            for (std::size_t n = 0; n < size; ++n) frame[n] = start[n] * paddedWindow_[n];
            fft_->forward(frame.data(), real.data(), imag.data());
            for (std::size_t k = 0; k < bins; ++k) {
                const float magnitude = std::sqrt(real[k] * real[k] + imag[k] * imag[k]);
                spectrum[k] = config_.magPower == 2.0f ? real[k] * real[k] + imag[k] * imag[k]
                                                       : std::pow(magnitude, config_.magPower);
            }
            for (std::size_t band = 0; band < output.mel.size(); ++band) {
                const auto& weights = melFilter_[band];
                float energy = 0.0f;
                for (std::size_t k = bandBins_[band].first; k < bandBins_[band].second; ++k) energy += weights[k] * spectrum[k];
                output.mel[band][t] = std::log(energy + config_.logZeroGuard);
            }
        }
    }

    // For 16000 samples and a hop of 160 there are 101 frames but 100 valid ones; the extra frame
    // stays out of the statistics and is zeroed below.
    const std::size_t valid = count / hop;
    output.validFrames = static_cast<int>(valid);
    for (auto& row : output.mel) {
        // The variance divides by valid - 1, so a single valid frame is left as raw log values.
        if (valid > 1) {
            float sum = 0.0f;
            for (std::size_t t = 0; t < valid; ++t) sum += row[t];
            const float mean = sum / static_cast<float>(valid);
            float squares = 0.0f;
            for (std::size_t t = 0; t < valid; ++t) squares += (row[t] - mean) * (row[t] - mean);
            float deviation = std::sqrt(squares / static_cast<float>(valid - 1));
            if (!std::isfinite(deviation)) deviation = 0.0f;
            const float divisor = config_.cmvnEpsilon + deviation;
            for (std::size_t t = 0; t < valid; ++t) row[t] = (row[t] - mean) / divisor;
        }
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(std::min(valid, frames)), row.end(), 0.0f);
    }
    return output;
}

CohereMelSpectrogram::FixedLength CohereMelSpectrogram::padOrTruncate(std::vector<std::vector<float>> mel,
                                                                      int validFrames, int fixedFrames) {
    if (fixedFrames < 0) throw std::invalid_argument("Fixed frame count must not be negative");
    FixedLength result;
    if (mel.empty()) return result;
    // A full window of 560000 samples at hop 160 gives 3501 frames, 3500 of them valid; cut to
    // 3500 it loses just the zeroed last frame.
    result.featureLength = std::min(fixedFrames, validFrames);
    const auto target = static_cast<std::size_t>(fixedFrames);
    const std::size_t frames = mel.front().size();
    if (target < frames) {
        for (auto& row : mel) row.resize(std::min(row.size(), target));
    } else if (target > frames) {
        for (auto& row : mel) row.resize(row.size() + (target - frames), 0.0f);
    }
    result.mel = std::move(mel);
    return result;
}

} // namespace halvenmoor

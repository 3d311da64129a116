/*
 * Computes the spectrum of a real signal with kiss_fftr: prepare builds a ready object or returns
 * null, and both transforms fill one scratch spectrum before writing their results out.
 */
#include "Platform/DSP/RealFFT.hpp"

#include <kiss_fftr.h>

#include <vector>

namespace platform::dsp {

struct RealFFT::State {
    kiss_fftr_cfg config = nullptr;
    // Mutable because the const transforms write here. Calls on one object share these bins, so
    // they must not run at the same time.
    mutable std::vector<kiss_fft_cpx> spectrum;
    ~State() {
        if (config) kiss_fftr_free(config);
    }
};

std::unique_ptr<RealFFT> RealFFT::prepare(std::size_t size) {
    // kiss_fftr works only on even sizes.
    if (size < 2 || size % 2 != 0) return nullptr;
    std::unique_ptr<RealFFT> fft(new RealFFT(size));
    fft->state_->config = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    if (!fft->state_->config) return nullptr;
    // The spectrum of real input is mirrored, so half of it suffices: 512 samples give 257 bins.
    fft->state_->spectrum.resize(size / 2 + 1);
    return fft;
}

RealFFT::RealFFT(std::size_t size) : size_(size), state_(std::make_unique<State>()) {}
RealFFT::~RealFFT() = default;

void RealFFT::forward(const float* input, float* real, float* imag) const {
    kiss_fftr(state_->config, input, state_->spectrum.data());
    const std::size_t bins = binCount();
    for (std::size_t k = 0; k < bins; ++k) {
        real[k] = state_->spectrum[k].r;
        imag[k] = state_->spectrum[k].i;
    }
}

void RealFFT::powerSpectrum(const float* input, float* power) const {
    kiss_fftr(state_->config, input, state_->spectrum.data());
    const std::size_t bins = binCount();
    const kiss_fft_cpx* bin = state_->spectrum.data();
    for (std::size_t k = 0; k < bins; ++k) power[k] = bin[k].r * bin[k].r + bin[k].i * bin[k].i;
}

} // namespace platform::dsp

#pragma once
// Forward transform of real signals (KissFFT underneath).

#include <cstddef>
#include <memory>

namespace platform::dsp {

/// A prepared forward DFT of `size` real samples: X_k = Σ x_n e^(−2πi·kn/size), unscaled, for
/// k = 0 … size / 2. Only even sizes can be prepared; `prepare` returns nothing for others.
class RealFFT {
public:
    static std::unique_ptr<RealFFT> prepare(std::size_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t size() const { return size_; }
    std::size_t binCount() const { return size_ / 2 + 1; }

    /// `input` holds size() samples; `real` and `imag` receive binCount() values each.
    /// Not safe to call from two threads at once on one instance (it uses a work buffer).
    void forward(const float* input, float* real, float* imag) const;
    /// |X_k|² for k = 0 … size / 2 into `power` (binCount() values).
    void powerSpectrum(const float* input, float* power) const;

private:
    explicit RealFFT(std::size_t size);
    struct State;
    std::size_t size_;
    std::unique_ptr<State> state_;
};

} // namespace platform::dsp

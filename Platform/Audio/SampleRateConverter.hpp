#pragma once
// High-quality, band-limited rate conversion of mono 32-bit float audio (swresample underneath).
// Audio goes in piece by piece, the filter's state carried from piece to piece; `finish` drains
// what the filter still holds at the end.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class SampleRateConverter {
public:
    enum class Quality {
        /// swresample's own windowed-sinc filter: transparent for speech and music.
        standard,
        /// The SoX resampler (soxr) at its highest precision, for audio decoded once and kept.
        mastering,
    };

    /// None when either rate is not a positive whole number of hertz that the library accepts.
    static std::unique_ptr<SampleRateConverter> make(double inputRate, double outputRate,
                                                     Quality quality = Quality::standard);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    Quality quality() const { return quality_; }

    /// Converts `count` samples and appends the output that is ready to `output`. Returns false
    /// when the library reports an error.
    bool convert(const float* input, std::size_t count, std::vector<float>& output);
    /// Appends the rest of the output; the converter then starts afresh.
    bool finish(std::vector<float>& output);

    /// Converts a whole signal in one go.
    static std::optional<std::vector<float>> convertAll(const float* input, std::size_t count, double inputRate,
                                                        double outputRate);

private:
    SampleRateConverter(double inputRate, double outputRate, Quality quality);
    struct State;
    double inputRate_;
    double outputRate_;
    Quality quality_;
    std::unique_ptr<State> state_;
};

} // namespace platform

#pragma once
// High-quality, band-limited rate conversion of mono 32-bit float audio (swresample underneath).
// Audio goes in piece by piece, the filter's state carried from piece to piece; `finish` drains
// what the filter still holds at the end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

/// A converter that works on a thread of its own, so that decoding the next piece of a file and
/// converting the last one go on at once (two cores instead of one). Pieces are copied in and
/// converted in order into `output`, which the caller leaves alone until finish() has returned.
/// Destroyed without finish(), it stops at once and leaves `output` with what was converted.
class BackgroundSampleRateConverter {
public:
    BackgroundSampleRateConverter(std::unique_ptr<SampleRateConverter> converter, std::vector<float>& output);
    ~BackgroundSampleRateConverter();
    BackgroundSampleRateConverter(const BackgroundSampleRateConverter&) = delete;
    BackgroundSampleRateConverter& operator=(const BackgroundSampleRateConverter&) = delete;

    /// Queues a copy of `count` samples, waiting while a few pieces are still ahead of it. False
    /// once a conversion has failed.
    bool convert(const float* input, std::size_t count);
    /// Queues `piece` itself, without copying it, and hands back in its place a piece that was
    /// converted earlier (or an empty one), whose room the caller fills next: its length is that
    /// piece's and its samples are stale. Waits and fails as convert() does.
    bool convertTaking(std::vector<float>& piece);
    /// Converts what is queued, then the rest the filter holds. False when any conversion failed.
    bool finish();

private:
    void run();

    std::unique_ptr<SampleRateConverter> converter_;
    std::vector<float>& output_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> queued_;
    std::vector<std::vector<float>> spare_;
    bool ending_ = false;
    bool abandoned_ = false;
    bool failed_ = false;
    bool done_ = false;
    std::thread thread_;
};

} // namespace platform

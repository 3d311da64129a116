#pragma once
// The capture sources of a recording: the microphone (`MicSource`) and the call's sound, which
// is everything the computer plays (`TapSource`: the default output's monitor). Each converts
// every block it receives to 16 kHz mono with a `Resampler` and hands it to its track. A source
// tells its owner through `onChange` when its device went away or moved; the owner then stops
// it and makes a new one. A source is created running and never restarted once stopped.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"

namespace vellacord {

class Track;

/// Converts blocks of a source's interleaved frames to 16 kHz mono 32-bit float, keeping the
/// filter's state from block to block. Channels are averaged.
class Resampler {
public:
    static constexpr double targetRate = 16000;

    /// None when the format has no rate or no channels, or no converter can be made for it.
    static std::unique_ptr<Resampler> make(platform::CaptureFormat from);

    /// Converts `frames` frames and hands what is ready to `receive`; a block of 0 frames, or
    /// one that gives nothing yet, calls nothing.
    void convert(const float* interleaved, std::size_t frames, const std::function<void(std::span<const float>)>& receive);

    /// Frames the output buffer holds without growing: the largest block converted so far
    /// (× the rate ratio, plus 64), never less.
    std::size_t outputCapacity() const { return out_.capacity(); }

private:
    Resampler(platform::CaptureFormat from, std::unique_ptr<platform::SampleRateConverter> converter);

    platform::CaptureFormat from_;
    double ratio_;
    std::unique_ptr<platform::SampleRateConverter> converter_; // none when the rate is already 16 kHz
    std::vector<float> mono_;
    std::vector<float> out_;
};

/// What a source shares with its stream's callbacks.
struct SourceState;

/// A running source; stopping it is idempotent, and afterwards nothing more reaches its track or
/// its `onChange`.
class CaptureSource {
public:
    virtual ~CaptureSource();
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;
    void stop();

protected:
    CaptureSource(std::shared_ptr<Track> track, std::function<void()> onChange);

    std::shared_ptr<SourceState> state_;
    std::unique_ptr<platform::CaptureStream> stream_;
};

/// The default input. Throws CallRecorderFailure when it cannot start.
class MicSource final : public CaptureSource {
public:
    MicSource(std::shared_ptr<Track> track, platform::CaptureBackend& backend, std::function<void()> onChange);
};

/// What the computer plays. Throws CallRecorderFailure when it cannot start.
class TapSource final : public CaptureSource {
public:
    TapSource(std::shared_ptr<Track> track, platform::CaptureBackend& backend, std::function<void()> onChange);
};

} // namespace vellacord

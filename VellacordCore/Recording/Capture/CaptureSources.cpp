/*
 * Turns platform audio streams into 16 kHz mono blocks on a track. Opening a source registers
 * handlers on its stream, then builds a resampler from the format that stream reports; from then
 * on a block goes from handler to resampler to track. The handlers and the source share one state
 * object, whose active flag decides whether a callback still does anything. A source that cannot
 * start throws a CallRecorderFailure carrying a sentence for the user, and stopping clears the
 * flag before it stops the stream.
 */
#include "VellacordCore/Recording/Capture/CaptureSources.hpp"

#include <cmath>

#include "VellacordCore/Recording/Track.hpp"

namespace vellacord {

// A source already at 16000 Hz gets no converter, so convert() then only averages channels. The
// null results are what openSource reports as an unusable format.
std::unique_ptr<Resampler> Resampler::make(platform::CaptureFormat from) {
    if (from.sampleRate <= 0 || from.channels <= 0) return nullptr;
    std::unique_ptr<platform::SampleRateConverter> converter;
    if (from.sampleRate != static_cast<int>(targetRate)) {
        converter = platform::SampleRateConverter::make(from.sampleRate, targetRate);
        if (!converter) return nullptr;
    }
    // The constructor is private, so make_unique could not reach it.
    return std::unique_ptr<Resampler>(new Resampler(from, std::move(converter)));
}

Resampler::Resampler(platform::CaptureFormat from, std::unique_ptr<platform::SampleRateConverter> converter)
    : from_(from), ratio_(targetRate / from.sampleRate), converter_(std::move(converter)) {
    out_.reserve(8192);
}

void Resampler::convert(const float* interleaved, std::size_t frames,
                        const std::function<void(std::span<const float>)>& receive) {
    if (frames == 0) return;
    // Room for the scaled block plus 64 spare frames: 30000 frames at 44100 Hz scale to 10884, so
    // 10948 are needed, more than the 8192 reserved at construction, and the buffer grows.
    const auto needed = static_cast<std::size_t>(std::trunc(static_cast<double>(frames) * ratio_)) + 64;
    if (out_.capacity() < needed) {
        // Swapping in a fresh vector avoids copying the old samples, which are cleared below
        // anyway.
        std::vector<float> larger;
        larger.reserve(needed);
        out_.swap(larger);
    }
    const auto channels = static_cast<std::size_t>(from_.channels);
    mono_.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) sum += interleaved[frame * channels + channel];
        // The average keeps the mix within the range of its inputs: a stereo frame of 0.5 and -0.1
        // becomes 0.2.
        mono_[frame] = sum / static_cast<float>(channels);
    }
    out_.clear();
    if (!converter_) {
        out_.assign(mono_.begin(), mono_.end());
    } else if (!converter_->convert(mono_.data(), frames, out_)) {
        return; // a block the converter refused is dropped
    }
    if (!out_.empty()) receive(std::span<const float>(out_));
}

// The lock guards `active` and `resampler`. `track` and `onChange` are set before the stream opens
// and only read afterwards, so the callbacks use them without it.
struct SourceState {
    std::mutex lock;
    bool active = true;
    std::unique_ptr<Resampler> resampler;
    std::shared_ptr<Track> track;
    std::function<void()> onChange;

    bool isActive() {
        std::lock_guard guard(lock);
        return active;
    }
    // The resampler while the source is active and has one.
    Resampler* activeResampler() {
        // The pointer is used after the lock is released. That holds because the resampler is set
        // once, never replaced, and lives as long as the state the caller keeps.
        std::lock_guard guard(lock);
        return active ? resampler.get() : nullptr;
    }
    // Stops the callbacks; true when they were running.
    bool deactivate() {
        std::lock_guard guard(lock);
        const bool was = active;
        active = false;
        return was;
    }
};

namespace {

platform::CaptureHandlers handlersFor(const std::shared_ptr<SourceState>& state) {
    // A weak pointer lets the stream keep its handlers without keeping the state alive; each call
    // locks it, so the state cannot vanish halfway through a block.
    std::weak_ptr<SourceState> weak = state;
    return {[weak](const float* samples, std::size_t frames) {
                const auto held = weak.lock();
                Resampler* resampler = held ? held->activeResampler() : nullptr;
                if (!resampler) return;
                // Blocks of one stream never overlap, so the resampler needs no lock of its own.
                resampler->convert(samples, frames, [&](std::span<const float> block) { held->track->receive(block); });
            },
            [weak] {
                const auto held = weak.lock();
                // isActive() has released the lock by the time `onChange` runs, so an owner that
                // stops the source from inside it does not deadlock on this non-recursive mutex.
                if (held && held->isActive() && held->onChange) held->onChange();
            }};
}

// Opens the stream and its resampler; `describe` turns a failure into the user's sentence.
std::unique_ptr<platform::CaptureStream> openSource(const std::shared_ptr<SourceState>& state,
                                                    platform::CaptureBackend& backend, platform::CaptureDevice device,
                                                    const std::string& unusableFormat,
                                                    const std::function<std::string(const platform::CaptureError&)>& describe) {
    std::unique_ptr<platform::CaptureStream> stream;
    try {
        stream = backend.open(device, handlersFor(state));
    } catch (const platform::CaptureError& error) {
        state->deactivate();
        throw CallRecorderFailure(describe(error));
    }
    // Blocks may arrive before the resampler is in place: they are dropped until it is.
    auto resampler = Resampler::make(stream->format());
    // The format is known only once the stream is open, so a format that cannot be converted means
    // stopping a stream that was already opened.
    if (!resampler) {
        state->deactivate();
        stream->stop();
        throw CallRecorderFailure(unusableFormat);
    }
    {
        // Pairs with the lock in activeResampler(): a callback sees either no resampler or a
        // complete one.
        std::lock_guard guard(state->lock);
        state->resampler = std::move(resampler);
    }
    return stream;
}

} // namespace

// Track and callback are stored here, before the derived constructor opens its stream, so handlers
// that fire during the opening find both in place.
CaptureSource::CaptureSource(std::shared_ptr<Track> track, std::function<void()> onChange)
    : state_(std::make_shared<SourceState>()) {
    state_->track = std::move(track);
    state_->onChange = std::move(onChange);
}

CaptureSource::~CaptureSource() { stop(); }

void CaptureSource::stop() {
    // Deactivating first makes blocks that arrive while the stream is stopping fall away.
    // `stream_` is null when opening failed and the base destructor runs.
    state_->deactivate();
    if (stream_) stream_->stop();
}

MicSource::MicSource(std::shared_ptr<Track> track, platform::CaptureBackend& backend, std::function<void()> onChange)
    : CaptureSource(std::move(track), std::move(onChange)) {
    const std::string noInput = "No microphone input is available.";
    stream_ = openSource(state_, backend, platform::CaptureDevice::microphone, noInput, [&](const platform::CaptureError& error) {
        using Kind = platform::CaptureError::Kind;
        if (error.kind() == Kind::noDevice || error.kind() == Kind::badFormat) return noInput;
        return "The microphone could not be started (" + error.detail() + ").";
    });
}

TapSource::TapSource(std::shared_ptr<Track> track, platform::CaptureBackend& backend, std::function<void()> onChange)
    : CaptureSource(std::move(track), std::move(onChange)) {
    const std::string unusable = "The call's sound has no usable format.";
    stream_ = openSource(state_, backend, platform::CaptureDevice::systemOutput, unusable, [&](const platform::CaptureError& error) {
        using Kind = platform::CaptureError::Kind;
        switch (error.kind()) {
        case Kind::noDevice: return std::string("No sound output device is available.");
        case Kind::badFormat: return unusable;
        case Kind::streamRefused: return "The call's sound could not be captured (" + error.detail() + ").";
        // Leaves the switch for the general message below, which carries the backend's detail.
        case Kind::startFailed: break;
        }
        return "The capture could not be started (" + error.detail() + ").";
    });
}

} // namespace vellacord

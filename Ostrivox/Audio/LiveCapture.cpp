// Live capture: a sound-server stream per recording, its buffers turned into 16 kHz mono samples
// (swresample when the device runs at another rate), stored and measured under one lock.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"
#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

/// The relative energy of a buffer is measured against the quietest of this many before it.
constexpr std::size_t liveEnergyReferenceCount = 20;

/// What one capture stream's handler owns: the rate it converts from and the buffers that
/// arrived before the stream's format was known.
struct LiveTap {
    // Held while a buffer is handled, from conversion to callback, so another thread that takes it
    // waits for that buffer to finish.
    std::mutex lock;
    bool configured = false;
    // Cleared before a stream is stopped or replaced, and when its device goes away; blocks that
    // arrive afterwards are dropped.
    bool active = true;
    std::unique_ptr<platform::SampleRateConverter> converter; // none: already 16 kHz
    std::vector<std::vector<float>> early;
};

/// The shared end of a LiveSampleStream: what the capture thread feeds and the consumer pulls.
struct LiveStreamCore {
    std::mutex lock;
    std::condition_variable changed;
    // Has no size limit, so the capture thread does not wait for a slow consumer.
    std::deque<std::vector<float>> buffers;
    bool ended = false;
    std::exception_ptr error;
    // The processor to stop when the consumer leaves. It is not owned, and is set to null by
    // cancel(), by the processor's destructor and after a failed start.
    AudioProcessor* owner = nullptr;

    void push(const std::vector<float>& samples) {
        std::lock_guard guard(lock);
        if (ended) return;
        buffers.push_back(samples);
        changed.notify_all();
    }
    // The first end wins: a later failure neither replaces the stored error nor shows up after a
    // cancel.
    void finish(std::exception_ptr failure) {
        std::lock_guard guard(lock);
        if (ended) return;
        ended = true;
        error = std::move(failure);
        changed.notify_all();
    }
};

// Pulling and cancelling both go through the shared core, which the recording's callback also
// holds, so the capture thread can still push while this object is being destroyed.
class QueuedLiveSampleStream final : public LiveSampleStream {
public:
    explicit QueuedLiveSampleStream(std::shared_ptr<LiveStreamCore> core) : core_(std::move(core)) {}
    ~QueuedLiveSampleStream() override { cancel(); }

    std::optional<std::vector<float>> next() override {
        std::unique_lock guard(core_->lock);
        core_->changed.wait(guard, [&] { return !core_->buffers.empty() || core_->ended; });
        // Buffers that came in before the end are handed out first, then the error or the end.
        if (!core_->buffers.empty()) {
            auto buffer = std::move(core_->buffers.front());
            core_->buffers.pop_front();
            return buffer;
        }
        // The error is thrown once and then forgotten; the call after that returns no value.
        if (core_->error) {
            const auto error = core_->error;
            core_->error = nullptr;
            std::rethrow_exception(error);
        }
        return std::nullopt;
    }

    // The owner is taken out under the lock, so a second cancel, such as the destructor's, finds
    // null and does not stop a recording started since. The processor is called only after the
    // lock is released: stopRecording waits for the tap's lock, which the capture thread may hold
    // while push() waits for this one.
    void cancel() override {
        AudioProcessor* owner = nullptr;
        {
            std::lock_guard guard(core_->lock);
            owner = core_->owner;
            core_->owner = nullptr;
            core_->ended = true;
            core_->buffers.clear();
            core_->changed.notify_all();
        }
        // The end of the stream ends the recording it fed.
        if (owner) {
            owner->setAudioBufferCallback({});
            owner->stopRecording();
        }
    }

private:
    std::shared_ptr<LiveStreamCore> core_;
};

} // namespace

struct AudioProcessor::Live {
    std::shared_ptr<platform::CaptureBackend> backend;

    // The sample store and the energy list, updated together.
    mutable std::mutex storeLock;
    std::vector<float> samples;
    std::vector<BufferEnergy> energy;

    // Start, pause, resume and stop one at a time: the stream and its tap.
    mutable std::recursive_mutex controlLock;
    std::unique_ptr<platform::CaptureStream> stream;
    std::shared_ptr<LiveTap> tap;

    // What readers (callbacks included) may ask at any time; held only for a moment.
    mutable std::mutex settingsLock;
    bool recording = false; // a stream is open
    bool paused = false;
    std::optional<DeviceID> lastInputDevice;
    std::size_t minBufferLength = 1600;

    mutable std::mutex callbackLock;
    BufferCallback callback;
    std::atomic<std::size_t> relativeEnergyWindow{20};
    // The product of minBufferLength and relativeEnergyWindow, in stored samples: 1600 * 20 =
    // 32000, or two seconds at 16 kHz. Both setters recompute it.
    std::atomic<std::size_t> logPeriod{1600 * 20};
    std::atomic<bool> suppressed{false};

    // Why the recording ended on its own, and the stream consumer told about it.
    mutable std::mutex failureLock;
    std::exception_ptr failure;
    // Weak, so the processor does not keep a stream's queue alive once the stream and the callback
    // have let go of it.
    std::weak_ptr<LiveStreamCore> streamCore;
};

AudioProcessor::AudioProcessor(std::shared_ptr<platform::CaptureBackend> captureBackend) : live_(std::make_unique<Live>()) {
    live_->backend = std::move(captureBackend);
}

AudioProcessor::~AudioProcessor() {
    // Comes first because the capture handlers use this object, and none may run once its members
    // go.
    stopRecording();
    std::shared_ptr<LiveStreamCore> core;
    {
        std::lock_guard guard(live_->failureLock);
        core = live_->streamCore.lock();
    }
    // A consumer may outlive the processor. Clearing the owner keeps its cancel() from calling
    // back into this object, and the wake-up lets a blocked next() return; buffers still queued
    // can be read.
    if (core) {
        std::lock_guard guard(core->lock);
        core->owner = nullptr;
        core->ended = true;
        core->changed.notify_all();
    }
}

std::vector<float> AudioProcessor::audioSamples() const {
    std::lock_guard guard(live_->storeLock);
    return live_->samples;
}

std::vector<BufferEnergy> AudioProcessor::audioEnergy() const {
    std::lock_guard guard(live_->storeLock);
    return live_->energy;
}

std::vector<float> AudioProcessor::relativeEnergy() const {
    std::lock_guard guard(live_->storeLock);
    std::vector<float> values;
    values.reserve(live_->energy.size());
    for (const auto& entry : live_->energy) values.push_back(entry.rel);
    return values;
}

void AudioProcessor::purgeAudioSamples(std::int64_t keepingLast) {
    // Rejected before the cast below, which would turn a negative count into a huge one and keep
    // everything.
    if (keepingLast < 0) throw std::invalid_argument("purgeAudioSamples needs a count of 0 or more");
    std::lock_guard guard(live_->storeLock);
    auto& samples = live_->samples;
    // With 10 samples and a count of 4, the first 6 go; with 4 or fewer stored, nothing does. The
    // energy list is left alone and still covers the dropped samples.
    if (samples.size() > static_cast<std::uint64_t>(keepingLast)) {
        samples.erase(samples.begin(), samples.end() - keepingLast);
    }
}

// Appends the samples and their energy entry under one lock, so a reader never sees one without
// the other, then runs the callback and the periodic log outside it.
void AudioProcessor::processBuffer(const std::vector<float>& samples) {
    BufferEnergy entry;
    std::size_t stored = 0;
    {
        std::lock_guard guard(live_->storeLock);
        auto& energy = live_->energy;
        live_->samples.insert(live_->samples.end(), samples.begin(), samples.end());
        float reference = std::numeric_limits<float>::infinity();
        // The new entry is pushed only after this search, so a buffer is not measured against
        // itself. With 25 entries, first is 5 and entries 5 to 24 are compared.
        const std::size_t first = energy.size() > liveEnergyReferenceCount ? energy.size() - liveEnergyReferenceCount : 0;
        for (std::size_t i = first; i < energy.size(); ++i) reference = std::min(reference, energy[i].avg);
        // The first buffer has nothing to rise above.
        entry.rel = std::isinf(reference) ? 0.0f : calculateRelativeEnergy(samples, reference);
        const Energy measured = calculateEnergy(samples);
        entry.avg = measured.avg;
        entry.max = measured.max;
        entry.min = measured.min;
        energy.push_back(entry);
        stored = live_->samples.size();
    }
    // Copied out so that the callback runs without the store or callback lock and may itself read
    // the samples or replace the callback. The tap's lock is still held around it.
    BufferCallback callback;
    {
        std::lock_guard guard(live_->callbackLock);
        callback = live_->callback;
    }
    if (callback) callback(samples);
    const std::size_t period = live_->logPeriod.load();
    // Logs only when the total is an exact multiple of the period: buffers of 1600 samples and a
    // period of 32000 give one line every 20 buffers. The test for 0 guards the modulo.
    if (period > 0 && stored % period == 0) {
        quorbel::Logging::debug("Current audio size: " + std::to_string(stored) + " samples, most recent buffer: " +
                                std::to_string(samples.size()) + " samples, most recent energy: (" +
                                shortestFloatText(entry.rel) + ", " + shortestFloatText(entry.avg) + ", " +
                                shortestFloatText(entry.max) + ", " + shortestFloatText(entry.min) + ")");
    }
}

// Called with controlLock held. The new stream is opened and its converter made before the old one
// is touched, so if either step throws, the earlier recording stays as it was.
void AudioProcessor::setupEngine(std::optional<DeviceID> inputDeviceID) {
    if (!live_->backend) live_->backend = platform::makePulseCaptureBackend("Vellacord");
    auto tap = std::make_shared<LiveTap>();
    platform::CaptureHandlers handlers;
    // The handlers run on the backend's thread; the processor outlives them, since its stream
    // is stopped (and no handler runs afterwards) before it goes.
    // One buffer, converted to 16 kHz, suppressed if asked, stored and measured; with the tap's lock
    // held, so buffers are handled one at a time and in order.
    const auto handleBuffer = [this](LiveTap& tap, std::vector<float>& buffer) {
        std::vector<float> converted;
        if (tap.converter && !tap.converter->convert(buffer.data(), buffer.size(), converted)) {
            quorbel::Logging::error("Failed to resample buffer: the rate converter reported an error");
            return;
        }
        auto& samples = tap.converter ? converted : buffer;
        if (samples.empty()) return;
        suppressInputIfNeeded(samples);
        processBuffer(samples);
    };
    handlers.block = [tap, handleBuffer](const float* data, std::size_t frames) {
        // Copied because an early block has to be kept after the handler returns, and because
        // suppression overwrites samples in place.
        std::vector<float> buffer(data, data + frames);
        std::lock_guard guard(tap->lock);
        if (!tap->active) return;
        // Until setup has read the stream's format, the rate is unknown, so blocks wait in arrival
        // order.
        if (!tap->configured) {
            tap->early.push_back(std::move(buffer));
            return;
        }
        handleBuffer(*tap, buffer);
    };
    handlers.changed = [this, tap] {
        {
            std::lock_guard guard(tap->lock);
            // An ordinary stop or replacement clears this flag first, so a change reported during
            // it is not taken for a lost device.
            if (!tap->active) return;
            tap->active = false;
        }
        const auto failure = std::make_exception_ptr(
            WhisperError::microphoneUnavailable("The audio input device stopped delivering audio: it was removed or switched"));
        std::shared_ptr<LiveStreamCore> core;
        {
            std::lock_guard guard(live_->failureLock);
            live_->failure = failure;
            // Locked here and used after failureLock is released, so finish() takes the core's
            // lock without holding another.
            core = live_->streamCore.lock();
        }
        quorbel::Logging::error("Live capture ended: the audio input device went away");
        if (core) core->finish(failure);
    };

    platform::SourceCaptureOptions options;
    options.source = inputDeviceID;
    options.channels = 1;
    // Read once per stream: a new minimum length applies when the next stream is opened, not on
    // resuming a paused one.
    options.blockFrames = minBufferLength();
    auto stream = live_->backend->openSource(options, handlers);

    // The stream's rate is known now: set the converter up and handle what already came.
    const auto format = stream->format();
    std::unique_ptr<platform::SampleRateConverter> converter;
    if (format.sampleRate != static_cast<int>(targetSampleRate)) {
        converter = platform::SampleRateConverter::make(format.sampleRate, targetSampleRate);
        if (!converter) {
            // The new stream already has live handlers, so it is stopped before the error leaves
            // this function.
            stream->stop();
            throw WhisperError::audioProcessingFailed("Failed to create audio converter");
        }
    }
    {
        // Held across the whole replay: a block arriving meanwhile waits and is handled after the
        // early ones, which keeps the samples in order.
        std::lock_guard guard(tap->lock);
        tap->converter = std::move(converter);
        tap->configured = true;
        for (auto& buffer : tap->early) handleBuffer(*tap, buffer);
        tap->early.clear();
    }

    // The new stream replaces the old one, which delivers nothing more.
    if (live_->tap) {
        // Taking the old tap's lock waits for a buffer still in progress; after that the old
        // handlers do nothing.
        std::lock_guard guard(live_->tap->lock);
        live_->tap->active = false;
    }
    if (live_->stream) live_->stream->stop();
    live_->stream = std::move(stream);
    live_->tap = std::move(tap);
    std::lock_guard guard(live_->settingsLock);
    live_->recording = true;
    live_->paused = false;
}

// Begins an empty recording. The stored samples and energy are cleared before the device is
// opened, so they are gone even if opening fails, while the previous callback is put back.
void AudioProcessor::startRecordingLive(std::optional<DeviceID> inputDeviceID, BufferCallback callback) {
    std::lock_guard control(live_->controlLock);
    {
        std::lock_guard guard(live_->storeLock);
        live_->samples.clear();
        live_->energy.clear();
    }
    BufferCallback previous;
    {
        std::lock_guard guard(live_->callbackLock);
        // Installed before setupEngine, which may already deliver early buffers to it.
        previous = std::exchange(live_->callback, std::move(callback));
    }
    try {
        setupEngine(inputDeviceID);
    } catch (...) {
        std::lock_guard guard(live_->callbackLock);
        live_->callback = std::move(previous);
        throw;
    }
    {
        std::lock_guard guard(live_->settingsLock);
        // Set only after a successful start; resumeRecordingLive compares against it to choose
        // between unpausing and opening a new stream.
        live_->lastInputDevice = inputDeviceID;
    }
    std::lock_guard guard(live_->failureLock);
    live_->failure = nullptr;
}

// Keeps the samples and energy gathered so far and adds to them. With the same device and no open
// stream nothing starts, though a given callback is still stored.
void AudioProcessor::resumeRecordingLive(std::optional<DeviceID> inputDeviceID, BufferCallback callback) {
    std::lock_guard control(live_->controlLock);
    if (inputDeviceID == lastInputDevice()) {
        if (live_->stream) {
            live_->stream->setPaused(false);
            std::lock_guard guard(live_->settingsLock);
            live_->paused = false;
        }
    } else {
        // Another device: a new stream; the recorded device stays the one given at the start.
        setupEngine(inputDeviceID);
        std::lock_guard guard(live_->failureLock);
        live_->failure = nullptr;
    }
    // An empty callback keeps the present one. A new one is stored only now, so buffers replayed
    // inside setupEngine still go to the previous one.
    if (callback) {
        std::lock_guard guard(live_->callbackLock);
        live_->callback = std::move(callback);
    }
}

void AudioProcessor::pauseRecording() {
    std::lock_guard control(live_->controlLock);
    if (!live_->stream) return;
    live_->stream->setPaused(true);
    std::lock_guard guard(live_->settingsLock);
    live_->paused = true;
}

// Does nothing without an open stream, so repeated calls are harmless. Samples, energy, callback
// and a recorded failure remain for reading afterwards.
void AudioProcessor::stopRecording() {
    std::lock_guard control(live_->controlLock);
    if (!live_->stream) return;
    {
        // Done before the stream is stopped, so a buffer in progress is finished and later ones
        // are not stored.
        std::lock_guard guard(live_->tap->lock);
        live_->tap->active = false;
    }
    live_->stream->stop();
    live_->stream.reset();
    live_->tap.reset();
    std::lock_guard guard(live_->settingsLock);
    live_->recording = false;
    live_->paused = false;
}

std::exception_ptr AudioProcessor::captureFailure() const {
    std::lock_guard guard(live_->failureLock);
    return live_->failure;
}

// Does not throw when the device cannot be opened: the stream is returned anyway and its next()
// throws the error.
std::unique_ptr<LiveSampleStream> AudioProcessor::startStreamingRecordingLive(std::optional<DeviceID> inputDeviceID) {
    auto core = std::make_shared<LiveStreamCore>();
    core->owner = this;
    auto stream = std::make_unique<QueuedLiveSampleStream>(core);
    {
        std::lock_guard guard(live_->failureLock);
        // Registered before the start, so a device lost during setup is reported to this consumer
        // too.
        live_->streamCore = core;
    }
    try {
        startRecordingLive(inputDeviceID, [core](const std::vector<float>& samples) { core->push(samples); });
    } catch (...) {
        {
            std::lock_guard guard(core->lock);
            // A failed start leaves an earlier recording running; without an owner, dropping the
            // returned stream does not stop it.
            core->owner = nullptr;
        }
        core->finish(std::current_exception());
    }
    return stream;
}

bool AudioProcessor::isRecording() const {
    std::lock_guard guard(live_->settingsLock);
    return live_->recording && !live_->paused;
}

std::optional<AudioProcessing::DeviceID> AudioProcessor::lastInputDevice() const {
    std::lock_guard guard(live_->settingsLock);
    return live_->lastInputDevice;
}

AudioProcessing::BufferCallback AudioProcessor::audioBufferCallback() const {
    std::lock_guard guard(live_->callbackLock);
    return live_->callback;
}

void AudioProcessor::setAudioBufferCallback(BufferCallback callback) {
    std::lock_guard guard(live_->callbackLock);
    live_->callback = std::move(callback);
}

std::size_t AudioProcessor::minBufferLength() const {
    std::lock_guard guard(live_->settingsLock);
    return live_->minBufferLength;
}

void AudioProcessor::setMinBufferLength(std::size_t frames) {
    if (frames < 1 || frames > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("minBufferLength must lie from 1 to 4294967295 frames");
    // Both setters hold this lock while they multiply, so the log period matches the latest pair
    // of values: 800 frames and a window of 20 give 16000.
    std::lock_guard guard(live_->settingsLock);
    live_->minBufferLength = frames;
    live_->logPeriod = frames * live_->relativeEnergyWindow.load();
}

std::size_t AudioProcessor::relativeEnergyWindow() const { return live_->relativeEnergyWindow.load(); }

// Changes how often processBuffer logs; its energy reference uses the fixed
// liveEnergyReferenceCount instead.
void AudioProcessor::setRelativeEnergyWindow(std::size_t buffers) {
    if (buffers < 1) throw std::invalid_argument("relativeEnergyWindow must be at least 1");
    std::lock_guard guard(live_->settingsLock);
    live_->relativeEnergyWindow = buffers;
    live_->logPeriod = live_->minBufferLength * buffers;
}

bool AudioProcessor::isInputSuppressed() const { return live_->suppressed.load(); }

void AudioProcessor::setInputSuppressed(bool suppressed) { live_->suppressed = suppressed; }

// Overwrites with silence instead of dropping the buffer, so sample counts and timing stay the
// same, and the store, the energy and the callback all receive zeros.
void AudioProcessor::suppressInputIfNeeded(std::vector<float>& samples) const {
    if (live_->suppressed.load()) std::fill(samples.begin(), samples.end(), 0.0f);
}

bool AudioProcessor::requestRecordPermission() { return true; }

// Asks a backend made for this call, not the processor's own. Sources without channels are left
// out, and one without a description is listed by its name. A failure is logged and gives an empty
// list, so the caller cannot tell it from having no devices.
std::vector<AudioDevice> AudioProcessor::getAudioDevices() {
    std::vector<AudioDevice> devices;
    try {
        for (const auto& source : platform::makePulseCaptureBackend("Vellacord")->sources()) {
            if (source.channels > 0) devices.push_back({source.index, source.description.empty() ? source.name : source.description});
        }
    } catch (const std::exception& error) {
        quorbel::Logging::error("Error: Unable to get the audio device IDs.");
        quorbel::Logging::debug(std::string("The sound server said: ") + error.what());
        devices.clear();
    }
    return devices;
}

} // namespace ostrivox

/*
 * Records from PulseAudio through one threaded main loop and one context at a time, shared by the
 * streams and listeners of a backend. Opening or listing takes the loop's lock, makes sure the
 * context is ready, then sends asynchronous requests and sleeps until a callback signals the loop.
 * The backend looks up the device's rate and channels and connects a PulseStream with them; from
 * then on the loop's thread hands samples to the handlers. The loop's lock guards what both sides
 * touch, as libpulse holds it while it runs callbacks.
 */
#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Audio/Capture/PulseSupport.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string pulseError(int code) { return "PulseAudio error " + std::to_string(code) + ": " + pa_strerror(code); }

class PulseBackend;

class PulseStream final : public CaptureStream {
public:
    PulseStream(std::shared_ptr<PulseBackend> backend, CaptureFormat format, CaptureHandlers handlers, std::size_t blockFrames)
        : backend_(std::move(backend)), format_(format), handlers_(std::move(handlers)), blockFrames_(blockFrames) {}
    ~PulseStream() override { stop(); }
    CaptureFormat format() const override { return format_; }
    void setPaused(bool paused) override;
    void stop() override;

    // Connects and waits until the stream records; throws CaptureError. Called with the lock held.
    void connect(pa_context* context, const std::string& source, const pa_sample_spec& spec, CaptureError::Kind refused,
                 std::size_t fragmentFrames);

private:
    // Disconnects and drops the stream, with the lock held; its callbacks never run again.
    void release();
    // The C callbacks get the stream object as their last argument and run on the main loop's
    // thread with its lock held.
    static void onRead(pa_stream* stream, size_t, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onMoved(pa_stream* stream, void* self);
    // Hands interleaved frames on, in blocks of blockFrames_ when that is set.
    void deliver(const float* samples, std::size_t frames);

    // Shared ownership keeps the main loop alive until the last stream is gone, as stop() still
    // needs its lock.
    std::shared_ptr<PulseBackend> backend_;
    CaptureFormat format_;
    CaptureHandlers handlers_;
    std::size_t blockFrames_ = 0;
    std::vector<float> pending_; // frames of an incomplete block, on the main loop's thread
    pa_stream* stream_ = nullptr;
    // Set once connect() has succeeded; tells a recording that ended from a connection that never
    // came about.
    bool ready_ = false;
    bool active_ = false; // read and written under the main loop's lock
};

class PulseBackend final : public CaptureBackend, public std::enable_shared_from_this<PulseBackend> {
public:
    // Does not throw when the loop cannot start: loop_ is then null, and open(), openSource() and
    // sources() report it as startFailed.
    explicit PulseBackend(std::string name) : name_(std::move(name)) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) != 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
    ~PulseBackend() override {
        if (!loop_) return;
        {
            PulseLoopLock lock(loop_);
            dropContext();
        }
        // The inner block has given the lock back by now. Stopping waits for the loop's thread to
        // end, and that thread needs the lock to get there.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    pa_threaded_mainloop* loop() const { return loop_; }

    // A microphone is looked up as a source by its name. For the output the sink is looked up
    // instead, and the stream then records from the monitor source that the sink names. Block size
    // 0 passes the server's pieces on as they come.
    std::unique_ptr<CaptureStream> open(CaptureDevice device, CaptureHandlers handlers) override {
        const bool microphone = device == CaptureDevice::microphone;
        if (!loop_) throw CaptureError(CaptureError::Kind::startFailed, "PulseAudio's main loop could not start.");
        PulseLoopLock lock(loop_);
        connectContext();
        refreshDefaults();
        const std::string& name = microphone ? defaultSource_ : defaultSink_;
        if (name.empty()) throw CaptureError(CaptureError::Kind::noDevice, "");

        // The device's own rate and channels, and for the output its monitor.
        DeviceInfo info;
        if (microphone) {
            querySource(info, name, std::nullopt);
        } else {
            info.backend = this;
            wait(pa_context_get_sink_info_by_name(context_, name.c_str(), [](pa_context*, const pa_sink_info* sink, int eol, void* data) {
                auto* found = static_cast<DeviceInfo*>(data);
                // A sink that exists arrives with eol 0, followed by a call with a positive eol.
                // An unknown name brings only a negative eol, so found stays false and the open
                // ends as noDevice.
                if (eol == 0 && sink) {
                    found->found = true;
                    found->spec = sink->sample_spec;
                    found->monitor = sink->monitor_source_name ? sink->monitor_source_name : "";
                }
                pa_threaded_mainloop_signal(found->backend->loop_, 0);
            }, &info));
        }
        if (!info.found || (!microphone && info.monitor.empty())) throw CaptureError(CaptureError::Kind::noDevice, "");
        return startStream(microphone ? name : info.monitor, info.spec.rate, info.spec.channels, std::move(handlers), 4096,
                           0, microphone ? CaptureError::Kind::startFailed : CaptureError::Kind::streamRefused);
    }

    std::unique_ptr<CaptureStream> openSource(const SourceCaptureOptions& options, CaptureHandlers handlers) override {
        if (!loop_) throw CaptureError(CaptureError::Kind::startFailed, "PulseAudio's main loop could not start.");
        PulseLoopLock lock(loop_);
        connectContext();
        DeviceInfo info;
        if (options.source) {
            querySource(info, "", options.source);
        } else {
            refreshDefaults();
            if (defaultSource_.empty()) throw CaptureError(CaptureError::Kind::noDevice, "");
            querySource(info, defaultSource_, std::nullopt);
        }
        if (!info.found || info.spec.channels == 0) throw CaptureError(CaptureError::Kind::noDevice, "");
        // From a stereo source, 1 asked gives 1, 6 asked gives 2 and 0 gives 2: the server is
        // asked to mix down, never up.
        const int channels = options.channels > 0 ? std::min<int>(options.channels, info.spec.channels) : info.spec.channels;
        // With a block size set, the server is asked for pieces of about one block, so that
        // deliver() has little to hold back.
        const std::size_t fragment = options.blockFrames > 0 ? options.blockFrames : 4096;
        return startStream(info.name, info.spec.rate, channels, std::move(handlers), fragment, options.blockFrames,
                           CaptureError::Kind::startFailed);
    }

    std::vector<CaptureSource> sources() override {
        if (!loop_) throw CaptureError(CaptureError::Kind::startFailed, "PulseAudio's main loop could not start.");
        PulseLoopLock lock(loop_);
        connectContext();
        struct Listing {
            PulseBackend* backend = nullptr;
            std::vector<CaptureSource> found;
        } listing;
        listing.backend = this;
        // Sources arrive one call at a time, so the loop is signalled only by the closing call,
        // whose eol is not 0. The listing sits on this stack frame, which wait() keeps in place
        // until the operation has ended.
        wait(pa_context_get_source_info_list(context_, [](pa_context*, const pa_source_info* source, int eol, void* data) {
            auto* listing = static_cast<Listing*>(data);
            if (eol == 0 && source && source->sample_spec.channels > 0) {
                listing->found.push_back({source->index, source->name ? source->name : "",
                                          source->description ? source->description : "", source->sample_spec.channels,
                                          static_cast<int>(source->sample_spec.rate)});
            }
            if (eol != 0) pa_threaded_mainloop_signal(listing->backend->loop_, 0);
        }, &listing));
        return listing.found;
    }

    std::uint64_t addDefaultDeviceListener(CaptureDevice device, std::function<void()> changed) override {
        PulseLoopLock lock(loop_);
        // Listening needs a connection; a server that is not there yet is reached at the next open.
        try {
            // Connecting also subscribes to server changes. Reading the defaults now gives
            // defaultsChanged() names to compare with; against empty ones the first event would
            // look like a change.
            connectContext();
            refreshDefaults();
        } catch (const CaptureError&) {
        }
        // Registered even when the server could not be reached; the subscription made by a later
        // connectContext() then serves this listener too.
        listeners_.emplace(nextListener_, std::make_pair(device, std::move(changed)));
        return nextListener_++;
    }

    void removeDefaultDeviceListener(std::uint64_t id) override {
        PulseLoopLock lock(loop_);
        // Listeners are called with the loop's lock held, so for a caller on another thread none
        // is running at this point, and this one is not called again.
        listeners_.erase(id);
    }

    // Waits for an operation with the lock held.
    void wait(pa_operation* operation) {
        // No operation means that the request could not even be sent; the context holds the
        // reason.
        if (!operation) throw CaptureError(CaptureError::Kind::startFailed, pulseError(pa_context_errno(context_)));
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(operation);
    }

private:
    struct DeviceInfo {
        PulseBackend* backend = nullptr;
        bool found = false;
        pa_sample_spec spec{};
        std::string name;
        std::string monitor;
    };

    // Fills `info` from the source with that name or index, with the lock held.
    void querySource(DeviceInfo& info, const std::string& name, std::optional<std::uint32_t> index) {
        info.backend = this;
        // Captures nothing, so that it converts to the C callback type; what it needs travels in
        // `info`, which outlives the call because wait() blocks.
        const auto received = [](pa_context*, const pa_source_info* source, int eol, void* data) {
            auto* found = static_cast<DeviceInfo*>(data);
            if (eol == 0 && source) {
                found->found = true;
                found->spec = source->sample_spec;
                found->name = source->name ? source->name : "";
            }
            pa_threaded_mainloop_signal(found->backend->loop_, 0);
        };
        wait(index ? pa_context_get_source_info_by_index(context_, *index, received, &info)
                   : pa_context_get_source_info_by_name(context_, name.c_str(), received, &info));
    }

    // A recording stream of 32-bit floats on `source`, with the lock held.
    std::unique_ptr<CaptureStream> startStream(const std::string& source, std::uint32_t rate, int channels, CaptureHandlers handlers,
                                               std::size_t fragmentFrames, std::size_t blockFrames, CaptureError::Kind refused) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
        // Checked before a stream exists, so that a rate or channel count PulseAudio cannot take
        // is reported as badFormat and not as a refusal.
        if (!pa_sample_spec_valid(&spec)) throw CaptureError(CaptureError::Kind::badFormat, pulseError(PA_ERR_INVALID));
        auto stream = std::make_unique<PulseStream>(shared_from_this(), CaptureFormat{static_cast<int>(spec.rate), spec.channels},
                                                    std::move(handlers), blockFrames);
        // When this throws, the unique_ptr destroys the stream, and its stop() finds stream_
        // already null.
        stream->connect(context_, source, spec, refused, fragmentFrames);
        return stream;
    }

    // A ready context, made afresh when the last one has gone (the server restarted).
    void connectContext() {
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return;
        dropContext();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name_.c_str());
        if (!context_) throw CaptureError(CaptureError::Kind::startFailed, "PulseAudio could not be reached.");
        // Wakes the loop below on every change of state; without it the wait for READY would sleep
        // on.
        pa_context_set_state_callback(context_, [](pa_context*, void* self) {
            pa_threaded_mainloop_signal(static_cast<PulseBackend*>(self)->loop_, 0);
        }, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // Read before dropContext() gives up the context that holds the error.
            const int error = pa_context_errno(context_);
            dropContext();
            throw CaptureError(CaptureError::Kind::startFailed, pulseError(error));
        }
        // Connecting passes through several intermediate states that still count as good; only
        // READY or a failed or ended context leaves the loop.
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                const int error = pa_context_errno(context_);
                dropContext();
                throw CaptureError(CaptureError::Kind::startFailed, pulseError(error));
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_context_set_subscribe_callback(context_, [](pa_context* context, pa_subscription_event_type_t event, uint32_t, void* self) {
            // The facility bits tell what kind of object the event is about; a new default device
            // shows up as a change of the server itself.
            if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
            auto* backend = static_cast<PulseBackend*>(self);
            // The event does not carry the new names, so they are asked for. The reply cannot be
            // waited for here: this runs on the loop's own thread, which has to receive it.
            pa_operation* operation = pa_context_get_server_info(context, [](pa_context*, const pa_server_info* info, void* self) {
                static_cast<PulseBackend*>(self)->defaultsChanged(info);
            }, backend);
            // Gives up only this reference; the request goes on and its callback still runs.
            if (operation) pa_operation_unref(operation);
        }, this);
        pa_operation* operation = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
        if (operation) pa_operation_unref(operation);
        // Names from an earlier connection may not fit this server; open() reads fresh ones before
        // it uses them.
        defaultSource_.clear();
        defaultSink_.clear();
    }

    void dropContext() {
        releasePulseContext(context_);
    }

    // Reads the server's defaults now, with the lock held.
    void refreshDefaults() {
        struct Reply {
            PulseBackend* backend = nullptr;
            bool done = false;
        } reply;
        reply.backend = this;
        pa_operation* operation = pa_context_get_server_info(context_, [](pa_context*, const pa_server_info* info, void* data) {
            auto* reply = static_cast<Reply*>(data);
            // A failed request brings no info and leaves the names as they were. On a fresh
            // connection they are empty, which open() turns into noDevice.
            if (info) {
                reply->backend->defaultSource_ = info->default_source_name ? info->default_source_name : "";
                reply->backend->defaultSink_ = info->default_sink_name ? info->default_sink_name : "";
            }
            reply->done = true;
            pa_threaded_mainloop_signal(reply->backend->loop_, 0);
        }, &reply);
        wait(operation);
    }

    // On the main loop's thread: tells the listeners of each default that changed.
    void defaultsChanged(const pa_server_info* info) {
        if (!info) return;
        const std::string source = info->default_source_name ? info->default_source_name : "";
        const std::string sink = info->default_sink_name ? info->default_sink_name : "";
        // Compared with the last known names, because server events also come for other reasons.
        // If only the sink changes, only the systemOutput listeners are called.
        const bool sourceChanged = source != defaultSource_;
        const bool sinkChanged = sink != defaultSink_;
        // Stored before the listeners run, so a second event with the same names calls nobody.
        defaultSource_ = source;
        defaultSink_ = sink;
        for (const auto& [id, listener] : listeners_) {
            const bool microphone = listener.first == CaptureDevice::microphone;
            // Listeners run on the loop's thread with its lock held, so they must not wait for an
            // answer from the server, which could not arrive meanwhile.
            if ((microphone && sourceChanged) || (!microphone && sinkChanged)) listener.second();
        }
    }

    std::string name_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string defaultSource_, defaultSink_;
    std::map<std::uint64_t, std::pair<CaptureDevice, std::function<void()>>> listeners_;
    std::uint64_t nextListener_ = 1;
};

void PulseStream::connect(pa_context* context, const std::string& source, const pa_sample_spec& spec,
                          CaptureError::Kind refused, std::size_t fragmentFrames) {
    stream_ = pa_stream_new(context, "Vellacord recording", &spec, nullptr);
    if (!stream_) throw CaptureError(CaptureError::Kind::streamRefused, pulseError(pa_context_errno(context)));
    // Set before connecting, so that no change of state is missed while the loop below waits.
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);
    // Fragments of about the asked number of frames.
    pa_buffer_attr attributes{};
    // The largest value leaves the choice to the server.
    attributes.maxlength = static_cast<uint32_t>(-1);
    // In bytes: 4096 stereo frames of 4-byte floats make 4096 * 8 = 32768.
    attributes.fragsize = static_cast<uint32_t>(fragmentFrames * pa_frame_size(&spec));
    // These three matter only for playback and are left at the server's defaults.
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    auto fail = [&](CaptureError::Kind kind) {
        // Read first, since release() disconnects the stream and could change the context's last
        // error. The lambda always throws, so the code after a call to it is not reached.
        const int error = pa_context_errno(context);
        release();
        throw CaptureError(kind, pulseError(error));
    };
    // The latency flag has the server fit the source's own latency to fragsize, where it can,
    // instead of only cutting up what the device hands over.
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) fail(refused);
    for (;;) {
        const auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) fail(refused);
        // onState() signals on each change of state; the lock is free during the sleep, so the
        // loop's thread can make progress.
        pa_threaded_mainloop_wait(backend_->loop());
    }
    // Set only now: a failure before this point is reported by the exception alone and not also
    // through the changed handler, and samples read earlier are dropped.
    ready_ = true;
    active_ = true;
}

void PulseStream::setPaused(bool paused) {
    if (!backend_->loop()) return;
    PulseLoopLock lock(backend_->loop());
    // After stop() there is nothing left to pause, and the call does nothing.
    if (!stream_) return;
    struct Reply {
        pa_threaded_mainloop* loop = nullptr;
        bool done = false;
        int success = 0;
    } reply;
    reply.loop = backend_->loop();
    pa_operation* operation = pa_stream_cork(stream_, paused ? 1 : 0, [](pa_stream*, int success, void* data) {
        auto* reply = static_cast<Reply*>(data);
        reply->success = success;
        reply->done = true;
        pa_threaded_mainloop_signal(reply->loop, 0);
    }, &reply);
    // The callback writes into `reply` on this stack frame, so the function has to stay until the
    // operation is over.
    if (!operation) throw CaptureError(CaptureError::Kind::startFailed, pulseError(pa_context_errno(pa_stream_get_context(stream_))));
    while (!reply.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(backend_->loop());
    pa_operation_unref(operation);
    // Still 0 when the operation was cancelled before its callback ran, so a lost connection
    // throws just as a refusal does.
    if (!reply.success) throw CaptureError(CaptureError::Kind::startFailed, pulseError(pa_context_errno(pa_stream_get_context(stream_))));
}

void PulseStream::stop() {
    if (!backend_->loop()) return;
    // Getting the lock means that no callback is running. release() then removes them all, which
    // keeps the promise that no handler runs after the return; a second call finds no stream.
    PulseLoopLock lock(backend_->loop());
    active_ = false;
    release();
}

void PulseStream::release() {
    if (!stream_) return;
    // Callbacks go first: disconnecting changes the stream's state, and libpulse may keep the
    // stream for a while after the unref, when `this` may be gone.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseStream::onRead(pa_stream* stream, size_t, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    const void* samples = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // Zero bytes means an empty buffer; nothing was taken, so there is nothing to drop.
        if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0) return;
        // A hole (no data) is skipped; the recorder's clock places the next block.
        if (samples && self->active_ && self->handlers_.block) {
            // For stereo a frame has 8 bytes, so 32768 bytes are 4096 frames.
            const auto frameBytes = sizeof(float) * static_cast<size_t>(self->format_.channels);
            self->deliver(static_cast<const float*>(samples), bytes / frameBytes);
        }
        // Done for holes and inactive streams too: peek returns the same piece until it is
        // dropped, and the loop would not end.
        pa_stream_drop(stream);
    }
}

void PulseStream::deliver(const float* samples, std::size_t frames) {
    if (blockFrames_ == 0) {
        // The pointer leads into the stream's own buffer and is valid until onRead() drops the
        // piece, so a handler must copy what it keeps.
        handlers_.block(samples, frames);
        return;
    }
    const auto channels = static_cast<std::size_t>(format_.channels);
    const std::size_t blockSamples = blockFrames_ * channels;
    const float* end = samples + frames * channels;
    // With blocks of 480 stereo frames (960 samples) and 200 samples pending, 2000 new samples go
    // as follows: 760 complete the pending block, 960 pass straight through and 280 stay for the
    // next call.
    while (samples < end) {
        // Whole blocks straight from the server's memory when nothing is pending.
        if (pending_.empty() && static_cast<std::size_t>(end - samples) >= blockSamples) {
            handlers_.block(samples, blockFrames_);
            samples += blockSamples;
            continue;
        }
        // pending_ is below a full block here, so at least one sample is taken and the loop moves
        // on.
        const std::size_t taken = std::min(blockSamples - pending_.size(), static_cast<std::size_t>(end - samples));
        pending_.insert(pending_.end(), samples, samples + taken);
        samples += taken;
        if (pending_.size() == blockSamples) {
            handlers_.block(pending_.data(), blockFrames_);
            pending_.clear();
        }
    }
}

void PulseStream::onState(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    // Needed in every state, since connect() sleeps until this signal comes.
    pa_threaded_mainloop_signal(self->backend_->loop(), 0);
    // A stream that ends while recording lost its device (unloaded or killed).
    if (self->ready_ && self->active_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && self->handlers_.changed)
        self->handlers_.changed();
}

// The server has put the stream on another source. It goes on recording at the rate and channels
// it was opened with; whether to open a new one is left to the handler.
void PulseStream::onMoved(pa_stream*, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (self->active_ && self->handlers_.changed) self->handlers_.changed();
}

} // namespace

std::shared_ptr<CaptureBackend> makePulseCaptureBackend(const std::string& applicationName) {
    // Has to be owned by a shared_ptr, because startStream() calls shared_from_this(). Nothing is
    // connected yet; a server that is not there shows at the first open.
    return std::make_shared<PulseBackend>(applicationName);
}

} // namespace platform

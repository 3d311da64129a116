/*
 * Plays a sound server by hand: each device has one Side with its format, its planned failure and
 * the handlers of the stream open on it. open() stores the handlers under a new id, and deliver()
 * or changeStream() calls them directly on the caller's thread. The stream object only passes
 * pause and stop back with its id, and the backend ignores an id that is no longer the open one.
 * Handlers run with the recursive lock held, so a stop() from another thread waits until they have
 * returned.
 */
#include "Platform/Audio/Capture/CaptureBackend.hpp"

namespace platform {

// The base is initialised first and copies the text, so detail can be moved afterwards. An empty
// detail stays empty in detail_; only what() gets the general sentence.
CaptureError::CaptureError(Kind kind, std::string detail)
    : std::runtime_error(detail.empty() ? "No capture device is available." : detail), kind_(kind),
      detail_(std::move(detail)) {}

class FakeCaptureStream final : public CaptureStream {
public:
    FakeCaptureStream(std::shared_ptr<FakeCaptureBackend> backend, CaptureDevice device, std::uint64_t id,
                      CaptureFormat format)
        : backend_(std::move(backend)), device_(device), id_(id), format_(format) {}
    ~FakeCaptureStream() override { stop(); }
    CaptureFormat format() const override { return format_; }
    void setPaused(bool paused) override { backend_->pause(device_, id_, paused); }
    void stop() override { backend_->close(device_, id_); }

private:
    std::shared_ptr<FakeCaptureBackend> backend_;
    CaptureDevice device_;
    std::uint64_t id_;
    CaptureFormat format_;
};

std::unique_ptr<CaptureStream> FakeCaptureBackend::open(CaptureDevice device, CaptureHandlers handlers) {
    std::lock_guard guard(lock_);
    auto& s = side(device);
    // Counted before the failure is thrown, so opened() includes refused attempts.
    ++s.opened;
    if (s.failure) throw *s.failure;
    // A second open takes the side over: if stream 1 is open and the next gets id 2, a later
    // stop() of stream 1 changes nothing.
    s.openStream = nextId_++;
    s.paused = false;
    s.handlers = std::move(handlers);
    return std::make_unique<FakeCaptureStream>(shared_from_this(), device, s.openStream, s.format);
}

std::unique_ptr<CaptureStream> FakeCaptureBackend::openSource(const SourceCaptureOptions& options, CaptureHandlers handlers) {
    std::lock_guard guard(lock_);
    if (options.source) {
        bool known = false;
        for (const auto& source : sources_) known = known || source.index == *options.source;
        // An unknown index throws before open() is reached, so opened() does not count it.
        if (!known) throw CaptureError(CaptureError::Kind::noDevice, "");
    }
    return open(CaptureDevice::microphone, std::move(handlers));
}

std::vector<CaptureSource> FakeCaptureBackend::sources() {
    std::lock_guard guard(lock_);
    return sources_;
}

void FakeCaptureBackend::setSources(std::vector<CaptureSource> sources) {
    std::lock_guard guard(lock_);
    sources_ = std::move(sources);
}

void FakeCaptureBackend::pause(CaptureDevice device, std::uint64_t stream, bool paused) {
    std::lock_guard guard(lock_);
    auto& s = side(device);
    if (s.openStream == stream) s.paused = paused;
}

bool FakeCaptureBackend::isPaused(CaptureDevice device) const {
    std::lock_guard guard(lock_);
    return side(device).openStream != 0 && side(device).paused;
}

void FakeCaptureBackend::close(CaptureDevice device, std::uint64_t stream) {
    std::lock_guard guard(lock_);
    auto& s = side(device);
    if (s.openStream != stream) return;
    s.openStream = 0;
    s.handlers = {};
}

std::uint64_t FakeCaptureBackend::addDefaultDeviceListener(CaptureDevice device, std::function<void()> changed) {
    std::lock_guard guard(lock_);
    // Streams and listeners draw their ids from one counter that starts at 1, which leaves 0 free
    // to mean no stream.
    listeners_.emplace(nextId_, std::make_pair(device, std::move(changed)));
    return nextId_++;
}

void FakeCaptureBackend::removeDefaultDeviceListener(std::uint64_t id) {
    std::lock_guard guard(lock_);
    listeners_.erase(id);
}

void FakeCaptureBackend::setFailure(CaptureDevice device, std::optional<CaptureError> failure) {
    std::lock_guard guard(lock_);
    side(device).failure = std::move(failure);
}

void FakeCaptureBackend::setFormat(CaptureDevice device, CaptureFormat format) {
    std::lock_guard guard(lock_);
    side(device).format = format;
}

bool FakeCaptureBackend::deliver(CaptureDevice device, const std::vector<float>& interleaved) {
    std::lock_guard guard(lock_);
    const auto& s = side(device);
    if (!s.openStream || !s.handlers.block) return false;
    // Dropped, yet true: the result tells that a stream is open, not that its handler ran.
    if (s.paused) return true;
    // 960 samples at 2 channels make 480 frames; a count of 0 or less is taken as 1 to keep the
    // division valid.
    const auto channels = static_cast<std::size_t>(s.format.channels > 0 ? s.format.channels : 1);
    s.handlers.block(interleaved.data(), interleaved.size() / channels);
    return true;
}

void FakeCaptureBackend::changeStream(CaptureDevice device) {
    std::lock_guard guard(lock_);
    const auto& s = side(device);
    if (s.openStream && s.handlers.changed) s.handlers.changed();
}

void FakeCaptureBackend::changeDefault(CaptureDevice device) {
    std::lock_guard guard(lock_);
    for (const auto& [id, listener] : listeners_)
        if (listener.first == device) listener.second();
}

int FakeCaptureBackend::opened(CaptureDevice device) const {
    std::lock_guard guard(lock_);
    return side(device).opened;
}

bool FakeCaptureBackend::isOpen(CaptureDevice device) const {
    std::lock_guard guard(lock_);
    return side(device).openStream != 0;
}

std::size_t FakeCaptureBackend::listenerCount() const {
    std::lock_guard guard(lock_);
    return listeners_.size();
}

} // namespace platform

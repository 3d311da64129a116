#pragma once
// Audio capture from the sound server: the microphone (the default source) and everything the
// computer plays (the default output's monitor), each as a stream of 32-bit float blocks at the
// device's own rate and channels; or any source the server lists, chosen by its index. Change
// callbacks tell when a stream's device went away or moved, and when the server's default device
// changed, so the caller can open a new stream. A stream can be paused (corked) and resumed.
//
// `makePulseCaptureBackend` talks to PulseAudio (or PipeWire's PulseAudio server) through the
// threaded main loop; `FakeCaptureBackend` plays failures and blocks by hand for tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct CaptureFormat {
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const CaptureFormat&) const = default;
};

enum class CaptureDevice {
    /// The default source.
    microphone,
    /// The monitor of the default sink: what the computer plays.
    systemOutput,
};

/// A stream could not be opened. `detail` says why in the server's words ("PulseAudio error 6:
/// Connection refused"); empty when there is no device.
class CaptureError : public std::runtime_error {
public:
    enum class Kind { noDevice, streamRefused, badFormat, startFailed };

    CaptureError(Kind kind, std::string detail);
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

/// One source the server can record from: a microphone or line input, or the monitor of an
/// output. `index` is the server's id of the source while it exists.
struct CaptureSource {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    int channels = 0;
    int sampleRate = 0;
};

struct SourceCaptureOptions {
    /// The source's index; none: the server's default source.
    std::optional<std::uint32_t> source;
    /// Channels delivered: 0 keeps the source's own; fewer have the server mix them down.
    int channels = 0;
    /// Blocks of exactly this many frames (an incomplete last block is never delivered); 0 takes
    /// them as the server sends them.
    std::size_t blockFrames = 0;
};

struct CaptureHandlers {
    /// Interleaved frames, on a thread of the backend; one stream's blocks never overlap.
    std::function<void(const float* samples, std::size_t frames)> block;
    /// The stream's device went away or the stream was moved to another device.
    std::function<void()> changed;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual CaptureFormat format() const = 0;
    /// Pauses (corks) or resumes the stream; nothing is delivered while paused, and what the
    /// device records meanwhile is lost. Throws CaptureError when the server refuses.
    virtual void setPaused(bool paused) = 0;
    /// Ends the stream. When it returns no handler of the stream runs or will run. Repeating it
    /// does nothing.
    virtual void stop() = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    /// Opens and starts a stream on the current default device of that kind. Throws CaptureError.
    virtual std::unique_ptr<CaptureStream> open(CaptureDevice device, CaptureHandlers handlers) = 0;
    /// Opens and starts a stream on a chosen source (or the default one) at the source's own rate.
    /// Throws CaptureError (noDevice when no such source exists).
    virtual std::unique_ptr<CaptureStream> openSource(const SourceCaptureOptions& options, CaptureHandlers handlers) = 0;
    /// The sources with at least one channel, in the server's order. Throws CaptureError when
    /// the server cannot be reached.
    virtual std::vector<CaptureSource> sources() = 0;
    /// `changed` runs on a thread of the backend whenever the server's default device of that
    /// kind changes. Returns the id to remove it with.
    virtual std::uint64_t addDefaultDeviceListener(CaptureDevice device, std::function<void()> changed) = 0;
    virtual void removeDefaultDeviceListener(std::uint64_t id) = 0;
};

/// The PulseAudio server named by PULSE_SERVER, else the user's; never starts one.
std::shared_ptr<CaptureBackend> makePulseCaptureBackend(const std::string& applicationName = "Vellacord");

/// A backend driven by hand: each device opens with a chosen format or fails as told, and the
/// test delivers blocks and changes itself (on its own thread).
class FakeCaptureBackend final : public CaptureBackend, public std::enable_shared_from_this<FakeCaptureBackend> {
public:
    std::unique_ptr<CaptureStream> open(CaptureDevice device, CaptureHandlers handlers) override;
    /// Opens the microphone side; an index must be one of setSources()'s.
    std::unique_ptr<CaptureStream> openSource(const SourceCaptureOptions& options, CaptureHandlers handlers) override;
    std::vector<CaptureSource> sources() override;
    std::uint64_t addDefaultDeviceListener(CaptureDevice device, std::function<void()> changed) override;
    void removeDefaultDeviceListener(std::uint64_t id) override;

    /// The next opens of `device` fail with `failure` (none: they succeed again).
    void setFailure(CaptureDevice device, std::optional<CaptureError> failure);
    void setFormat(CaptureDevice device, CaptureFormat format);
    void setSources(std::vector<CaptureSource> sources);

    /// Hands a block to the open stream of `device`; false when none is open.
    bool deliver(CaptureDevice device, const std::vector<float>& interleaved);
    /// Tells the open stream of `device` that its device changed.
    void changeStream(CaptureDevice device);
    /// Tells the default-device listeners of `device`.
    void changeDefault(CaptureDevice device);

    int opened(CaptureDevice device) const;
    bool isOpen(CaptureDevice device) const;
    /// Whether the open stream of `device` is paused; blocks delivered meanwhile are dropped.
    bool isPaused(CaptureDevice device) const;
    std::size_t listenerCount() const;

private:
    friend class FakeCaptureStream;
    struct Side {
        CaptureFormat format{48000, 2};
        std::optional<CaptureError> failure;
        int opened = 0;
        std::uint64_t openStream = 0; // 0: none
        bool paused = false;
        CaptureHandlers handlers;
    };
    Side& side(CaptureDevice device) { return sides_[static_cast<int>(device)]; }
    const Side& side(CaptureDevice device) const { return sides_[static_cast<int>(device)]; }
    void close(CaptureDevice device, std::uint64_t stream);
    void pause(CaptureDevice device, std::uint64_t stream, bool paused);

    mutable std::recursive_mutex lock_;
    Side sides_[2];
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::pair<CaptureDevice, std::function<void()>>> listeners_;
    std::vector<CaptureSource> sources_;
};

} // namespace platform

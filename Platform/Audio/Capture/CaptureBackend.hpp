#pragma once
// Audio capture from the sound server: the microphone (the default source) and everything the
// computer plays (the default output's monitor), each as a stream of 32-bit float blocks at the
// device's own rate and channels. Change callbacks tell when a stream's device went away or
// moved, and when the server's default device changed, so the caller can open a new stream.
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
    /// Ends the stream. When it returns no handler of the stream runs or will run. Repeating it
    /// does nothing.
    virtual void stop() = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    /// Opens and starts a stream on the current default device of that kind. Throws CaptureError.
    virtual std::unique_ptr<CaptureStream> open(CaptureDevice device, CaptureHandlers handlers) = 0;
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
    std::uint64_t addDefaultDeviceListener(CaptureDevice device, std::function<void()> changed) override;
    void removeDefaultDeviceListener(std::uint64_t id) override;

    /// The next opens of `device` fail with `failure` (none: they succeed again).
    void setFailure(CaptureDevice device, std::optional<CaptureError> failure);
    void setFormat(CaptureDevice device, CaptureFormat format);

    /// Hands a block to the open stream of `device`; false when none is open.
    bool deliver(CaptureDevice device, const std::vector<float>& interleaved);
    /// Tells the open stream of `device` that its device changed.
    void changeStream(CaptureDevice device);
    /// Tells the default-device listeners of `device`.
    void changeDefault(CaptureDevice device);

    int opened(CaptureDevice device) const;
    bool isOpen(CaptureDevice device) const;
    std::size_t listenerCount() const;

private:
    friend class FakeCaptureStream;
    struct Side {
        CaptureFormat format{48000, 2};
        std::optional<CaptureError> failure;
        int opened = 0;
        std::uint64_t openStream = 0; // 0: none
        CaptureHandlers handlers;
    };
    Side& side(CaptureDevice device) { return sides_[static_cast<int>(device)]; }
    const Side& side(CaptureDevice device) const { return sides_[static_cast<int>(device)]; }
    void close(CaptureDevice device, std::uint64_t stream);

    mutable std::recursive_mutex lock_;
    Side sides_[2];
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::pair<CaptureDevice, std::function<void()>>> listeners_;
};

} // namespace platform

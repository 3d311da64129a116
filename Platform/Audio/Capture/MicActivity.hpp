#pragma once
// Which other processes are using the microphone: the sound server's record streams and the
// processes behind them. A source reports the complete list each time it may have changed.
//
// `PulseMicActivity` watches PulseAudio's record streams (source outputs) and its clients. A
// stream counts while it records (not paused) from a source that is not a sink's monitor; its
// client is named by "application.id", else "application.process.binary"; streams of this
// process, and streams whose client has no name, are never reported.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct MicClient {
    /// The client's process id; -1 when the server does not know it.
    std::int32_t pid = -1;
    /// The client's application id, else its program's name; never empty in a reported client.
    std::string bundleID;

    bool operator==(const MicClient&) const = default;
    auto operator<=>(const MicClient&) const = default;
};

class MicActivitySource {
public:
    virtual ~MicActivitySource() = default;
    /// Begins watching and returns at once; `onChange` receives the complete current list each
    /// time it may have changed, on a thread of the source. Starting again while started keeps
    /// the first handler.
    virtual void start(std::function<void(const std::vector<MicClient>&)> onChange) = 0;
    /// Stops watching; once it returns, no handler call happens. Never call it from the handler.
    virtual void stop() = 0;
};

class PulseMicActivity final : public MicActivitySource {
public:
    /// Watches the server named by PULSE_SERVER, else the user's; never starts one. A server that
    /// cannot be reached or goes away reports an empty list and is tried again every few seconds.
    explicit PulseMicActivity(std::string applicationName = "Vellacord");
    ~PulseMicActivity() override;
    PulseMicActivity(const PulseMicActivity&) = delete;
    PulseMicActivity& operator=(const PulseMicActivity&) = delete;

    void start(std::function<void(const std::vector<MicClient>&)> onChange) override;
    void stop() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform

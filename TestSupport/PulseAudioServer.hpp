#pragma once
// A PulseAudio server of the test's own, so capture is tested against a real sound server
// without touching the user's. It runs from a folder the test owns (HOME and XDG_RUNTIME_DIR
// there), accepts clients on a socket in that folder, and has a null sink "call" as its default
// output (whose monitor "call.monitor" is what the computer plays) and a pipe source "mic" as
// its default input, fed by writing 16-bit mono samples into microphoneFifo(). More pipe sources
// can be added at other rates, fed the same way. While the object lives, PULSE_SERVER points this
// process and the programs it starts at the server.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BackgroundProcess.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace testsupport {

class PulseAudioServer {
public:
    /// The microphone pipe's rate.
    static constexpr int microphoneRate = 16000;

    /// Starts the server and waits until it answers (throws std::runtime_error when it does not).
    explicit PulseAudioServer(const std::filesystem::path& folder);
    /// Stops the server.
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    /// True when the pulseaudio program is installed.
    static bool available();

    /// "unix:<socket>".
    const std::string& address() const { return address_; }
    const std::filesystem::path& microphoneFifo() const { return fifo_; }
    /// Runs pactl against this server.
    CommandResult pactl(const std::vector<std::string>& arguments) const;

    /// Writes `samples` into the microphone, over and over, at the pipe's rate, from a thread of
    /// its own until stopMicrophone() (or the end of the server).
    void feedMicrophone(std::vector<std::int16_t> samples);
    void stopMicrophone();

    /// Loads another pipe source named `name` (mono, 16-bit, at `rate`) and returns the module's
    /// index, for `pactl unload-module`. Throws std::runtime_error when the server refuses.
    std::string addPipeSource(const std::string& name, int rate);
    /// Feeds a source made by addPipeSource (or "mic") as feedMicrophone does.
    void feedSource(const std::string& name, std::vector<std::int16_t> samples);
    void stopSource(const std::string& name);

private:
    struct Feeder {
        std::filesystem::path fifo;
        int rate = 0;
        std::atomic<bool> running{false};
        std::thread thread;
    };

    std::filesystem::path folder_;
    std::filesystem::path fifo_;
    std::string address_;
    std::unique_ptr<BackgroundProcess> process_;
    ScopedEnvironment environment_;
    std::map<std::string, std::unique_ptr<Feeder>> feeders_;
};

} // namespace testsupport

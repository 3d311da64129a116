#pragma once
// Closing a recording: finishing its track files (and writing a call's mix) at stop, and
// running that work under a time limit when the application quits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace vellacord {

class RecordingClock;
class StreamingWavWriter;

struct RecordingFinish {
    /// Pads the tracks to one length at `at`, finishes every writer (all of them, even after a
    /// failure), then writes the mix of their files to `mix` when one is given. Returns the first
    /// track's frames (0 without tracks). Throws the first writer's RecordingFailure (no mix is
    /// written then) or the mix's error.
    static std::int64_t finish(const std::vector<StreamingWavWriter*>& tracks,
                               const std::optional<std::filesystem::path>& mix, const RecordingClock& clock,
                               double at, std::int64_t sampleRate);
};

struct FinishWithDeadline {
    enum class Outcome { finished, timedOut };

    /// Where the completion runs: a queue that takes tasks now and after a delay.
    class Queue {
    public:
        virtual ~Queue() = default;
        virtual void async(std::function<void()> task) = 0;
        virtual void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
    };
    /// A serial dispatch queue as a completion queue.
    static std::shared_ptr<Queue> on(platform::SerialQueue queue);

    /// Calls `work` at once with a `done` callback (callable from any thread, any number of
    /// times); `completion` runs exactly once, on `queue`: with `finished` when `done` came
    /// first, with `timedOut` when `timeout` seconds passed first.
    static void run(double timeout, std::shared_ptr<Queue> queue,
                    const std::function<void(std::function<void()> done)>& work,
                    std::function<void(Outcome)> completion);
};

} // namespace vellacord

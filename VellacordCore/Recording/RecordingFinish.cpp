/*
 * Closes track files together and races slow closing work against a timer. The finishing step pads
 * the tracks, closes each writer and mixes only when none of them failed. The deadline run gives
 * the timer and the done callback one shared state, and whichever task the queue runs first
 * delivers the outcome.
 */
#include "VellacordCore/Recording/RecordingFinish.hpp"

#include <exception>
#include <mutex>

#include "VellacordCore/Recording/RecordingClock.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord {

std::int64_t RecordingFinish::finish(const std::vector<StreamingWavWriter*>& tracks,
                                     const std::optional<std::filesystem::path>& mix, const RecordingClock& clock,
                                     double at, std::int64_t sampleRate) {
    // Padding writes to the tracks, so it has to come before they are finished; it also gives the
    // mix inputs of one length.
    clock.end(at, tracks);
    std::int64_t frames = 0;
    std::exception_ptr firstFailure;
    for (size_t i = 0; i < tracks.size(); ++i) {
        try {
            const std::int64_t written = tracks[i]->finish();
            if (i == 0) frames = written;
        } catch (...) {
            // Only the first error is kept, and the loop goes on so that the remaining tracks are
            // still closed.
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
    if (mix) {
        std::vector<std::filesystem::path> files;
        for (const auto* track : tracks) files.push_back(track->url());
        WavFile::mix(files, *mix, sampleRate);
    }
    return frames;
}

namespace {

class SerialDeadlineQueue final : public FinishWithDeadline::Queue {
public:
    explicit SerialDeadlineQueue(platform::SerialQueue queue) : queue_(std::move(queue)) {}
    void async(std::function<void()> task) override { queue_.async(std::move(task)); }
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) override {
        queue_.asyncAfter(delay, std::move(task));
    }

private:
    platform::SerialQueue queue_;
};

// Completes a run once: the first of the timer and `done` wins.
struct Once {
    std::mutex lock;
    bool done = false;
    std::function<void(FinishWithDeadline::Outcome)> completion;

    // The flag is set under the lock, but the handler runs after its release, so a long completion
    // does not hold up the losing caller. Moving the handler out also lets its captures go when
    // this call returns, even while the timer still holds the state.
    void complete(FinishWithDeadline::Outcome outcome) {
        std::function<void(FinishWithDeadline::Outcome)> handler;
        {
            std::lock_guard guard(lock);
            if (done) return;
            done = true;
            handler = std::move(completion);
        }
        handler(outcome);
    }
};

} // namespace

std::shared_ptr<FinishWithDeadline::Queue> FinishWithDeadline::on(platform::SerialQueue queue) {
    return std::make_shared<SerialDeadlineQueue>(std::move(queue));
}

void FinishWithDeadline::run(double timeout, std::shared_ptr<Queue> queue,
                             const std::function<void(std::function<void()> done)>& work,
                             std::function<void(Outcome)> completion) {
    auto once = std::make_shared<Once>();
    once->completion = std::move(completion);
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout));
    // Armed before the work starts, so time spent inside the work call counts too; a timeout of
    // 2.5 becomes 2,500,000,000 ns.
    queue->asyncAfter(delay, [once] { once->complete(Outcome::timedOut); });
    // Calling done posts to the queue instead of completing directly, whatever thread it comes
    // from; repeated calls find the flag set and do nothing.
    work([once, queue] { queue->async([once] { once->complete(Outcome::finished); }); });
}

} // namespace vellacord

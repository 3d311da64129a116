#pragma once
// Streams of updates from producers to one consumer, each buffering without limit.
//
// `makeUpdateStream()` gives the two ends of one stream: the `UpdateStream` the consumer reads
// and the `UpdateContinuation` the producers yield into (copies of it may yield from several
// threads). The stream ends in one of two ways: a producer finishes it, normally or with an
// error (the consumer still reads what was buffered, then the end, and then finds the error),
// or the consumer stops reading (`cancel()`, or dropping its `UpdateStream`; what was buffered
// is discarded and later yields are refused). Either way the stream's end hook runs once, on the
// thread that ended it, with no lock of the stream held; a hook set on the continuation after the
// stream was made (`onTermination`) takes the place of the first one, and runs at once when the
// stream has already ended.
//
// `UpdatePublisher` is a producer whose receiver can be replaced: every `makeStream()` gives a
// new stream that takes all later updates, while the stream before it gets none and is not
// finished. The publisher's end hook on each stream holds it only weakly and forgets the stream
// when it ends, so a consumer that stops reading leaves no receiver behind, and a stream that was
// replaced never takes its successor with it when it ends.

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/FinishableQueue.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace dispatch_internal {

template <class T>
struct UpdateStreamCore {
    FinishableQueue<T> queue;
    std::mutex hookMutex;
    std::function<void()> onEnd;
    std::exception_ptr failure;
    std::atomic<bool> ended{false};

    /// Marks the stream ended once and runs the end hook outside every lock. The first end
    /// decides the failure; an end after it changes nothing.
    void end(bool discardBuffered, std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(hookMutex);
            if (!ended.load() && error) failure = std::move(error);
        }
        if (discardBuffered) {
            queue.finishAndDiscard();
        } else {
            queue.finish();
        }
        if (ended.exchange(true)) return;
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex);
            hook.swap(onEnd);
        }
        if (hook) hook();
    }

    void replaceHook(std::function<void()> hook) {
        {
            std::lock_guard lock(hookMutex);
            if (!ended.load()) {
                onEnd = std::move(hook);
                return;
            }
        }
        if (hook) hook();
    }

    std::exception_ptr error() {
        std::lock_guard lock(hookMutex);
        return failure;
    }
};

} // namespace dispatch_internal

template <class T>
class UpdateContinuation;

/// The consumer's end of one stream. Move-only; dropping it stops the stream like `cancel()`.
template <class T>
class UpdateStream {
public:
    UpdateStream(UpdateStream&&) noexcept = default;
    UpdateStream& operator=(UpdateStream&& other) noexcept {
        if (this != &other) {
            cancel();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    UpdateStream(const UpdateStream&) = delete;
    UpdateStream& operator=(const UpdateStream&) = delete;
    ~UpdateStream() { cancel(); }

    /// The next update, waiting as long as it takes; none once the stream has ended and its
    /// buffer is read, or when `token` is cancelled.
    std::optional<T> next(const CancellationToken& token = {}) {
        return core_ ? core_->queue.next(token) : std::nullopt;
    }
    /// As `next`, giving up after `timeout`.
    std::optional<T> next(std::chrono::nanoseconds timeout, const CancellationToken& token = {}) {
        return core_ ? core_->queue.next(timeout, token) : std::nullopt;
    }
    std::optional<T> tryNext() { return core_ ? core_->queue.tryNext() : std::nullopt; }

    /// True once the stream has ended (finished by the producer or cancelled here).
    bool hasEnded() const { return !core_ || core_->ended.load(); }
    /// The error the producer finished the stream with; null while it runs, after a normal end
    /// and after a cancellation.
    std::exception_ptr failure() const { return core_ ? core_->error() : nullptr; }
    /// The next update; none at the normal end. Throws the producer's error once everything
    /// buffered before it has been read.
    std::optional<T> nextOrThrow(const CancellationToken& token = {}) {
        auto update = next(token);
        if (!update && isDrained())
            if (const auto error = failure()) std::rethrow_exception(error);
        return update;
    }
    /// As `nextOrThrow`, giving up after `timeout` (none then as well).
    std::optional<T> nextOrThrow(std::chrono::nanoseconds timeout, const CancellationToken& token = {}) {
        auto update = next(timeout, token);
        if (!update && isDrained())
            if (const auto error = failure()) std::rethrow_exception(error);
        return update;
    }
    /// Ended and nothing buffered is left: `next` returns none at once.
    bool isDrained() const { return !core_ || core_->queue.isDrained(); }

    /// Stops reading: the buffer is dropped, later yields are refused and the end hook runs
    /// (unless the stream had ended already).
    void cancel() {
        if (core_) core_->end(true);
    }

private:
    template <class U>
    friend std::pair<UpdateStream<U>, UpdateContinuation<U>> makeUpdateStream(std::function<void()> onEnd);
    explicit UpdateStream(std::shared_ptr<dispatch_internal::UpdateStreamCore<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<dispatch_internal::UpdateStreamCore<T>> core_;
};

/// The producer's end of one stream. Copies refer to the same stream; dropping them does not
/// end it.
template <class T>
class UpdateContinuation {
public:
    /// Buffers the update for the consumer; false (the update is dropped) once the stream ended.
    bool yield(T update) const { return core_->queue.push(std::move(update)); }
    /// Ends the stream: the consumer reads what is buffered, then the end. Runs the end hook
    /// once the first time.
    void finish() const { core_->end(false); }
    /// Ends the stream with an error, which the consumer meets after the buffered updates.
    void finish(std::exception_ptr error) const { core_->end(false, std::move(error)); }
    bool hasEnded() const { return core_->ended.load(); }
    /// Sets the hook that runs when the stream ends however it ends, replacing the one given at
    /// creation; runs it at once (on this thread) when the stream has ended already.
    void onTermination(std::function<void()> hook) const { core_->replaceHook(std::move(hook)); }

private:
    template <class U>
    friend std::pair<UpdateStream<U>, UpdateContinuation<U>> makeUpdateStream(std::function<void()> onEnd);
    explicit UpdateContinuation(std::shared_ptr<dispatch_internal::UpdateStreamCore<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<dispatch_internal::UpdateStreamCore<T>> core_;
};

/// A new stream whose `onEnd` runs once when it ends, however it ends.
template <class T>
std::pair<UpdateStream<T>, UpdateContinuation<T>> makeUpdateStream(std::function<void()> onEnd = {}) {
    auto core = std::make_shared<dispatch_internal::UpdateStreamCore<T>>();
    core->onEnd = std::move(onEnd);
    return {UpdateStream<T>(core), UpdateContinuation<T>(core)};
}

/// A producer with at most one receiver at a time, which the latest `makeStream()` replaces.
template <class T>
class UpdatePublisher {
public:
    UpdatePublisher() : state_(std::make_shared<State>()) {}
    UpdatePublisher(const UpdatePublisher&) = delete;
    UpdatePublisher& operator=(const UpdatePublisher&) = delete;

    /// A new stream that receives every later update; the earlier receiver, if any, receives
    /// no further updates and is not finished.
    UpdateStream<T> makeStream() {
        std::lock_guard lock(state_->mutex);
        const std::uint64_t id = ++state_->lastId;
        std::weak_ptr<State> weakState = state_;
        auto [stream, continuation] = makeUpdateStream<T>([weakState, id] {
            if (const auto state = weakState.lock()) {
                std::lock_guard stateLock(state->mutex);
                if (state->receiverId == id) {
                    state->receiver.reset();
                    state->receiverId = 0;
                }
            }
        });
        state_->receiver.emplace(std::move(continuation));
        state_->receiverId = id;
        return std::move(stream);
    }

    /// Hands `update` to the current receiver; false (the update is dropped) when there is none.
    bool publish(T update) {
        std::lock_guard lock(state_->mutex);
        return state_->receiver && state_->receiver->yield(std::move(update));
    }

    /// Finishes the current receiver's stream (its consumer reads what is buffered, then the
    /// end) and forgets it. Nothing happens without a receiver.
    void finish() {
        std::optional<UpdateContinuation<T>> receiver;
        {
            std::lock_guard lock(state_->mutex);
            receiver.swap(state_->receiver);
            state_->receiverId = 0;
        }
        if (receiver) receiver->finish();
    }

    bool hasReceiver() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver.has_value();
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<UpdateContinuation<T>> receiver;
        std::uint64_t receiverId = 0;
        std::uint64_t lastId = 0;
    };
    std::shared_ptr<State> state_;
};

} // namespace platform

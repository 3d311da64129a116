#pragma once
// Publishes states to any number of subscribers. Each subscriber has an unbounded queue of its
// own and first receives the latest state published (or the initial state when nothing was
// published yet), so a late subscriber never misses how things ended.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quorbel {

template <class State>
class Broadcaster : public std::enable_shared_from_this<Broadcaster<State>> {
public:
    /// One subscriber's states, in the order published. Dropping it ends the subscription.
    class Stream {
    public:
        ~Stream() {
            if (auto owner = owner_.lock()) owner->removeContinuation(id_);
        }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        /// The next state, waiting for it as long as it takes.
        State next() {
            std::unique_lock lock(queue_->mutex);
            queue_->arrived.wait(lock, [&] { return !queue_->states.empty(); });
            return take();
        }
        /// The next state, or nothing when none comes within `timeout`.
        std::optional<State> next(std::chrono::nanoseconds timeout) {
            std::unique_lock lock(queue_->mutex);
            if (!queue_->arrived.wait_for(lock, timeout, [&] { return !queue_->states.empty(); })) return std::nullopt;
            return take();
        }

    private:
        friend class Broadcaster;
        struct Queue {
            std::mutex mutex;
            std::condition_variable arrived;
            std::deque<State> states;
            void push(const State& state) {
                {
                    std::lock_guard lock(mutex);
                    states.push_back(state);
                }
                arrived.notify_all();
            }
        };
        Stream(std::weak_ptr<Broadcaster> owner, std::uint64_t id)
            : owner_(std::move(owner)), id_(id), queue_(std::make_shared<Queue>()) {}
        State take() {
            State state = std::move(queue_->states.front());
            queue_->states.pop_front();
            return state;
        }

        std::weak_ptr<Broadcaster> owner_;
        std::uint64_t id_;
        std::shared_ptr<Queue> queue_;
    };

    static std::shared_ptr<Broadcaster> create(std::function<std::optional<State>()> initialState) {
        return std::shared_ptr<Broadcaster>(new Broadcaster(std::move(initialState)));
    }

    /// Stores the state as the latest and hands it to every subscriber.
    void broadcast(const State& state) {
        std::lock_guard lock(mutex_);
        latestState_ = state;
        for (const auto& [id, queue] : continuations_) queue->push(state);
    }

    /// A new subscriber, given the latest (or initial) state first.
    std::unique_ptr<Stream> subscribe() {
        std::lock_guard lock(mutex_);
        auto stream = std::unique_ptr<Stream>(new Stream(this->weak_from_this(), ++lastId_));
        continuations_.emplace(stream->id_, stream->queue_);
        if (latestState_) {
            stream->queue_->push(*latestState_);
        } else if (initialState_) {
            if (auto first = initialState_()) stream->queue_->push(*first);
        }
        return stream;
    }

    void removeContinuation(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        continuations_.erase(id);
    }

    std::optional<State> latestState() const {
        std::lock_guard lock(mutex_);
        return latestState_;
    }
    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return continuations_.size();
    }

private:
    explicit Broadcaster(std::function<std::optional<State>()> initialState) : initialState_(std::move(initialState)) {}

    mutable std::mutex mutex_;
    std::function<std::optional<State>()> initialState_;
    std::optional<State> latestState_;
    std::map<std::uint64_t, std::shared_ptr<typename Stream::Queue>> continuations_;
    std::uint64_t lastId_ = 0;
};

} // namespace quorbel

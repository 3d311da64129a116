#pragma once
// A residency cache for one expensive value (a loaded speech model): loads it on demand, lends it
// to one user at a time in arrival order, keeps it between uses and unloads it after an idle
// timeout, on request, or when a user asks for another key. Holds keep it through a batch.
//
// Blocking operations run on the caller's thread; the cache's state sits behind one mutex that is
// never held while a loader, unloader or body runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Cancellation.hpp"

namespace vellacord {

/// Runs delayed actions for idle caches. The real one counts on a clock that keeps going while
/// the computer sleeps; tests use a hand-driven one.
class IdleScheduler {
public:
    /// A pending action; cancelling only marks it, so it is safe under any lock.
    class Pending {
    public:
        void cancel() { cancelled_.store(true); }
        bool isCancelled() const { return cancelled_.load(); }

    private:
        std::atomic<bool> cancelled_{false};
    };

    virtual ~IdleScheduler() = default;
    /// Runs `action` once, `delay` from now (give or take `tolerance`), unless cancelled first.
    virtual std::shared_ptr<Pending> schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds tolerance,
                                              std::function<void()> action) = 0;

    /// One background thread for the whole process.
    static std::shared_ptr<IdleScheduler> system();
};

template <class Key, class Value>
class IdleCache : public std::enable_shared_from_this<IdleCache<Key, Value>> {
public:
    using Loader = std::function<Value(const Key&)>;
    using Unloader = std::function<void(Value)>;
    using Timeout = std::function<std::chrono::nanoseconds()>;

    static std::shared_ptr<IdleCache> make(Timeout idleTimeout, Loader load, Unloader unload,
                                           std::shared_ptr<IdleScheduler> scheduler = IdleScheduler::system()) {
        return std::shared_ptr<IdleCache>(
            new IdleCache(std::move(idleTimeout), std::move(load), std::move(unload), std::move(scheduler)));
    }

    ~IdleCache() {
        if (idleTask_) idleTask_->cancel();
    }

    std::int64_t loadCount() const {
        std::lock_guard lock(mutex_);
        return loadCount_;
    }
    std::int64_t unloadCount() const {
        std::lock_guard lock(mutex_);
        return unloadCount_;
    }
    /// Callers waiting for their turn.
    std::size_t waitingCount() const {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }
    bool isLoaded() const {
        std::lock_guard lock(mutex_);
        return loaded_.has_value();
    }

    /// Runs `body` with the value loaded for `key` and returns its result. Users run one at a
    /// time, in the order they called; a caller cancelled by the time its turn comes throws
    /// platform::CancellationError without loading.
    template <class Body>
    auto use(const Key& key, Body&& body, const platform::CancellationToken& token = {})
        -> std::invoke_result_t<Body&, Value&> {
        acquire();
        Value value;
        {
            std::unique_lock lock(mutex_);
            cancelIdle(lock);
            ++epoch_;
            if (token.isCancelled()) {
                lock.unlock();
                release();
                throw platform::CancellationError();
            }
            if (loaded_ && !(loaded_->first == key)) unloadLoaded(lock);
            if (!loaded_) {
                lock.unlock();
                try {
                    value = loader_(key);
                } catch (...) {
                    release();
                    throw;
                }
                lock.lock();
                loaded_.emplace(key, value);
                ++loadCount_;
            } else {
                value = loaded_->second;
            }
        }
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&, Value&>>) {
                body(value);
                value = Value();
                release();
            } else {
                auto result = body(value);
                value = Value();
                release();
                return result;
            }
        } catch (...) {
            value = Value();
            release();
            throw;
        }
    }

    /// Unloads the resident value now, or when the current user is done.
    void unloadNow() {
        std::unique_lock lock(mutex_);
        if (busy_) {
            unloadWhenIdle_ = true;
            return;
        }
        unloadLoaded(lock);
    }

    void beginHold() {
        std::unique_lock lock(mutex_);
        ++holds_;
        cancelIdle(lock);
    }

    void endHold() {
        std::unique_lock lock(mutex_);
        if (holds_ <= 0) return;
        --holds_;
        if (holds_ == 0 && !busy_ && loaded_) scheduleIdle(lock);
    }

    /// Re-arms a pending idle wait with the timeout that applies now, counted from now.
    void rescheduleIdle() {
        std::unique_lock lock(mutex_);
        if (!busy_ && loaded_ && holds_ == 0) scheduleIdle(lock);
    }

private:
    struct Waiter {
        bool ready = false;
    };

    IdleCache(Timeout idleTimeout, Loader load, Unloader unload, std::shared_ptr<IdleScheduler> scheduler)
        : loader_(std::move(load)), unloader_(std::move(unload)), idleTimeout_(std::move(idleTimeout)),
          scheduler_(std::move(scheduler)) {}

    void acquire() {
        std::unique_lock lock(mutex_);
        if (!busy_) {
            busy_ = true;
            return;
        }
        auto waiter = std::make_shared<Waiter>();
        waiters_.push_back(waiter);
        handOver_.wait(lock, [&] { return waiter->ready; });
    }

    void release() {
        std::unique_lock lock(mutex_);
        if (!waiters_.empty()) {
            if (unloadWhenIdle_) {
                unloadWhenIdle_ = false;
                unloadLoaded(lock);
            }
            waiters_.front()->ready = true;
            waiters_.pop_front();
            handOver_.notify_all();
            return;
        }
        busy_ = false;
        if (unloadWhenIdle_) {
            unloadWhenIdle_ = false;
            unloadLoaded(lock);
        } else if (loaded_ && holds_ == 0) {
            scheduleIdle(lock);
        }
    }

    /// Unloads with the lock released for the unloader; returns with it held again.
    void unloadLoaded(std::unique_lock<std::mutex>& lock) {
        cancelIdle(lock);
        if (!loaded_) return;
        Value old = std::move(loaded_->second);
        loaded_.reset();
        ++unloadCount_;
        lock.unlock();
        unloader_(std::move(old));
        lock.lock();
    }

    void cancelIdle(std::unique_lock<std::mutex>&) {
        if (idleTask_) idleTask_->cancel();
        idleTask_.reset();
    }

    void scheduleIdle(std::unique_lock<std::mutex>& lock) {
        cancelIdle(lock);
        const std::int64_t epoch = epoch_;
        const std::chrono::nanoseconds timeout = idleTimeout_();
        const std::chrono::nanoseconds tolerance =
            std::min<std::chrono::nanoseconds>(timeout / 10, std::chrono::seconds(5));
        std::weak_ptr<IdleCache> weak = this->weak_from_this();
        idleTask_ = scheduler_->schedule(timeout, tolerance, [weak, epoch] {
            if (auto self = weak.lock()) self->idleElapsed(epoch);
        });
    }

    void idleElapsed(std::int64_t epoch) {
        std::unique_lock lock(mutex_);
        if (epoch == epoch_ && !busy_ && holds_ == 0) unloadLoaded(lock);
    }

    const Loader loader_;
    const Unloader unloader_;
    const Timeout idleTimeout_;
    const std::shared_ptr<IdleScheduler> scheduler_;

    mutable std::mutex mutex_;
    std::condition_variable handOver_;
    std::optional<std::pair<Key, Value>> loaded_;
    bool busy_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::shared_ptr<IdleScheduler::Pending> idleTask_;
    std::int64_t epoch_ = 0;
    bool unloadWhenIdle_ = false;
    std::int64_t holds_ = 0;
    std::int64_t loadCount_ = 0;
    std::int64_t unloadCount_ = 0;
};

} // namespace vellacord

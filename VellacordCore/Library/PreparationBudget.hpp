#pragma once
// How much document a library scan prepares at once. Preparing a document takes memory in
// proportion to its size (its words decoded, the detection text, the redacted copy); a scan
// prepares as many documents at once as it has cores, so without a bound its peak would grow with
// the number of cores. The budget counts the bytes of the documents being prepared: a preparation
// waits while others hold the budget and it would not fit, and one always runs, however large.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vellacord {

class PreparationBudget {
public:
    explicit PreparationBudget(std::size_t bytes) : bytes_(bytes) {}

    /// The budget of every library scan in this process: about ten documents of a long interview.
    static PreparationBudget& shared() {
        static PreparationBudget budget(std::size_t(16) << 20);
        return budget;
    }

    /// Holds `bytes` of the budget while it lives.
    class Share {
    public:
        Share(PreparationBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) { budget_.take(bytes_); }
        ~Share() { budget_.give(bytes_); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        PreparationBudget& budget_;
        std::size_t bytes_;
    };

    std::size_t inUse() const {
        std::lock_guard guard(lock_);
        return inUse_;
    }

private:
    void take(std::size_t bytes) {
        std::unique_lock guard(lock_);
        freed_.wait(guard, [&] { return inUse_ == 0 || inUse_ + bytes <= bytes_; });
        inUse_ += bytes;
    }
    void give(std::size_t bytes) {
        {
            std::lock_guard guard(lock_);
            inUse_ -= bytes;
        }
        freed_.notify_all();
    }

    const std::size_t bytes_;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    std::size_t inUse_ = 0;
};

} // namespace vellacord

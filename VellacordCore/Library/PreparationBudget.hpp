#pragma once
// How much document a library scan prepares at once. Preparing a document takes memory in
// proportion to its size (its words decoded, the detection text, the redacted copy); a scan
// prepares as many documents at once as it has cores, so without a bound its peak would grow with
// the number of cores. The budget counts the bytes of the documents being prepared: a preparation
// waits while others hold the budget and it would not fit, and one always runs, however large.
// The memory a preparation reads its document into is lent by the budget too and given back
// afterwards for the next: buffers kept between preparations never hold more than the budget,
// and one is lent only to a preparation of a document not much smaller, so neither grows with
// the number of cores.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
        ~Share() {
            if (buffer_) budget_.keep(std::move(*buffer_));
            budget_.give(bytes_);
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        /// Memory to read the document into, lent while the share lives: one an earlier share
        /// gave back when one fits, else an empty one. Its contents are whatever they were.
        std::string& buffer() {
            if (!buffer_) buffer_ = budget_.lend(bytes_);
            return *buffer_;
        }

    private:
        PreparationBudget& budget_;
        std::size_t bytes_;
        std::optional<std::string> buffer_;
    };

    std::size_t inUse() const {
        std::lock_guard guard(lock_);
        return inUse_;
    }
    /// The bytes of the buffers kept for later shares.
    std::size_t keptBufferBytes() const {
        std::lock_guard guard(lock_);
        return keptBytes_;
    }

private:
    // A kept buffer no larger than twice what the share reads (and a little), so that a short
    // document never holds the memory of a long one.
    std::string lend(std::size_t bytes) {
        std::lock_guard guard(lock_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size() <= 2 * bytes + 4096) {
                std::string buffer = std::move(*it);
                kept_.erase(it);
                keptBytes_ -= buffer.size();
                return buffer;
            }
        return {};
    }
    void keep(std::string buffer) {
        std::lock_guard guard(lock_);
        if (buffer.empty() || keptBytes_ + buffer.size() > bytes_) return;
        keptBytes_ += buffer.size();
        kept_.push_back(std::move(buffer));
    }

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
    std::vector<std::string> kept_;
    std::size_t keptBytes_ = 0;
};

} // namespace vellacord

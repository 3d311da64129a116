#pragma once
// Threads that end on their own (a pool thread that idled out, a transfer worker whose session
// went quiet) and are still joined: an ended thread's handle is kept until the next start or
// `joinAll`, so a service can wait at shutdown until every one of its threads has really ended.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class ThreadSet {
public:
    ThreadSet() = default;
    /// Joins every thread (they must have been told to end).
    ~ThreadSet() { joinAll(); }
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;

    /// Starts `body` on a new thread; false (and nothing started) once the set is closed.
    bool start(std::function<void()> body);
    /// Refuses further starts.
    void close();
    bool isClosed() const;
    /// Waits until every thread started so far has ended, and joins them.
    void joinAll();
    /// Threads started and not yet ended.
    std::size_t runningCount() const;

private:
    void joinEnded(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::uint64_t, std::thread> running_;
    std::vector<std::thread> finished_;
    std::uint64_t nextKey_ = 0;
    bool closed_ = false;
};

} // namespace platform

/*
 * Serves one sd-bus connection from a private thread. Callers queue work under lock_ and write to
 * an eventfd; run() wakes from poll, dispatches what has arrived, hands the queued tasks the
 * connection and dispatches again before it sleeps. The connection is opened when a task needs it
 * and given up when processing fails, all on that thread, so bus_ itself needs no lock.
 */
#include "Platform/Notify/BusThread.hpp"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <future>
#include <stdexcept>

#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

// A started client connection to `address`, or null.
sd_bus* openBusConnection(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
        if (sd_bus_open_user(&bus) < 0) return nullptr;
        return bus;
    }
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Being a bus client makes sd-bus say Hello and get a unique name; sd_bus_open_user does this
    // by itself, a hand-made connection must ask for it before the start.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

BusThread::BusThread(std::string address, std::function<void(sd_bus*)> connected, std::function<void()> lost)
    : address_(std::move(address)), connected_(std::move(connected)), lost_(std::move(lost)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::runtime_error("could not create the bus thread's wake-up descriptor");
    // Started last, because run() polls wake_ at once.
    thread_ = std::thread([this] { run(); });
}

BusThread::~BusThread() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
}

void BusThread::post(std::function<void(sd_bus*)> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void BusThread::sync(std::function<void(sd_bus*)> task) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference is sound because get() below keeps this frame alive until the task
    // has settled the promise. An exception from the task is rethrown to the caller there and does
    // not reach the log in run().
    post([&](sd_bus* bus) {
        try {
            task(bus);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

sd_bus* BusThread::connection() {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    drop();
    bus_ = openBusConnection(address_);
    if (bus_ && connected_) connected_(bus_);
    return bus_;
}

void BusThread::drop() {
    if (!bus_) return;
    // bus_ is null before lost_ runs, so the callback finds the connection already gone.
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    if (lost_) lost_();
}

void BusThread::dispatchIncoming() {
    while (bus_) {
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) {
            drop();
            return;
        }
        if (processed == 0) return;
    }
}

void BusThread::run() {
    for (;;) {
        // What has arrived is handled before the tasks that came after it.
        dispatchIncoming();
        std::deque<std::function<void(sd_bus*)>> tasks;
        bool ending = false;
        {
            // Tasks and the end flag are taken under one lock, so whatever was posted before the
            // destructor set the flag still runs in this last round.
            std::lock_guard guard(lock_);
            tasks.swap(tasks_);
            ending = ending_;
        }
        for (auto& task : tasks) {
            try {
                task(connection());
            } catch (const std::exception& error) {
                Logger("llc.kestravine.vellacord", "Notify").error("bus task failed: %s", error.what());
            }
        }
        if (ending) break;
        // And what a task's call read meanwhile.
        dispatchIncoming();
        pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        int timeout = -1;
        if (bus_) {
            fds[1].fd = sd_bus_get_fd(bus_);
            fds[1].events = static_cast<short>(sd_bus_get_events(bus_));
            std::uint64_t until = 0;
            // sd-bus gives an absolute CLOCK_MONOTONIC time in microseconds, poll wants a span in
            // milliseconds. Rounding up avoids waking too early: 1500 µs left gives (1500 + 999) /
            // 1000 = 2 ms.
            if (sd_bus_get_timeout(bus_, &until) > 0 && until != UINT64_MAX) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
                timeout = until <= nowUsec ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUsec + 999) / 1000, INT_MAX));
            }
        }
        if (::poll(fds, bus_ ? 2 : 1, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            // One read resets the counter however many posts raised it. The queue is emptied after
            // this, so a post in between is not missed.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
    }
    if (bus_) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
}

bool sessionBusAnswers(const std::string& address) {
    sd_bus* bus = openBusConnection(address);
    if (!bus) return false;
    sd_bus_flush_close_unref(bus);
    return true;
}

} // namespace platform

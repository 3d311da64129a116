#pragma once
// One D-Bus connection served by a thread of its own: sd-bus connections are not thread-safe, so
// every use of the connection runs as a task on that thread, which also dispatches what arrives
// (signals, method calls to objects registered on it) between tasks.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;

namespace platform {

class BusThread {
public:
    /// `address`: a D-Bus address ("unix:path=…"); empty for the user's session bus (from
    /// DBUS_SESSION_BUS_ADDRESS). `connected` runs on the thread after each new connection, to add
    /// matches and objects; `lost` when a connection broke. The connection is made at the first
    /// task, and again at the next task after it was lost.
    BusThread(std::string address, std::function<void(sd_bus*)> connected = {}, std::function<void()> lost = {});
    /// Ends the thread after the tasks already posted.
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    /// Runs `task` on the thread with the connection, or with null when the bus cannot be reached.
    void post(std::function<void(sd_bus*)> task);
    /// Like post, and waits until the task has run. Never call it from the thread itself.
    void sync(std::function<void(sd_bus*)> task);

private:
    void run();
    void dispatchIncoming();
    sd_bus* connection();
    void drop();

    const std::string address_;
    const std::function<void(sd_bus*)> connected_;
    const std::function<void()> lost_;
    sd_bus* bus_ = nullptr; // only on the thread
    int wake_ = -1;         // eventfd that tells the thread a task or the end has come
    std::mutex lock_;
    std::deque<std::function<void(sd_bus*)>> tasks_;
    bool ending_ = false;
    std::thread thread_;
};

/// Opens a connection to the bus at `address` (empty: the session bus) and closes it again:
/// whether a bus answers at all.
bool sessionBusAnswers(const std::string& address = {});

} // namespace platform

#pragma once
// A D-Bus session bus of the test's own (dbus-daemon on a socket in a folder the test owns), and
// a small notification server on it that records what it is asked and sends answers on request.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport/BackgroundProcess.hpp"

namespace platform {
class BusThread;
}

namespace testsupport {

class SessionBus {
public:
    /// Starts dbus-daemon (a session bus without service folders) on `folder`/bus and waits until it answers (throws std::runtime_error
    /// when it does not).
    explicit SessionBus(const std::filesystem::path& folder);
    /// Stops the daemon.
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    /// True when dbus-daemon is installed.
    static bool available();
    /// "unix:path=<folder>/bus".
    const std::string& address() const { return address_; }

private:
    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<BackgroundProcess> process_;
};

/// gnome-keyring-daemon's Secret Service on a test bus. It creates and unlocks a login keyring of
/// its own with a password read from standard input; its HOME and XDG folders lie in `folder`.
class KeyringDaemon {
public:
    /// Starts the daemon and waits until it owns org.freedesktop.secrets (throws
    /// std::runtime_error when it does not).
    KeyringDaemon(const SessionBus& bus, const std::filesystem::path& folder);
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    /// True when gnome-keyring-daemon and dbus-daemon are installed.
    static bool available();

    /// How many items, locked ones included, carry these attributes.
    std::size_t itemCount(const std::vector<std::pair<std::string, std::string>>& attributes) const;
    /// Locks the default collection.
    void lockDefaultCollection() const;

private:
    std::string address_;
    std::unique_ptr<BackgroundProcess> process_;
};

/// True when `name` has an owner on the bus at `address`.
bool busNameHasOwner(const std::string& address, const std::string& name);

/// Owns org.freedesktop.Notifications on a bus and answers its methods.
class NotificationServer {
public:
    struct Notification {
        std::uint32_t id = 0;
        std::string applicationName;
        std::uint32_t replacesID = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::string desktopEntry;
    };

    /// Connects to `address` and takes the name before returning.
    explicit NotificationServer(const std::string& address);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<Notification> notifications() const;
    /// Ids that CloseNotification was asked for.
    std::vector<std::uint32_t> closeRequests() const;
    /// Waits (hang guard only) until `predicate` holds for what was recorded.
    bool waitFor(const std::function<bool(const NotificationServer&)>& predicate) const;

    /// Sends ActionInvoked / NotificationClosed as the server.
    void invokeAction(std::uint32_t id, const std::string& key);
    void closeNotification(std::uint32_t id, std::uint32_t reason);
    /// Sends the same signals from another connection of the bus, which does not own the name;
    /// returns once the bus has passed them on.
    void invokeActionFromOtherConnection(std::uint32_t id, const std::string& key);
    void closeNotificationFromOtherConnection(std::uint32_t id, std::uint32_t reason);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::BusThread> bus_;
    std::unique_ptr<platform::BusThread> other_;
};

} // namespace testsupport

/*
 * Gives tests a private D-Bus setting: a dbus-daemon, a gnome-keyring-daemon on it and a
 * notification server run inside the test process. Both daemons are BackgroundProcess children,
 * and their constructors return only after a query over the bus has succeeded. The bus has to be
 * running before the others are built, since they reach it through its address. Keyring queries
 * open a connection for each call, while the notification server holds two: bus_ owns the name and
 * takes requests, other_ sends the same signals as a stranger. Incoming calls are recorded in
 * State under its mutex, and the getters and waitFor read them from there.
 */
#include "TestSupport/Bus/SessionBus.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>


#include "Platform/Notify/BusThread.hpp"
#include "TestSupport/RunCommand.hpp"

namespace testsupport {
namespace {

using BusClock = std::chrono::steady_clock;
// Serves as the bus name and also as the interface name of the object's methods and signals.
constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";

} // namespace

bool SessionBus::available() { return findExecutable("dbus-daemon").has_value(); }

SessionBus::SessionBus(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const auto socket = folder_ / "bus";
    address_ = "unix:path=" + socket.string();
    // A session bus of our own configuration: no service folders, so nothing on this machine is
    // started on demand and a missing notification server stays missing.
    {
        // The inner scope closes the file, so the whole configuration is on disk before
        // dbus-daemon starts and reads it.
        std::ofstream config(folder_ / "session.conf");
        // The daemon listens on the same address string that clients are given later. The policy
        // lets each client own names and send to others, which the keyring daemon and the
        // notification server depend on.
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               << " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               << "<busconfig>\n  <type>session</type>\n  <listen>" << address_ << "</listen>\n"
               << "  <auth>EXTERNAL</auth>\n"
               << "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               << "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    }
    BackgroundProcess::Options options;
    options.standardOutput = folder_ / "dbus.out";
    options.standardError = folder_ / "dbus.log";
    // --nofork keeps the daemon as the direct child. If it forked into the background, the stored
    // pid would belong to a process that has already ended, and stop would not reach the daemon.
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "session.conf").string(), "--nofork",
                                 "--print-address"},
        options);
    // The socket file is looked for first, so no connection is tried before the daemon has made
    // it. The file alone is not enough, hence the query after it. If the wait runs out, the
    // constructor throws, and the already built process_ member still ends the daemon.
    process_->waitUntilReady([&] { return std::filesystem::exists(socket) && platform::sessionBusAnswers(address_); },
                             options.standardError);
}

SessionBus::~SessionBus() = default;

// Opens a connection of its own for each question and asks the bus daemon. Any failure on the way
// gives false, the same as a name without an owner, so a polling caller simply tries again.
bool busNameHasOwner(const std::string& address, const std::string& name) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    // sd-bus reads a boolean into an int. The value stays -1 when no reply was read, becomes 0 for
    // no owner and 1 for an owner, and only 1 passes the test at the end.
    int answer = -1;
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", name.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &answer);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return answer > 0;
}

bool KeyringDaemon::available() {
    return SessionBus::available() && findExecutable("gnome-keyring-daemon").has_value();
}

// Only the address is copied from `bus`, so the SessionBus must still be running when itemCount or
// lockDefaultCollection is called.
KeyringDaemon::KeyringDaemon(const SessionBus& bus, const std::filesystem::path& folder) : address_(bus.address()) {
    namespace fs = std::filesystem;
    for (const auto* sub : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(folder / sub);
    // XDG_RUNTIME_DIR is expected to be open to its owner alone.
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the daemon gets it as standard input.
    std::ofstream(folder / "password") << "test-keyring-password";
    BackgroundProcess::Options options;
    // A list that is not empty replaces the whole environment. The daemon therefore sees none of
    // the user's own HOME, XDG folders or session bus address, and the real keyring stays out of
    // the test.
    options.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                           "HOME=" + (folder / "home").string(),
                           "XDG_DATA_HOME=" + (folder / "data").string(),
                           "XDG_CONFIG_HOME=" + (folder / "config").string(),
                           "XDG_CACHE_HOME=" + (folder / "cache").string(),
                           "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                           "PATH=/usr/bin:/bin"};
    options.standardInput = folder / "password";
    options.standardOutput = folder / "keyring.out";
    options.standardError = folder / "keyring.log";
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, options);
    // Owning the name is the sign of readiness, because clients address the Secret Service by that
    // name.
    process_->waitUntilReady([&] { return busNameHasOwner(bus.address(), "org.freedesktop.secrets"); },
                             options.standardError);
}

KeyringDaemon::~KeyringDaemon() = default;

namespace {

// Runs `call` on a fresh client connection to `address`; throws when it cannot connect.
void withBusConnection(const std::string& address, const std::function<void(sd_bus*)>& call) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) throw std::runtime_error("no bus connection");
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        throw std::runtime_error("the test bus did not answer");
    }
    // `call` may throw, as checkSecretCall does, so the connection is closed on that path too
    // before the exception goes on.
    try {
        call(bus);
    } catch (...) {
        sd_bus_flush_close_unref(bus);
        throw;
    }
    sd_bus_flush_close_unref(bus);
}

// Turns a failed sd-bus call into an exception and does nothing on success, so one `error` can
// serve several calls in a row.
void checkSecretCall(int status, sd_bus_error& error, const char* what) {
    if (status >= 0) return;
    // The text is copied first because sd_bus_error_free may release the memory that error.message
    // points to.
    const std::string message = std::string(what) + ": " + (error.message ? error.message : "failed");
    sd_bus_error_free(&error);
    throw std::runtime_error(message);
}

// Reads one array of object paths from the current position and leaves the reply just after it, so
// a second call reads the next array. An empty array gives 0.
std::size_t countObjectPaths(sd_bus_message* reply) {
    std::size_t count = 0;
    if (sd_bus_message_enter_container(reply, 'a', "o") < 0) throw std::runtime_error("unexpected reply");
    const char* path = nullptr;
    while (sd_bus_message_read(reply, "o", &path) > 0) ++count;
    sd_bus_message_exit_container(reply);
    return count;
}

} // namespace

std::size_t KeyringDaemon::itemCount(const std::vector<std::pair<std::string, std::string>>& attributes) const {
    std::size_t count = 0;
    withBusConnection(address_, [&](sd_bus* bus) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message_new_method_call(bus, &call, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.Secret.Service", "SearchItems");
        sd_bus_message_open_container(call, 'a', "{ss}");
        for (const auto& [key, value] : attributes) sd_bus_message_append(call, "{ss}", key.c_str(), value.c_str());
        sd_bus_message_close_container(call);
        const int status = sd_bus_call(bus, call, 0, &error, &reply);
        sd_bus_message_unref(call);
        checkSecretCall(status, error, "SearchItems");
        // SearchItems answers with two arrays, the unlocked items and then the locked ones. With 2
        // unlocked and 1 locked the count is 3.
        count = countObjectPaths(reply) + countObjectPaths(reply);
        sd_bus_message_unref(reply);
    });
    return count;
}

void KeyringDaemon::lockDefaultCollection() const {
    withBusConnection(address_, [&](sd_bus* bus) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The Lock call needs the collection's object path, so the alias "default" is resolved to
        // it first.
        int status = sd_bus_call_method(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                        "org.freedesktop.Secret.Service", "ReadAlias", &error, &reply, "s", "default");
        checkSecretCall(status, error, "ReadAlias");
        const char* collection = nullptr;
        sd_bus_message_read(reply, "o", &collection);
        // `collection` points into the reply, so it is copied before the reply is released. The
        // Secret Service answers "/" for an alias without a collection, and a path that could not
        // be read is treated the same way.
        const std::string path = collection ? collection : "/";
        sd_bus_message_unref(reply);
        if (path == "/") throw std::runtime_error("the keyring has no default collection");
        // "ao" is an array of paths, which sd-bus takes as the element count, here 1, followed by
        // the elements.
        status = sd_bus_call_method(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                    "org.freedesktop.Secret.Service", "Lock", &error, &reply, "ao", 1, path.c_str());
        checkSecretCall(status, error, "Lock");
        sd_bus_message_unref(reply);
    });
}

// What the server has recorded, together with the sd-bus handlers that record it. The handlers are
// static because sd-bus calls plain functions, and they get the State back through the `data`
// pointer registered with the vtable.
struct NotificationServer::State {
    // Guards the recorded lists, nextID and version. Handlers change them and signal `changed`
    // while holding it.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Notification> notifications;
    std::vector<std::uint32_t> closeRequests;
    std::uint32_t nextID = 1;
    // Goes up by one for each recorded call, so waitFor can tell that something arrived without
    // comparing the lists.
    std::uint64_t version = 0; // counts what was recorded

    // Reads the arguments in the order of the signature, as a D-Bus message can only be read front
    // to back. The trailing timeout is left unread. A negative return makes sd-bus answer the
    // caller with an error, and nothing is recorded.
    static int notify(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        Notification notification;
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        int status = sd_bus_message_read(call, "susss", &application, &notification.replacesID, &icon, &summary, &body);
        if (status < 0) return status;
        notification.applicationName = application;
        notification.summary = summary;
        notification.body = body;
        char** actions = nullptr;
        if ((status = sd_bus_message_read_strv(call, &actions)) < 0) return status;
        // sd_bus_message_read_strv hands over the array and each string in it, so both are freed
        // here after copying. The pointer may be null for an empty list, which the loop condition
        // covers.
        for (char** action = actions; action && *action; ++action) {
            notification.actions.push_back(*action);
            std::free(*action);
        }
        std::free(actions);
        if ((status = sd_bus_message_enter_container(call, 'a', "{sv}")) < 0) return status;
        // Entering an entry gives 0 at the end of the array, which ends the loop. Each entry's
        // value must be read or skipped, since sd-bus refuses to leave a container that still has
        // unread content.
        while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(call, "s", &key);
            if (key && std::string(key) == "desktop-entry") {
                const char* value = nullptr;
                sd_bus_message_read(call, "v", "s", &value);
                notification.desktopEntry = value ? value : "";
            } else {
                sd_bus_message_skip(call, "v");
            }
            sd_bus_message_exit_container(call);
        }
        sd_bus_message_exit_container(call);
        std::lock_guard guard(self->lock);
        // A replacement keeps the id it names and uses up no new one. From a fresh server,
        // replacesID 0 gives id 1, then replacesID 1 gives id 1 again, and the next 0 gives id 2.
        notification.id = notification.replacesID != 0 ? notification.replacesID : self->nextID++;
        // Recorded before the reply is sent, so a client that has its id can count on the
        // notification being in the list.
        self->notifications.push_back(notification);
        ++self->version;
        self->changed.notify_all();
        return sd_bus_reply_method_return(call, "u", notification.id);
    }

    // Only records the request. No NotificationClosed signal follows by itself; a test sends it
    // with closeNotification.
    static int close(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        std::uint32_t id = 0;
        if (const int status = sd_bus_message_read(call, "u", &id); status < 0) return status;
        {
            std::lock_guard guard(self->lock);
            self->closeRequests.push_back(id);
            ++self->version;
            self->changed.notify_all();
        }
        return sd_bus_reply_method_return(call, "");
    }

    static int information(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "ssss", "Test notifications", "Vellacord tests", "1.0", "1.2");
    }

    static int capabilities(sd_bus_message* call, void*, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        int status = sd_bus_message_new_method_return(call, &reply);
        if (status >= 0) status = sd_bus_message_append(reply, "as", 2, "actions", "body");
        // With a null bus, sd_bus_send uses the connection the reply belongs to.
        if (status >= 0) status = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return status;
    }
};

namespace {

// Ties method names and signatures to the State handlers. The signatures must match what the
// handlers read and return, as sd-bus checks incoming calls against them. Signals have to be
// listed too, or emitting them on this object would be outside its declared interface.
const sd_bus_vtable notificationServerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", NotificationServer::State::notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", NotificationServer::State::close, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", NotificationServer::State::information, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", NotificationServer::State::capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END,
};

// Waits until the bus daemon has handled what `bus` sent so far: a call to the daemon is answered
// only after everything sent before it has been routed.
void waitForBusRouting(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int status = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetId", &error, &reply, "");
    // Both are released before the status is tested, so the throw below leaks nothing.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (status < 0) throw std::runtime_error("the test bus did not answer");
}

// Emitting only queues the signal, so the routing wait is what lets the caller rely on the bus
// having passed it on. A null connection counts as a failed send.
void emitActionInvoked(sd_bus* bus, std::uint32_t id, const std::string& key) {
    if (!bus || sd_bus_emit_signal(bus, serverPath, serverName, "ActionInvoked", "us", id, key.c_str()) < 0)
        throw std::runtime_error("could not send ActionInvoked");
    waitForBusRouting(bus);
}

void emitNotificationClosed(sd_bus* bus, std::uint32_t id, std::uint32_t reason) {
    if (!bus || sd_bus_emit_signal(bus, serverPath, serverName, "NotificationClosed", "uu", id, reason) < 0)
        throw std::runtime_error("could not send NotificationClosed");
    waitForBusRouting(bus);
}

} // namespace

// The setup callback holds its own shared_ptr to the State, while the vtable gets just a raw
// pointer, so the State must outlive the registration. No vtable is registered on other_, which is
// there only to send signals.
NotificationServer::NotificationServer(const std::string& address) : state_(std::make_shared<State>()) {
    auto state = state_;
    bus_ = std::make_unique<platform::BusThread>(address, [state](sd_bus* bus) {
        sd_bus_add_object_vtable(bus, nullptr, serverPath, serverName, notificationServerVtable, state.get());
    });
    other_ = std::make_unique<platform::BusThread>(address);
    bus_->sync([](sd_bus* bus) {
        // With flags 0 the request fails if another connection already owns the name, rather than
        // queueing for it or taking it over.
        if (!bus || sd_bus_request_name(bus, serverName, 0) < 0)
            throw std::runtime_error("could not take the notification server's name");
    });
}

// Both connections go before the members are destroyed, so state_ still holds the State that the
// handlers reach by raw pointer.
NotificationServer::~NotificationServer() {
    other_.reset();
    bus_.reset();
}

std::vector<NotificationServer::Notification> NotificationServer::notifications() const {
    std::lock_guard guard(state_->lock);
    return state_->notifications;
}

std::vector<std::uint32_t> NotificationServer::closeRequests() const {
    std::lock_guard guard(state_->lock);
    return state_->closeRequests;
}

// Checks the predicate again after each recorded call, for up to two minutes. The predicate runs
// without the lock, because it will usually call notifications() or closeRequests(), which take
// that same mutex.
bool NotificationServer::waitFor(const std::function<bool(const NotificationServer&)>& predicate) const {
    const auto until = BusClock::now() + std::chrono::minutes(2);
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard guard(state_->lock);
            // The version is noted before the predicate runs, so no call is missed in between. If
            // `seen` is 3 and a notification raises the version to 4 during the check, the wait
            // below ends at once and the predicate runs again.
            seen = state_->version;
        }
        if (predicate(*this)) return true;
        std::unique_lock guard(state_->lock);
        if (!state_->changed.wait_until(guard, until, [&] { return state_->version != seen; })) {
            guard.unlock();
            // After the time runs out, one last check decides the result.
            return predicate(*this);
        }
    }
}

void NotificationServer::invokeAction(std::uint32_t id, const std::string& key) {
    bus_->sync([&](sd_bus* bus) { emitActionInvoked(bus, id, key); });
}

void NotificationServer::closeNotification(std::uint32_t id, std::uint32_t reason) {
    bus_->sync([&](sd_bus* bus) { emitNotificationClosed(bus, id, reason); });
}

void NotificationServer::invokeActionFromOtherConnection(std::uint32_t id, const std::string& key) {
    other_->sync([&](sd_bus* bus) { emitActionInvoked(bus, id, key); });
}

void NotificationServer::closeNotificationFromOtherConnection(std::uint32_t id, std::uint32_t reason) {
    other_->sync([&](sd_bus* bus) { emitNotificationClosed(bus, id, reason); });
}

} // namespace testsupport

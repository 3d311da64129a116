/*
 * Shows notifications through the desktop's notification server over D-Bus. Requests are turned
 * into tasks on a BusThread, which makes the blocking calls and also receives the server's
 * signals. The ids the server gave out are kept in delivered_ by request identifier; they let a
 * later request replace a shown notification and let a signal find the request it belongs to.
 * delivered_ is used on the bus thread alone and goes without a lock, while the handler and the
 * categories are set from other threads and share lock_.
 */
#include "Platform/Notify/NotificationCenter.hpp"

#include <systemd/sd-bus.h>

#include "Platform/Log/Logger.hpp"
#include "Platform/Notify/BusThread.hpp"

namespace platform {
namespace {

constexpr const char* notificationsName = "org.freedesktop.Notifications";
constexpr const char* notificationsPath = "/org/freedesktop/Notifications";

const Logger& notifyLog() {
    static const Logger instance("llc.kestravine.vellacord", "Notify");
    return instance;
}

struct BusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;

// A method call to the notification server; null (and the reason logged) when it failed.
template <class Build>
BusMessage callNotifications(sd_bus* bus, const char* method, Build build) {
    if (!bus) return nullptr;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, notificationsName, notificationsPath, notificationsName, method) < 0)
        return nullptr;
    BusMessage call(raw);
    // A negative status from build means the message is incomplete: it is freed unsent by its
    // owner.
    if (build(call.get()) < 0) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Blocks the bus thread until the reply comes or the default time-out (0) passes. Signals that
    // arrive meanwhile are queued by sd-bus and dispatched after the task.
    const int status = sd_bus_call(bus, call.get(), 0, &error, &reply);
    if (status < 0) notifyLog().info("%s: %s", method, error.message ? error.message : "the bus refused the call");
    sd_bus_error_free(&error);
    return BusMessage(status < 0 ? nullptr : reply);
}

} // namespace

struct FreedesktopNotificationSignals {
    // Returning 0 lets sd-bus offer the message to further handlers as well.
    static int received(sd_bus_message* message, void* center, sd_bus_error*) {
        static_cast<FreedesktopNotificationCenter*>(center)->signalled(message);
        return 0;
    }
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options) : options_(std::move(options)) {
    // When the connection is lost the remembered ids are forgotten, so the next request under a
    // known identifier is sent as a new notification.
    bus_ = std::make_unique<BusThread>(
        options_.busAddress, [this](sd_bus* bus) { connected(bus); }, [this] { delivered_.clear(); });
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
    // The thread touches the other members: it ends first.
    bus_.reset();
}

void FreedesktopNotificationCenter::connected(sd_bus* bus) {
    // No sender in the rule: a signal's sender is a unique name, checked against the server that
    // took each notification.
    const std::string rule = std::string("type='signal',interface='") + notificationsName + "',path='" +
                             notificationsPath + "'";
    // Without a slot the match belongs to the connection and goes with it, which is why it is
    // added again after each reconnect.
    if (sd_bus_add_match(bus, nullptr, rule.c_str(), FreedesktopNotificationSignals::received, this) < 0)
        notifyLog().error("could not listen for notification answers");
}

void FreedesktopNotificationCenter::signalled(sd_bus_message* message) {
    const char* member = sd_bus_message_get_member(message);
    const char* senderName = sd_bus_message_get_sender(message);
    if (!member || !senderName) return;
    const std::string sender = senderName;
    std::uint32_t id = 0;
    auto taken = delivered_.end();
    // Both id and sender must fit: with id 7 on record from ":1.20", a signal for id 7 from
    // ":1.31" finds nothing and is ignored.
    auto findTaken = [&] {
        for (auto it = delivered_.begin(); it != delivered_.end(); ++it)
            if (it->second.id == id && it->second.server == sender) return it;
        return delivered_.end();
    };
    if (std::string(member) == "ActionInvoked") {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "us", &id, &key) < 0 || !key) return;
        taken = findTaken();
        if (taken == delivered_.end()) return;
        std::function<void(const NotificationResponse&)> handler;
        {
            // The handler is copied under the lock and called outside it, so it may itself set a
            // new handler without a deadlock. It runs on the bus thread and must not wait there
            // for another bus task.
            std::lock_guard guard(lock_);
            handler = handler_;
        }
        if (handler) handler(NotificationResponse{taken->first, key});
    } else if (std::string(member) == "NotificationClosed") {
        std::uint32_t reason = 0;
        if (sd_bus_message_read(message, "uu", &id, &reason) < 0) return;
        taken = findTaken();
        // Once closed, the id is no longer offered for replacement.
        if (taken != delivered_.end()) delivered_.erase(taken);
    }
}

void FreedesktopNotificationCenter::setResponseHandler(std::function<void(const NotificationResponse&)> handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void FreedesktopNotificationCenter::setCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard guard(lock_);
    categories_ = std::move(categories);
}

void FreedesktopNotificationCenter::requestServerInformation(
    std::function<void(std::optional<NotificationServerInformation>)> completion) {
    // The completion runs on the bus thread, with no value when the bus is out of reach or the
    // call or its reply fails.
    bus_->post([completion = std::move(completion)](sd_bus* bus) {
        std::optional<NotificationServerInformation> information;
        if (auto reply = callNotifications(bus, "GetServerInformation", [](sd_bus_message*) { return 0; })) {
            const char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocolVersion = nullptr;
            if (sd_bus_message_read(reply.get(), "ssss", &name, &vendor, &version, &protocolVersion) >= 0)
                information = NotificationServerInformation{name, vendor, version, protocolVersion};
        }
        if (completion) completion(information);
    });
}

void FreedesktopNotificationCenter::add(NotificationRequest request) {
    // The actions as the server takes them: key, title, key, title …; a click on the
    // notification is the "default" key, named after the first action that opens the application.
    std::vector<std::string> actions;
    {
        std::lock_guard guard(lock_);
        // Built on the caller's thread, so later changes to the categories do not affect this
        // request. For the actions later/"Later" (not foreground) and open/"Open" (foreground) the
        // list is default, "Open", later, "Later", open, "Open". Without a foreground action there
        // is no default key; an unknown category gives an empty list.
        for (const auto& category : categories_) {
            if (category.identifier != request.categoryIdentifier) continue;
            for (const auto& action : category.actions)
                if (action.foreground) {
                    actions.insert(actions.end(), {NotificationResponse::defaultActionIdentifier, action.title});
                    break;
                }
            for (const auto& action : category.actions) actions.insert(actions.end(), {action.identifier, action.title});
        }
    }
    bus_->post([this, request = std::move(request), actions = std::move(actions)](sd_bus* bus) {
        const auto earlier = delivered_.find(request.identifier);
        // 0 asks for a new notification. If the identifier was delivered as id 12 and is still on
        // record, 12 is sent and the server replaces that one.
        const std::uint32_t replaces = earlier != delivered_.end() ? earlier->second.id : 0;
        auto reply = callNotifications(bus, "Notify", [&](sd_bus_message* call) {
            // Arguments must follow the order of Notify's signature, susssasa{sv}i. After the
            // first failed append the remaining steps are skipped and the negative status keeps
            // the call from being sent.
            int status = sd_bus_message_append(call, "susss", options_.applicationName.c_str(), replaces, "",
                                               request.title.c_str(), request.body.c_str());
            if (status >= 0) status = sd_bus_message_open_container(call, 'a', "s");
            for (const auto& text : actions)
                if (status >= 0) status = sd_bus_message_append(call, "s", text.c_str());
            if (status >= 0) status = sd_bus_message_close_container(call);
            if (status >= 0) status = sd_bus_message_open_container(call, 'a', "{sv}");
            if (status >= 0 && !options_.desktopEntry.empty())
                status = sd_bus_message_append(call, "{sv}", "desktop-entry", "s", options_.desktopEntry.c_str());
            if (status >= 0) status = sd_bus_message_close_container(call);
            // -1 leaves the time of expiry to the server.
            if (status >= 0) status = sd_bus_message_append(call, "i", -1);
            return status;
        });
        std::uint32_t id = 0;
        // The reply's sender is the server's unique name, the one its later signals carry.
        const char* server = reply ? sd_bus_message_get_sender(reply.get()) : nullptr;
        if (!reply || !server || sd_bus_message_read(reply.get(), "u", &id) < 0) return;
        delivered_[request.identifier] = Delivered{id, server};
    });
}

void FreedesktopNotificationCenter::removeAllDeliveredNotifications() {
    bus_->post([this](sd_bus* bus) {
        // The map stays unchanged during the loop, since NotificationClosed signals wait until
        // this task is over. By then the entries are gone and those signals find no match.
        for (const auto& [identifier, shown] : delivered_)
            callNotifications(bus, "CloseNotification",
                              [id = shown.id](sd_bus_message* call) { return sd_bus_message_append(call, "u", id); });
        delivered_.clear();
    });
}

void FreedesktopNotificationCenter::waitUntilIdle() {
    // Tasks run in the order posted, so when this empty one has run, so have those posted before
    // it, including the wait for their replies.
    bus_->sync([](sd_bus*) {});
}

} // namespace platform

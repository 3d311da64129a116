#pragma once
// User notifications: requests with a title, a body and the actions of their category, delivered
// at once; a new request with the identifier of an earlier one replaces it. The user's answer
// (an action, or a click on the notification itself) comes back as a response.
//
// `FreedesktopNotificationCenter` speaks the freedesktop notification protocol on the session
// bus. Answers count only when the notification server that took the notification sends them,
// and only for notifications this center posted: any client of the bus can send such a signal.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace platform {

struct NotificationAction {
    std::string identifier;
    std::string title;
    /// Choosing it brings the application to the front. The first such action's title also names
    /// what a click on the notification does.
    bool foreground = false;

    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;

    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::string threadIdentifier;

    bool operator==(const NotificationRequest&) const = default;
};

struct NotificationResponse {
    /// The action identifier of a click on the notification itself.
    static constexpr const char* defaultActionIdentifier = "default";

    std::string requestIdentifier;
    std::string actionIdentifier;

    bool operator==(const NotificationResponse&) const = default;
};

struct NotificationServerInformation {
    std::string name, vendor, version, protocolVersion;

    bool operator==(const NotificationServerInformation&) const = default;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    /// Receives the user's answers, on a thread of the center.
    virtual void setResponseHandler(std::function<void(const NotificationResponse&)> handler) = 0;
    /// The categories requests may name; replaces those set before.
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
    /// Asks for the notification server; `completion` receives its description, or nothing when
    /// no server answers (notifications cannot be shown), on a thread of the center.
    virtual void requestServerInformation(std::function<void(std::optional<NotificationServerInformation>)> completion) = 0;
    /// Delivers `request` without waiting; failures are logged, not reported.
    virtual void add(NotificationRequest request) = 0;
    /// Removes every notification this center delivered that is still shown.
    virtual void removeAllDeliveredNotifications() = 0;
};

class BusThread;

class FreedesktopNotificationCenter final : public NotificationCenter {
public:
    struct Options {
        /// A D-Bus address; empty for the session bus.
        std::string busAddress;
        /// The application's name as the server shows it.
        std::string applicationName = "Vellacord";
        /// The application's desktop entry ("vellacord" for vellacord.desktop), when it has one.
        std::string desktopEntry;
    };

    explicit FreedesktopNotificationCenter(Options options);
    ~FreedesktopNotificationCenter() override;
    FreedesktopNotificationCenter(const FreedesktopNotificationCenter&) = delete;
    FreedesktopNotificationCenter& operator=(const FreedesktopNotificationCenter&) = delete;

    void setResponseHandler(std::function<void(const NotificationResponse&)> handler) override;
    void setCategories(std::vector<NotificationCategory> categories) override;
    void requestServerInformation(std::function<void(std::optional<NotificationServerInformation>)> completion) override;
    void add(NotificationRequest request) override;
    void removeAllDeliveredNotifications() override;

    /// Waits until everything asked of the center so far has been sent and answered.
    void waitUntilIdle();

    struct Delivered {
        /// The server's id of the notification.
        std::uint32_t id = 0;
        /// The unique bus name of the server that took it: the only sender whose answers count.
        std::string server;
    };

private:
    friend struct FreedesktopNotificationSignals;
    void connected(::sd_bus* bus);
    void signalled(::sd_bus_message* message);

    const Options options_;
    std::unique_ptr<BusThread> bus_;
    std::mutex lock_; // guards the handler and categories, which any thread may set
    std::function<void(const NotificationResponse&)> handler_;
    std::vector<NotificationCategory> categories_;
    // Touched only on the bus thread: what is shown, by request identifier.
    std::map<std::string, Delivered> delivered_;
};

} // namespace platform

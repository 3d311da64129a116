#pragma once
// The call detector: while it runs, it watches which processes use the microphone, keeps the
// known calling applications among them, lets the prompt policy decide when to ask, and asks with
// a desktop notification "Record this call?" offering "Record" and "Not now". "Record", or a click
// on the notification, brings the application to the front and asks the document controller to
// open the call consent sheet; nothing is recorded before the user has gone through it.
//
// All state lives on the main queue: the source's handler only maps clients to applications and
// hands the set over; rechecks and the user's answers come back through the main queue too.
// What belongs to the application shell (the recording and dictation states, the consent sheet,
// window activation) is bound through `Hooks`.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Platform/Audio/Capture/MicActivity.hpp"
#include "Platform/Notify/NotificationCenter.hpp"
#include "VellacordCore/Recording/CallPromptPolicy.hpp"

namespace platform {
class MainQueue;
}

namespace vellacord {

class CallDetectionService : public std::enable_shared_from_this<CallDetectionService> {
public:
    struct Hooks {
        /// Whether a recording is running (the document controller's state).
        std::function<bool()> isRecording;
        /// Whether dictation is capturing speech (its recording phase).
        std::function<bool()> isDictating;
        /// Opens the call consent sheet unless a recording runs or a status message shows.
        std::function<void()> presentCallConsent;
        /// Brings the application's window to the front.
        std::function<void()> activateApplication;
        /// Whether detection can work here; by default, whether a session bus answers.
        std::function<bool()> canDetect;
    };
    /// Runs `task` on the main queue after `seconds`; the returned function, called on the main
    /// queue, keeps it from running.
    using Scheduler = std::function<std::function<void()>(double seconds, std::function<void()> task)>;

    static constexpr const char* categoryIdentifier = "llc.kestravine.vellacord.callstarted";
    static constexpr const char* recordActionIdentifier = "record";
    static constexpr const char* notNowActionIdentifier = "notnow";

    static std::shared_ptr<CallDetectionService> make(std::shared_ptr<platform::MicActivitySource> source,
                                                      std::function<double()> clock,
                                                      std::shared_ptr<platform::NotificationCenter> notifications,
                                                      std::shared_ptr<platform::MainQueue> mainQueue,
                                                      Scheduler scheduler, Hooks hooks);
    /// The application's detector: PulseAudio's microphone users, the system uptime, the session
    /// bus's notification server and the shared main queue (which must be installed first). Its
    /// hooks are bound with bind().
    static std::shared_ptr<CallDetectionService> shared();
    /// A scheduler on `mainQueue` with a timer of its own.
    static Scheduler mainQueueScheduler(std::shared_ptr<platform::MainQueue> mainQueue);

    /// Replaces the hooks (main queue); an empty `canDetect` keeps the current one.
    void bind(Hooks hooks);

    /// Main queue. Starting while running, or where detection cannot work, does nothing.
    void start();
    /// Main queue. Stops the source, forgets every call and removes the prompts delivered.
    void stop();
    bool isRunning() const { return running_; }

    /// True when no notification server answered at the last start: prompts cannot be shown.
    bool notificationsBlocked() const { return notificationsBlocked_; }
    /// Told on the main queue when notificationsBlocked() changes.
    void setNotificationsBlockedObserver(std::function<void(bool)> observer);

    /// The prompt's title for `app` ("Zoom is using the microphone").
    static std::string promptTitle(const CallApp& app);
    static const char* promptBody() { return "Record this call?"; }

private:
    CallDetectionService(std::shared_ptr<platform::MicActivitySource> source, std::function<double()> clock,
                         std::shared_ptr<platform::NotificationCenter> notifications,
                         std::shared_ptr<platform::MainQueue> mainQueue, Scheduler scheduler, Hooks hooks);
    void reevaluate();
    void postPrompt(const CallApp& app);
    void cancelRecheck();
    void answered(const platform::NotificationResponse& response);
    void setNotificationsBlocked(bool blocked);

    const std::shared_ptr<platform::MicActivitySource> source_;
    const std::function<double()> clock_;
    const std::shared_ptr<platform::NotificationCenter> notifications_;
    const std::shared_ptr<platform::MainQueue> mainQueue_;
    const Scheduler scheduler_;
    Hooks hooks_;
    CallPromptPolicy policy_{2, 3};
    std::set<CallApp> active_;
    std::function<void()> recheck_; // cancels the pending re-evaluation
    bool running_ = false;
    bool notificationsBlocked_ = false;
    std::function<void(bool)> blockedObserver_;
};

} // namespace vellacord

/*
 * Turns microphone activity into call prompts, and the user's answers into calls of the hooks. The
 * source's handler reduces its clients to a set of applications and posts it to the main queue,
 * where reevaluate puts it to the policy together with the time and the hook states. That step
 * posts the prompts and arms at most one recheck, which leads back to the same step. Callbacks
 * hold the service weakly and do nothing once it is gone.
 */
#include "VellacordCore/Recording/Capture/CallDetectionService.hpp"

#include <chrono>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Notify/BusThread.hpp"
#include "Platform/System/Uptime.hpp"

namespace vellacord {

std::shared_ptr<CallDetectionService> CallDetectionService::make(
    std::shared_ptr<platform::MicActivitySource> source, std::function<double()> clock,
    std::shared_ptr<platform::NotificationCenter> notifications, std::shared_ptr<platform::MainQueue> mainQueue,
    Scheduler scheduler, Hooks hooks) {
    // The constructor is private, which rules out make_shared; start needs a shared owner for
    // shared_from_this.
    return std::shared_ptr<CallDetectionService>(new CallDetectionService(
        std::move(source), std::move(clock), std::move(notifications), std::move(mainQueue), std::move(scheduler),
        std::move(hooks)));
}

CallDetectionService::CallDetectionService(std::shared_ptr<platform::MicActivitySource> source,
                                           std::function<double()> clock,
                                           std::shared_ptr<platform::NotificationCenter> notifications,
                                           std::shared_ptr<platform::MainQueue> mainQueue, Scheduler scheduler,
                                           Hooks hooks)
    : source_(std::move(source)), clock_(std::move(clock)), notifications_(std::move(notifications)),
      mainQueue_(std::move(mainQueue)), scheduler_(std::move(scheduler)), hooks_(std::move(hooks)) {
    // Filled in here so that bind has a canDetect to carry over when the new hooks bring none.
    if (!hooks_.canDetect) hooks_.canDetect = [] { return platform::sessionBusAnswers(); };
}

std::shared_ptr<CallDetectionService> CallDetectionService::shared() {
    static const std::shared_ptr<CallDetectionService> instance = [] {
        auto mainQueue = platform::MainQueue::shared();
        return make(std::make_shared<platform::PulseMicActivity>(), platform::systemUptime,
                    std::make_shared<platform::FreedesktopNotificationCenter>(
                        platform::FreedesktopNotificationCenter::Options{"", "Vellacord", "vellacord"}),
                    mainQueue, mainQueueScheduler(mainQueue), Hooks{});
    }();
    return instance;
}

CallDetectionService::Scheduler CallDetectionService::mainQueueScheduler(std::shared_ptr<platform::MainQueue> mainQueue) {
    platform::SerialQueue timers("llc.kestravine.vellacord.callrecheck");
    return [mainQueue = std::move(mainQueue), timers](double seconds, std::function<void()> task) mutable {
        // Read and written on the main queue only.
        auto cancelled = std::make_shared<bool>(false);
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
        timers.asyncAfter(delay, [mainQueue, cancelled, task = std::move(task)] {
            // The flag is tested in the posted task, not when the timer fires, so a cancellation
            // still works while the task waits in the main queue. Cancelling does not stop the
            // timer itself; it fires and does nothing.
            mainQueue->post([cancelled, task] {
                if (!*cancelled) task();
            });
        });
        return std::function<void()>([cancelled] { *cancelled = true; });
    };
}

void CallDetectionService::bind(Hooks hooks) {
    if (!hooks.canDetect) hooks.canDetect = hooks_.canDetect;
    hooks_ = std::move(hooks);
}

void CallDetectionService::setNotificationsBlockedObserver(std::function<void(bool)> observer) {
    blockedObserver_ = std::move(observer);
}

std::string CallDetectionService::promptTitle(const CallApp& app) { return app.name + " is using the microphone"; }

void CallDetectionService::start() {
    if (running_) return;
    if (!hooks_.canDetect || !hooks_.canDetect()) return;
    running_ = true;
    std::weak_ptr<CallDetectionService> weak = shared_from_this();
    // The handlers below carry their own copy of the queue, so they touch no member of the service
    // before they are on the main queue.
    auto mainQueue = mainQueue_;

    notifications_->setResponseHandler([weak, mainQueue](const platform::NotificationResponse& response) {
        mainQueue->post([weak, response] {
            if (auto self = weak.lock()) self->answered(response);
        });
    });
    notifications_->setCategories({{categoryIdentifier,
                                    {{recordActionIdentifier, "Record", true}, {notNowActionIdentifier, "Not now", false}}}});
    notifications_->requestServerInformation([weak, mainQueue](std::optional<platform::NotificationServerInformation> server) {
        // No answer from a notification server means that prompts cannot be shown; detection goes
        // on all the same.
        const bool blocked = !server.has_value();
        mainQueue->post([weak, blocked] {
            if (auto self = weak.lock()) self->setNotificationsBlocked(blocked);
        });
    });
    source_->start([weak, mainQueue](const std::vector<platform::MicClient>& clients) {
        std::set<CallApp> apps;
        for (const auto& client : clients)
            if (auto app = CallApp::match(client.bundleID)) apps.insert(std::move(*app));
        mainQueue->post([weak, apps = std::move(apps)] {
            auto self = weak.lock();
            // A set posted just before stop can arrive after it; without this test it would refill
            // active_ and prompt while detection is off.
            if (!self || !self->running_) return;
            self->active_ = apps;
            self->reevaluate();
        });
    });
}

void CallDetectionService::stop() {
    if (!running_) return;
    running_ = false;
    source_->stop();
    cancelRecheck();
    active_.clear();
    policy_.reset();
    notifications_->removeAllDeliveredNotifications();
}

void CallDetectionService::cancelRecheck() {
    if (recheck_) recheck_();
    recheck_ = nullptr;
}

void CallDetectionService::reevaluate() {
    // Each evaluation decides anew when the next is due, so an older recheck must not survive it.
    cancelRecheck();
    if (!running_) return;
    const double now = clock_();
    const bool isRecording = hooks_.isRecording && hooks_.isRecording();
    const bool isDictating = hooks_.isDictating && hooks_.isDictating();
    const auto outcome = policy_.evaluate(active_, now, isRecording, isDictating);
    for (const auto& app : outcome.prompts) postPrompt(app);
    if (outcome.recheckAfter) {
        std::weak_ptr<CallDetectionService> weak = shared_from_this();
        // The small margin keeps a timer from landing just short of the debounce and needing
        // another round. First seen at 10 and evaluated at 11.5, a call has 0.5 seconds left and
        // is looked at again after 0.55.
        recheck_ = scheduler_(*outcome.recheckAfter + 0.05, [weak] {
            if (auto self = weak.lock()) self->reevaluate();
        });
    }
}

void CallDetectionService::postPrompt(const CallApp& app) {
    // The identifier depends on the application alone, as in "call-zoom", so later calls of the
    // same application reuse it.
    const std::string identifier = "call-" + app.id;
    notifications_->add({identifier, promptTitle(app), promptBody(), categoryIdentifier, identifier});
}

void CallDetectionService::answered(const platform::NotificationResponse& response) {
    // Other answers, "Not now" among them, need no work: the policy marked the call as handled
    // when it issued the prompt.
    if (response.actionIdentifier != recordActionIdentifier &&
        response.actionIdentifier != platform::NotificationResponse::defaultActionIdentifier)
        return;
    if (hooks_.activateApplication) hooks_.activateApplication();
    if (hooks_.presentCallConsent) hooks_.presentCallConsent();
}

void CallDetectionService::setNotificationsBlocked(bool blocked) {
    // Only changes reach the observer. The value starts as false, so a first start with a working
    // server reports nothing.
    if (blocked == notificationsBlocked_) return;
    notificationsBlocked_ = blocked;
    if (blockedObserver_) blockedObserver_(blocked);
}

} // namespace vellacord

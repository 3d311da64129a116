// The call detector end to end on the main queue: a microphone source and a clock driven by hand,
// a notification center that records, and, for the user's answers, a real session bus with a
// notification server of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/Capture/CallDetectionService.hpp"

namespace vellacord {
namespace {

using platform::MicClient;
using platform::NotificationRequest;
using platform::NotificationResponse;

// Stands in for the sound server: the test pushes client lists through report(), and the held
// handler doubles as the started flag. The handler runs on the calling thread, so whatever the
// service defers happens later, when the test runs the main queue.
class FakeMicSource final : public platform::MicActivitySource {
public:
    void start(std::function<void(const std::vector<MicClient>&)> onChange) override {
        // A repeated start keeps the first handler and is not counted, so starts tells a real
        // start from a redundant one.
        if (handler) return;
        handler = std::move(onChange);
        ++starts;
    }
    void stop() override {
        handler = nullptr;
        // Counted without looking at the handler, so a test can tell that the service itself keeps
        // a second stop from reaching the source.
        ++stops;
    }
    // Reports as the sound server's thread would.
    void report(const std::vector<MicClient>& clients) {
        // A fatal assertion leaves only this function and the test goes on. Without it, calling an
        // empty std::function would throw bad_function_call.
        ASSERT_TRUE(handler) << "the source is not started";
        handler(clients);
    }
    std::function<void(const std::vector<MicClient>&)> handler;
    int starts = 0, stops = 0;
};

// Keeps what the service posts instead of showing it. A test plays the user by calling respond
// itself.
class RecordingNotificationCenter final : public platform::NotificationCenter {
public:
    void setResponseHandler(std::function<void(const NotificationResponse&)> handler) override { respond = std::move(handler); }
    void setCategories(std::vector<platform::NotificationCategory> list) override {
        categories = std::move(list);
        ++categorySettings;
    }
    void requestServerInformation(std::function<void(std::optional<platform::NotificationServerInformation>)> completion) override {
        ++informationRequests;
        // Completes before the request returns. An empty optional stands for a server that does
        // not answer, which the service reports as blocked notifications.
        completion(serverAnswers ? std::optional(platform::NotificationServerInformation{"n", "v", "1", "1.2"}) : std::nullopt);
    }
    void add(NotificationRequest request) override { added.push_back(std::move(request)); }
    // Removal is only counted and added keeps its entries, so a test can compare the prompts from
    // before and after a stop.
    void removeAllDeliveredNotifications() override { ++removals; }

    std::function<void(const NotificationResponse&)> respond;
    std::vector<platform::NotificationCategory> categories;
    std::vector<NotificationRequest> added;
    bool serverAnswers = true;
    int categorySettings = 0, informationRequests = 0, removals = 0;
};

// Delayed work on the main queue, run when the test moves its clock.
struct HandClock {
    double now = 0;
    struct Pending {
        double due;
        std::function<void()> task;
        // Shared with the canceller that scheduler() hands out, so cancelling stays valid after
        // the entry has been moved or erased.
        std::shared_ptr<bool> cancelled;
    };
    std::vector<Pending> pending;

    CallDetectionService::Scheduler scheduler() {
        // Captures the clock by address, so the clock must stay in place and live as long as the
        // scheduler can be called.
        return [this](double seconds, std::function<void()> task) {
            auto cancelled = std::make_shared<bool>(false);
            pending.push_back({now + seconds, std::move(task), cancelled});
            return std::function<void()>([cancelled] { *cancelled = true; });
        };
    }
    std::vector<double> dueTimes() const {
        std::vector<double> times;
        // A cancelled entry stays in the list until advance() reaches it, so it has to be filtered
        // out here.
        for (const auto& item : pending)
            if (!*item.cancelled) times.push_back(item.due);
        return times;
    }
    void advance(double to) {
        // Time jumps to the end before anything runs: a task due at 22.05 reads 22.5 when it runs
        // during advance(22.5).
        now = to;
        for (;;) {
            // The search starts over each round because a task may schedule more work, which runs
            // in this same call if it is already due. Due tasks run in the order they were added,
            // not by due time.
            auto due = std::find_if(pending.begin(), pending.end(), [&](const Pending& item) { return item.due <= now; });
            if (due == pending.end()) return;
            // Taken out before it runs: a task that schedules again appends to the vector, which
            // could invalidate the iterator.
            auto item = std::move(*due);
            pending.erase(due);
            if (!*item.cancelled) item.task();
        }
    }
};

class CallDetection : public ::testing::Test {
protected:
    void SetUp() override {
        service = CallDetectionService::make(source, [this] { return clock.now; }, center, main, clock.scheduler(),
                                             hooks());
    }
    CallDetectionService::Hooks hooks() {
        // Filled by position, so the order must match the fields of Hooks. The lambdas read the
        // fixture's members at each call, and a test changes a state just by assigning it.
        return {[this] { return recording; }, [this] { return dictating; }, [this] { ++consents; },
                [this] { ++activations; }, [this] { return canDetect; }};
    }
    // Reports `bundleIDs` as microphone users at `at` and lets the main queue take them.
    void reportAt(double at, const std::vector<std::string>& bundleIDs) {
        // The clock moves first, so rechecks due by then run before the service hears of the new
        // report.
        clock.advance(at);
        std::vector<MicClient> clients;
        for (const auto& identifier : bundleIDs) clients.push_back({static_cast<std::int32_t>(100 + clients.size()), identifier});
        source->report(clients);
        // Until the queue runs, the service has not acted on the report; the stop test uses that
        // gap.
        main->runPending();
    }
    std::vector<std::string> promptIDs() const {
        std::vector<std::string> ids;
        for (const auto& request : center->added) ids.push_back(request.identifier);
        return ids;
    }

    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<FakeMicSource> source = std::make_shared<FakeMicSource>();
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>();
    // Declared before service, so the fixture gives up its service before the clock behind it is
    // destroyed.
    HandClock clock;
    bool recording = false, dictating = false, canDetect = true;
    int consents = 0, activations = 0;
    std::shared_ptr<CallDetectionService> service;
};

TEST_F(CallDetection, ZoomIsAskedAboutOnceAfterTheDebounce) {
    service->start();
    main->runPending();
    ASSERT_EQ(center->categories.size(), 1u);
    EXPECT_EQ(center->categories[0].identifier, "llc.kestravine.vellacord.callstarted");
    EXPECT_EQ(center->categories[0].actions,
              (std::vector<platform::NotificationAction>{{"record", "Record", true}, {"notnow", "Not now", false}}));

    // Two of the three identifiers belong to the same application and the middle one to none, so a
    // single recheck is expected.
    reportAt(10, {"us.zoom.xos", "parecord", "us.zoom.xos.helper"});
    EXPECT_TRUE(center->added.empty());
    ASSERT_EQ(clock.dueTimes().size(), 1u);
    // Two seconds of debounce from the first sighting at 10, plus a margin of 0.05 that puts the
    // recheck safely past the threshold.
    EXPECT_NEAR(clock.dueTimes()[0], 12.05, 1e-9);
    clock.advance(12.049);
    EXPECT_TRUE(center->added.empty());
    clock.advance(12.05);
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0], (NotificationRequest{"call-zoom", "Zoom is using the microphone", "Record this call?",
                                                     "llc.kestravine.vellacord.callstarted", "call-zoom"}));
    // Another identifier of the same application continues the call, since calls are tracked by
    // application and not by identifier.
    reportAt(13, {"zoom"});
    reportAt(20, {"zoom"});
    EXPECT_EQ(center->added.size(), 1u) << "one prompt per call";
    EXPECT_TRUE(clock.dueTimes().empty());
}

TEST_F(CallDetection, CallsTogetherAreAskedAboutInIdOrder) {
    service->start();
    reportAt(0, {"Cisco-Systems.Spark", "com.microsoft.teams2"});
    clock.advance(2.05);
    // The report named them the other way round; the order comes from the application ids, and
    // each request identifier is "call-" plus that id.
    EXPECT_EQ(promptIDs(), (std::vector<std::string>{"call-teams", "call-webex"}));
    EXPECT_EQ(center->added[0].title, "Microsoft Teams is using the microphone");
}

TEST_F(CallDetection, ShortUsesRecordingAndDictation) {
    service->start();
    // Shorter than the debounce: the pending recheck is cancelled by the next report.
    reportAt(0, {"us.zoom.xos"});
    reportAt(1, {});
    EXPECT_TRUE(clock.dueTimes().empty());
    // Passes 2.05, where the cancelled recheck was due, to show that it does nothing.
    clock.advance(5);
    EXPECT_TRUE(center->added.empty());

    // A call that began while recording is never asked about.
    recording = true;
    reportAt(10, {"slack"});
    recording = false;
    reportAt(15, {"slack"});
    EXPECT_TRUE(center->added.empty());

    // Dictation postpones without rechecks; the next report after it asks.
    dictating = true;
    reportAt(20, {"slack", "teams"});
    EXPECT_TRUE(clock.dueTimes().empty());
    dictating = false;
    reportAt(21, {"slack", "teams"});
    ASSERT_EQ(clock.dueTimes().size(), 1u);
    // The time under dictation counts towards the debounce: teams was first seen at 20, so 1
    // second is left at 21, plus the margin of 0.05.
    EXPECT_NEAR(clock.dueTimes()[0], 22.05, 1e-9);
    // Moving the clock to 22.5 runs the recheck due at 22.05. Slack stays out because its call
    // began during the recording and has been in each report since.
    reportAt(22.5, {"slack", "teams"});
    EXPECT_EQ(promptIDs(), (std::vector<std::string>{"call-teams"}));
}

TEST_F(CallDetection, StopForgetsAndRemovesAndStartAsksAgain) {
    service->start();
    reportAt(0, {"us.zoom.xos"});
    clock.advance(2.05);
    ASSERT_EQ(center->added.size(), 1u);

    // A report already handed to the main queue when detection stops is dropped.
    source->report({{7, "com.microsoft.teams"}});
    service->stop();
    main->runPending();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(source->stops, 1);
    EXPECT_EQ(center->removals, 1);
    // Had the late report been taken, a recheck for its application would be waiting here.
    EXPECT_TRUE(clock.dueTimes().empty());
    service->stop();
    EXPECT_EQ(source->stops, 1) << "stopping twice stops once";

    service->start();
    // Less than a second after the prompt, far too soon for the call to count as ended, so only
    // the stop can explain a second prompt.
    reportAt(3, {"us.zoom.xos"});
    clock.advance(5.05);
    EXPECT_EQ(promptIDs(), (std::vector<std::string>{"call-zoom", "call-zoom"})) << "the call still going on is new";
    EXPECT_EQ(source->starts, 2);
}

TEST_F(CallDetection, StartsOnceAndOnlyWhereDetectionCanWork) {
    canDetect = false;
    service->start();
    EXPECT_FALSE(service->isRunning());
    // Stopping a service that never got going must leave both the source and the delivered
    // notifications alone.
    service->stop();
    EXPECT_EQ(source->stops, 0);
    EXPECT_EQ(center->removals, 0);

    canDetect = true;
    center->serverAnswers = false;
    std::vector<bool> heard;
    service->setNotificationsBlockedObserver([&](bool blocked) { heard.push_back(blocked); });
    service->start();
    // The second start must not register categories, ask the server or start the source again, as
    // the counts below check.
    service->start();
    main->runPending();
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(center->categorySettings, 1);
    EXPECT_EQ(center->informationRequests, 1);
    EXPECT_EQ(source->starts, 1);
    EXPECT_TRUE(service->notificationsBlocked());
    EXPECT_EQ(heard, (std::vector<bool>{true}));

    // Prompts are still posted; the flag is refreshed at the next start.
    reportAt(0, {"zoom"});
    clock.advance(2.05);
    EXPECT_EQ(center->added.size(), 1u);
    service->stop();
    center->serverAnswers = true;
    service->start();
    main->runPending();
    EXPECT_FALSE(service->notificationsBlocked());
}

TEST_F(CallDetection, AnswersThatAskForRecordingOpenTheConsentSheet) {
    service->start();
    const struct {
        std::string action;
        int consents;
    } cases[] = {{"record", 1}, {"default", 1}, {"notnow", 0}, {"something", 0}};
    for (const auto& c : cases) {
        // The cases share one fixture, so the counters start again at zero for each.
        consents = activations = 0;
        center->respond({"call-zoom", c.action});
        main->runPending();
        EXPECT_EQ(consents, c.consents) << c.action;
        EXPECT_EQ(activations, c.consents) << c.action;
    }
}

TEST(CallDetectionOnTheBus, PromptsReachTheServerAndItsAnswersOpenTheSheet) {
    if (!testsupport::SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    testsupport::TemporaryDirectory folder;
    testsupport::SessionBus bus(folder.path());
    auto main = std::make_shared<platform::ManualMainQueue>();
    auto source = std::make_shared<FakeMicSource>();
    auto center = std::make_shared<platform::FreedesktopNotificationCenter>(
        platform::FreedesktopNotificationCenter::Options{bus.address(), "Vellacord", ""});
    HandClock clock;
    int consents = 0;
    // The recording, dictation and activation hooks are left empty, so this also runs the service
    // with hooks that cannot be called.
    auto service = CallDetectionService::make(source, [&] { return clock.now; }, center, main, clock.scheduler(),
                                              {{}, {}, [&] { ++consents; }, {}, [] { return true; }});

    // Without a notification server, notifications are blocked.
    service->start();
    // The answer comes over a real bus, so the queue is pumped until it arrives; the two minutes
    // are only an upper limit.
    ASSERT_TRUE(main->runUntil([&] { return service->notificationsBlocked(); }, std::chrono::minutes(2)));
    service->stop();

    testsupport::NotificationServer server(bus.address());
    service->start();
    ASSERT_TRUE(main->runUntil([&] { return !service->notificationsBlocked(); }, std::chrono::minutes(2)));
    source->report({{42, "us.zoom.xos"}});
    main->runPending();
    // Only the bus runs in real time. The debounce follows the hand clock and passes at once.
    clock.advance(2.05);
    ASSERT_TRUE(server.waitFor([](const auto& s) { return s.notifications().size() == 1; }));
    const auto shown = server.notifications()[0];
    EXPECT_EQ(shown.summary, "Zoom is using the microphone");
    EXPECT_EQ(shown.body, "Record this call?");
    // A flat list of key and label pairs. The default entry comes in addition to the two actions
    // of the category and takes the label of the first.
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "Record", "record", "Record", "notnow", "Not now"}));

    server.invokeAction(shown.id, "record");
    ASSERT_TRUE(main->runUntil([&] { return consents == 1; }, std::chrono::minutes(2)));
    // Sent before the default answer on purpose: a bus keeps one sender's messages in order, so
    // once the default answer has counted, this one has been handled too.
    server.invokeAction(shown.id, "notnow");
    server.invokeAction(shown.id, "default");
    ASSERT_TRUE(main->runUntil([&] { return consents >= 2; }, std::chrono::minutes(2)));
    main->runPending();
    EXPECT_EQ(consents, 2) << "\"Not now\" opens nothing";

    service->stop();
    EXPECT_TRUE(server.waitFor([&](const auto& s) { return s.closeRequests() == std::vector<std::uint32_t>{shown.id}; }));
}

} // namespace
} // namespace vellacord

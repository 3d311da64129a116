// Desktop notifications against a session bus and a notification server the test starts itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <condition_variable>
#include <mutex>

#include "Platform/Notify/BusThread.hpp"
#include "Platform/Notify/NotificationCenter.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::FreedesktopNotificationCenter;
using platform::NotificationResponse;
using testsupport::NotificationServer;

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<testsupport::SessionBus>(folder.path());
        center = std::make_unique<FreedesktopNotificationCenter>(
            FreedesktopNotificationCenter::Options{bus->address(), "Vellacord", "vellacord"});
        center->setCategories({{"callstarted", {{"record", "Record", true}, {"notnow", "Not now", false}}}});
        center->setResponseHandler([this](const NotificationResponse& response) {
            std::lock_guard guard(lock);
            responses.push_back(response);
            arrived.notify_all();
        });
    }
    void TearDown() override { center.reset(); }

    static platform::NotificationRequest prompt(const std::string& identifier, const std::string& title) {
        return {identifier, title, "Record this call?", "callstarted", identifier};
    }
    std::vector<NotificationResponse> waitForResponses(std::size_t count) {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::minutes(2), [&] { return responses.size() >= count; });
        return responses;
    }

    testsupport::TemporaryDirectory folder;
    std::unique_ptr<testsupport::SessionBus> bus;
    std::unique_ptr<FreedesktopNotificationCenter> center;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<NotificationResponse> responses;
};

TEST_F(NotificationCenterTest, PostsReplacesAndRemovesWhatItDelivered) {
    NotificationServer server(bus->address());
    center->add(prompt("call-zoom", "Zoom is using the microphone"));
    center->add(prompt("call-teams", "Microsoft Teams is using the microphone"));
    center->add(prompt("call-zoom", "Zoom is using the microphone"));
    center->waitUntilIdle();
    auto shown = server.notifications();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].applicationName, "Vellacord");
    EXPECT_EQ(shown[0].summary, "Zoom is using the microphone");
    EXPECT_EQ(shown[0].body, "Record this call?");
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Record", "record", "Record", "notnow", "Not now"}));
    EXPECT_EQ(shown[0].desktopEntry, "vellacord");
    EXPECT_EQ(shown[0].replacesID, 0u);
    EXPECT_EQ(shown[1].replacesID, 0u);
    EXPECT_EQ(shown[2].replacesID, shown[0].id) << "a new prompt for the same identifier replaces the old one";

    // Closed by the server: forgotten, so the next prompt is a new notification.
    server.closeNotification(shown[1].id, 2);
    center->add(prompt("call-teams", "Microsoft Teams is using the microphone"));
    center->waitUntilIdle();
    shown = server.notifications();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].replacesID, 0u);

    center->removeAllDeliveredNotifications();
    center->waitUntilIdle();
    auto closed = server.closeRequests();
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::uint32_t>{shown[0].id, shown[3].id}));
    center->removeAllDeliveredNotifications();
    center->waitUntilIdle();
    EXPECT_EQ(server.closeRequests().size(), 2u) << "nothing is left to remove";
}

TEST_F(NotificationCenterTest, AnswersCountOnlyFromTheServerAndForItsOwnNotifications) {
    NotificationServer server(bus->address());
    center->add(prompt("call-zoom", "Zoom is using the microphone"));
    center->waitUntilIdle();
    const auto id = server.notifications().at(0).id;

    // Another client of the bus sends the same signals first: both are ignored, so the
    // notification is neither answered nor forgotten.
    server.invokeActionFromOtherConnection(id, "record");
    server.closeNotificationFromOtherConnection(id, 2);
    server.invokeAction(id + 100, "record");
    server.invokeAction(id, "default");
    EXPECT_EQ(waitForResponses(1), (std::vector<NotificationResponse>{{"call-zoom", "default"}}));
    server.invokeAction(id, "notnow");
    EXPECT_EQ(waitForResponses(2).back(), (NotificationResponse{"call-zoom", "notnow"}));

    center->add(prompt("call-zoom", "Zoom is using the microphone"));
    center->waitUntilIdle();
    EXPECT_EQ(server.notifications().back().replacesID, id);
    std::lock_guard guard(lock);
    EXPECT_EQ(responses.size(), 2u);
}

TEST_F(NotificationCenterTest, ServerInformationOnlyWhenAServerAnswers) {
    auto ask = [this] {
        std::promise<std::optional<platform::NotificationServerInformation>> answer;
        auto future = answer.get_future();
        center->requestServerInformation([&](auto information) { answer.set_value(information); });
        return future.get();
    };
    EXPECT_EQ(ask(), std::nullopt) << "no notification server on the bus";
    center->add(prompt("call-zoom", "Zoom is using the microphone")); // fails quietly
    {
        NotificationServer server(bus->address());
        const auto information = ask();
        ASSERT_TRUE(information);
        EXPECT_EQ(information->name, "Test notifications");
        EXPECT_EQ(information->protocolVersion, "1.2");
    }
    EXPECT_EQ(ask(), std::nullopt) << "the server went away";
}

TEST(NotificationCenterWithoutBus, NothingAnswersAndNothingFails) {
    testsupport::TemporaryDirectory folder;
    const std::string address = "unix:path=" + (folder.path() / "none").string();
    EXPECT_FALSE(platform::sessionBusAnswers(address));
    FreedesktopNotificationCenter center({address, "Vellacord", ""});
    std::promise<bool> answered;
    center.requestServerInformation([&](auto information) { answered.set_value(information.has_value()); });
    center.add({"call-zoom", "Zoom is using the microphone", "Record this call?", "", ""});
    center.removeAllDeliveredNotifications();
    EXPECT_FALSE(answered.get_future().get());
}

} // namespace

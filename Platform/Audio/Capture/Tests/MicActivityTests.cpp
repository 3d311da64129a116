// Microphone users on a PulseAudio server of the test's own: a recording client started with a
// calling application's program name is listed while it records and dropped when it ends, and
// this process's own streams never are.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Audio/Capture/MicActivity.hpp"
#include "TestSupport/BackgroundProcess.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::MicClient;

// Every list the source reported.
struct Reports {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<MicClient>> lists;

    std::function<void(const std::vector<MicClient>&)> handler() {
        return [this](const std::vector<MicClient>& list) {
            std::lock_guard guard(lock);
            lists.push_back(list);
            arrived.notify_all();
        };
    }
    // Waits (hang guard only) for a report that satisfies `predicate`.
    bool waitFor(const std::function<bool(const std::vector<MicClient>&)>& predicate) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::minutes(2), [&] {
            return !lists.empty() && predicate(lists.back());
        });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return lists.size();
    }
};

bool listsBinary(const std::vector<MicClient>& list, const std::string& name, pid_t pid) {
    for (const auto& client : list)
        if (client.bundleID == name && client.pid == pid) return true;
    return false;
}

// A parecord process recording the default source into /dev/null until it is ended.
std::unique_ptr<testsupport::BackgroundProcess> parecord(const std::string& property) {
    return std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
        "parecord", "--raw", "--rate=16000", "--channels=1", "--format=s16le", "--property=" + property, "/dev/null"});
}

class PulseMicActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::PulseAudioServer::available() || !testsupport::findExecutable("parecord"))
            GTEST_SKIP() << "pulseaudio or parecord is not installed";
        server = std::make_unique<testsupport::PulseAudioServer>(folder.path());
        server->feedMicrophone(std::vector<std::int16_t>(1600, 0));
    }
    testsupport::TemporaryDirectory folder;
    std::unique_ptr<testsupport::PulseAudioServer> server;
};

TEST_F(PulseMicActivityTest, ListsOtherRecordingClientsUntilTheyEnd) {
    // This process records from the microphone too: it must never be listed.
    auto backend = platform::makePulseCaptureBackend("Vellacord tests");
    auto own = backend->open(platform::CaptureDevice::microphone, {[](const float*, std::size_t) {}, [] {}});

    platform::PulseMicActivity activity("Vellacord tests");
    Reports reports;
    activity.start(reports.handler());
    ASSERT_TRUE(reports.waitFor([](const auto& list) { return list.empty(); })) << "a first report comes at start";

    auto zoom = parecord("application.process.binary=zoom");
    ASSERT_TRUE(reports.waitFor([&](const auto& list) { return listsBinary(list, "zoom", zoom->pid()); }));
    {
        std::lock_guard guard(reports.lock);
        EXPECT_EQ(reports.lists.back().size(), 1u) << "only the other client; not this process";
    }

    // An application id names the client before its program does.
    auto slack = parecord("application.id=com.slack.Slack");
    ASSERT_TRUE(reports.waitFor([&](const auto& list) { return listsBinary(list, "com.slack.Slack", slack->pid()); }));

    zoom->stop();
    slack->stop();
    ASSERT_TRUE(reports.waitFor([](const auto& list) { return list.empty(); }));

    activity.stop();
    const auto afterStop = reports.count();
    auto later = parecord("application.process.binary=zoom");
    // Waits until the server lists the new stream beside this process's own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto streams = [&] {
        const auto text = server->pactl({"list", "short", "source-outputs"}).standardOutput;
        return std::count(text.begin(), text.end(), '\n');
    };
    while (std::chrono::steady_clock::now() < until && streams() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(streams(), 2);
    EXPECT_EQ(reports.count(), afterStop) << "no report once stop has returned";
    own->stop();
}

TEST(PulseMicActivityFailures, AnUnreachableServerReportsNobody) {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:" + (folder.path() / "none").string());
    platform::PulseMicActivity activity("Vellacord tests");
    Reports reports;
    activity.start(reports.handler());
    EXPECT_TRUE(reports.waitFor([](const auto& list) { return list.empty(); }));
    activity.stop();
}

} // namespace

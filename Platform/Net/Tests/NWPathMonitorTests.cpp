#include "Platform/Net/NWPathMonitor.hpp"

#include "TestSupport/RunCommand.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::NWPath;

/// A source the test drives by hand.
class ScriptedPathSource : public platform::NWPathSource {
public:
    void start(Listener listener) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
        ++starts;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        listener_ = nullptr;
    }
    void report(NWPath path) {
        Listener listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener) listener(path);
    }
    int starts = 0;

private:
    std::mutex mutex_;
    Listener listener_;
};

/// Paths handed to a monitor's handler, in order.
struct PathLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NWPath> paths;

    void add(const NWPath& path) {
        std::lock_guard lock(mutex);
        paths.push_back(path);
        changed.notify_all();
    }
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return paths.size() >= count; });
    }
    bool waitForStatus(NWPath::Status status) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return !paths.empty() && paths.back().status == status; });
    }
};

} // namespace

TEST(NWPathMonitorTest, UpdatesReachTheHandlerOnItsQueueUntilCancelled) {
    auto source = std::make_shared<ScriptedPathSource>();
    platform::NWPathMonitor monitor(source);
    platform::SerialQueue queue("test.path");
    PathLog log;
    monitor.setPathUpdateHandler([&](const NWPath& path) { log.add(path); });
    monitor.start(queue);
    EXPECT_FALSE(monitor.currentPath());

    source->report({NWPath::Status::unsatisfied});
    source->report({NWPath::Status::satisfied, true, true});
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.paths[0].status, NWPath::Status::unsatisfied);
    EXPECT_EQ(log.paths[1], (NWPath{NWPath::Status::satisfied, true, true}));
    EXPECT_EQ(monitor.currentPath(), log.paths[1]);

    // A second start keeps the one source and hands the current path over again.
    monitor.start(queue);
    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(source->starts, 1);
    EXPECT_EQ(log.paths[2], log.paths[1]);

    monitor.cancel();
    source->report({NWPath::Status::requiresConnection});
    queue.sync([] {});
    EXPECT_EQ(log.paths.size(), 3u);
}

// The routing source watched in a network namespace of the test's own: nothing but a loopback
// interface at first, then a virtual Ethernet pair that comes up with an address and a route.
TEST(NWPathMonitorTest, TheRoutingSourceFollowsInterfacesAndRoutes) {
    if (!testsupport::findExecutable("ip") || !testsupport::findExecutable("nsenter"))
        GTEST_SKIP() << "ip and nsenter are needed";
    std::promise<void> finished;
    std::string failure;
    std::thread inNamespace([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = "skip";
            finished.set_value();
            return;
        }
        const auto namespacePath = "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::syscall(SYS_gettid)) + "/ns/net";
        const auto ip = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"nsenter", "--net=" + namespacePath, "ip"});
            const auto result = testsupport::runCommand(arguments);
            if (!result.succeeded()) failure = "ip failed: " + result.summary();
        };
        {
            platform::NWPathMonitor monitor;
            platform::SerialQueue queue("test.routing");
            PathLog log;
            monitor.setPathUpdateHandler([&](const NWPath& path) { log.add(path); });
            monitor.start(queue);
            if (!log.waitForStatus(NWPath::Status::unsatisfied)) failure = "no unsatisfied path at first";
            ip({"link", "set", "lo", "up"});
            ip({"link", "add", "vtest0", "type", "veth", "peer", "name", "vtest1"});
            ip({"addr", "add", "192.0.2.1/24", "dev", "vtest0"});
            ip({"link", "set", "vtest1", "up"});
            ip({"link", "set", "vtest0", "up"});
            if (failure.empty() && !log.waitForStatus(NWPath::Status::satisfied)) failure = "never satisfied";
            ip({"link", "set", "vtest0", "down"});
            if (failure.empty() && !log.waitForStatus(NWPath::Status::unsatisfied)) failure = "still satisfied";
        }
        finished.set_value();
    });
    finished.get_future().wait();
    inNamespace.join();
    if (failure == "skip") GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(failure, "");
}

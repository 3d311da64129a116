// The process ends cleanly however busy its background services are when main returns: the
// helper leaves a loaded model with a pending idle unload, an idle unload falling due, a
// repeating timer, queued and delayed tasks, pool work and the identifier model holder behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/RunCommand.hpp"

namespace {

TEST(ProcessExit, endsCleanlyEveryTimeWithItsServicesBusy) {
    constexpr int runs = 200;
    // Most of a run is the loader bringing in the libraries; runs overlap to keep this short.
    const unsigned parallel = std::max(4u, std::thread::hardware_concurrency());
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> runners;
    for (unsigned r = 0; r < parallel; ++r) {
        runners.emplace_back([&] {
            testsupport::CommandOptions options;
            options.timeout = std::chrono::minutes(2); // a hang guard only
            while (next.fetch_add(1) < runs) {
                const auto result = testsupport::runCommand({VELLACORD_EXIT_HELPER}, options);
                // The shutdown, not an idle timeout, unloads the model; nothing else is said.
                if (!result.succeeded() || !result.standardError.empty() || result.standardOutput != "model unloaded\n") {
                    std::lock_guard lock(mutex);
                    failures.push_back(result.summary() + " | stdout: " + result.standardOutput);
                }
            }
        });
    }
    for (auto& runner : runners) runner.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed; first: " << failures.front();
}

} // namespace

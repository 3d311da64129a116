// Starts what the application keeps running in the background — the model cache with a loaded
// model and a pending idle unload, an idle cache whose unload is due about now, a repeating
// timer, queued tasks, work on the shared worker pool and the shared identifier model holder —
// and returns from main while all of it is busy. The work writes into objects that static
// destruction tears down, so any of it still running after main returns shows up as a crash or
// as text on standard error. On success it prints what the shutdown unloaded.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Transcription/Engines/IdleCache.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/SpeechModels.hpp"

namespace {

// Torn down by static destruction; touched by every piece of background work.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void note(const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        if (lines.size() > 64) lines.erase(lines.begin(), lines.begin() + 32);
    }
    ~Journal() {
        std::lock_guard lock(mutex);
        lines.clear();
        lines.shrink_to_fit();
    }
};
Journal journal;
std::atomic<bool> modelUnloaded{false};

class SleepyRecognizer final : public vellacord::ParakeetRecognizer {
public:
    halvenmoor::ASRResult transcribe(const std::vector<float>&, std::optional<halvenmoor::Language>) override {
        return {};
    }
    halvenmoor::ASRResult transcribe(const std::filesystem::path&, std::optional<halvenmoor::Language>) override {
        return {};
    }
    void cleanup() override {
        journal.note("recognizer unloaded");
        modelUnloaded.store(true);
    }
};

} // namespace

int main() {
    const platform::ProcessLifetime lifetime;
    using namespace std::chrono_literals;
    // Notices (such as "no identifier model installed") are not faults; errors are.
    platform::setMinimumLogLevel(platform::LogLevel::error);

    // The process-wide model cache holds a "model" with an idle unload minutes away.
    vellacord::ModelCache::setLoaders({[](const std::string&) -> std::shared_ptr<vellacord::ParakeetRecognizer> {
                                           return std::make_shared<SleepyRecognizer>();
                                       },
                                       nullptr});
    vellacord::ModelCache::parakeet().use("parakeet-v2", [](std::shared_ptr<vellacord::ParakeetRecognizer>&) {});

    // A cache of its own, kept for the whole process, whose unload falls due around the return.
    using Cache = vellacord::IdleCache<int, std::shared_ptr<std::vector<float>>>;
    const auto due = std::chrono::microseconds(std::random_device{}() % 3000);
    static auto* const cache = new std::shared_ptr<Cache>(Cache::make(
        [due]() -> std::chrono::nanoseconds { return due; },
        [](int) { return std::make_shared<std::vector<float>>(4096, 0.5f); },
        [](std::shared_ptr<std::vector<float>>) { journal.note("cache unloaded"); }));
    (*cache)->use(1, [](std::shared_ptr<std::vector<float>>& samples) { journal.note(std::to_string(samples->size())); });

    // A timer that keeps firing, on a queue that is never drained by hand.
    static auto* const queue = new platform::SerialQueue("exit-helper.timer");
    static auto* const timer = new platform::DispatchTimer(*queue, 0ns, 1ms, [] { journal.note("tick"); });
    timer->start();

    // Queued tasks and pool work, some of them reaching the identifier model holder.
    static auto* const work = new platform::ConcurrentQueue("exit-helper.work", 4);
    for (int i = 0; i < 16; ++i) {
        work->async([i] {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 4)));
            if (i % 4 == 0) vellacord::sharedEntityDetector();
            if (i % 4 == 1) vellacord::releaseSharedEntityDetector();
            journal.note("task " + std::to_string(i));
        });
        queue->asyncAfter(std::chrono::microseconds(500 * i), [i] { journal.note("late task " + std::to_string(i)); });
        platform::WorkerPool::shared().post([i] { journal.note("pool " + std::to_string(i)); });
    }

    platform::ProcessServices::shutDown();
    std::printf("%s\n", modelUnloaded.load() ? "model unloaded" : "model still loaded");
    return 0;
}

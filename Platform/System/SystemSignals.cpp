/*
 * Tells subscribers when memory pressure rises or when the power or thermal state changes, and
 * reads the kernel's memory figures. SystemSignals::current creates the polling source on first
 * use and registers its stop with ProcessServices; the polling thread starts only with the first
 * subscription. Each round compares new readings with those of the round before and calls the
 * handlers outside the lock. FakeSystemSignals skips the polling and calls its handlers directly
 * on the posting thread.
 */
#include "Platform/System/SystemSignals.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/System/PowerState.hpp"

namespace platform {
namespace {

constexpr double stallThreshold = 10.0;

/// Polls pressure, power and thermal readings every two seconds and reports changes.
/// Its thread is the process's: it stops and is joined when the process's services shut down.
class PollingSystemSignals final : public SystemSignals {
public:
    ~PollingSystemSignals() override { stop(); }

    void subscribe(Handlers handlers) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handlers));
        // Both flags are read under the mutex, so concurrent subscribers start one thread between
        // them, and a subscription after stop() starts none.
        if (!started_ && !stopping_) {
            started_ = true;
            thread_ = std::thread([this] { run(); });
        }
    }

    // Can run twice, at shutdown and again from the destructor; the second time the joined thread
    // is no longer joinable. The lock is released before the join because run() needs it to see
    // stopping_ and return.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            handlers_.clear();
        }
        wake_.notify_all();
        // A thread cannot join itself, so a call made from a handler on the polling thread skips
        // the join.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    void run() {
        auto power = PowerState::current();
        bool lowPower = power->isLowPowerModeEnabled();
        ThermalState thermal = power->thermalState();
        // Power and thermal state start from a real reading, so only later changes are reported.
        // Pressure starts at normal, so pressure that is already high is reported in the first
        // round.
        MemoryPressureLevel pressure = MemoryPressureLevel::normal;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Returns true as soon as stopping_ is set, which ends the thread without waiting
                // out the two seconds; a timeout gives false and starts a round.
                if (wake_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; })) return;
            }
            // Fetched again each round so that a state installed through PowerState::setCurrent
            // takes effect.
            power = PowerState::current();
            const bool nowLowPower = power->isLowPowerModeEnabled();
            const ThermalState nowThermal = power->thermalState();
            const auto stall = readMemoryPressure();
            const MemoryPressureLevel nowPressure = stall ? stall->level() : MemoryPressureLevel::normal;
            // Handlers run on a copy without the mutex, so one of them may call subscribe()
            // without a deadlock; the newcomer is first called in the next round.
            std::vector<Handlers> handlers;
            {
                std::lock_guard lock(mutex_);
                handlers = handlers_;
            }
            for (const auto& h : handlers) {
                // Pressure is reported as it rises, as the system's memory-pressure events are.
                if (nowPressure > pressure && h.memoryPressure) h.memoryPressure(nowPressure);
                if (nowLowPower != lowPower && h.powerStateChanged) h.powerStateChanged();
                if (nowThermal != thermal && h.thermalStateChanged) h.thermalStateChanged();
            }
            lowPower = nowLowPower;
            thermal = nowThermal;
            // Stored when it falls too, so critical, normal, critical reports critical twice.
            pressure = nowPressure;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Handlers> handlers_;
    bool started_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

std::mutex signalsMutex;
std::shared_ptr<SystemSignals>& installedSignals() {
    // Allocated and not deleted, so static destruction at exit does not touch the signals. Callers
    // hold signalsMutex.
    static auto* signals = new std::shared_ptr<SystemSignals>();
    return *signals;
}

} // namespace

MemoryPressureLevel MemoryPressureStall::level() const {
    // The full figure is tested first, as both can pass the threshold: some 25 with full 3 is a
    // warning, some 25 with full 12 is critical.
    if (fullAvg10 >= stallThreshold) return MemoryPressureLevel::critical;
    if (someAvg10 >= stallThreshold) return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

std::optional<MemoryPressureStall> readMemoryPressure(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    MemoryPressureStall stall;
    bool some = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::string field;
        while (fields >> field) {
            // From "some avg10=1.50 avg60=0.80" only 1.50 is taken; the other fields are skipped.
            if (field.rfind("avg10=", 0) != 0) continue;
            try {
                const double value = std::stod(field.substr(6));
                if (kind == "some") {
                    stall.someAvg10 = value;
                    some = true;
                } else if (kind == "full") {
                    stall.fullAvg10 = value;
                }
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    // The "some" figure is required for a reading, the "full" one is not.
    if (!some) return std::nullopt;
    return stall;
}

std::optional<std::uint64_t> readAvailableMemory(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string key;
    while (in >> key) {
        std::uint64_t value = 0;
        std::string unit;
        if (!(in >> value)) return std::nullopt;
        // Drops the rest of the line, such as " kB", so that the next extraction starts at a key.
        std::getline(in, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    return std::nullopt;
}

std::shared_ptr<SystemSignals> SystemSignals::current() {
    std::lock_guard lock(signalsMutex);
    auto& signals = installedSignals();
    if (!signals) {
        auto polling = std::make_shared<PollingSystemSignals>();
        ProcessServices::add(ServiceStage::system, "system signals",
                             [weak = std::weak_ptr<PollingSystemSignals>(polling)] {
                                 if (auto alive = weak.lock()) alive->stop();
                             });
        signals = std::move(polling);
    }
    return signals;
}

void SystemSignals::setCurrent(std::shared_ptr<SystemSignals> signals) {
    std::lock_guard lock(signalsMutex);
    // An empty pointer makes the next current() build a new polling source.
    installedSignals() = std::move(signals);
}

void FakeSystemSignals::subscribe(Handlers handlers) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handlers));
}

// Returns a copy so that the post methods call handlers without the lock, and a handler may
// subscribe meanwhile.
std::vector<SystemSignals::Handlers> FakeSystemSignals::snapshot() {
    std::lock_guard lock(mutex_);
    return handlers_;
}

void FakeSystemSignals::postMemoryPressure(MemoryPressureLevel level) {
    for (const auto& h : snapshot()) {
        if (h.memoryPressure) h.memoryPressure(level);
    }
}

void FakeSystemSignals::postPowerStateChange() {
    for (const auto& h : snapshot()) {
        if (h.powerStateChanged) h.powerStateChanged();
    }
}

void FakeSystemSignals::postThermalStateChange() {
    for (const auto& h : snapshot()) {
        if (h.thermalStateChanged) h.thermalStateChanged();
    }
}

} // namespace platform

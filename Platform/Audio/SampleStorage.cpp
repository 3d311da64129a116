#include "Platform/Audio/SampleStorage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

constexpr std::uintptr_t hugePageBytes = std::uintptr_t{2} << 20;
// Below this the few huge pages inside a reservation are not worth a system call.
constexpr std::size_t adviseFromBytes = std::size_t{8} << 20;

/// Advises huge pages for the whole 2 MiB pages inside [begin, begin + bytes). Only advice: a
/// system without transparent huge pages refuses it and nothing changes.
void adviseHugePages(void* begin, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const std::uintptr_t end = (start + bytes) & ~(hugePageBytes - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace

void reserveSamples(std::vector<float>& samples, std::size_t count) {
    if (count <= samples.capacity()) return;
    if (count * sizeof(float) < adviseFromBytes) {
        samples.reserve(count);
        return;
    }
    // The advice must come before the first write, so the samples move only after it.
    std::vector<float> larger;
    larger.reserve(count);
    adviseHugePages(larger.data(), larger.capacity() * sizeof(float));
    larger.insert(larger.end(), samples.begin(), samples.end());
    samples.swap(larger);
}

BackgroundPrefault::BackgroundPrefault(const std::vector<float>& samples) {
    const std::size_t roomBytes = (samples.capacity() - samples.size()) * sizeof(float);
    if (roomBytes < adviseFromBytes) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(samples.data() + samples.size());
    // Whole pages only: the page holding the last sample is the writer's already.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + roomBytes) & ~(page - 1);
    if (end <= first) return;
    thread_ = std::jthread([first, end](const std::stop_token& stop) {
        // Up to the next huge-page boundary at a time, so a stop is heard soon.
        for (std::uintptr_t at = first; at < end && !stop.stop_requested();) {
            const std::uintptr_t next = std::min(end, (at + hugePageBytes) & ~(hugePageBytes - 1));
            // Supplies the pages as a write would, without writing: the contents stay as they are.
            // Kernels before 5.14 refuse the advice; the writer then takes the faults itself.
            if (::madvise(reinterpret_cast<void*>(at), next - at, MADV_POPULATE_WRITE) != 0) return;
            at = next;
        }
    });
}

void BackgroundPrefault::wait() {
    if (thread_.joinable()) thread_.join();
}

} // namespace platform

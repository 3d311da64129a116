#include "Platform/Audio/SampleStorage.hpp"

#include <sys/mman.h>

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

} // namespace platform

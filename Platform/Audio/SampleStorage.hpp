#pragma once
// Room for long runs of samples. An hour of 16 kHz audio is 230 MB; written into memory the
// process has never touched, every 4 KiB page costs a fault of its own, which on virtual machines
// is several times the cost of the writing itself. Large reservations ask the kernel for huge
// pages instead (transparent huge pages, where the system allows them).

#include <cstddef>
#include <thread>
#include <vector>

namespace platform {

/// Makes room for at least `count` samples, keeping the samples already there, like
/// `std::vector::reserve`; a reservation of many megabytes is advised to use huge pages.
void reserveSamples(std::vector<float>& samples, std::size_t count);

/// Has the kernel supply the pages of a reservation's unused room on a thread of its own, so the
/// clearing of fresh memory happens on another core beside the work that fills the room. Only
/// rooms of many megabytes are worth it; smaller ones are left alone. Keep it while the samples
/// are written: destroying it stops the thread and waits for it. Should the room move meanwhile,
/// the pages already supplied are simply not used: nothing is written to the samples.
class BackgroundPrefault {
public:
    explicit BackgroundPrefault(const std::vector<float>& samples);
    /// Waits until the whole room is supplied (or the kernel cannot do it).
    void wait();

private:
    std::jthread thread_;
};

} // namespace platform

#pragma once
// Room for long runs of samples. An hour of 16 kHz audio is 230 MB; written into memory the
// process has never touched, every 4 KiB page costs a fault of its own, which on virtual machines
// is several times the cost of the writing itself. Large reservations ask the kernel for huge
// pages instead (transparent huge pages, where the system allows them).

#include <cstddef>
#include <vector>

namespace platform {

/// Makes room for at least `count` samples, keeping the samples already there, like
/// `std::vector::reserve`; a reservation of many megabytes is advised to use huge pages.
void reserveSamples(std::vector<float>& samples, std::size_t count);

} // namespace platform

#pragma once
// How much disk a folder takes: the blocks allocated to the regular files beneath it.

#include <cstdint>
#include <filesystem>

namespace platform {

/// The allocated size (st_blocks × 512) of every regular file under `folder`, hidden ones
/// included. Symbolic links beneath the folder are neither followed nor counted; directories add
/// nothing. A missing or unreadable folder gives 0, unreadable items are skipped.
std::int64_t allocatedBytes(const std::filesystem::path& folder);

} // namespace platform

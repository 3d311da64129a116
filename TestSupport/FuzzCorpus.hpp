#pragma once
// Replaying a fuzz target's corpus in the ordinary tests: every file of the folder goes through
// the target's entry function, compiled with the normal compiler. An input that once crashed,
// hung or tripped a sanitizer stays in the corpus, so the fault cannot come back unnoticed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

/// Feeds every regular file of `corpus` (relative to the source tree, or absolute), in name
/// order, to `entry`. A non-zero result or an exception fails the test naming the file; an empty
/// or missing folder fails too.
void replayFuzzCorpus(const std::filesystem::path& corpus, FuzzEntry entry);

/// A throw-away folder that a fuzz target keeps for the life of the process (files it has to
/// hand to readers that take paths). Made on first use under the temporary folder.
const std::filesystem::path& fuzzScratchFolder();

/// Writes `bytes` to `path` in full, replacing what was there. Throws std::runtime_error.
void writeFuzzFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace testsupport

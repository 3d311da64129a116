#pragma once
// Real speech for tests and benchmarks: a sentence spoken by espeak-ng and converted by FFmpeg to
// 16 kHz mono 32-bit float samples. espeak-ng runs with a fixed environment, so the same text
// gives the same samples every time.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// `sentence` spoken with `voice`; `folder` receives the intermediate files. Throws
/// std::runtime_error when espeak-ng or ffmpeg is missing or fails (run scripts/setup).
std::vector<float> spokenSamples(const std::filesystem::path& folder, const std::string& sentence,
                                 const std::string& voice = "en-us");

} // namespace testsupport

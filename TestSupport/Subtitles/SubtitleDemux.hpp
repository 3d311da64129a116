#pragma once
// Reads a subtitle file back with FFmpeg's demuxer of its format ("srt", "webvtt"), so a test can
// check that a writer's cues are what a player sees. Failures are reported as test failures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct DemuxedCue {
    std::int64_t startMs, endMs;
    std::string text;
    bool operator==(const DemuxedCue&) const = default;
};

/// The cues of the file at `path` as FFmpeg's demuxer `format` reads them, in file order.
std::vector<DemuxedCue> demuxSubtitleFile(const std::filesystem::path& path, const char* format);
/// The same for subtitle text (written to a temporary file first).
std::vector<DemuxedCue> demuxSubtitles(const std::string& content, const char* format);

} // namespace testsupport

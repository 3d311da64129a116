/*
 * Locates and reads fixture files, reports permission bits and builds small transcripts, so that a
 * test can state its input in one line and compare plain values.
 */
#pragma once
// Helpers shared by the core library's tests.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord::testing {

inline std::filesystem::path fixture(const std::string& name) {
    // The variable is read at run time and wins over the path compiled in; an empty value counts
    // as unset.
    if (const char* source = std::getenv("VELLACORD_SOURCE_DIR"); source && *source)
        return std::filesystem::path(source) / "VellacordCore" / "Tests" / "Fixtures" / name;
    return std::filesystem::path(VELLACORD_CORE_FIXTURES) / name;
}

inline std::string readFixture(const std::string& name) { return platform::readFileContents(fixture(name)); }

/// The permission bits of an item, links not followed; 0xFFFF when there is none.
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    // 0xFFFF lies outside the 07777 mask below, so a missing item can't be mistaken for one with
    // real permissions.
    if (::lstat(path.c_str(), &info) != 0) return 0xFFFF;
    return info.st_mode & 07777;
}

inline Segment word(double start, double end, std::string text, std::optional<std::string> speaker = std::nullopt) {
    return Segment{start, end, std::move(text), std::move(speaker)};
}

inline Transcript transcriptOf(std::vector<Segment> words) {
    Transcript transcript;
    transcript.source = "interview.m4a";
    transcript.locale = "en-US";
    transcript.engine = "Parakeet TDT 0.6B (on device)";
    transcript.words = std::move(words);
    // Copied from the member, because the argument has already been moved from; both lists then
    // hold the same segments.
    transcript.segments = transcript.words;
    return transcript;
}

inline std::vector<std::string> texts(const std::vector<Segment>& segments) {
    std::vector<std::string> result;
    for (const auto& segment : segments) result.push_back(segment.text);
    return result;
}

} // namespace vellacord::testing

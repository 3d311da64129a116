#pragma once
// Helpers for the library's tests: transcript files with chosen words and modification times.

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord::testing {

/// Words of "speaker: text" turns, half a second per word and a 10-second pause between turns.
inline Transcript spokenTranscript(const std::vector<std::pair<std::string, std::string>>& turns,
                                   std::string source = "interview.m4a") {
    std::vector<Segment> words;
    double time = 0;
    for (const auto& [speaker, text] : turns) {
        for (const auto& piece : splitAtWhitespace(text)) {
            words.push_back(word(time, time + 0.4, piece, speaker));
            time += 0.5;
        }
        time += 10;
    }
    Transcript transcript = transcriptOf(std::move(words));
    transcript.source = std::move(source);
    return transcript;
}

inline void setModified(const std::filesystem::path& path, double unixSeconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline std::filesystem::path writeDocument(const std::filesystem::path& path, const ReviewDocument& document,
                                           double modified = 1714600000) {
    std::filesystem::create_directories(path.parent_path());
    platform::writeFileAtomically(path, document.encoded());
    setModified(path, modified);
    return path;
}

} // namespace vellacord::testing

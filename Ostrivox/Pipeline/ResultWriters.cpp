/*
 * Turns a transcription result into JSON, SRT or VTT text and saves it under a given name. Each
 * write hands a function that builds the text to one shared helper, which checks the name, builds
 * the text, writes the file and turns any exception into the returned error. The two subtitle
 * writers walk the segments in order and send every cue time through formatTime, so an override of
 * it changes both formats.
 */
#include "Ostrivox/Pipeline/ResultWriters.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Net/URLRequest.hpp"

namespace ostrivox {
namespace {

/// Writes `contents` as outputDir/file.extension and answers its URL; a name that is not one
/// plain path component is refused before anything is written.
ResultWriteOutcome writeResultFile(const std::string& outputDir, const std::string& file, const std::string& extension,
                                   const std::function<std::string()>& contents) {
    // The text is built inside the try as well, so a failure while formatting comes back as an
    // error just like a failed write.
    try {
        if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos || file.find('\0') != std::string::npos)
            throw std::invalid_argument("Invalid result file name \"" + file + "\": it must be one file name without \"/\"");
        // The extension is appended, not swapped in, so the name "a.b" with "srt" gives "a.b.srt".
        const auto target = std::filesystem::absolute(std::filesystem::path(outputDir) / (file + "." + extension));
        platform::writeFileAtomically(target, contents());
        return "file://" + platform::percentEncodePath(target.string());
    } catch (...) {
        return std::current_exception();
    }
}

// Two is a minimum width: 7 gives "07" but 123 stays "123", so long recordings keep all their hour
// digits.
std::string twoDigits(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

} // namespace

std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker) const {
    // Beyond this the fields no longer fit the integers they are truncated to.
    const float s = std::isfinite(seconds) && std::fabs(seconds) < 9.0e15f ? seconds : 0.0f;
    // For 3661.5 this gives hours 1, minutes 61.5 / 60 cut to 1, seconds 1 and milliseconds 500:
    // "01:01:01.500".
    const auto hours = static_cast<std::int64_t>(s / 3600.0f);
    const auto minutes = static_cast<std::int64_t>(std::fmod(s, 3600.0f) / 60.0f);
    const auto wholeSeconds = static_cast<std::int64_t>(std::fmod(s, 60.0f));
    // Cutting off means nothing carries into the seconds: 59.9996 ends in "59.999".
    const auto milliseconds = static_cast<std::int64_t>((s - std::floor(s)) * 1000.0f);
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%03lld", static_cast<long long>(milliseconds));
    std::string text;
    if (alwaysIncludeHours || hours >= 1) text = twoDigits(hours) + ":";
    return text + twoDigits(minutes) + ":" + twoDigits(wholeSeconds) + decimalMarker + fraction;
}

std::string ResultWriting::formatSegment(std::int64_t index, float start, float end, const std::string& text) const {
    return std::to_string(index) + "\n" + formatTime(start, true, ",") + " --> " + formatTime(end, true, ",") + "\n" + text + "\n\n";
}

// Start and end choose their hours field separately: 3599.5 to 3600.5 gives "59:59.500 -->
// 01:00:00.500".
std::string ResultWriting::formatTiming(float start, float end, const std::string& text) const {
    return formatTime(start, false, ".") + " --> " + formatTime(end, false, ".") + "\n" + text + "\n\n";
}

ResultWriteOutcome WriteJSON::write(const TranscriptionResult& result, const std::string& file,
                                    const std::optional<std::map<std::string, std::any>>&) {
    return writeResultFile(outputDir_, file, "json", [&] { return toJson(result).dump(2); });
}

ResultWriteOutcome WriteSRT::write(const TranscriptionResult& result, const std::string& file,
                                   const std::optional<std::map<std::string, std::any>>&) {
    return writeResultFile(outputDir_, file, "srt", [&] {
        std::string text;
        // Counts cues, not segments: a segment of three words and then one without words take 1 to
        // 3 and 4.
        std::int64_t counter = 1;
        for (const auto& segment : result.segments()) {
            // Missing and empty word lists are treated alike, so such a segment still gets its one
            // cue.
            if (segment.words && !segment.words->empty()) {
                for (const auto& word : *segment.words) text += formatSegment(counter++, word.start, word.end, word.word);
            } else {
                text += formatSegment(counter++, segment.start, segment.end, segment.text);
            }
        }
        return text;
    });
}

ResultWriteOutcome WriteVTT::write(const TranscriptionResult& result, const std::string& file,
                                   const std::optional<std::map<std::string, std::any>>&) {
    return writeResultFile(outputDir_, file, "vtt", [&] {
        // Set before the loop, so a result without segments still gives a file with the header.
        std::string text = "WEBVTT\n\n";
        for (const auto& segment : result.segments()) {
            if (segment.words && !segment.words->empty()) {
                for (const auto& word : *segment.words) text += formatTiming(word.start, word.end, word.word);
            } else {
                text += formatTiming(segment.start, segment.end, segment.text);
            }
        }
        return text;
    });
}

} // namespace ostrivox

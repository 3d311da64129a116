#pragma once
// Writers that save a transcription result as a file in a folder: its JSON form, SubRip (SRT)
// subtitles and WebVTT subtitles, one cue per word when a segment has word timings, else one per
// segment. A write reports the written file's "file://" URL or the error; it never throws.

#include <any>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "Ostrivox/Models/TranscriptionResult.hpp"

namespace ostrivox {

/// The written file's absolute "file://" URL (percent-encoded), or the error.
using ResultWriteOutcome = std::variant<std::string, std::exception_ptr>;

class ResultWriting {
public:
    virtual ~ResultWriting() = default;
    /// The folder the files go into; it is not created.
    virtual const std::string& outputDir() const = 0;
    /// Writes `result` as `file` plus the writer's extension into outputDir. The name must be one
    /// path component (no "/", not "." or ".."), else nothing is written. `options` are ignored.
    virtual ResultWriteOutcome write(const TranscriptionResult& result, const std::string& file,
                                     const std::optional<std::map<std::string, std::any>>& options = std::nullopt) = 0;
    /// "HH:MM:SS" with hours when asked or an hour or more, else "MM:SS", then the marker and
    /// three digits of milliseconds; every field truncated, never rounded. Values that are not
    /// finite read as 0.
    virtual std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker) const;
    /// One SubRip cue: the index, the times with hours and ",", the text, a blank line.
    std::string formatSegment(std::int64_t index, float start, float end, const std::string& text) const;
    /// One WebVTT cue: the times (hours when needed) with ".", the text, a blank line.
    std::string formatTiming(float start, float end, const std::string& text) const;
};

class WriteJSON : public ResultWriting {
public:
    explicit WriteJSON(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    /// The result's JSON form, indented, as `file`.json.
    ResultWriteOutcome write(const TranscriptionResult& result, const std::string& file,
                             const std::optional<std::map<std::string, std::any>>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

class WriteSRT : public ResultWriting {
public:
    explicit WriteSRT(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    /// Numbered cues from 1, as `file`.srt.
    ResultWriteOutcome write(const TranscriptionResult& result, const std::string& file,
                             const std::optional<std::map<std::string, std::any>>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

class WriteVTT : public ResultWriting {
public:
    explicit WriteVTT(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    /// "WEBVTT", a blank line, then the cues, as `file`.vtt.
    ResultWriteOutcome write(const TranscriptionResult& result, const std::string& file,
                             const std::optional<std::map<std::string, std::any>>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

} // namespace ostrivox

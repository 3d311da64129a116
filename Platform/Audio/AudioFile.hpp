#pragma once
// Reading the audio track of any common audio or video file (FFmpeg underneath): wav, aif/aiff/
// aifc, caf, m4a/aac, mp3, flac, ogg/opus, and the audio track of mp4/m4v/mov/webm/mkv/3gp.
// Frames come out as deinterleaved 32-bit float at the file's own rate and channel count.

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

/// Why a file could not be opened or read. `what()` is one sentence naming the file and the cause.
class AudioFileError : public std::runtime_error {
public:
    enum class Kind {
        notFound,
        permissionDenied,
        notAFile,
        empty,
        unsupportedFormat,
        unsupportedEncoding,
        damaged,
        noAudioTrack,
        /// Reading stopped part-way: the file is damaged (or the disk failed) after `secondsRead`.
        readFailed,
    };

    static AudioFileError notFound(const std::filesystem::path& path);
    static AudioFileError permissionDenied(const std::filesystem::path& path);
    static AudioFileError notAFile(const std::filesystem::path& path);
    static AudioFileError empty(const std::filesystem::path& path);
    static AudioFileError unsupportedFormat(const std::filesystem::path& path);
    static AudioFileError unsupportedEncoding(const std::filesystem::path& path, const std::string& encoding);
    static AudioFileError damaged(const std::filesystem::path& path, const std::string& detail);
    static AudioFileError noAudioTrack(const std::filesystem::path& path);
    static AudioFileError readFailed(const std::filesystem::path& path, double secondsRead, const std::string& detail);

    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    /// The decoder's or system's own words, when there are any.
    const std::string& detail() const { return detail_; }
    double secondsRead() const { return secondsRead_; }

private:
    AudioFileError(Kind kind, std::filesystem::path path, const std::string& message, std::string detail,
                   double secondsRead = 0);
    Kind kind_;
    std::filesystem::path path_;
    std::string detail_;
    double secondsRead_;
};

class AudioFile {
public:
    /// Opens the file and its best audio track. Throws AudioFileError.
    explicit AudioFile(const std::filesystem::path& path);
    ~AudioFile();
    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const std::filesystem::path& path() const;
    /// Deinterleaved 32-bit float at the file's rate and channel count.
    const AudioFormat& processingFormat() const;
    /// Length in frames as the container states it (exact for PCM and FLAC, an estimate for
    /// some compressed formats); 0 when unknown. Reading goes on until the real end either way.
    std::int64_t length() const;
    /// The frame the next read returns: frames delivered since the start, or the frame set last.
    std::int64_t framePosition() const;
    /// Moves to `frame` (at least 0), exactly: frames ahead are decoded and skipped; a move back
    /// starts decoding again from the beginning. A position past the end leaves the file at its
    /// end (reads then give nothing). Throws AudioFileError (readFailed) when decoding fails
    /// before the position is reached, std::invalid_argument for a negative frame.
    void setFramePosition(std::int64_t frame);
    /// Name of the audio encoding, such as "mp3" or "aac".
    const std::string& encodingName() const;

    /// Fills `buffer` (whose format must be processingFormat()) from the current position with up
    /// to min(frames, capacity) frames and sets its length; a length of 0 means the end. A read
    /// error is reported after the frames decoded before it were delivered: the call that has
    /// nothing left to deliver throws AudioFileError::readFailed.
    void read(PCMBuffer& buffer, std::uint32_t frames);
    void read(PCMBuffer& buffer) { read(buffer, buffer.frameCapacity()); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform

#pragma once
// One WAV track written while it is captured. Capture threads hand blocks to a fixed ring buffer
// and never wait for the disk; a timer moves the ring to the file (`flush`) and now and then
// rewrites the header and forces the file to disk (`checkpoint`). The file on disk is always a
// valid WAV file whose header may lag behind its data by what was flushed since the last
// checkpoint; WavFile::repair brings it up to date after an interruption.
//
// Locks: `lock` guards the ring and its counters, `ioLock` the file. When both are held, `ioLock`
// comes first; capture threads take `lock` alone, for a copy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vellacord {

class StreamingWavWriter {
public:
    /// The system calls the writer makes to append to its file; `write` has the signature of
    /// write(2). Tests put a failing call in to see how a full disk is handled.
    struct FileCalls {
        std::function<ssize_t(int, const void*, size_t)> write;
        static FileCalls system();
    };

    /// Creates the file exclusively (mode 0600; an existing file or link is never opened, so an
    /// earlier recording of the same name is never emptied) and writes a header for 0 frames.
    /// The ring holds max(sampleRate × bufferSeconds, 1024) frames. Throws RecordingFileError:
    /// fileWriteNoPermission when the file cannot be created, fileWriteUnknown (after removing
    /// the file it just made) when the header cannot be written.
    StreamingWavWriter(std::filesystem::path url, std::int64_t sampleRate, double bufferSeconds,
                       FileCalls calls = FileCalls::system());
    /// Closes an open file; its header stays as the last checkpoint left it.
    ~StreamingWavWriter();
    StreamingWavWriter(const StreamingWavWriter&) = delete;
    StreamingWavWriter& operator=(const StreamingWavWriter&) = delete;

    const std::filesystem::path& url() const { return url_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t capacity() const { return capacity_; }

    /// Frames stored into the ring since creation (samples and silence).
    std::int64_t acceptedFrames() const;
    /// Frames of blocks refused because the ring had no room.
    std::int64_t droppedFrames() const;
    /// Frames written to the file after the header.
    std::int64_t writtenFrames() const;
    /// The first write failure's message.
    std::optional<std::string> error() const;

    /// Stores the whole block or, when the ring lacks room, nothing (counted as dropped).
    bool push(std::span<const float> samples);
    bool push(std::span<const std::int16_t> samples);
    /// Stores as much silence as fits; returns the frames stored.
    std::int64_t pushSilence(std::int64_t frames);
    /// Without a position (a paused clock) the block is discarded. A position more than
    /// `tolerance` frames past the end is reached with silence first (when the silence does not
    /// fit, the block is not stored); any other block is appended unchanged.
    bool place(std::span<const float> samples, std::optional<std::int64_t> position, std::int64_t tolerance);

    /// Adds silence until `target` frames were accepted, flushing whenever the ring is full;
    /// stops early after a write failure.
    void padBlocking(std::int64_t target);
    /// Stores every sample, flushing whenever a piece does not fit. Throws
    /// RecordingFailure::writeFailed once a write has failed.
    void appendBlocking(std::span<const std::int16_t> samples);

    /// Moves every buffered frame to the file. After a failure they are discarded.
    void flush();
    /// Flushes, rewrites the header for the frames written and forces the file to disk; returns
    /// the frames written.
    std::int64_t checkpoint();
    /// Checkpoints and closes the file; returns the frames written. Throws
    /// RecordingFailure::writeFailed when a write had failed (the file is closed all the same).
    /// Later calls repeat the result.
    std::int64_t finish();

private:
    // Stores `count` frames (converted by `fill`) under `lock`; false when they do not fit.
    template <class Fill>
    bool store(std::int64_t count, Fill&& fill);
    void flushLocked();
    std::optional<std::string> failure() const;

    const std::filesystem::path url_;
    const std::int64_t sampleRate_;
    FileCalls calls_;
    int fd_ = -1;
    std::int64_t capacity_ = 0;
    std::vector<std::int16_t> ring_;
    std::vector<std::int16_t> scratch_;

    mutable std::mutex lock_;
    std::int64_t head_ = 0;
    std::int64_t count_ = 0;
    std::int64_t accepted_ = 0;
    std::int64_t dropped_ = 0;

    mutable std::mutex ioLock_;
    std::int64_t written_ = 0;
    bool closed_ = false;
    std::optional<std::string> failure_;
};

} // namespace vellacord

#pragma once
// The recording's WAV files: canonical 44-byte headers over signed 16-bit little-endian PCM.
// Building a header and converting samples; reading the layout of an existing file, repairing
// the header of a file an interruption left behind, and summing mono tracks into one file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vellacord {

struct WavLayout {
    /// Where the samples begin: just past the "data" chunk's header.
    std::uint64_t dataOffset = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;

    bool operator==(const WavLayout&) const = default;
};

struct WavFile {
    static constexpr std::int64_t headerSize = 44;

    /// The 44-byte header of `frames` frames (negative counts as 0), interleaved channels. The
    /// channel field holds `channels` as given; the block align counts at least one channel.
    static std::array<std::uint8_t, 44> header(std::int64_t frames, std::int64_t sampleRate, std::int64_t channels);

    /// Not finite → 0; 1 or more → 32767; else max(value, -1) × 32767 truncated toward zero.
    static std::int16_t pcm16(float value);

    /// The layout of a 16-bit WAV file from its first 4096 bytes; none when the file cannot be
    /// read, is not RIFF/WAVE, has no format chunk of 16 bits with at least one channel and a
    /// rate, or its "data" chunk header is not within those bytes. The data runs to the file's end.
    static std::optional<WavLayout> layout(const std::filesystem::path& file);

    /// Makes the header describe every whole frame in the file, cutting a partial frame off the
    /// end, and forces it to disk; returns the frame count. Frames have the given channel count
    /// (the recorder's, from its journal) whatever the header claims, and a header that disagrees
    /// gets that count in its format fields; only a count outside 1...65535 defers to the header.
    /// A file too short to be WAV (under 44 bytes) becomes an empty WAV file of the given rate and
    /// channels; a longer unreadable one fails with RecordingFailure::unreadable. File-system
    /// errors throw platform::FileError.
    static std::int64_t repair(const std::filesystem::path& file, std::int64_t sampleRate, std::int64_t channels);

    /// Sums the mono tracks sample by sample (saturating at the 16-bit limits; a track that has
    /// ended adds silence) into `output`, written through the hidden file ".<name>.mixing" beside
    /// it and then put in its place. Returns the frames written. A track without a readable mono
    /// layout fails with RecordingFailure::unreadable; a write failure with writeFailed. A failed
    /// mix leaves `output` as it was and removes its temporary file.
    static std::int64_t mix(const std::vector<std::filesystem::path>& tracks, const std::filesystem::path& output,
                            std::int64_t sampleRate);
};

} // namespace vellacord

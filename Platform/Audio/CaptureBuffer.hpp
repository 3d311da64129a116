#pragma once
// A block of captured audio as a capture callback delivers it: a stream description (which may
// be missing) and the PCM bytes of a number of frames.

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class CaptureBuffer {
public:
    /// Status codes of copyPCMData.
    static constexpr int statusOK = 0;
    static constexpr int statusFormatMismatch = -12731;
    static constexpr int statusDataTooShort = -12732;
    static constexpr int statusBufferTooSmall = -12733;

    /// `bytes` holds the frames laid out as `format` says: interleaved frames, or one plane per
    /// channel one after the other.
    CaptureBuffer(std::optional<AudioFormat> format, std::vector<std::uint8_t> bytes, std::size_t sampleCount);

    const std::optional<AudioFormat>& formatDescription() const { return format_; }
    std::size_t numSamples() const { return sampleCount_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    /// Copies all frames into `buffer` (same format, capacity at least numSamples()) and sets its
    /// length. Returns statusOK or one of the error statuses above.
    int copyPCMData(PCMBuffer& buffer) const;

private:
    std::optional<AudioFormat> format_;
    std::vector<std::uint8_t> bytes_;
    std::size_t sampleCount_;
};

} // namespace platform

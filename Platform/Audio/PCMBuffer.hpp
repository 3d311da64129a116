#pragma once
// A buffer of PCM frames in one AudioFormat, with a fixed capacity and a current length.

#include "Platform/Audio/AudioFormat.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class PCMBuffer {
public:
    /// None when the format has no channels.
    static std::optional<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    /// Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    /// Per-channel float pointers; nullptr unless the format is non-interleaved 32-bit float.
    float* floatChannelData(std::uint32_t channel);
    const float* floatChannelData(std::uint32_t channel) const;

    /// Raw bytes of buffer `index` (a channel plane, or the one interleaved buffer).
    std::uint8_t* bufferData(std::uint32_t index) { return buffers_[index].data(); }
    const std::uint8_t* bufferData(std::uint32_t index) const { return buffers_[index].data(); }
    std::uint32_t bufferCount() const { return static_cast<std::uint32_t>(buffers_.size()); }

    /// The first `frameLength()` frames of one channel as 32-bit floats, whatever the format
    /// (integers scaled to [−1, 1)).
    std::vector<float> channelAsFloat(std::uint32_t channel) const;

private:
    PCMBuffer(const AudioFormat& format, std::uint32_t capacity);
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

} // namespace platform

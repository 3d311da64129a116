/*
 * Stores PCM frames as raw byte planes, one vector per buffer of the format, and reads them back
 * as floats. The planes are sized once for the full capacity, and afterwards only the frame length
 * changes. Code that fills the bytes sets the length afterwards, since that length bounds what
 * channelAsFloat returns.
 */
#include "Platform/Audio/PCMBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

std::optional<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (format.channelCount == 0) return std::nullopt;
    return PCMBuffer(format, frameCapacity);
}

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t capacity)
    : format_(format), frameCapacity_(capacity), buffers_(format.bufferCount()) {
    for (auto& buffer : buffers_) buffer.assign(format.bytesPerFrameInBuffer() * capacity, 0);
}

void PCMBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

float* PCMBuffer::floatChannelData(std::uint32_t channel) {
    if (format_.commonFormat != SampleFormat::float32 || format_.interleaved || channel >= buffers_.size())
        return nullptr;
    return reinterpret_cast<float*>(buffers_[channel].data());
}

const float* PCMBuffer::floatChannelData(std::uint32_t channel) const {
    // The non-const overload modifies nothing, and the pointer becomes const again on return.
    return const_cast<PCMBuffer*>(this)->floatChannelData(channel);
}

std::vector<float> PCMBuffer::channelAsFloat(std::uint32_t channel) const {
    std::vector<float> out(frameLength_);
    // A channel out of range gives frameLength_ zeros, not an empty vector.
    if (channel >= format_.channelCount) return out;
    const std::uint32_t buffer = format_.interleaved ? 0 : channel;
    const std::size_t stride = format_.interleaved ? format_.channelCount : 1;
    const std::size_t first = format_.interleaved ? channel : 0;
    const std::uint8_t* bytes = buffers_[buffer].data();
    for (std::uint32_t i = 0; i < frameLength_; ++i) {
        // In interleaved stereo, frame 3 of channel 1 is sample 1 + 3 * 2 = 7; in a plane of its
        // own it is simply sample 3.
        const std::size_t index = first + i * stride;
        switch (format_.commonFormat) {
        case SampleFormat::float32: {
            float value;
            std::memcpy(&value, bytes + index * 4, 4);
            out[i] = value;
            break;
        }
        case SampleFormat::float64: {
            double value;
            std::memcpy(&value, bytes + index * 8, 8);
            out[i] = static_cast<float>(value);
            break;
        }
        case SampleFormat::int16: {
            std::int16_t value;
            std::memcpy(&value, bytes + index * 2, 2);
            // Maps -32768 to -1 and 32767 to just under 1.
            out[i] = static_cast<float>(value) / 32768.0f;
            break;
        }
        case SampleFormat::int32: {
            std::int32_t value;
            std::memcpy(&value, bytes + index * 4, 4);
            // Dividing in double keeps all 32 bits until the final rounding to float.
            out[i] = static_cast<float>(static_cast<double>(value) / 2147483648.0);
            break;
        }
        }
    }
    return out;
}

} // namespace platform

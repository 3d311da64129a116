/*
 * Copies captured PCM bytes plane by plane into a PCMBuffer, checking everything first so that a
 * refused copy leaves the destination untouched.
 */
#include "Platform/Audio/CaptureBuffer.hpp"

#include <cstring>

namespace platform {

CaptureBuffer::CaptureBuffer(std::optional<AudioFormat> format, std::vector<std::uint8_t> bytes,
                             std::size_t sampleCount)
    : format_(std::move(format)), bytes_(std::move(bytes)), sampleCount_(sampleCount) {}

int CaptureBuffer::copyPCMData(PCMBuffer& buffer) const {
    if (!format_ || !(buffer.format() == *format_)) return statusFormatMismatch;
    if (buffer.frameCapacity() < sampleCount_) return statusBufferTooSmall;
    const std::size_t planeBytes = format_->bytesPerFrameInBuffer() * sampleCount_;
    // Two planes of 4 bytes per frame need 3840 bytes for 480 frames; bytes beyond that are
    // ignored.
    if (bytes_.size() < planeBytes * format_->bufferCount()) return statusDataTooShort;
    for (std::uint32_t plane = 0; plane < format_->bufferCount(); ++plane)
        std::memcpy(buffer.bufferData(plane), bytes_.data() + plane * planeBytes, planeBytes);
    buffer.setFrameLength(static_cast<std::uint32_t>(sampleCount_));
    return statusOK;
}

} // namespace platform

/*
 * Builds a WAV image in memory by appending the header fields and then the samples, low byte first
 * whatever the host's byte order. The sizes in the header are computed before any sample is
 * written, so they must match the two bytes per sample that the final loop appends.
 */
#include "Halvenmoor/Audio/AudioWAV.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace halvenmoor {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

std::vector<std::uint8_t> AudioWAV::data(const std::vector<float>& samples, double sampleRate, bool normalize) {
    // The negated comparison also refuses NaN. The upper bound keeps the byte rate, twice the
    // sample rate, within 32 bits.
    if (!(sampleRate >= 0) || sampleRate >= 2147483648.0)
        throw std::invalid_argument("WAV sample rate out of range");
    const std::uint64_t dataSize = 2 * static_cast<std::uint64_t>(samples.size());
    if (dataSize > 0xFFFFFFFFull - 36) throw std::invalid_argument("too many samples for one WAV file");

    float peak = 0;
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    // Silence has a peak of 0 and is left undivided.
    const bool divide = normalize && peak > 0;

    std::vector<std::uint8_t> out;
    out.reserve(44 + dataSize);
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(dataSize + 36));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate * 2.0));
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataSize));
    for (float sample : samples) {
        const float value = divide ? sample / peak : sample;
        std::int16_t pcm = 32767;
        // NaN cannot be converted to an integer, so it keeps the preset 32767. With a peak of 0.5,
        // a sample of 0.25 becomes 0.5, then 16383.5, stored as 16383.
        if (!std::isnan(value)) pcm = static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
        put16(out, static_cast<std::uint16_t>(pcm));
    }
    return out;
}

} // namespace halvenmoor

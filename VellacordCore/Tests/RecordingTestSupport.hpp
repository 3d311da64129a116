#pragma once
// Helpers of the recording tests: raw WAV bytes and samples as they lie on disk.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord::testing {

inline std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

inline std::uint16_t le16(const std::string& bytes, size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

/// The 16-bit samples after a 44-byte header.
inline std::vector<std::int16_t> samplesOf(const std::filesystem::path& file) {
    const std::string bytes = platform::readFileContents(file);
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

/// A file holding a 44-byte header for `frames` frames (of mono 16 kHz unless given) and then
/// `samples`, whatever the header says.
inline void writeRawWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples,
                        std::int64_t headerFrames, std::int64_t sampleRate = 16000, std::int64_t channels = 1) {
    const auto header = WavFile::header(headerFrames, sampleRate, channels);
    std::string bytes(reinterpret_cast<const char*>(header.data()), header.size());
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    platform::writeFileAtomically(file, bytes);
}

} // namespace vellacord::testing

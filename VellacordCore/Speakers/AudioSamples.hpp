#pragma once
// Audio files as the 16 kHz mono samples every speech step works on.

#include <filesystem>
#include <vector>

namespace vellacord {

struct AudioSamples {
    static constexpr int sampleRate = 16000;
    /// Decodes any audio or video file to 16 kHz mono 32-bit float samples. Throws
    /// TranscriberError::cannotRead with the path when the file cannot be read or converted.
    static std::vector<float> decode(const std::filesystem::path& path);
};

} // namespace vellacord

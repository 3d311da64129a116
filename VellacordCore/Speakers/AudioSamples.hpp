#pragma once
// Audio files as the 16 kHz mono samples every speech step works on.

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {
class AudioFile;
struct AudioFormat;
} // namespace platform

namespace vellacord {

struct AudioSamples {
    static constexpr int sampleRate = 16000;
    /// How much work waits on a background decode: utility work runs at a lower priority.
    enum class Priority { utility, userInitiated };

    /// Decodes any audio or video file to 16 kHz mono 32-bit float samples covering the whole
    /// file. Files at 16 kHz and files with more than two channels go through the library's
    /// converter; mono and stereo files at another rate are converted ten seconds at a time at
    /// the highest quality, both channels mixed into one.
    /// Throws the reader's open error as it comes, the library converter's errors unchanged,
    /// TranscriberError::cannotRead when the conversion cannot be set up or fails, and
    /// halvenmoor::AudioConverterError::incompleteRead (carrying the samples before it) when
    /// reading fails part-way.
    static std::vector<float> decode(const std::filesystem::path& path);
    /// `decode` on a thread of its own; the caller waits for its result or error.
    static std::vector<float> decodeInBackground(const std::filesystem::path& path,
                                                 std::optional<Priority> priority = std::nullopt);

    /// Whether a file of this processing format goes through the library's converter: exactly
    /// 16000 Hz, or more than two channels.
    static bool usesLibraryConverter(const platform::AudioFormat& format);
    /// The streaming conversion of an opened mono or stereo file, from its current position.
    static std::vector<float> convertStream(platform::AudioFile& file);
};

} // namespace vellacord

#include "VellacordCore/Speakers/AudioSamples.hpp"

#include <exception>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {

std::vector<float> AudioSamples::decode(const std::filesystem::path& path) {
    try {
        return halvenmoor::AudioConverter(static_cast<double>(sampleRate)).resampleAudioFile(path);
    } catch (const std::exception&) {
        throw TranscriberError::cannotRead(path.string());
    }
}

} // namespace vellacord

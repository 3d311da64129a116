// Fuzz target: a cloned PocketTTS voice file (raw little-endian floats, 4096 bytes a frame). The
// reader refuses it with its own error, or gives whole frames that write back as the input's
// whole floats.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto voice = halvenmoor::PocketTtsVoiceCloner::voiceFromBytes(bytes);
        if (voice.promptLength < 1 || voice.promptLength > halvenmoor::PocketTtsVoiceCloner::maxVoiceFrames)
            throw std::logic_error("a frame count outside 1 to 125");
        if (voice.audioPrompt.size() != static_cast<std::size_t>(voice.promptLength) * 1024)
            throw std::logic_error("values that are not whole frames");
        if (halvenmoor::PocketTtsVoiceCloner::voiceBytes(voice) != bytes.substr(0, voice.audioPrompt.size() * 4))
            throw std::logic_error("a voice that does not write back as its file");
    } catch (const halvenmoor::PocketTTSError&) {
    }
    return 0;
}

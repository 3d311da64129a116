// Fuzz target: a NeuTTS speaker reference file ("samples/<speaker>.json"). The reader refuses it
// with the JSON error, or gives a reference that writes and reads back as itself.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Platform/Foundation/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto reference = halvenmoor::NeuTtsPrompt::SpeakerReference::decode(text);
        if (!(halvenmoor::NeuTtsPrompt::SpeakerReference::decode(reference.encode()) == reference))
            throw std::logic_error("a speaker reference that does not read back as itself");
    } catch (const platform::JsonError&) {
    }
    return 0;
}

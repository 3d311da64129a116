// Fuzz target: the test fixtures' WAV reader on any bytes. It refuses with std::runtime_error or
// gives whole frames of the format it read.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "TestSupport/WavFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto audio = testsupport::decodeWav(bytes);
        if (audio.format.channels < 1 || audio.format.sampleRate < 1 ||
            audio.samples.size() % static_cast<std::size_t>(audio.format.channels) != 0)
            throw std::logic_error("a WAV file read into a format without whole frames");
        (void)audio.duration();
        if (audio.frameCount() > 0) (void)audio.channel(audio.format.channels - 1);
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::runtime_error&) {
    }
    return 0;
}

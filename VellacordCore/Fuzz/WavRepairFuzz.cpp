// Fuzz target: a recording's WAV file as an interruption may have left it, repaired with the rate
// and channel count its journal names. The first eight bytes are that rate and channel count
// (little-endian 32-bit signed), the rest the file. Repair either refuses the file
// (RecordingFailure) or leaves a file whose layout reads back with every whole frame, and a
// mono result mixes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/FuzzCorpus.hpp"
#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace {

std::int32_t littleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::int64_t sampleRate = littleEndian32(data);
    const std::int64_t channels = littleEndian32(data + 4);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 8), size - 8);
    const auto& folder = testsupport::fuzzScratchFolder();
    const auto track = folder / "track.wav";
    testsupport::writeFuzzFile(track, bytes);
    (void)vellacord::WavFile::layout(track);
    try {
        const auto frames = vellacord::WavFile::repair(track, sampleRate, channels);
        const auto layout = vellacord::WavFile::layout(track);
        if (frames < 0) throw std::logic_error("repair counted " + std::to_string(frames) + " frames");
        if (layout && layout->channels == 1) {
            const auto mixed = vellacord::WavFile::mix({track, track}, folder / "mixed.wav", layout->sampleRate);
            if (mixed != frames) throw std::logic_error("a repaired mono track mixed into a different length");
        }
    } catch (const vellacord::RecordingFailure&) {
    }
    return 0;
}

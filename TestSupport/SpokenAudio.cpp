/*
 * Turns a sentence into samples by running two programs in turn: espeak-ng writes a WAV file, and
 * ffmpeg resamples it into a headerless file that is read back whole. Both files have fixed names
 * in the given folder, so a second call with the same folder overwrites the first call's files.
 */
#include "TestSupport/SpokenAudio.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TestSupport/RunCommand.hpp"

namespace testsupport {

std::vector<float> spokenSamples(const std::filesystem::path& folder, const std::string& sentence,
                                 const std::string& voice) {
    const auto wav = folder / "spoken.wav";
    const auto raw = folder / "spoken.f32";
    const auto spoken = runCommand(espeakCommand({"-v", voice, "-w", wav.string(), sentence}));
    if (!spoken.succeeded()) throw std::runtime_error("espeak-ng failed (run scripts/setup): " + spoken.summary());
    const auto converted = runCommand({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-ar", "16000", "-ac", "1",
                                       "-f", "f32le", raw.string()});
    if (!converted.succeeded()) throw std::runtime_error("ffmpeg failed (run scripts/setup): " + converted.summary());
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Raw f32le has no header, so the byte count alone gives the length: 64000 bytes are 16000
    // samples, one second.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace testsupport

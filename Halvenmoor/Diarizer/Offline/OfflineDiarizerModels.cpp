/*
 * Loads the model set for offline diarization from a root folder and hands it back as one value,
 * without installing it anywhere. The load goes through the model hub twice, because the fbank
 * model runs on the CPU while the other three follow the caller's compute units. The PLDA psi
 * vector comes from a JSON file instead, found by probing several folders and decoded from Base64
 * into floats. A missing model or parameter file raises an exception, so a returned set has all of
 * its parts.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerModels.hpp"

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace halvenmoor {

namespace fs = std::filesystem;
namespace names = ModelNames::OfflineDiarizer;

namespace {

// Created on first use; C++ guarantees that a local static is initialised once even when several
// threads arrive together.
const AppLogger& logger() {
    static const AppLogger shared("OfflineDiarizerModels");
    return shared;
}

/// The bytes of Base64 text, skipping characters outside the alphabet; none when the characters
/// left cannot form whole bytes.
std::optional<std::string> decodeBase64(const std::string& text) {
    std::array<int, 256> values{};
    // Marks all 256 byte values as outside the alphabet before the 64 valid ones are filled in.
    // Padding "=" keeps the -1 and is skipped like a line break.
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int index = 0; index < 64; ++index) values[static_cast<unsigned char>(alphabet[index])] = index;
    std::string bytes;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t digits = 0;
    for (const char character : text) {
        // The cast matters where char is signed: a byte above 127 would otherwise become a
        // negative index.
        const int value = values[static_cast<unsigned char>(character)];
        if (value < 0) continue;
        ++digits;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // Each digit adds six bits, and a byte is cut off as soon as eight are pending. For "TWE="
        // the values 19 and 22 make 12 bits, giving 77 ("M") with 4 left; the value 4 makes 10
        // bits, giving 97 ("a") with 2 left, which are dropped. Older bits that stay in the word
        // are masked out by 0xFF.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    // Five digits, for example, are 30 bits: three bytes and a stray six. Remainders of 2 or 3 are
    // accepted, so padding is not required.
    if (digits % 4 == 1) return std::nullopt; // six bits cannot end a byte
    return bytes;
}

// Treats a missing entry and a null model alike, so a returned pointer is not null. The name goes
// into the error; the file is the lookup key.
std::shared_ptr<platform::MLModel> take(const ModelHub::LoadedModels& models, std::string_view file,
                                        std::string_view name) {
    const auto found = models.find(std::string(file));
    if (found == models.end() || !found->second) throw OfflineDiarizationError::modelNotLoaded(std::string(name));
    return found->second;
}

// Tries the folders in this order and uses the first file that exists. If that one cannot be
// parsed, its error is thrown and the later candidates are not tried.
std::vector<double> readPldaPsi(const fs::path& root) {
    const std::vector<fs::path> candidates{root / names::pldaParameters,
                                           root / "speaker-diarization" / names::pldaParameters,
                                           root / "speaker-diarization-coreml" / names::pldaParameters,
                                           root / "speaker-diarization-offline" / names::pldaParameters};
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error))
            return OfflineDiarizerModels::parsePldaPsi(platform::readFileContents(candidate));
    }
    throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + root.string());
}

} // namespace

std::string computeUnitsName(platform::MLComputeUnits units) {
    switch (units) {
    case platform::MLComputeUnits::cpuOnly: return ".cpuOnly";
    case platform::MLComputeUnits::cpuAndGPU: return ".cpuAndGPU";
    case platform::MLComputeUnits::all: return ".all";
    case platform::MLComputeUnits::cpuAndNeuralEngine: return ".cpuAndNeuralEngine";
    }
    // Reached by a value the switch does not list, for instance one cast from an integer.
    return ".unknown";
}

fs::path OfflineDiarizerModels::defaultModelsDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

// Expects the nesting tensors, psi, data_base64 and checks the type at each level before going
// deeper, so a malformed document ends in the same decode error wherever it breaks off.
std::vector<double> OfflineDiarizerModels::parsePldaPsi(const std::string& fileText) {
    const nlohmann::json document = platform::decodeJson(fileText);
    const auto failure = [] { return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters"); };
    if (!document.is_object()) throw failure();
    const auto tensors = document.find("tensors");
    if (tensors == document.end() || !tensors->is_object()) throw failure();
    const auto psi = tensors->find("psi");
    if (psi == tensors->end() || !psi->is_object()) throw failure();
    const auto data = psi->find("data_base64");
    if (data == psi->end() || !data->is_string()) throw failure();
    const auto bytes = decodeBase64(data->get<std::string>());
    if (!bytes) throw failure();
    // Empty Base64 text decodes successfully to no bytes, so it is caught here and not by the
    // check above.
    if (bytes->size() < 4) throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");

    // Four bytes per value: 512 bytes give 128 values.
    std::vector<double> values(bytes->size() / 4);
    for (std::size_t index = 0; index < values.size(); ++index) {
        std::uint32_t word = 0;
        // Starting at byte 3 puts the last byte on top, which reads little-endian floats on any
        // host. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
        for (int byte = 3; byte >= 0; --byte)
            word = (word << 8) | static_cast<unsigned char>((*bytes)[index * 4 + static_cast<std::size_t>(byte)]);
        values[index] = static_cast<double>(std::bit_cast<float>(word));
    }
    return values;
}

// The token and the progress handler go to both hub calls, so a handler sees the progress of two
// separate loads. Without a configuration the compute units default to all.
OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& from,
                                                  const std::optional<platform::MLModelConfiguration>& configuration,
                                                  const DownloadProgressHandler& progressHandler,
                                                  const platform::CancellationToken& token) {
    const fs::path root = from.value_or(defaultModelsDirectory());
    logger().info("Loading offline diarization models from " + root.string());
    const auto start = std::chrono::steady_clock::now();
    const platform::MLComputeUnits units = configuration ? configuration->computeUnits : platform::MLComputeUnits::all;
    const std::string variant = "offline";

    const auto main = ModelHub::loadModels(
        Repo::diarizer,
        {std::string(names::segmentationFile), std::string(names::embeddingFile), std::string(names::pldaRhoFile)},
        root, units, variant, DownloadConfig::defaultConfig(), progressHandler, token);
    OfflineDiarizerModels set;
    set.segmentationModel = take(main, names::segmentationFile, names::segmentation);
    set.embeddingModel = take(main, names::embeddingFile, names::embedding);
    set.pldaRhoModel = take(main, names::pldaRhoFile, names::pldaRho);

    // A separate call because loadModels() takes one compute unit setting for all the files it is
    // given.
    const auto frontEnd = ModelHub::loadModels(Repo::diarizer, {std::string(names::fbankFile)}, root,
                                               platform::MLComputeUnits::cpuOnly, variant,
                                               DownloadConfig::defaultConfig(), progressHandler, token);
    set.fbankModel = take(frontEnd, names::fbankFile, names::fbank);
    set.pldaPsi = readPldaPsi(root);
    // Covers everything since the start of this function, including any download and the reading
    // of the PLDA file, not compilation alone.
    set.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", set.compilationDuration);
    logger().info(std::string("Offline diarization models ready (compile: ") + seconds +
                  "s, computeUnits: segmentation/embedding/plda=" + computeUnitsName(units) +
                  ", fbank=" + computeUnitsName(platform::MLComputeUnits::cpuOnly) + ")");
    return set;
}

} // namespace halvenmoor

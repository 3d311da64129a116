/*
 * Turns a reference recording into the conditioning vectors that stand for a voice, and stores
 * such voices as plain float bytes. Audio is resampled to mono, cut or filled to the encoder's
 * fixed length, encoded, copied out of the model's array as dense rows and, if a projection is
 * given, mapped through two matrices. The result carries its frame count as prompt length and no
 * cache snapshot, whether it was cloned or loaded. Failures found here are thrown as
 * PocketTTSError with processingFailed. The steps share no state beyond the logger.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

const AppLogger& clonerLogger() {
    static const AppLogger logger("PocketTtsVoiceCloner");
    return logger;
}

using RowMajorMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMatrixView = Eigen::Map<const RowMajorMatrix>;

std::string fileNameOf(const std::filesystem::path& file) { return file.filename().string(); }

// The offset counts 16-bit elements, not bytes.
float clonerHalfAt(const platform::MLMultiArray& array, std::size_t offset) {
    return platform::dsp::halfToFloat(array.data<std::uint16_t>()[offset]);
}

} // namespace

// An exception from the converter that derives from std::exception leaves as processingFailed with
// its own message kept after the prefix, so a caller need not know the converter's error types. An
// empty result is an error too, so returned samples are never empty.
std::vector<float> PocketTtsVoiceCloner::loadReferenceAudio(const std::filesystem::path& audioFile) {
    const auto targetFormat = platform::AudioFormat::monoFloat(sampleRate);
    if (!targetFormat) throw PocketTTSError::processingFailed("Failed to create target audio format");
    try {
        const AudioConverter converter(*targetFormat, false);
        auto samples = converter.resampleAudioFile(audioFile);
        if (samples.empty()) throw PocketTTSError::processingFailed("Audio file contains no samples");
        return samples;
    } catch (const std::exception& error) {
        throw PocketTTSError::processingFailed(std::string("Failed to load audio file: ") + error.what());
    }
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(const std::filesystem::path& audioFile,
                                                    const platform::MLModel& encoder,
                                                    const std::optional<SpeakerProjection>& projection) {
    return cloneVoice(loadReferenceAudio(audioFile), encoder, projection);
}

// The duration test uses the whole recording, before it is cut to the encoder's length. Only
// frames that cover real samples reach the result, so a short reference gives a shorter prompt and
// takes fewer cache positions later.
PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(const std::vector<float>& samples, const platform::MLModel& encoder,
                                                    const std::optional<SpeakerProjection>& projection) {
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
    if (duration < minDurationSeconds)
        throw PocketTTSError::processingFailed("Audio too short for voice cloning: " + fixedFloatText(duration, 1) +
                                               "s (minimum " + fixedFloatText(minDurationSeconds, 1) + "s required)");

    const std::size_t used = std::min(samples.size(), static_cast<std::size_t>(encoderInputSamples));
    clonerLogger().info("Encoding " + std::to_string(used) + " samples (" + fixedFloatText(duration, 1) +
                        "s) padded/truncated to " + std::to_string(encoderInputSamples));

    // One fixed input shape: the reference followed by silence, or its first ten seconds.
    auto audio = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 1, encoderInputSamples},
                                                          platform::MLMultiArrayDataType::float32);
    std::copy_n(samples.data(), used, audio->data<float>());
    platform::MLDictionaryFeatureProvider input;
    input.set("audio", platform::MLFeatureValue(audio));
    const auto output = encoder.prediction(input);

    const auto conditioning = output.multiArray("conditioning");
    if (!conditioning) throw PocketTTSError::processingFailed("Failed to get conditioning output from encoder");
    const auto& shape = conditioning->shape();
    // The code below reads frames from axis 1 and values from axis 2, so the rank must be known
    // before the shape is indexed.
    if (shape.size() != 3)
        throw PocketTTSError::processingFailed("Encoder conditioning output has shape " +
                                               platform::MLMultiArray::shapeDescription(shape) + ", expected [1, F, D]");
    const auto encodedFrames = static_cast<int>(shape[1]);
    const auto dim = static_cast<int>(shape[2]);
    // Frames past the end of the reference hold only the zero fill: they are never used.
    const int validFrames = std::min(static_cast<int>((used + frameSize - 1) / frameSize), encodedFrames);
    // The used count rounds up, so a partly filled last frame is kept: with frames of 1920
    // samples, 100000 samples fill 52 frames and 160 samples of another, which gives 53. The
    // minimum with encodedFrames stops it from asking for more rows than the encoder returned.
    clonerLogger().info("Encoded to " + std::to_string(encodedFrames) + " frames, using " + std::to_string(validFrames));

    auto values = readConditioningFrames(*conditioning, validFrames, dim);
    const auto expected = static_cast<std::size_t>(validFrames) * static_cast<std::size_t>(dim);
    if (values.size() != expected)
        throw PocketTTSError::processingFailed("Conditioning extraction mismatch: got " + std::to_string(values.size()) +
                                               ", expected " + std::to_string(expected));
    // The projection matrices are laid out for vectors of embeddingDim values, so another encoder
    // width is refused here. The projection keeps the size of the data, and validFrames stays
    // right as the prompt length.
    if (projection) {
        if (dim != embeddingDim)
            throw PocketTTSError::processingFailed("Speaker projection needs encoder vectors of " +
                                                   std::to_string(embeddingDim) + " values, the encoder gives " +
                                                   std::to_string(dim));
        values = applySpeakerProjection(values, validFrames, *projection);
    }
    return PocketTtsVoiceData{std::move(values), validFrames, std::nullopt};
}

// Copies the first frames of a [1, F, D] array into dense rows of dim floats, converting half
// precision on the way. The array's strides count elements and may leave gaps between rows. With
// dim 1024 and a frame stride of 1088, value 3 of frame 2 is read at 2 × 1088 + 3 = 2179 and
// written at 2 × 1024 + 3 = 2051.
std::vector<float> PocketTtsVoiceCloner::readConditioningFrames(const platform::MLMultiArray& conditioning, int frames,
                                                                int dim) {
    const auto type = conditioning.dataType();
    if (type != platform::MLMultiArrayDataType::float32 && type != platform::MLMultiArrayDataType::float16)
        throw PocketTTSError::processingFailed("Encoder conditioning output has element type " +
                                               platform::description(type) + ", expected float16 or float32");
    // Returning here keeps zero or negative counts out of the unsigned casts below, where a
    // negative one would become huge.
    if (frames <= 0 || dim <= 0) return {};
    const auto& strides = conditioning.strides();
    const auto& shape = conditioning.shape();
    // Strides alone do not bound the reads; this check keeps every computed offset within the
    // frames and values the array declares.
    if (shape.size() < 3 || shape[1] < frames || shape[2] < dim)
        throw PocketTTSError::processingFailed("Encoder conditioning output of shape " +
                                               platform::MLMultiArray::shapeDescription(shape) + " holds fewer than " +
                                               std::to_string(frames) + " frames of " + std::to_string(dim) + " values");
    const auto frameStride = static_cast<std::size_t>(strides[1]);
    const auto valueStride = static_cast<std::size_t>(strides[2]);
    const auto rows = static_cast<std::size_t>(frames);
    const auto columns = static_cast<std::size_t>(dim);
    const std::size_t count = rows * columns;
    const bool half = type == platform::MLMultiArrayDataType::float16;

    std::vector<float> values(count);
    // Without gaps the source already has the layout of the result, so one block copy or
    // conversion replaces the loop over single values.
    if (valueStride == 1 && frameStride == columns) {
        if (half) {
            platform::dsp::convertFromHalf(conditioning.data<std::uint16_t>(), values.data(), count);
        } else {
            std::copy_n(conditioning.data<float>(), count, values.data());
        }
        return values;
    }
    for (std::size_t f = 0; f < rows; ++f)
        for (std::size_t d = 0; d < columns; ++d) {
            const std::size_t offset = f * frameStride + d * valueStride;
            values[f * columns + d] = half ? clonerHalfAt(conditioning, offset) : conditioning.data<float>()[offset];
        }
    return values;
}

// Maps each frame through a low-rank product: frames × embeddingDim times embeddingDim ×
// projectionRank gives a small frames × projectionRank matrix, and the transposed target brings it
// back to frames × embeddingDim. Reducing first avoids ever forming an embeddingDim × embeddingDim
// matrix. Rows are frames throughout, which is why the views are row-major; Eigen's default column
// order would mix values of different frames.
std::vector<float> PocketTtsVoiceCloner::applySpeakerProjection(const std::vector<float>& values, int frames,
                                                                const SpeakerProjection& projection) {
    // The negative test must come first, because the cast would turn a negative count into a huge
    // unsigned one.
    if (frames < 0 || values.size() != static_cast<std::size_t>(frames) * embeddingDim)
        throw PocketTTSError::processingFailed("Speaker projection expects " + std::to_string(frames) + " × " +
                                               std::to_string(embeddingDim) + " values, got " +
                                               std::to_string(values.size()));
    // An Eigen Map takes a bare pointer and trusts the given dimensions, so the vector lengths are
    // checked before the views are made.
    if (projection.encoderRecoverPinv.size() != projectionValues || projection.targetProj.size() != projectionValues)
        throw PocketTTSError::processingFailed("Speaker projection matrices must hold " +
                                               std::to_string(projectionValues) + " values each, got " +
                                               std::to_string(projection.encoderRecoverPinv.size()) + " and " +
                                               std::to_string(projection.targetProj.size()));
    if (frames == 0) return {};
    const ConstMatrixView latents(values.data(), frames, embeddingDim);
    const ConstMatrixView pinv(projection.encoderRecoverPinv.data(), embeddingDim, projectionRank);
    const ConstMatrixView target(projection.targetProj.data(), embeddingDim, projectionRank);
    const RowMajorMatrix reduced = latents * pinv;
    std::vector<float> projected(values.size());
    // noalias lets Eigen write the product straight into the result without a temporary. This is
    // valid because projected shares no memory with reduced or target.
    Eigen::Map<RowMajorMatrix>(projected.data(), frames, embeddingDim).noalias() = reduced * target.transpose();
    return projected;
}

void PocketTtsVoiceCloner::saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) {
    const auto bytes = voiceBytes(voice);
    // Through a temporary file renamed over the target: a failed write keeps an earlier voice.
    platform::writeFileAtomically(file, bytes);
    clonerLogger().info("Saved voice to " + fileNameOf(file) + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

// Writes each float as four bytes, lowest first, whatever the byte order of the machine: 1.0 has
// the bits 0x3F800000 and becomes 00 00 80 3F. There is no header, so neither the frame count nor
// a cache snapshot is stored; voiceFromBytes works the count out from the size.
std::string PocketTtsVoiceCloner::voiceBytes(const PocketTtsVoiceData& voice) {
    std::string bytes;
    bytes.reserve(voice.audioPrompt.size() * sizeof(float));
    for (const float value : voice.audioPrompt) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xFFU));
    }
    return bytes;
}

// Reverses voiceBytes and derives the frame count from the length: with 1024 values per frame,
// 512000 bytes are 128000 values, or 125 frames. A change to the byte layout must be made in both
// functions, or saved voices no longer load correctly.
PocketTtsVoiceData PocketTtsVoiceCloner::voiceFromBytes(std::string_view bytes) {
    const std::size_t valueCount = bytes.size() / sizeof(float);
    // The lower bound is needed because zero values would pass the remainder test and give a voice
    // without frames.
    if (bytes.size() < sizeof(float) || valueCount % embeddingDim != 0)
        throw PocketTTSError::processingFailed("Invalid voice file size: " + std::to_string(bytes.size()) +
                                               " bytes (not divisible by embedding dim " + std::to_string(embeddingDim) +
                                               ")");
    const std::size_t frames = valueCount / embeddingDim;
    // Checked before the buffer is allocated and before the count is narrowed to int.
    if (frames > static_cast<std::size_t>(maxVoiceFrames))
        throw PocketTTSError::processingFailed("Voice file too large: " + std::to_string(frames) + " frames (max " +
                                               std::to_string(maxVoiceFrames) + ")");
    std::vector<float> values(valueCount);
    for (std::size_t i = 0; i < valueCount; ++i) {
        std::uint32_t bits = 0;
        // Starts at the highest byte, so each shift moves earlier bytes up and byte 0 ends lowest.
        // The cast to an unsigned byte matters: where char is signed, 0x80 would otherwise extend
        // its sign and overwrite the upper bits.
        for (int b = 3; b >= 0; --b)
            bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i * sizeof(float) + static_cast<std::size_t>(b)]);
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return PocketTtsVoiceData{std::move(values), static_cast<int>(frames), std::nullopt};
}

PocketTtsVoiceData PocketTtsVoiceCloner::loadVoice(const std::filesystem::path& file) {
    const auto bytes = platform::readFileContents(file);
    auto voice = voiceFromBytes(bytes);
    clonerLogger().info("Loaded voice from " + fileNameOf(file) + ": " + std::to_string(voice.promptLength) +
                        " frames (" + std::to_string(bytes.size() / 1024) + " KB)");
    return voice;
}

} // namespace halvenmoor

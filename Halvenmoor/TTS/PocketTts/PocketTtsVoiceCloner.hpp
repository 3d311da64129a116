#pragma once
// Voice cloning for PocketTTS: a short reference recording becomes a voice every synthesis call
// accepts. The recording is decoded and converted to 24 kHz mono, cut or zero-filled to ten
// seconds, run through the Mimi encoder, and the encoder's "conditioning" vectors of the frames
// that hold audio (one 1024-value vector per 80 ms) become the voice's audio prompt, re-projected
// into the language pack's speaker space when a projection is given. Cloned voices are stored as
// raw little-endian 32-bit floats, 4096 bytes a frame, without a header.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

struct PocketTtsVoiceCloner {
    static constexpr int sampleRate = 24000;
    static constexpr int frameSize = 1920;
    /// The encoder's fixed input length (10 s).
    static constexpr int encoderInputSamples = 240000;
    static constexpr int maxVoiceFrames = 125;
    static constexpr double minDurationSeconds = 1.0;
    /// Longer references are cut to this length, not refused.
    static constexpr double maxDurationSeconds = 10.0;
    static constexpr int embeddingDim = 1024;
    static constexpr int projectionRank = 32;
    /// Values of each projection matrix (1024 rows, 32 columns, row-major).
    static constexpr int projectionValues = embeddingDim * projectionRank;

    struct SpeakerProjection {
        /// Encoder space down to 32 values: 1024 × 32, row-major.
        std::vector<float> encoderRecoverPinv;
        /// The pack's projection weight, used transposed to go back up: 1024 × 32, row-major.
        std::vector<float> targetProj;
        bool operator==(const SpeakerProjection&) const = default;
    };

    /// Decodes the recording (any format FFmpeg reads) and clones from its samples. A file that
    /// cannot be read or holds no audio fails with processingFailed "Failed to load audio file: …".
    static PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile, const platform::MLModel& encoder,
                                         const std::optional<SpeakerProjection>& projection);
    /// Clones from 24 kHz mono samples; less than 1 s fails with processingFailed. Prediction
    /// errors pass through unchanged; a malformed encoder output fails with processingFailed.
    static PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const platform::MLModel& encoder,
                                         const std::optional<SpeakerProjection>& projection);

    /// Writes the audio prompt as the cloned-voice file, atomically: a failed write leaves any
    /// earlier file in place. The folder must exist.
    static void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
    /// Reads a cloned-voice file: a whole number of 1024-value frames, at most 125. File errors
    /// pass through; a wrong size fails with processingFailed.
    static PocketTtsVoiceData loadVoice(const std::filesystem::path& file);
    /// The cloned-voice file's bytes for a voice, and a voice read from them (loadVoice's checks).
    static std::string voiceBytes(const PocketTtsVoiceData& voice);
    static PocketTtsVoiceData voiceFromBytes(std::string_view bytes);

    /// The file's audio as 24 kHz mono samples (see the file form of cloneVoice for failures).
    static std::vector<float> loadReferenceAudio(const std::filesystem::path& audioFile);
    /// The first `frames` vectors of a [1, F, D] encoder output in frame-major order, honouring
    /// its strides; float16 is widened. Other element types fail with processingFailed.
    static std::vector<float> readConditioningFrames(const platform::MLMultiArray& conditioning, int frames, int dim);
    /// (values · encoderRecoverPinv) · targetProjᵀ for `frames` rows of 1024 values. Matrices of
    /// the wrong size fail with processingFailed.
    static std::vector<float> applySpeakerProjection(const std::vector<float>& values, int frames,
                                                     const SpeakerProjection& projection);
};

} // namespace halvenmoor

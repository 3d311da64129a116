#pragma once
// The two loaded speech models as the engines use them: the Parakeet batch recognizer and the
// Whisper pipeline. The model cache owns them; the engines borrow them per transcription.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Ostrivox/Audio/AudioInputOptions.hpp"
#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/LanguageDetection.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace vellacord {

/// A loaded Parakeet recognizer. Every call decodes with a fresh decoder state.
class ParakeetRecognizer {
public:
    virtual ~ParakeetRecognizer() = default;
    /// 16 kHz mono samples, biased to `language` when given.
    virtual halvenmoor::ASRResult transcribe(const std::vector<float>& samples,
                                             std::optional<halvenmoor::Language> language) = 0;
    virtual halvenmoor::ASRResult transcribe(const std::filesystem::path& file,
                                             std::optional<halvenmoor::Language> language) = 0;
    /// Drops the models so their memory can be freed.
    virtual void cleanup() = 0;
};

/// A loaded Whisper pipeline, as the Whisper engine uses it. The model cache loads Ostrivox's
/// pipeline behind it (WhisperModels.hpp); tests can lend a scripted one.
class WhisperPipeline {
public:
    using Results = std::vector<std::shared_ptr<ostrivox::TranscriptionResult>>;

    virtual ~WhisperPipeline() = default;
    /// How the pipeline reads files: which channels make the mono signal, and whether a file is
    /// read whole into samples (else the pipeline reads it piece by piece itself).
    virtual ostrivox::AudioInputOptions audioInputOptions() const = 0;
    /// Seconds `start` to `end` of a file as 16 kHz mono samples made with `channelMode`.
    virtual std::vector<float> loadAudio(const std::filesystem::path& file,
                                         const ostrivox::AudioInputOptions::ChannelMode& channelMode, double start,
                                         double end) = 0;
    /// The file's duration in seconds; throws when it cannot be opened.
    virtual double audioDuration(const std::filesystem::path& file) = 0;
    /// Token ids of a text; none when no tokenizer is loaded.
    virtual std::optional<std::vector<std::int64_t>> encode(const std::string& text) const = 0;
    /// The first id of the special tokens.
    virtual std::int64_t specialTokenBegin() const = 0;
    /// The language of the file's first 30 seconds, or of the samples' first window.
    virtual ostrivox::LanguageDetection detectLanguage(const std::filesystem::path& file) = 0;
    virtual ostrivox::LanguageDetection detectLanguage(const std::vector<float>& samples) = 0;
    /// Transcribes 16 kHz mono samples, or a file read as audioInputOptions() say; the token
    /// stops the run between decoding steps (platform::CancellationError).
    virtual Results transcribe(const std::vector<float>& samples, const ostrivox::DecodingOptions& options,
                               const platform::CancellationToken& token) = 0;
    virtual Results transcribe(const std::filesystem::path& file, const ostrivox::DecodingOptions& options,
                               const platform::CancellationToken& token) = 0;
    /// Drops the models so their memory can be freed.
    virtual void unloadModels() = 0;
};

} // namespace vellacord

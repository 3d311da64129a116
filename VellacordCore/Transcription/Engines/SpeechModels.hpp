#pragma once
// The two loaded speech models as the engines use them: the Parakeet batch recognizer and the
// Whisper pipeline. The model cache owns them; the engines borrow them per transcription.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"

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

enum class WhisperTask { transcribe, translate };
enum class WhisperChunkingStrategy { none, vad };
enum class WhisperAudioLoadingMode { incremental, fullFile };

/// The options of one Whisper transcription.
struct WhisperDecodingOptions {
    bool verbose = false;
    WhisperTask task = WhisperTask::transcribe;
    std::optional<std::string> language;
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool detectLanguage = false;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<double> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<double> clipTimestamps;
    double windowClipTime = 1.0;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = false;
    std::vector<int> suppressTokens;
    std::optional<double> compressionRatioThreshold = 2.4;
    std::optional<double> logProbThreshold = -1.0;
    std::optional<double> firstTokenLogProbThreshold = -1.5;
    std::optional<double> noSpeechThreshold = 0.6;
    int concurrentWorkerCount = 16;
    std::optional<WhisperChunkingStrategy> chunkingStrategy;

    bool operator==(const WhisperDecodingOptions&) const = default;
};

struct WhisperWordTiming {
    std::string word;
    float start = 0;
    float end = 0;
    bool operator==(const WhisperWordTiming&) const = default;
};

struct WhisperSegment {
    std::optional<std::vector<WhisperWordTiming>> words;
    bool operator==(const WhisperSegment&) const = default;
};

struct WhisperResult {
    std::vector<WhisperSegment> segments;
    std::string language;
    bool operator==(const WhisperResult&) const = default;
};

struct WhisperLanguageDetection {
    std::string language;
    /// Log probability of each language code.
    std::map<std::string, float> langProbs;
};

/// A loaded Whisper pipeline.
class WhisperPipeline {
public:
    virtual ~WhisperPipeline() = default;
    /// Whether the pipeline reads whole files into samples (else it reads files itself).
    virtual WhisperAudioLoadingMode audioLoadingMode() const = 0;
    /// Reads seconds `start` to `end` of a file as 16 kHz mono samples, with the pipeline's
    /// channel mode.
    virtual std::vector<float> loadAudio(const std::filesystem::path& file, double start, double end) = 0;
    /// The file's duration in seconds; throws when it cannot be opened.
    virtual double audioDuration(const std::filesystem::path& file) = 0;
    /// Token ids of a text; none when no tokenizer is loaded.
    virtual std::optional<std::vector<int>> encode(const std::string& text) const = 0;
    /// The first id of the special tokens.
    virtual int specialTokenBegin() const = 0;
    virtual WhisperLanguageDetection detectLanguage(const std::filesystem::path& file) = 0;
    virtual WhisperLanguageDetection detectLanguage(const std::vector<float>& samples) = 0;
    virtual std::vector<WhisperResult> transcribe(const std::vector<float>& samples,
                                                  const WhisperDecodingOptions& options) = 0;
    virtual std::vector<WhisperResult> transcribe(const std::filesystem::path& file,
                                                  const WhisperDecodingOptions& options) = 0;
    virtual void unloadModels() = 0;
};

} // namespace vellacord

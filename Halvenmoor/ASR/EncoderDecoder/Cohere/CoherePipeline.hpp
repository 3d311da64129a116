#pragma once
// Speech to text with the Cohere transcription models: a log-mel window of 35 s goes through
// the encoder, and a decoder that keeps its self-attention key/value caches outside the model
// runs one token per call, greedily, after a ten-token prompt naming the language, with an
// optional repetition penalty and no-repeat n-gram ban. Longer audio is cut into 35-s windows
// 30 s apart whose token runs are joined where they overlap. The caller names the model
// folders; the file names inside are fixed. One transcription of a pipeline runs at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CohereAsrConfig.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CohereMelSpectrogram.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

class CohereAsrError : public std::runtime_error {
public:
    enum class Kind { modelNotFound, encodingFailed, decodingFailed, invalidInput, generationFailed };

    /// "Model not found: " + message.
    static CohereAsrError modelNotFound(std::string message);
    /// "Encoding failed: " + message.
    static CohereAsrError encodingFailed(std::string message);
    /// "Decoding failed: " + message.
    static CohereAsrError decodingFailed(std::string message);
    /// "Invalid input: " + message.
    static CohereAsrError invalidInput(std::string message);
    /// "Generation failed: " + message.
    static CohereAsrError generationFailed(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    CohereAsrError(Kind kind, std::string_view prefix, std::string message);
    Kind kind_;
    std::string message_;
};

class CoherePipeline {
public:
    enum class DecoderVariant { v2, v1 };
    /// "cohere_decoder_cache_external_v2.mlmodelc" or "cohere_decoder_cache_external.mlmodelc".
    static std::string_view compiledFileName(DecoderVariant variant);
    /// v2 takes a self-attention mask over all 108 positions; v1 one as long as the sequence so far.
    static bool usesStaticSelfMask(DecoderVariant variant);

    using Vocabulary = std::map<int, std::string>;

    struct LoadedModels {
        std::shared_ptr<platform::MLModel> encoder;
        std::shared_ptr<platform::MLModel> decoder;
        Vocabulary vocabulary;
        DecoderVariant decoderVariant = DecoderVariant::v2;
    };

    struct TranscriptionResult {
        std::string text;
        /// Generated ids without the prompt (merged over windows for long audio).
        std::vector<int> tokenIds;
        double encoderSeconds = 0;
        double decoderSeconds = 0;
        double totalSeconds = 0;
    };

    /// Throws CohereAsrError (invalidInput) unless the front end gives the encoder's 128 bands
    /// with a hop of 160 samples.
    explicit CoherePipeline(std::shared_ptr<const CohereMelSpectrogram> mel);

    /// The encoder from encoderDir/"cohere_encoder.mlmodelc", the variant's decoder from
    /// decoderDir and the vocabulary from vocabDir/"vocab.json". Throws CohereAsrError
    /// (modelNotFound) for a missing decoder file or a vocabulary that is not an object of
    /// strings, (decodingFailed) for a decoder without the input "k_cache_0"; model and file
    /// errors pass through.
    static LoadedModels loadModels(const std::filesystem::path& encoderDir, const std::filesystem::path& decoderDir,
                                   const std::filesystem::path& vocabDir, DecoderVariant decoderVariant,
                                   platform::MLComputeUnits computeUnits);

    /// Audio of one window; longer audio is transcribed as `transcribeLong` does. Throws
    /// CohereAsrError (invalidInput) for audio shorter than one hop, a negative `maxNewTokens` or
    /// a penalty that is not above 0, and the errors of the models.
    TranscriptionResult transcribe(const std::vector<float>& audio, const LoadedModels& models,
                                   CohereAsrConfig::Language language, int maxNewTokens, float repetitionPenalty,
                                   int noRepeatNgram);
    /// Audio of any length: windows of 35 s every 30 s, their tokens joined at the overlap.
    TranscriptionResult transcribeLong(const std::vector<float>& audio, const LoadedModels& models,
                                       CohereAsrConfig::Language language, int maxNewTokens, float repetitionPenalty,
                                       int noRepeatNgram);

    const CohereMelSpectrogram& melExtractor() const { return *mel_; }

    /// max(1, min(encoderSeqLen, ceil(featureLength × encoderFrames / melFrames))).
    static int encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames);
    /// Divides a non-negative logit of each distinct history token by the penalty and multiplies
    /// a negative one; nothing for a penalty of 1 or an empty history.
    static void applyRepetitionPenalty(std::vector<float>& logits, const std::vector<int>& history, float penalty);
    /// Bans (logit -1e9) every token that would repeat an n-gram of the history.
    static void applyNoRepeatNgram(std::vector<float>& logits, const std::vector<int>& history, int n);
    /// The byte of a piece "<0xHH>", or none.
    static std::optional<std::uint8_t> byteValue(std::string_view piece);
    /// Text of generated ids: special ids (below 5), unknown ids, empty and "<|" pieces skipped,
    /// byte pieces gathered and read as UTF-8 (ill-formed bytes as U+FFFD), "▁" as a space,
    /// spaces and tabs trimmed.
    static std::string decodeText(const std::vector<int>& tokenIds, const Vocabulary& vocabulary);
    /// vocabDir/"vocab.json": decimal ids (optionally signed) to pieces.
    static Vocabulary loadVocabulary(const std::filesystem::path& vocabDir);

private:
    struct WindowResult {
        std::vector<int> tokens;
        double encoderSeconds = 0;
        double decoderSeconds = 0;
    };
    WindowResult transcribeWindow(const float* samples, std::size_t count, const LoadedModels& models,
                                  CohereAsrConfig::Language language, int maxNewTokens, float repetitionPenalty,
                                  int noRepeatNgram);
    std::vector<int> greedyDecode(const std::shared_ptr<platform::MLMultiArray>& hiddenStates, int validFrames,
                                  const LoadedModels& models, CohereAsrConfig::Language language, int maxNewTokens,
                                  float repetitionPenalty, int noRepeatNgram);

    std::shared_ptr<const CohereMelSpectrogram> mel_;
    std::mutex mutex_;
};

} // namespace halvenmoor

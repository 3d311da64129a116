#pragma once
// The Whisper text decoder on a key-value-cached decoder model: the sizes read from the model,
// one model step, and language detection (one step on the start-of-transcript token with every
// non-language token masked). Predictions may run on several threads at once; the owner sets the
// tokenizer, the multilingual flag and the filters before decoding.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Ostrivox/Decoder/TextDecoding.hpp"
#include "Ostrivox/Models/WhisperMLModel.hpp"
#include "QuorbelCore/Utilities/ConcurrencyUtilities.hpp"

namespace ostrivox {

class TextDecoder : public TextDecoding, public WhisperMLModel {
public:
    std::shared_ptr<WhisperTokenizer> tokenizer() const override;
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) override;
    bool isModelMultilingual() const override;
    void setIsModelMultilingual(bool multilingual) override;
    std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters() const override;
    void setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters) override;

    /// True when dimension 0 of the output "alignment_heads_weights" can be read.
    bool supportsWordTimestamps() const override;
    /// Dimension 2 of the output "logits".
    std::optional<std::int64_t> logitsSize() const override;
    /// Dimensions 1 and 3 of the input "key_cache".
    std::optional<std::int64_t> kvCacheEmbedDim() const override;
    std::optional<std::int64_t> kvCacheMaxSequenceLength() const override;
    /// Dimensions 3 and 1 of the input "encoder_output_embeds".
    std::optional<std::int64_t> windowSize() const override;
    std::optional<std::int64_t> embedSize() const override;

    /// Also forgets the language filter kept by the first detection.
    void unloadModel() override;

    /// Both fields absent without a model. Throws platform::CancellationError when cancelled
    /// before the prediction, the model layer's errors, and WhisperError (decodingLogitsFailed)
    /// when the model gives no float16 "logits", "key_cache_updates" or "value_cache_updates".
    TextDecoderMLMultiArrayOutputType predictLogits(const TextDecoderMLMultiArrayInputType& input,
                                                    const platform::CancellationToken& cancellation = {}) override;
    /// The same from seven arrays; nothing without a model.
    std::optional<std::pair<MultiArrayRef, std::optional<DecodingCache>>> predictLogits(
        MultiArrayRef inputIds, MultiArrayRef cacheLength, MultiArrayRef keyCache, MultiArrayRef valueCache,
        MultiArrayRef kvCacheUpdateMask, MultiArrayRef encoderOutputEmbeds, MultiArrayRef decoderKeyPaddingMask,
        const platform::CancellationToken& cancellation = {});

    /// Writes only element 0 of inputIds and cacheLength into the step state. The options and
    /// temperature do not influence the detection; an unsupported language gives "en". Throws
    /// WhisperError: tokenizerUnavailable, modelsUnavailable ("Failed to read logits size from
    /// model"), prepareDecoderInputsFailed, decodingLogitsFailed.
    DecodingResult detectLanguage(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                                  TokenSampling& sampler, const DecodingOptions& options, quorbel::Float16 temperature,
                                  const platform::CancellationToken& cancellation = {}) override;

    DecodingResult decodeText(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                              TokenSampling& sampler, const DecodingOptions& options, const DecodingCallback& callback = {},
                              const platform::CancellationToken& cancellation = {}) override;

    /// Early-stop flags of running decodes, one per window id. Shared with pending progress
    /// callbacks, which may finish after the decoder is gone.
    quorbel::EarlyStopActor& earlyStopActor() { return *earlyStopActor_; }
    /// The filter kept by the first language detection (null before it and after an unload).
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter() const;

private:
    mutable std::mutex fieldsLock_;
    std::shared_ptr<WhisperTokenizer> tokenizer_;
    bool isModelMultilingual_ = false;
    std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters_;
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter_;
    std::shared_ptr<quorbel::EarlyStopActor> earlyStopActor_ = std::make_shared<quorbel::EarlyStopActor>();
};

} // namespace ostrivox

#pragma once
// The Whisper text decoder's interface and its step state: creating the per-run arrays, writing
// the initial prompt, and copying one step's cache updates and alignment row into the caches.
// The decoding loop itself lives with the decoder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "Ostrivox/Decoder/TokenSampler.hpp"
#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/DecodingResult.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Ostrivox/Models/WhisperTokenizer.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "QuorbelCore/Utilities/Float16.hpp"

namespace ostrivox {

/// The seven arrays of one model step, shared with the step state (no copies).
struct TextDecoderMLMultiArrayInputType {
    MultiArrayRef inputIds;
    MultiArrayRef cacheLength;
    MultiArrayRef keyCache;
    MultiArrayRef valueCache;
    MultiArrayRef kvCacheUpdateMask;
    MultiArrayRef encoderOutputEmbeds;
    MultiArrayRef decoderKeyPaddingMask;
};

/// One model step's logits ([1, 1, V]) and caches; both absent without a model.
struct TextDecoderMLMultiArrayOutputType {
    MultiArrayRef logits;
    std::optional<DecodingCache> cache;
};

/// A window's progress callback: false asks the decoder to stop the window early.
using DecodingCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;

class TextDecoding {
public:
    virtual ~TextDecoding() = default;

    virtual std::shared_ptr<WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setIsModelMultilingual(bool multilingual) = 0;
    virtual bool supportsWordTimestamps() const = 0;
    /// V, the vocabulary size of the logits.
    virtual std::optional<std::int64_t> logitsSize() const = 0;
    virtual std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters() const = 0;
    virtual void setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters) = 0;
    /// E, the width of one cache column.
    virtual std::optional<std::int64_t> kvCacheEmbedDim() const = 0;
    /// S, the number of cache positions.
    virtual std::optional<std::int64_t> kvCacheMaxSequenceLength() const = 0;
    /// W, the encoder frames the decoder attends to.
    virtual std::optional<std::int64_t> windowSize() const = 0;
    virtual std::optional<std::int64_t> embedSize() const = 0;

    /// One model step.
    virtual TextDecoderMLMultiArrayOutputType predictLogits(const TextDecoderMLMultiArrayInputType& input,
                                                            const platform::CancellationToken& cancellation = {}) = 0;
    /// The language spoken in the window (one model step on the start-of-transcript token).
    virtual DecodingResult detectLanguage(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                                          TokenSampling& sampler, const DecodingOptions& options, quorbel::Float16 temperature,
                                          const platform::CancellationToken& cancellation = {}) = 0;

    /// Decodes one window: feeds the initial prompt one token per step, then samples until the
    /// window is complete, keeping the step state's caches and masks in step with the model. The
    /// callback sees a progress record per step on a worker thread; false stops the window after
    /// a later step. Throws WhisperError (tokenizerUnavailable, prepareDecoderInputsFailed,
    /// decodingLogitsFailed) and passes on the model step's errors (cancellation included).
    virtual DecodingResult decodeText(const MultiArrayRef& encoderOutput, const std::shared_ptr<DecodingInputsType>& decoderInputs,
                                      TokenSampling& sampler, const DecodingOptions& options,
                                      const DecodingCallback& callback = {},
                                      const platform::CancellationToken& cancellation = {}) = 0;

    /// A new step state for a run: caches [1, E, 1, S], alignment weights [S, W], masks [1, S]
    /// with position 0 open. Throws WhisperError (prepareDecoderInputsFailed) when a size cannot
    /// be read; the array layer's errors pass on.
    virtual std::shared_ptr<DecodingInputsType> prepareDecoderInputs(const std::vector<std::int64_t>& prompt);
    /// Writes the initial prompt (start of transcript, language and task for a multilingual
    /// model, the timestamp choice, previous-text and prefix tokens) and opens position 0. Throws
    /// WhisperError: tokenizerUnavailable, prepareDecoderInputsFailed.
    virtual std::shared_ptr<DecodingInputsType> prefillDecoderInputs(const std::shared_ptr<DecodingInputsType>& inputs,
                                                                     const std::optional<DecodingOptions>& options);

    /// Copies L new cache columns ([1, E, 1, L]) into the caches ([1, E, 1, S]) at
    /// `insertAtIndex`. Throws WhisperError (prepareDecoderInputsFailed) unless all four are
    /// float16 arrays of those shapes, the slices share one layout and insertAtIndex + L ≤ S.
    static void updateKVCache(platform::MLMultiArray& keyTensor, const platform::MLMultiArray& keySlice,
                              platform::MLMultiArray& valueTensor, const platform::MLMultiArray& valueSlice,
                              std::int64_t insertAtIndex);
    /// Copies one alignment row ([1, W]) into row insertAtIndex + 1 of the weights ([S, W]).
    /// Throws WhisperError (prepareDecoderInputsFailed) unless both are float16 of those shapes and
    /// the row is inside the weights.
    static void updateAlignmentWeights(platform::MLMultiArray& alignmentTensor, const platform::MLMultiArray& alignmentSlice,
                                       std::int64_t insertAtIndex);
};

} // namespace ostrivox
